#pragma once
// The option dialog of a text overlay (the caption or the clock): anchor position, font, text
// colour and background box. It keeps nothing itself: every choice goes to the overlay's section of
// the settings file at once, and each showing reloads the controls from there. Main thread only.

#include <QDialog>
#include <memory>

#include "recorder/PositionButtons.h"

class QCheckBox;
class QColorDialog;
class QFontDialog;
class QPushButton;

namespace lumo {

class TIniFile;

// What tells the caption's dialog from the clock's.
struct TOverlayOptionsKind {
  const char *objectName;
  const char *caption;
  const char *section;
  const char *backgroundKey;
  const char *positionGroupName;
  // The clock's dialog presets its font dialog with the stored font each time it is shown.
  bool loadFontOnShow;
};

class TOverlayOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  TOverlayOptionsDialog(const TOverlayOptionsKind &kind, QWidget *parent);
  ~TOverlayOptionsDialog() override;

  TPositionButtons &Positions() { return *positions_; }

  // Components, named as the language files and tests know them.
  QPushButton *btnFontDialog = nullptr;
  QPushButton *btnTextColor = nullptr;
  QCheckBox *chkBkColor = nullptr;
  QPushButton *btnBackgroundColor = nullptr;
  QPushButton *btnCloseOptions = nullptr;
  QFontDialog *FontDialog1 = nullptr;
  QColorDialog *ColorDialog1 = nullptr;
  QColorDialog *ColorDialog2 = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void FormShow();
  void SpeedButtonClick(int tag);
  void chkBkColorClick();
  void btnTextColorClick();
  void btnBackgroundColorClick();
  void btnFontDialogClick();
  void btnCloseOptionsClick();

  // Runs a colour dialog preset to the stored colour of key and stores the confirmed choice.
  void PickColor(QColorDialog *dialog, const char *key);
  void LoadStoredFont(const TIniFile &ini);

  const TOverlayOptionsKind kind_;
  std::unique_ptr<TPositionButtons> positions_;
};

}  // namespace lumo
