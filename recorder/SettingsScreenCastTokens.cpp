/*
 * Holds the restore token in memory and mirrors it to the settings file. The file is read once, at
 * construction; Load answers from the copy, so it sees a saved token even before the queued write
 * has run.
 */
#include "recorder/SettingsScreenCastTokens.h"

#include <QMetaObject>

#include "recorder/IniFile.h"

namespace lumo {

namespace {

constexpr const char *kSection = "wayland";
constexpr const char *kKey = "restoretoken";

}  // namespace

// token_ is read through the member iniFileName_, since the parameter has been moved from; this
// relies on iniFileName_ being declared first.
TSettingsScreenCastTokens::TSettingsScreenCastTokens(std::string iniFileName)
    : iniFileName_(std::move(iniFileName)), token_(TIniFile(iniFileName_).ReadString(kSection, kKey, "")) {
  SetScreenCastTokenStore(this);
}

TSettingsScreenCastTokens::~TSettingsScreenCastTokens() {
  SetScreenCastTokenStore(nullptr);
}

std::string TSettingsScreenCastTokens::Load() {
  std::lock_guard guard(tokenLock_);
  return token_;
}

void TSettingsScreenCastTokens::Save(const std::string &token) {
  {
    std::lock_guard guard(tokenLock_);
    token_ = token;
  }
  // The lambda carries its own copy of the token, so the write needs no lock.
  QMetaObject::invokeMethod(
      &writer_,
      [this, token] {
        try {
          TIniFile(iniFileName_).WriteString(kSection, kKey, token);
        } catch (const EIniFileException &) {
          // A token that is not kept only means that the next recording asks again.
        }
      },
      Qt::QueuedConnection);
}

}  // namespace lumo
