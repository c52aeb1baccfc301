// The Watermark tab: the three overlay switches, their texts and the image path, restored each
// time the tab is shown.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"
#include "recorder/MainWindow.h"
#include "recorder/QtText.h"

namespace lumo {

namespace {

// Shows an option dialog modally, creating it (owned by the window) when the entry has not.
template <typename TDialog>
void ShowOptions(QPointer<TDialog> &dialog, QWidget *owner) {
  // A QPointer turns null when its dialog is deleted, so this test also covers a dialog that has
  // been destroyed since the last use. Otherwise the same object is shown again.
  if (!dialog) dialog = new TDialog(owner);
  dialog->exec();
}

}  // namespace

// The reads share one guarded block, so an error raised by one of them skips the assignments after
// it.
void TfrmMain::TabSheet3Show() {
  Guarded([this] {
    TIniFile ini = Settings();
    AssignChecked(chkAddText, ini.ReadBool("settings", "chkAddText", false));
    AssignText(edtAddText, ToQt(ini.ReadString("settings", "edtAddText", "")));
    AssignText(edtTimestamp, ToQt(ini.ReadString("settings", "edtAddTimestamp", "")));
    AssignChecked(chkAddTimestamp, ini.ReadBool("settings", "chkAddTimestamp", false));
    AssignChecked(chkAddWatermark, ini.ReadBool("settings", "chkAddWatermark", false));
    // The image path is kept in the section "imageoptions" and not in "settings";
    // edtIamgepathChange writes to the same place.
    AssignText(edtIamgepath, ToQt(ini.ReadString("imageoptions", "path", "")));
    // Set directly from the restored box, so that the text controls match it whether or not a
    // click handler ran.
    edtAddText->setEnabled(chkAddText->isChecked());
    btnAddTextOptions->setEnabled(chkAddText->isChecked());
    btnAddTimeStamp->setEnabled(chkAddTimestamp->isChecked());
    btnImagePath->setEnabled(chkAddWatermark->isChecked());
    btnAddWatermarkOptions->setEnabled(chkAddWatermark->isChecked());
  });
}

// The state is read once, so the controls and the stored value agree. The controls are switched
// outside the guarded part and therefore follow the box even when writing fails.
void TfrmMain::chkAddTextClick() {
  const bool on = chkAddText->isChecked();
  edtAddText->setEnabled(on);
  btnAddTextOptions->setEnabled(on);
  Guarded([this, on] { Settings().WriteBool("settings", "chkAddText", on); });
}

void TfrmMain::chkAddTimestampClick() {
  const bool on = chkAddTimestamp->isChecked();
  btnAddTimeStamp->setEnabled(on);
  edtTimestamp->setEnabled(on);
  Guarded([this, on] { Settings().WriteBool("settings", "chkAddTimestamp", on); });
}

void TfrmMain::chkAddWatermarkClick() {
  const bool on = chkAddWatermark->isChecked();
  btnImagePath->setEnabled(on);
  btnAddWatermarkOptions->setEnabled(on);
  Guarded([this, on] { Settings().WriteBool("settings", "chkAddWatermark", on); });
}

void TfrmMain::edtAddTextChange() {
  Guarded([this] { Settings().WriteString("settings", "edtAddText", ToStd(edtAddText->text())); });
}

// The key is "edtAddTimestamp", which differs from the control's name. TabSheet3Show reads this
// key, so the two must be changed together.
void TfrmMain::edtTimestampChange() {
  Guarded([this] { Settings().WriteString("settings", "edtAddTimestamp", ToStd(edtTimestamp->text())); });
}

void TfrmMain::edtIamgepathChange() {
  Guarded([this] { Settings().WriteString("imageoptions", "path", ToStd(edtIamgepath->text())); });
}

// Cancelling, or accepting with nothing selected, keeps the current path. Of several selected
// files the first is taken. The path is only put into the box here; edtIamgepathChange is what
// stores it.
void TfrmMain::btnImagePathClick() {
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  AssignText(edtIamgepath, OpenDialog1->selectedFiles().first());
}

void TfrmMain::btnAddTextOptionsClick() {
  ShowOptions(frmAddTextOptions_, this);
}

void TfrmMain::btnAddTimeStampClick() {
  ShowOptions(frmAddTimestampOptions_, this);
}

void TfrmMain::btnAddWatermarkOptionsClick() {
  ShowOptions(frmAddImageOptions_, this);
}

}  // namespace lumo
