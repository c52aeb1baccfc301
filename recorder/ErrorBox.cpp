#include "recorder/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace lumo {

void ShowApplicationError(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.setObjectName("ApplicationErrorBox");
  box.exec();
}

}  // namespace lumo
