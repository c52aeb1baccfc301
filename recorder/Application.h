#pragma once
// The program entry's work: the application's windows in their order of creation and the message
// loop. Main thread only.

namespace lumo {

// Creates TfrmMain, TfmDirectory, TForm2, TfrmAddTextOptions, TfrmAddTimestampOptions and
// TfrmAddImageOptions in this order, shows the main window and runs the event loop until it closes.
int RunApplication(int argc, char **argv);

}  // namespace lumo
