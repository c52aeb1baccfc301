// The Audio Option group's sound source choice: the default input, what the computer plays, both
// mixed, or one of the sound server's sources by its description.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <vector>

#include "recorder/Language.h"
#include "recorder/MainWindow.h"
#include "recorder/MainWindowWidgets.h"
#include "recorder/QtText.h"
#include "recorder/SoundSourceChoice.h"

namespace lumo {

namespace {

// Long source descriptions must not widen the window: the box shows this many characters and its
// list opens as wide as the entries need.
constexpr int kSoundSourceVisibleCharacters = 12;
constexpr int kSoundSourceHeight = 22;

}  // namespace

void TfrmMain::CreateSoundSourceChoice(QGridLayout *audio, int row) {
  cmbSoundSource = Make<QComboBox>("cmbSoundSource", 0, kSoundSourceHeight);
  cmbSoundSource->setEditable(false);
  cmbSoundSource->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbSoundSource->setMinimumContentsLength(kSoundSourceVisibleCharacters);
  audio->addWidget(Make<QLabel>("lblSoundSource", "Sound source:"), row, 0);
  audio->addWidget(cmbSoundSource, row, 1);
  connect(cmbSoundSource, &QComboBox::activated, this, [this] { cmbSoundSourceChange(); });
}

void TfrmMain::FillSoundSources(const TIniFile &ini) {
  cmbSoundSource->clear();
  struct TFixedEntry {
    const char *text, *key;
    std::string_view stored;
  };
  for (const TFixedEntry &entry :
       {TFixedEntry{"Default input", "DefaultInput", kDefaultInputSource},
        TFixedEntry{"System sound", "SystemSound", kSystemSoundSource},
        TFixedEntry{"Microphone and system sound", "MicrophoneAndSystemSound", kMicrophoneAndSystemSource}}) {
    cmbSoundSource->addItem(entry.text, ToQt(entry.stored));
    cmbSoundSource->setItemData(cmbSoundSource->count() - 1, QString(entry.key), kTranslatedEntryRole);
  }
  std::vector<platform::pulse::TSoundSource> sources;
  int errorCode = 0;
  // Without a sound server only the fixed entries are offered.
  platform::pulse::ListSoundSources(&sources, &errorCode);
  for (const platform::pulse::TSoundSource &source : sources)
    cmbSoundSource->addItem(ToQt(source.description), ToQt(source.name));
  const int stored =
      cmbSoundSource->findData(ToQt(ini.ReadString(kSoundSourceSection, kSoundSourceKey, kDefaultInputSource)));
  cmbSoundSource->setCurrentIndex(stored >= 0 ? stored : 0);
}

void TfrmMain::cmbSoundSourceChange() {
  Guarded([this] {
    Settings().WriteString(kSoundSourceSection, kSoundSourceKey, ToStd(cmbSoundSource->currentData().toString()));
  });
}

}  // namespace lumo
