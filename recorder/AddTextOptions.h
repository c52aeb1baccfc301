#pragma once
// The text overlay's option dialog. Its controls and handlers come with their own work; until then it is an
// empty window of the right kind, created by the program entry. Main thread only.

#include <QDialog>

namespace lumo {

class TfrmAddTextOptions : public QDialog {
 public:
  explicit TfrmAddTextOptions(QWidget *parent = nullptr) : QDialog(parent) {
    setObjectName("TfrmAddTextOptions");
    setWindowTitle("Add Text Options");
  }
};

}  // namespace lumo
