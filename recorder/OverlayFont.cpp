#include "recorder/OverlayFont.h"

#include <QApplication>
#include <QFontInfo>

#include "recorder/QtText.h"
#include "recorder/SettingsValues.h"

namespace lumo {

namespace {
constexpr const char *kDefaultFaceName = "Default";
}  // namespace

QFont ReadOverlayFont(const TIniFile &ini, std::string_view section) {
  const QFont base = QApplication::font();
  QFont font = base;
  const int size = ini.ReadInteger(section, "font-size", 0);
  font.setPointSize(size > 0 ? size : QFontInfo(base).pointSize());
  const std::string name = ini.ReadString(section, "font-name", kDefaultFaceName);
  // The family the application's font resolves to, which the font dialog can list (an alias such as
  // "Sans Serif" is no family of its own).
  font.setFamily(name == kDefaultFaceName || name.empty() ? QFontInfo(base).family() : ToQt(name));
  const TFontStyles styles = ReadFontStyles(ini, section);
  font.setBold(styles.bold);
  font.setItalic(styles.italic);
  font.setUnderline(styles.underline);
  font.setStrikeOut(styles.strikeOut);
  return font;
}

void WriteOverlayFont(TIniFile &ini, std::string_view section, const QFont &font) {
  // A font chosen by pixel size still has a size in points on this screen.
  const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  ini.WriteInteger(section, "font-size", points);
  WriteFontStyles(ini, section, {font.bold(), font.italic(), font.underline(), font.strikeOut()});
  ini.WriteString(section, "font-name", ToStd(font.family()));
}

}  // namespace lumo
