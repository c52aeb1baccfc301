#include "recorder/Application.h"

#include <QApplication>
#include <memory>

#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"
#include "recorder/Directory.h"
#include "recorder/DrawScreen.h"
#include "recorder/GlobalObject.h"
#include "recorder/MainWindow.h"
#include "recorder/QtMainThreadCaller.h"
#include "recorder/SettingsScreenCastTokens.h"
#include "recorder/WaylandDesktop.h"

namespace lumo {

int RunApplication(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("lumoscreenrecorder");
  // No display name: on X11 Qt would append it to every window's caption.
  // Encoder events reach the windows through the GUI thread's event loop.
  TQtMainThreadCallerScope mainThreadCaller;

  // The application owns its windows; they go when the loop has ended, the main window last.
  auto frmMain = std::make_unique<TfrmMain>();
  // The folder dialog is owned by the main window and goes before it.
  auto fmDirectory = std::make_unique<TfmDirectory>(frmMain.get());
  auto form2 = std::make_unique<TForm2>();
  auto frmAddTextOptions = std::make_unique<TfrmAddTextOptions>();
  auto frmAddTimestampOptions = std::make_unique<TfrmAddTimestampOptions>();
  auto frmAddImageOptions = std::make_unique<TfrmAddImageOptions>();
  frmMain->SetSelectionWindows(fmDirectory.get(), form2.get());
  frmMain->SetOptionDialogs(frmAddTextOptions.get(), frmAddTimestampOptions.get(), frmAddImageOptions.get());

  // Wayland sessions: the screen-cast permission is kept in the settings file.
  TSettingsScreenCastTokens screenCastTokens(GlobalObject() != nullptr ? GlobalObject()->iniFileName() : "");

  if (OnWaylandPlatform()) AddHotkeyNote(frmMain->menuBar());

  frmMain->show();
  return app.exec();
}

}  // namespace lumo
