#pragma once
// The output folder dialog and the main window's Browse and Open against the test display.

#include <QObject>

namespace lumo::test {

class OutputFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogOpensAtHomeWithItsControls();
  void okFollowsWhetherTheFolderCanTakeARecording();
  void browseOkReachesTheBoxAndTheSettings();
  void choosingTheShownFolderWritesNothing();
  void cancelAndTheCloseBoxKeepTheFolder();
  void aFolderOnACdRomIsRefused();
  void openHandsTheFolderToTheDesktop();
  void openWithAShortBoxOpensNothing();
  void openReplacesAnUncreatableFolder();
};

}  // namespace lumo::test
