// The output folder's Browse and Open buttons.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "recorder/Directory.h"
#include "recorder/MainWindow.h"
#include "recorder/QtText.h"
#include "recorder/UserFolders.h"

namespace lumo {

namespace {

// Open shows the folder only when the box holds more than a drive's worth of text.
constexpr int kShortestOpenedFolder = 3;

}  // namespace

TfmDirectory *TfrmMain::FolderDialog() {
  if (!fmDirectory_) fmDirectory_ = new TfmDirectory(this);
  return fmDirectory_;
}

void TfrmMain::btnBrowseClick() {
  TfmDirectory *dialog = FolderDialog();
  dialog->exec();
  const QString chosen = dialog->selectedPath;
  if (chosen.isEmpty() || chosen == edtDir->text()) return;
  TErrorBatch batch(*this);
  Guarded([this, &chosen] { Settings().WriteString("settings", "OutPutDir", ToStd(chosen)); });
  AssignText(edtDir, chosen);
}

void TfrmMain::btnOpenClick() {
  Guarded([this] {
    TIniFile ini = Settings();
    const std::string home = HomeFolder();
    const std::string folder = ini.ReadString("settings", "OutPutDir", home + "/MyVideo");
    std::string opened = folder;
    if (!FolderExists(folder) && !ForceFolders(folder)) {
      const std::string fallback = home + "/MyVideos";
      QMessageBox box(
          QMessageBox::Warning, "Warning",
          ToQt("Can not create output directory:" + folder + ".It will create default directory" + fallback),
          QMessageBox::Ok, this);
      box.exec();
      ForceFolders(fallback);
      ini.WriteString("settings", "OutPutDir", fallback);
      // The folder that could not be made would open nothing; the one that now holds the
      // recordings opens instead.
      opened = fallback;
    }
    if (edtDir->text().size() >= kShortestOpenedFolder) OpenUrl(QUrl::fromLocalFile(ToQt(opened)));
  });
}

}  // namespace lumo
