#pragma once
// The main window. Main thread only.

#include <QMainWindow>

namespace lumo {

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget *parent = nullptr);
};

}  // namespace lumo
