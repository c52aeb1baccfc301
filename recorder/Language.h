#pragma once
// The interface language: language files (INI text, section "Translations") in the folder
// "language" beside the executable (or, for an installed program, the shared data folder: see
// recorder/ProgramFiles.h), one per language, and applying one to a window's components.
// Main thread only.
//
// LUMO_LANGUAGE_DIR, when set, names the language folder in place of "language" beside the
// executable (tests and portable set-ups use it).

#include <QtCore/qnamespace.h>

#include <QString>
#include <QStringList>
#include <array>

class QWidget;

namespace lumo {

struct TKnownLanguage {
  const char *fileName;
  const char *caption;
};

// The languages the program knows, in the order a chosen menu caption is looked up.
inline constexpr std::array<TKnownLanguage, 10> kKnownLanguages{{
    {"Chinese-Simplified", "中文简体"},
    {"Chinese-Traditional", "中文繁體"},
    {"English", "english"},
    {"French", "français"},
    {"Japanese", "日本の"},
    {"German", "deutsch"},
    {"Portuguese", "português"},
    {"Russian", "русский"},
    {"Spanish", "español"},
    {"Vietnamese", "tiếng Việt"},
}};

// The item data role of a list's fixed entries that have a text in the language files: the key
// "<list>.<key>.Caption" (say "cmbSoundSource.SystemSound.Caption") holds the entry's text.
inline constexpr int kTranslatedEntryRole = Qt::UserRole + 1;

// The menu caption of a known file name (compared with exact case), or an empty text.
QString LanguageMenuCaption(const QString &fileName);
// The file name of a known menu caption, or an empty text.
QString LanguageOfMenuCaption(const QString &caption);

// The folder the language files are read from.
QString LanguageFolder();
// The path of a language's file: the folder, the name and ".ini".
QString LanguageFilePath(const QString &languageName);

// The names of the "*.ini" files in the language folder, without the extension, in the order the
// file system lists them; none when the folder is missing.
QStringList ListLanguageFiles();

// Replaces the captions and hints of the window's components with the texts of the language's file.
// Components are the window's descendants in creation order, except other windows (a dialog the
// window owns is a window of its own); menus and menu items count, as do tab pages. A key the file
// lacks, or a file that cannot be read, leaves the text as it is.
void ApplyLanguageFile(QWidget *window, const QString &languageName);

}  // namespace lumo
