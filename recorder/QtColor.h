#pragma once
// The settings' colours (0x00BBGGRR) as Qt colours and back. Any thread.

#include <QColor>

#include "recorder/SettingsValues.h"

namespace lumo {

inline QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

inline TColor FromQColor(const QColor &color) {
  return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
         (static_cast<TColor>(color.blue()) << 16);
}

}  // namespace lumo
