#pragma once
// The fixed choice lists of the Settings tab and the per-format tables. Any thread (constants only).

#include <array>
#include <string_view>
#include <vector>

namespace lumo {

inline constexpr std::array<std::string_view, 3> kPresetEntries{"Customize", "Full Screen", "Center"};
enum TRegionPreset { rpCustomize = 0, rpFullScreen = 1, rpCenter = 2 };

inline constexpr std::array<std::string_view, 7> kFormatEntries{"mp4", "swf", "flv", "wmv", "mkv", "avi", "webm"};

inline constexpr std::array<std::string_view, 12> kFrameRateEntries{"8",     "10", "12", "15",    "16", "20",
                                                                    "23.97", "24", "25", "29.97", "30", "Auto"};
// Default button: the frame rate a machine of kDefaultFastProcessors or more processors can sustain.
inline constexpr int kDefaultFastProcessors = 4;
inline constexpr int kDefaultFrameRateFast = 5;  // "20"
inline constexpr int kDefaultFrameRateSlow = 3;  // "15"
inline constexpr int kDefaultQuality = 6;        // "6 (Recommend)"
inline constexpr int kDefaultSampleRate = 2;     // the third entry of the format's list
inline constexpr int kDefaultBitRate = 0;        // "192"

inline constexpr std::array<std::string_view, 11> kQualityEntries{
    "0 (Highest Quality)", "1", "2", "3", "4", "5", "6 (Recommend)", "7", "8", "9", "10 (Lowest Quality)"};

inline constexpr std::array<std::string_view, 9> kBitRateEntries{"192", "256", "384",  "512", "640",
                                                                 "768", "900", "1200", "1500"};

// Sample rates (Hz) the format's audio encoder takes, by format index.
std::vector<std::string_view> SampleRateEntries(int formatIndex);

// "mp4settings" ... "webmsettings"; an index outside the list gives the first format's section.
std::string_view FormatSection(int formatIndex);

}  // namespace lumo
