#pragma once
// Converting between the settings' UTF-8 strings and Qt's texts. Any thread.

#include <QString>
#include <string>
#include <string_view>

namespace lumo {

inline QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStd(const QString &text) {
  return text.toUtf8().toStdString();
}

}  // namespace lumo
