#pragma once
// Value encodings of the settings file beyond plain strings, integers and booleans: colours and
// font style flags. Main thread only.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "recorder/IniFile.h"

namespace lumo {

// A colour as 0x00BBGGRR.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clWhite = 0xFFFFFF;

// Raised when a text is neither a colour name nor an integer.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "clBlack" style name when the colour has one, else "$" and eight hexadecimal digits.
std::string ColorToString(TColor color);
// Names compare without regard to case; otherwise an integer text ("$00FF8000", "32768").
bool TryStringToColor(std::string_view text, TColor &color);
TColor StringToColor(std::string_view text);

struct TFontStyles {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const TFontStyles &) const = default;
};

// Keys "font-fsBold", "font-fsItalic", "font-fsUnderline", "font-fsStrikeOut": each holds the
// style's name when on and an empty text when off; a missing key reads as on.
TFontStyles ReadFontStyles(const TIniFile &ini, std::string_view section);
void WriteFontStyles(TIniFile &ini, std::string_view section, const TFontStyles &styles);

}  // namespace lumo
