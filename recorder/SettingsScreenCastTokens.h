#pragma once
// The recorder's keeper of the screen-cast portal's restore token (Wayland sessions): the token
// lives in the settings file, section "wayland", key "restoretoken", so that a recording after
// the first one, also after a restart, is allowed without the portal asking again.
//
// Threads: made, installed and destroyed on the GUI thread; Load and Save are called on the
// encoder's worker thread while it opens the capture input. tokenLock_ guards the token; the file
// is written on the GUI thread, after Save has returned.

#include <QObject>
#include <mutex>
#include <string>

#include "capture/ScreenCastTokens.h"

namespace lumo {

class TSettingsScreenCastTokens final : public TScreenCastTokenStore {
 public:
  // Reads the token from the settings file and installs this store; uninstalls it at the end.
  explicit TSettingsScreenCastTokens(std::string iniFileName);
  ~TSettingsScreenCastTokens() override;
  TSettingsScreenCastTokens(const TSettingsScreenCastTokens &) = delete;
  TSettingsScreenCastTokens &operator=(const TSettingsScreenCastTokens &) = delete;

  std::string Load() override;
  void Save(const std::string &token) override;

 private:
  const std::string iniFileName_;
  std::mutex tokenLock_;
  std::string token_;
  // The queued writes run in its context, so none outlives the store.
  QObject writer_;
};

}  // namespace lumo
