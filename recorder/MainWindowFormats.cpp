// The Settings tab's choice lists: filling them, storing each choice, swapping the per-format
// choices on a format change, the region presets (the fixed ones, then the monitors) and the
// Default button.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "recorder/FormatTables.h"
#include "recorder/MainWindow.h"
#include "recorder/MonitorPresets.h"
#include "recorder/QtText.h"

namespace lumo {

namespace {

// Replaces the whole list, so refilling a box never leaves old entries behind. The previous
// selection is lost with them: after a refill the caller has to select an index again.
template <typename TList>
void Fill(QComboBox *combo, const TList &entries) {
  combo->clear();
  for (std::string_view entry : entries) combo->addItem(ToQt(entry));
}

}  // namespace

// Fills the boxes and selects the stored choices. The order matters: the monitors join the preset
// list before its stored index is applied, as that index may point at one of them, and the format
// is selected before anything that depends on it is read.
void TfrmMain::FillChoiceLists(const TIniFile &ini) {
  Fill(cmbPreset, kPresetEntries);
  AddMonitorPresets(cmbPreset);
  SelectStoredIndex(cmbPreset, ini.ReadInteger("settings", "preset", 0));
  Fill(cmbFormat, kFormatEntries);
  SelectStoredIndex(cmbFormat, ini.ReadInteger("settings", "format", 0));
  Fill(cmbBitRate, kBitRateEntries);
  Fill(cmbQuality, kQualityEntries);

  // Taken from the box rather than from the settings, so the section and the sample rates match
  // the format actually selected.
  const int format = cmbFormat->currentIndex();
  const std::string_view section = FormatSection(format);
  // Must come before the sample rate is selected, because the entries differ by format and an
  // index means something only within its own list.
  FillSampleRates(format);
  SelectStoredIndex(cmbSampleRate, ini.ReadInteger(section, "samplerateindex", 0));
  SelectStoredIndex(cmbBitRate, ini.ReadInteger(section, "bitrateindex", 0));
  SelectStoredIndex(cmbQuality, ini.ReadInteger(section, "qualityindex", 0));

  FillSoundSources(ini);

  Fill(cmbFrameRate, kFrameRateEntries);
  // Before any choice is stored the box shows the rate Start records at, the stored text's default.
  const int frameRateIndex = ini.ReadInteger("settings", "framerateindex", -1);
  // -1 stands for "no index stored". The rate is then looked up by its text: with neither key
  // present, the entry reading "15" is searched for. findText gives -1 when no entry matches.
  if (frameRateIndex < 0)
    SelectStoredIndex(cmbFrameRate, cmbFrameRate->findText(ToQt(ini.ReadString("settings", "framerate", "15"))));
  else
    SelectStoredIndex(cmbFrameRate, frameRateIndex);
}

void TfrmMain::FillSampleRates(int formatIndex) {
  Fill(cmbSampleRate, SampleRateEntries(formatIndex));
}

// Selects what was last chosen for this format, reading the indexes that the change handlers write
// to the format's section. The sample rate list must already be the one for formatIndex. A format
// with no stored choices gets the first entry of each list.
void TfrmMain::RestoreFormatChoices(const TIniFile &ini, int formatIndex) {
  const std::string_view section = FormatSection(formatIndex);
  SelectStoredIndex(cmbSampleRate, ini.ReadInteger(section, "samplerateindex", 0));
  SelectStoredIndex(cmbFrameRate, ini.ReadInteger(section, "framerateindex", 0));
  SelectStoredIndex(cmbQuality, ini.ReadInteger(section, "qualityindex", 0));
  SelectStoredIndex(cmbBitRate, ini.ReadInteger(section, "bitrateindex", 0));
}

void TfrmMain::cmbPresetChange() {
  Guarded([this] { Settings().WriteInteger("settings", "preset", cmbPreset->currentIndex()); });
}

// Turns the chosen preset into numbers in the four region boxes. Each changed box stores itself
// through its textChanged connection, so nothing is written to the settings here.
void TfrmMain::cmbPresetSelect() {
  Guarded([this] {
    for (QLineEdit *box : {edtLeft, edtTop, edtW, edtH}) box->setEnabled(true);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    switch (cmbPreset->currentIndex()) {
      // Covers the primary screen only, from its origin at 0, 0; other monitors have entries of
      // their own.
      case rpFullScreen:
        AssignText(edtTop, "0");
        AssignText(edtLeft, "0");
        AssignText(edtW, QString::number(screen.width()));
        AssignText(edtH, QString::number(screen.height()));
        break;
      // Keeps the size in the boxes and moves only the corner. A 640 x 480 region on a 1920 x 1080
      // screen gets left 960 - 320 = 640 and top 540 - 240 = 300. A side as long as the screen or
      // longer starts at 0, which avoids a negative position.
      case rpCenter: {
        const int width = RegionValue(edtW);
        const int height = RegionValue(edtH);
        AssignText(edtLeft, QString::number(width < screen.width() ? screen.width() / 2 - width / 2 : 0));
        AssignText(edtTop, QString::number(height < screen.height() ? screen.height() / 2 - height / 2 : 0));
        break;
      }
      default: {
        QRect monitor;
        // An entry that stands for no monitor leaves the boxes as they are. For a monitor, x and y
        // are its place on the whole desktop, so they need not be 0.
        if (!MonitorPresetRect(cmbPreset, cmbPreset->currentIndex(), &monitor)) break;
        AssignText(edtLeft, QString::number(monitor.x()));
        AssignText(edtTop, QString::number(monitor.y()));
        AssignText(edtW, QString::number(monitor.width()));
        AssignText(edtH, QString::number(monitor.height()));
        break;
      }
    }
    ShowOutlineOfBoxes(1);
    btnStart->setFocus();
  });
}

// Stores the new format, then rebuilds the sample rates, then restores that format's choices.
// Restoring before the rebuild would select in the old format's list and lose the selection when
// the list is cleared.
void TfrmMain::cmbFormatChange() {
  Guarded([this] {
    TIniFile ini = Settings();
    const int format = cmbFormat->currentIndex();
    ini.WriteInteger("settings", "format", format);
    FillSampleRates(format);
    RestoreFormatChoices(ini, format);
  });
}

// Writes the choice twice: to the format's section, from which RestoreFormatChoices brings it back
// when the format is chosen again, and to "settings", from which FillChoiceLists takes the frame
// rate at start-up.
void TfrmMain::cmbFrameRateChange() {
  Guarded([this] {
    TIniFile ini = Settings();
    const std::string_view section = FormatSection(cmbFormat->currentIndex());
    const std::string text = ToStd(cmbFrameRate->currentText());
    ini.WriteString(section, "framerateindex", std::to_string(cmbFrameRate->currentIndex()));
    ini.WriteString(section, "framerate", text);
    ini.WriteString("settings", "framerate", text);
    ini.WriteInteger("settings", "framerateindex", cmbFrameRate->currentIndex());
  });
}

// The index in the format's section is the one read back to select the entry; the text is stored
// beside it.
void TfrmMain::cmbQualityChange() {
  Guarded([this] {
    TIniFile ini = Settings();
    const std::string_view section = FormatSection(cmbFormat->currentIndex());
    const std::string text = ToStd(cmbQuality->currentText());
    ini.WriteString(section, "qualityindex", std::to_string(cmbQuality->currentIndex()));
    ini.WriteString(section, "quality", text);
    ini.WriteString("settings", "quality", text);
    ini.WriteInteger("settings", "qualityindex", cmbQuality->currentIndex());
  });
}

// The index goes to the format's section alone, since the same index can mean another rate in
// another format's list. The general section gets the text, which needs no list to be understood.
void TfrmMain::cmbSampleRateChange() {
  Guarded([this] {
    TIniFile ini = Settings();
    const std::string_view section = FormatSection(cmbFormat->currentIndex());
    const std::string text = ToStd(cmbSampleRate->currentText());
    ini.WriteString(section, "samplerateindex", std::to_string(cmbSampleRate->currentIndex()));
    ini.WriteString(section, "samplerate", text);
    ini.WriteString("settings", "samplerate", text);
  });
}

void TfrmMain::cmbBitRateChange() {
  Guarded([this] {
    TIniFile ini = Settings();
    const std::string_view section = FormatSection(cmbFormat->currentIndex());
    const std::string text = ToStd(cmbBitRate->currentText());
    ini.WriteString(section, "bitrateindex", std::to_string(cmbBitRate->currentIndex()));
    ini.WriteString(section, "bitrate", text);
    ini.WriteString("settings", "bitrate", text);
  });
}

// Both keys are written each time, as opposites, so the settings never keep a stale "mono" from
// the earlier choice.
void TfrmMain::rdoStereoClick() {
  Guarded([this] {
    TIniFile ini = Settings();
    ini.WriteBool("settings", "stereo", true);
    ini.WriteBool("settings", "mono", false);
  });
}

void TfrmMain::rdoMonoClick() {
  Guarded([this] {
    TIniFile ini = Settings();
    ini.WriteBool("settings", "mono", true);
    ini.WriteBool("settings", "stereo", false);
  });
}

// Runs on every change of the box, by code as well, so the enabled state of the sound controls
// follows the check mark.
void TfrmMain::chk_audioClick() {
  const bool on = chk_audio->isChecked();
  cmbSampleRate->setEnabled(on);
  rdoStereo->setEnabled(on);
  rdoMono->setEnabled(on);
  cmbSoundSource->setEnabled(on);
  Guarded([this, on] { Settings().WriteBool("settings", "recordwithaudio", on); });
}

void TfrmMain::btnDefaultClick() {
  TErrorBatch batch(*this);
  const int frameRate = processorCount_() >= kDefaultFastProcessors ? kDefaultFrameRateFast : kDefaultFrameRateSlow;
  cmbFrameRate->setCurrentIndex(frameRate);
  cmbBitRate->setCurrentIndex(kDefaultBitRate);

  AssignChecked(chk_audio, true);
  // The shorter lists (wmv, mkv, webm) have no third entry: their last, lowest rate stands in, so a
  // rate is always selected and stored.
  const int sampleRate = std::min(kDefaultSampleRate, cmbSampleRate->count() - 1);
  cmbSampleRate->setCurrentIndex(sampleRate);
  rdoStereo->setChecked(true);
  cmbQuality->setCurrentIndex(kDefaultQuality);
  cmbSampleRate->setCurrentIndex(sampleRate);

  // setCurrentIndex does not emit activated, so the handlers that store these three choices are
  // called by hand, after the boxes hold their final selection.
  cmbFrameRateChange();
  cmbQualityChange();
  cmbSampleRateChange();

  // Each box that changes runs its toggled handler; for chkDelay and chkLength that also disables
  // the matching edit box.
  for (QCheckBox *box : {chkMouse, chkHide, chkDelay, chkLength, chkAddText, chkAddTimestamp, chkAddWatermark})
    AssignChecked(box, false);
}

}  // namespace lumo
