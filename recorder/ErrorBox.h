#pragma once
// The application's default error box: an error that escapes a window handler ends that handler
// and is shown here, and the program goes on. Main thread only.

#include <QString>

class QWidget;

namespace lumo {

// The application's title, "Lumo Screen Recorder", that message boxes are captioned with.
QString ApplicationTitle();

// Shows text in a modal box with an error icon, captioned with the application's title.
void ShowApplicationError(QWidget *parent, const QString &text);

}  // namespace lumo
