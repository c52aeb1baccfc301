#pragma once
// The image watermark's option dialog. Its controls and handlers come with their own work; until then it is an
// empty window of the right kind, created by the program entry. Main thread only.

#include <QDialog>

namespace lumo {

class TfrmAddImageOptions : public QDialog {
 public:
  explicit TfrmAddImageOptions(QWidget *parent = nullptr) : QDialog(parent) {
    setObjectName("TfrmAddImageOptions");
    setWindowTitle("Add Watermark Options");
  }
};

}  // namespace lumo
