/*
 * Maps a format index to its sample rates and settings section, treating an index outside the list
 * as format 0.
 */
#include "recorder/FormatTables.h"

namespace lumo {

namespace {

// Ordered by format index, so 4 gives "mkvsettings"; needs an entry for each one in
// kFormatEntries, whose size bounds the index.
constexpr std::array<std::string_view, 7> kFormatSections{"mp4settings", "swfsettings", "flvsettings", "wmvsettings",
                                                          "mkvsettings", "avisettings", "webmsettings"};

bool ValidFormat(int formatIndex) {
  return formatIndex >= 0 && formatIndex < static_cast<int>(kFormatEntries.size());
}

}  // namespace

std::vector<std::string_view> SampleRateEntries(int formatIndex) {
  switch (ValidFormat(formatIndex) ? formatIndex : 0) {
    case 1:
    case 2: return {"44100", "22050", "11025"};
    case 3: return {"44100"};
    case 4:
    case 6: return {"44100", "32000"};
    case 5: return {"44100", "32000", "22050", "11025", "8000"};
    default: return {"44100", "32000", "22050"};
  }
}

std::string_view FormatSection(int formatIndex) {
  return kFormatSections[ValidFormat(formatIndex) ? formatIndex : 0];
}

}  // namespace lumo
