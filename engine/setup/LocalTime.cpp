/*
 * Formats a Unix time in the machine's time zone and gives that zone's offset as minutes and as
 * text.
 */
#include "engine/setup/LocalTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumo {

TLocalTime ToLocalTime(int64_t unixSeconds) {
  TLocalTime out;
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  // A time that cannot be converted gives empty texts and a bias of 0.
  if (!localtime_r(&t, &tm)) return out;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  out.Text = text;
  std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  out.HHNNSS = text;
  // tm_gmtoff is in seconds, positive east of Greenwich: 19800 gives -330, which TimeZoneText
  // writes as "UTC-05:30".
  out.BiasMinutes = static_cast<int>(-tm.tm_gmtoff / 60);
  return out;
}

std::string TimeZoneText(int biasMinutes) {
  if (biasMinutes == 0) return "UTC";
  const int magnitude = std::abs(biasMinutes);
  char text[32];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", biasMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace lumo
