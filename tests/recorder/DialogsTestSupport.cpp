/*
 * Polls for modal dialogs and hands them to a callback, points LUMO_LANGUAGE_DIR at a folder for
 * one object's lifetime, and flattens a window's texts into a map keyed by object name. The
 * variable belongs to the whole process, so two folder objects must not overlap: the later one
 * replaces the path, and whichever dies first unsets it.
 */
#include "DialogsTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>

#include "recorder/Language.h"

namespace lumo::test {

namespace {
constexpr int kPollMs = 20;
}  // namespace

TModalAnswer::TModalAnswer(std::function<void(QDialog *)> action) : action_(std::move(action)) {
  timer_.setInterval(kPollMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // The timer also fires inside a dialog's own event loop, so a test blocked in exec() is still
    // answered. A dialog left open is handled and counted again on the next tick.
    if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible()) return;
    ++count_;
    action_(dialog);
  });
  timer_.start();
}

TLanguageFolder::TLanguageFolder(const QString &path) : path_(path) {
  QDir().mkpath(path);
  qputenv("LUMO_LANGUAGE_DIR", path.toUtf8());
}

TLanguageFolder::~TLanguageFolder() {
  qunsetenv("LUMO_LANGUAGE_DIR");
}

void TLanguageFolder::Write(const QString &name, const QByteArray &bytes) const {
  QFile file(path_ + "/" + name);
  // A short write counts as a failure too, and qFatal ends the whole run.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(name));
}

QMap<QString, TTexts> ComponentTexts(QWidget *window) {
  QMap<QString, TTexts> texts;
  for (QObject *object : window->findChildren<QObject *>()) {
    if (object->objectName().isEmpty()) continue;
    auto *widget = qobject_cast<QWidget *>(object);
    // findChildren also descends into dialogs parented to the window, and their widgets report
    // another window(). A menu is a window of its own, hence the exception.
    if (widget && widget->window() != window && !qobject_cast<QMenu *>(widget)) continue;
    if (auto *label = qobject_cast<QLabel *>(object))
      texts[label->objectName()] = {label->text(), label->toolTip()};
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
      texts[button->objectName()] = {button->text(), button->toolTip()};
    else if (auto *group = qobject_cast<QGroupBox *>(object))
      texts[group->objectName()] = {group->title(), {}};
    else if (auto *menu = qobject_cast<QMenu *>(object))
      texts[menu->objectName()] = {menu->title(), {}};
    else if (auto *action = qobject_cast<QAction *>(object))
      texts[action->objectName()] = {action->text(), {}};
    else if (auto *combo = qobject_cast<QComboBox *>(object))
      for (int i = 0; i < combo->count(); ++i) {
        const QString key = combo->itemData(i, kTranslatedEntryRole).toString();
        if (!key.isEmpty()) texts[combo->objectName() + "." + key] = {combo->itemText(i), {}};
      }
  }
  // A tab's caption is held by the tab widget, so it is filed under the page's name.
  for (auto *tabs : window->findChildren<QTabWidget *>())
    for (int i = 0; i < tabs->count(); ++i) texts[tabs->widget(i)->objectName()] = {tabs->tabText(i), {}};
  return texts;
}

}  // namespace lumo::test
