// The four system-wide hotkeys Alt+S, Alt+P, Alt+R, Alt+T and their dispatch to the buttons.
#include <QApplication>
#include <QPushButton>
#include <algorithm>

#include "recorder/GlobalHotkeys.h"
#include "recorder/MainWindow.h"

namespace lumo {

namespace {

struct THotkeySpec {
  const char *atomName;
  unsigned virtualKey;
};

// Start, Pause, Resume, Stop: the order of hotkeyIds.
constexpr THotkeySpec kHotkeys[4] = {
    {"QMTStarthotKey", 'S'}, {"QMTPausehotKey", 'P'}, {"QMTResumehotKey", 'R'}, {"QMTStophotKey", 'T'}};

}  // namespace

void TfrmMain::RegisterHotkeys() {
  if (!hotkeys_) hotkeys_ = std::make_unique<TGlobalHotkeys>([this](uint32_t id) { hotkey(id); });
  for (size_t i = 0; i < std::size(kHotkeys); ++i) {
    if (hotkeys_->FindAtom(kHotkeys[i].atomName)) continue;
    hotkeyIds[i] = hotkeys_->AddAtom(kHotkeys[i].atomName);
    // A key another program holds simply never arrives.
    hotkeys_->RegisterHotKey(hotkeyIds[i], MOD_ALT, kHotkeys[i].virtualKey);
  }
}

void TfrmMain::UnregisterHotkeys() {
  if (!hotkeys_) return;
  for (uint32_t id : hotkeyIds) {
    hotkeys_->UnregisterHotKey(id);
    hotkeys_->DeleteAtom(id);
  }
  hotkeys_.reset();
}

void TfrmMain::hotkey(uint32_t id) {
  emit hotkeyReceived(id);
  QPushButton *const buttons[4] = {btnStart, btnPause, btnResume, btnStop};
  // A modal window has the user's attention (Select Region stops Timer1, for one): the key is
  // refused as a disabled button's would be.
  if (QApplication::activeModalWidget()) {
    if (std::find(hotkeyIds.begin(), hotkeyIds.end(), id) != hotkeyIds.end()) QApplication::beep();
    return;
  }
  for (size_t i = 0; i < std::size(buttons); ++i) {
    if (id != hotkeyIds[i]) continue;
    if (buttons[i]->isEnabled())
      buttons[i]->click();
    else
      QApplication::beep();
    return;
  }
}

}  // namespace lumo
