/*
 * Runs the error box modally from the stack, so the call returns only after the user has closed
 * it.
 */
#include "recorder/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace lumo {

QString ApplicationTitle() {
  return QStringLiteral("Lumo Screen Recorder");
}

void ShowApplicationError(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, parent);
  box.setObjectName("ApplicationErrorBox");
  box.exec();
}

}  // namespace lumo
