/*
 * Edits the look of one overlay in a fixed-size dialog whose variants differ only in the
 * TOverlayOptionsKind passed in. Each showing runs FormShow to load the controls, and each handler
 * then opens the settings file for its own read or write. This work runs inside RunGuarded, so a
 * standard exception ends that one action with an error box and leaves the dialog open. Fonts and
 * colours are picked in nested modal dialogs, which are preset from the file and written back only
 * when accepted.
 */
#include "recorder/OverlayOptionsDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QPushButton>

#include "recorder/OptionSettings.h"
#include "recorder/OverlayFont.h"
#include "recorder/QtColor.h"
#include "recorder/SettingsValues.h"

namespace lumo {

namespace {

constexpr int kDialogWidth = 290;
constexpr int kDialogHeight = 152;
constexpr int kButtonHeight = 23;
constexpr int kColumnLeft = 124;
// The column ends at 124 + 156 = 280, which leaves a margin of 10 within the dialog's width of
// 290.
constexpr int kColumnWidth = 156;
// The colour default of a fresh settings file, read without regard to case.
constexpr const char *kDefaultColor = "ClBlack";

QColorDialog *ColorDialog(QWidget *owner, const char *name) {
  auto *dialog = new QColorDialog(owner);
  dialog->setObjectName(name);
  dialog->setOption(QColorDialog::DontUseNativeDialog);
  return dialog;
}

}  // namespace

TOverlayOptionsDialog::TOverlayOptionsDialog(const TOverlayOptionsKind &kind, QWidget *parent)
    : QDialog(parent), kind_(kind) {
  setObjectName(kind.objectName);
  setWindowTitle(kind.caption);
  setFixedSize(kDialogWidth, kDialogHeight);

  positions_ = std::make_unique<TPositionButtons>(this, kind.positionGroupName, 8, 6,
                                                  [this](int tag) { SpeedButtonClick(tag); });

  btnFontDialog = new QPushButton("Font", this);
  btnFontDialog->setObjectName("btnFontDialog");
  btnFontDialog->setGeometry(kColumnLeft, 12, kColumnWidth, kButtonHeight);
  btnTextColor = new QPushButton("Text Color", this);
  btnTextColor->setObjectName("btnTextColor");
  btnTextColor->setGeometry(kColumnLeft, 42, kColumnWidth, kButtonHeight);
  chkBkColor = new QCheckBox(this);
  chkBkColor->setObjectName("chkBkColor");
  chkBkColor->setGeometry(kColumnLeft, 74, 20, 18);
  btnBackgroundColor = new QPushButton("Background Color", this);
  btnBackgroundColor->setObjectName("btnBackgroundColor");
  // Starts at 146 and is 134 wide, so it ends at 280 like the buttons above; the 22 pixels gained
  // hold the check box, which has no caption.
  btnBackgroundColor->setGeometry(kColumnLeft + 22, 72, kColumnWidth - 22, kButtonHeight);
  btnBackgroundColor->setEnabled(false);
  btnCloseOptions = new QPushButton("Close", this);
  btnCloseOptions->setObjectName("btnCloseOptions");
  btnCloseOptions->setGeometry(kDialogWidth - 8 - 80, kDialogHeight - 8 - kButtonHeight, 80, kButtonHeight);

  FontDialog1 = new QFontDialog(this);
  FontDialog1->setObjectName("FontDialog1");
  FontDialog1->setOption(QFontDialog::DontUseNativeDialog);
  ColorDialog1 = ColorDialog(this, "ColorDialog1");
  ColorDialog2 = ColorDialog(this, "ColorDialog2");

  // Unlike clicked, toggled also fires when FormShow sets the box from code, but only if the state
  // really changes.
  connect(chkBkColor, &QCheckBox::toggled, this, [this] { chkBkColorClick(); });
  connect(btnFontDialog, &QPushButton::clicked, this, [this] { btnFontDialogClick(); });
  connect(btnTextColor, &QPushButton::clicked, this, [this] { btnTextColorClick(); });
  connect(btnBackgroundColor, &QPushButton::clicked, this, [this] { btnBackgroundColorClick(); });
  connect(btnCloseOptions, &QPushButton::clicked, this, [this] { btnCloseOptionsClick(); });
}

TOverlayOptionsDialog::~TOverlayOptionsDialog() = default;

// Loading here and not in the constructor matters because one dialog object can be shown many
// times.
void TOverlayOptionsDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TOverlayOptionsDialog::FormShow() {
  RunGuarded(this, [this] {
    const TIniFile ini = OptionSettings();
    // With nothing stored, position 1 is pressed. The number is a button's tag, the same value
    // SpeedButtonClick writes.
    positions_->Press(ini.ReadInteger(kind_.section, "position", 1));
    // A changed box runs its handler, which stores the value again.
    chkBkColor->setChecked(ini.ReadBool(kind_.section, kind_.backgroundKey, false));
    // Needed besides the handler: if the stored state equals the current one, no signal is sent
    // and the button would keep its old state.
    btnBackgroundColor->setEnabled(chkBkColor->isChecked());
    if (kind_.loadFontOnShow) LoadStoredFont(ini);
  });
}

void TOverlayOptionsDialog::SpeedButtonClick(int tag) {
  RunGuarded(this, [this, tag] { OptionSettings().WriteInteger(kind_.section, "position", tag); });
}

void TOverlayOptionsDialog::chkBkColorClick() {
  const bool on = chkBkColor->isChecked();
  btnBackgroundColor->setEnabled(on);
  RunGuarded(this, [this, on] { OptionSettings().WriteBool(kind_.section, kind_.backgroundKey, on); });
}

void TOverlayOptionsDialog::btnTextColorClick() {
  PickColor(ColorDialog1, "textcolor");
}

void TOverlayOptionsDialog::btnBackgroundColorClick() {
  PickColor(ColorDialog2, "backgroundcolor");
}

// The caller pairs a dialog with a key, so text and background each keep a colour dialog of their
// own.
void TOverlayOptionsDialog::PickColor(QColorDialog *dialog, const char *key) {
  RunGuarded(this, [this, dialog, key] {
    // A stored text that is no colour fails here, before the dialog opens.
    dialog->setCurrentColor(ToQColor(StringToColor(OptionSettings().ReadString(kind_.section, key, kDefaultColor))));
    // Cancelling returns before the write, so the stored colour stays as it was.
    if (dialog->exec() != QDialog::Accepted) return;
    OptionSettings().WriteString(kind_.section, key, ColorToString(FromQColor(dialog->selectedColor())));
  });
}

void TOverlayOptionsDialog::LoadStoredFont(const TIniFile &ini) {
  FontDialog1->setCurrentFont(ReadOverlayFont(ini, kind_.section));
}

void TOverlayOptionsDialog::btnFontDialogClick() {
  RunGuarded(this, [this] {
    // Reloading before each opening discards a font that was picked earlier but not confirmed.
    LoadStoredFont(OptionSettings());
    if (FontDialog1->exec() != QDialog::Accepted) return;
    // Opened only after the dialog was accepted, so no settings object is held while the user
    // chooses. It needs a name because WriteOverlayFont takes a non-const reference.
    TIniFile ini = OptionSettings();
    WriteOverlayFont(ini, kind_.section, FontDialog1->selectedFont());
  });
}

void TOverlayOptionsDialog::btnCloseOptionsClick() {
  // There is nothing left to save at this point. Closing hides the dialog and ends its exec call,
  // and the object remains for the next showing.
  close();
}

}  // namespace lumo
