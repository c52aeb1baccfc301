/*
 * Opens the settings file anew for each request and turns standard exceptions from a handler into
 * an error box.
 */
#include "recorder/OptionSettings.h"

#include <exception>
#include <stdexcept>

#include "recorder/ErrorBox.h"
#include "recorder/GlobalObject.h"

namespace lumo {

TIniFile OptionSettings() {
  const TGlobalObject *global = GlobalObject();
  // The overlay dialog calls this inside RunGuarded, which shows the message.
  if (!global) throw std::logic_error("The settings file is closed.");
  return TIniFile(global->iniFileName());
}

void RunGuarded(QWidget *parent, const std::function<void()> &body) {
  try {
    body();
  } catch (const std::exception &error) {
    ShowApplicationError(parent, QString::fromUtf8(error.what()));
  }
}

}  // namespace lumo
