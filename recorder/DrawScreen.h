#pragma once
// The region selection window: borderless over the whole screen. Its snapshot, rubber band and
// handlers come with their own work; until then it is an empty window of the right kind, created
// by the program entry. Main thread only.

#include <QDialog>

namespace lumo {

class TForm2 : public QDialog {
 public:
  explicit TForm2(QWidget *parent = nullptr) : QDialog(parent, Qt::FramelessWindowHint) { setObjectName("TForm2"); }
};

}  // namespace lumo
