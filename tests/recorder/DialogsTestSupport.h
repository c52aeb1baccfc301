#pragma once
// Fixtures of the option dialog and language tests: answering the font and colour dialogs, a
// private language folder, and the texts of a window's components.

#include <QDialog>
#include <QMap>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace lumo::test {

// While it lives, runs action on every modal dialog other than a message box that comes up (the
// action must close it) and counts them.
class TModalAnswer {
 public:
  explicit TModalAnswer(std::function<void(QDialog *)> action);
  int Count() const { return count_; }

 private:
  std::function<void(QDialog *)> action_;
  QTimer timer_;
  int count_ = 0;
};

// A language folder of the test's own (LUMO_LANGUAGE_DIR) for as long as it lives.
class TLanguageFolder {
 public:
  explicit TLanguageFolder(const QString &path);
  ~TLanguageFolder();
  QString Path() const { return path_; }
  // Writes name (with its extension) holding bytes.
  void Write(const QString &name, const QByteArray &bytes) const;

 private:
  QString path_;
};

struct TTexts {
  QString text;
  QString hint;
  bool operator==(const TTexts &) const = default;
};

// Caption and hint of every named label, button, box, group, tab and menu item of the window (its
// own dialogs excluded), by name, and the text of each list's fixed entries ("list.entry").
QMap<QString, TTexts> ComponentTexts(QWidget *window);

}  // namespace lumo::test
