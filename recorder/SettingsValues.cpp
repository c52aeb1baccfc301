/*
 * Converts colours and font styles to and from the texts of the settings file. Both directions
 * share one table per kind, so a new colour name or style key is added in one place.
 */
#include "recorder/SettingsValues.h"

#include <array>
#include <cstdio>
#include <utility>

namespace lumo {

namespace {

struct TColorName {
  TColor color;
  const char *name;
};

// The named colours of the settings file, the first name of a value winning when written.
constexpr std::array<TColorName, 22> kColorNames{{
    {0x000000, "clBlack"},      {0x000080, "clMaroon"},    {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"},       {0x800080, "clPurple"},    {0x808000, "clTeal"},  {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},     {0x0000FF, "clRed"},       {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},       {0xFF00FF, "clFuchsia"},   {0xFFFF00, "clAqua"},  {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},   {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {0x1FFFFFFF, "clNone"},     {0x20000000, "clDefault"},
}};

// Member pointers let the reader and the writer loop over the same four flags.
constexpr std::array<std::pair<const char *, bool TFontStyles::*>, 4> kStyleKeys{{
    {"fsBold", &TFontStyles::bold},
    {"fsItalic", &TFontStyles::italic},
    {"fsUnderline", &TFontStyles::underline},
    {"fsStrikeOut", &TFontStyles::strikeOut},
}};

}  // namespace

std::string ColorToString(TColor color) {
  for (const TColorName &entry : kColorNames)
    if (entry.color == color) return entry.name;
  char text[16];
  // A colour without a name, such as 0x00FF8000, becomes "$00FF8000": nine characters and the
  // terminator, well within the buffer.
  std::snprintf(text, sizeof text, "$%.8X", static_cast<unsigned>(color));
  return text;
}

// Names are tried before numbers, and color stays unchanged when neither matches.
bool TryStringToColor(std::string_view text, TColor &color) {
  for (const TColorName &entry : kColorNames) {
    if (SameText(entry.name, text)) {
      color = entry.color;
      return true;
    }
  }
  int value = 0;
  if (!TryParseInteger(text, value)) return false;
  color = static_cast<TColor>(value);
  return true;
}

TColor StringToColor(std::string_view text) {
  TColor color = clBlack;
  if (!TryStringToColor(text, color)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return color;
}

TFontStyles ReadFontStyles(const TIniFile &ini, std::string_view section) {
  TFontStyles styles;
  // The style's name is also the default, which is how a missing key comes out as on. The
  // comparison is exact, so "fsbold" reads as off.
  for (const auto &[name, flag] : kStyleKeys)
    styles.*flag = ini.ReadString(section, std::string("font-") + name, name) == name;
  return styles;
}

void WriteFontStyles(TIniFile &ini, std::string_view section, const TFontStyles &styles) {
  // An off style is written as an empty text rather than left out, because a missing key would
  // read back as on.
  for (const auto &[name, flag] : kStyleKeys)
    ini.WriteString(section, std::string("font-") + name, styles.*flag ? name : "");
}

}  // namespace lumo
