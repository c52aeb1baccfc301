#pragma once
// The web addresses the window opens: the maker's pages, the menus' pages and the share services.
// They are configuration: change them here and nowhere else. Any thread (constants only).

#include <array>
#include <string_view>

namespace lumo::web {

inline constexpr std::string_view kHomePage = "https://www.lumo-recorder.example/";
inline constexpr std::string_view kProductPage = "https://www.lumo-recorder.example/screen-recorder.html";
inline constexpr std::string_view kHelpPage = "https://www.lumo-recorder.example/screen-recorder/help.html";

struct TMenuLink {
  std::string_view caption;
  std::string_view url;
};

// "Related free software": the maker's sibling products, then "More .. ".
inline constexpr std::array<TMenuLink, 4> kRelatedSoftware{{
    {"Lumo Video Converter", "https://www.lumo-recorder.example/video-converter.html"},
    {"Lumo Audio Converter", "https://www.lumo-recorder.example/audio-converter.html"},
    {"Lumo DVD Ripper", "https://www.lumo-recorder.example/dvd-ripper.html"},
    {"More .. ", "https://www.lumo-recorder.example/products.html"},
}};

// " Free Download ": the three download pages.
inline constexpr std::array<TMenuLink, 3> kDownloads{{
    {"Download Lumo Screen Recorder", "https://www.lumo-recorder.example/download/screen-recorder.html"},
    {"Download Lumo Video Converter", "https://www.lumo-recorder.example/download/video-converter.html"},
    {"Download Lumo DVD Ripper", "https://www.lumo-recorder.example/download/dvd-ripper.html"},
}};

// Share service endpoints; the query built by the About tab follows each directly.
inline constexpr std::string_view kShareFacebook = "https://www.facebook.com/sharer/sharer.php?";
inline constexpr std::string_view kShareGoogle = "https://www.google.com/bookmarks/mark?op=edit&";
inline constexpr std::string_view kShareDelicious = "https://del.icio.us/post?";
inline constexpr std::string_view kShareDigg = "https://digg.com/submit?";
inline constexpr std::string_view kShareReddit = "https://www.reddit.com/submit?";
inline constexpr std::string_view kShareStumbleupon = "https://www.stumbleupon.com/submit?";
inline constexpr std::string_view kShareTwitter = "https://twitter.com/intent/tweet?";

}  // namespace lumo::web
