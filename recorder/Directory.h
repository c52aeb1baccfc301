#pragma once
// The output folder dialog. Its controls and handlers come with their own work; until then it is an
// empty window of the right kind, created by the program entry. Main thread only.

#include <QDialog>

namespace lumo {

class TfmDirectory : public QDialog {
 public:
  explicit TfmDirectory(QWidget *parent = nullptr) : QDialog(parent) {
    setObjectName("TfmDirectory");
    setWindowTitle("Browse");
  }
};

}  // namespace lumo
