#pragma once
// An overlay's font as the settings file keeps it: keys "font-size", "font-name" and the four style
// flags of its section ("fontoptions" or "timestampoptions"). Main thread only (QFont).

#include <QFont>
#include <string_view>

#include "recorder/IniFile.h"

namespace lumo {

// The stored font: the face "Default" stands for the family the application's font resolves to and a size of 0 or
// less for its point size, so a fresh settings file gives a font that can be drawn and measured.
QFont ReadOverlayFont(const TIniFile &ini, std::string_view section);

// Writes the size in points, the four style flags and the face name, in that order.
void WriteOverlayFont(TIniFile &ini, std::string_view section, const QFont &font);

}  // namespace lumo
