#pragma once
// Local date and time texts for the recording time stamp and the statistics file name. Any
// thread.

#include <cstdint>
#include <string>

namespace lumo {

struct TLocalTime {
  std::string Text;     // "yyyy-mm-dd hh:nn:ss"
  std::string HHNNSS;   // "hhnnss"
  int BiasMinutes = 0;  // UTC minus local time, in minutes (negative east of Greenwich)
};

TLocalTime ToLocalTime(int64_t unixSeconds);
// "UTC" for a bias of 0, else "UTC" + "-" (local time ahead of UTC) or "+" + "hh:nn".
std::string TimeZoneText(int biasMinutes);

}  // namespace lumo
