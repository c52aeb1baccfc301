#pragma once
// The application's default error box: an error that escapes a window handler ends that handler
// and is shown here, and the program goes on. Main thread only.

#include <QString>

class QWidget;

namespace lumo {

// Shows text in a modal box with an error icon, captioned with the application's name.
void ShowApplicationError(QWidget *parent, const QString &text);

}  // namespace lumo
