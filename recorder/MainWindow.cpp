/*
 * Constructs the main window under its parent and sets its title.
 */
#include "recorder/MainWindow.h"

namespace lumo {

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent) { setWindowTitle("Lumo Screen Recorder"); }

}  // namespace lumo
