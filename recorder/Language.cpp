#include "recorder/Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <cstdlib>

#include "recorder/IniFile.h"
#include "recorder/ProgramFiles.h"
#include "recorder/QtText.h"

namespace lumo {

namespace {

constexpr const char *kLanguageFolderOverride = "LUMO_LANGUAGE_DIR";
constexpr const char *kSection = "Translations";

// Reads the texts of one language file; every read falls back on the text a component has now.
class TTranslator {
 public:
  explicit TTranslator(const QString &path) : file_(ToStd(path)) {}

  QString Caption(const QString &name, const QString &current) const { return Read(name, ".Caption", current); }
  QString Hint(const QString &name, const QString &current) const { return Read(name, ".Hint", current); }

 private:
  QString Read(const QString &name, const char *suffix, const QString &current) const {
    return ToQt(file_.ReadString(kSection, ToStd(name) + suffix, ToStd(current)));
  }

  TIniFile file_;
};

// The page's tab widget when the widget is a page of one.
QTabWidget *TabOwner(const QWidget *widget) {
  auto *stack = qobject_cast<QStackedWidget *>(widget->parentWidget());
  return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

// A label made of text: picture labels and rich-text links keep what they show.
bool IsTextLabel(const QLabel *label) {
  return label->pixmap().isNull() && label->textFormat() != Qt::RichText;
}

void TranslateLabel(QLabel *label, const TTranslator &texts) {
  const QString name = label->objectName();
  label->setText(texts.Caption(name, label->text()));
  const int width = label->fontMetrics().horizontalAdvance(label->text());
  label->resize(qBound(label->minimumWidth(), width, label->maximumWidth()), label->height());
  // A label in a layout is given its width there again: at least its text's, whatever the language.
  label->updateGeometry();
  label->setToolTip(texts.Caption(name, label->text()));
}

// Check boxes and radio buttons show their caption as their hint.
void TranslateCaptionedBox(QAbstractButton *box, const TTranslator &texts) {
  const QString name = box->objectName();
  box->setText(texts.Caption(name, box->text()));
  box->setToolTip(texts.Caption(name, box->text()));
}

void TranslatePushButton(QPushButton *button, const TTranslator &texts) {
  const QString name = button->objectName();
  button->setText(texts.Caption(name, button->text()));
  button->setToolTip(texts.Hint(name, button->toolTip()));
}

// A menu's entry in its parent menu is its action, named after the menu.
void TranslateMenuItem(QAction *item, const TTranslator &texts) {
  const QString name = item->menu() ? item->menu()->objectName() : item->objectName();
  item->setText(texts.Caption(name, item->text()));
}

bool IsMenuItem(const QAction *action) {
  for (const QObject *user : action->associatedObjects())
    if (qobject_cast<const QMenu *>(user) || qobject_cast<const QMenuBar *>(user)) return true;
  return false;
}

// Only the entries a list marks with a key: the others are values or names of the system's own.
void TranslateFixedEntries(QComboBox *combo, const TTranslator &texts) {
  for (int i = 0; i < combo->count(); ++i) {
    const QString key = combo->itemData(i, kTranslatedEntryRole).toString();
    if (!key.isEmpty()) combo->setItemText(i, texts.Caption(combo->objectName() + "." + key, combo->itemText(i)));
  }
}

void TranslateWidget(QWidget *widget, const TTranslator &texts) {
  if (auto *label = qobject_cast<QLabel *>(widget)) {
    if (IsTextLabel(label)) TranslateLabel(label, texts);
  } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
    TranslateCaptionedBox(box, texts);
  } else if (auto *radio = qobject_cast<QRadioButton *>(widget)) {
    TranslateCaptionedBox(radio, texts);
  } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
    TranslatePushButton(button, texts);
  } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
    TranslateFixedEntries(combo, texts);
  } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
    group->setTitle(texts.Caption(group->objectName(), group->title()));
  } else if (QTabWidget *tabs = TabOwner(widget)) {
    const int index = tabs->indexOf(widget);
    tabs->setTabText(index, texts.Caption(widget->objectName(), tabs->tabText(index)));
  }
}

void TranslateChildren(QObject *owner, const TTranslator &texts) {
  for (QObject *child : owner->children()) {
    if (auto *action = qobject_cast<QAction *>(child)) {
      if (IsMenuItem(action)) TranslateMenuItem(action, texts);
      continue;
    }
    auto *widget = qobject_cast<QWidget *>(child);
    if (!widget) continue;
    // Menus are popup windows but belong to the window; any other window is a component of its own.
    if (widget->isWindow() && !qobject_cast<QMenu *>(widget)) continue;
    TranslateWidget(widget, texts);
    TranslateChildren(widget, texts);
  }
}

}  // namespace

QString LanguageMenuCaption(const QString &fileName) {
  for (const TKnownLanguage &language : kKnownLanguages)
    if (fileName == QString::fromUtf8(language.fileName)) return QString::fromUtf8(language.caption);
  return {};
}

QString LanguageOfMenuCaption(const QString &caption) {
  for (const TKnownLanguage &language : kKnownLanguages)
    if (caption == QString::fromUtf8(language.caption)) return QString::fromUtf8(language.fileName);
  return {};
}

QString LanguageFolder() {
  const char *overridePath = std::getenv(kLanguageFolderOverride);
  if (overridePath && *overridePath) return QString::fromUtf8(overridePath);
  return ToQt(FindLanguageFolder(ToStd(QCoreApplication::applicationDirPath())));
}

QString LanguageFilePath(const QString &languageName) {
  return LanguageFolder() + "/" + languageName + ".ini";
}

QStringList ListLanguageFiles() {
  const QDir folder(LanguageFolder());
  QStringList names;
  for (const QString &file :
       folder.entryList({"*.ini"}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive, QDir::Unsorted))
    names << file.chopped(4);
  return names;
}

void ApplyLanguageFile(QWidget *window, const QString &languageName) {
  const TTranslator texts(LanguageFilePath(languageName));
  TranslateChildren(window, texts);
}

}  // namespace lumo
