#pragma once
// Settings access of the overlay option dialogs: the running main window's settings file, and the
// application's default error box for a handler that fails on it. Main thread only.

#include <QString>
#include <functional>

#include "recorder/IniFile.h"

class QWidget;

namespace lumo {

// The settings file named by GlobalObject(); raises when the main window has gone.
TIniFile OptionSettings();

// Runs body; an error it raises ends it and is shown in the application's default error box.
void RunGuarded(QWidget *parent, const std::function<void()> &body);

}  // namespace lumo
