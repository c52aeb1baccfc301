#include <QApplication>

#include "recorder/MainWindow.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  lumo::TfrmMain window;
  window.show();
  return app.exec();
}
