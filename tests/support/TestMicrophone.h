#pragma once
// A microphone for the test sound server while alive: a second null sink "lumo_mic_sink" whose
// monitor is remapped into the source "lumo_mic" ("Lumo test microphone"), made the default source,
// so that what is played into the sink is what the microphone hears. The default sink stays
// "lumo_null"; the old default source comes back with the destructor.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace lumo::test {

class TTestMicrophone {
 public:
  static constexpr const char *kSink = "lumo_mic_sink";
  static constexpr const char *kSource = "lumo_mic";
  static constexpr const char *kDescription = "Lumo test microphone";

  TTestMicrophone() {
    oldSource_ = Output("pactl get-default-source");
    sinkModule_ = Output(std::string("pactl load-module module-null-sink sink_name=") + kSink);
    sourceModule_ =
        Output(std::string("pactl load-module module-remap-source source_name=") + kSource + " master=" + kSink +
               ".monitor \"source_properties='device.description=\\\"" + kDescription + "\\\"'\"");
    ok_ = !sinkModule_.empty() && !sourceModule_.empty() &&
          std::system((std::string("pactl set-default-source ") + kSource).c_str()) == 0;
  }
  ~TTestMicrophone() {
    if (!oldSource_.empty()) std::system(("pactl set-default-source " + oldSource_).c_str());
    if (!sourceModule_.empty()) std::system(("pactl unload-module " + sourceModule_).c_str());
    if (!sinkModule_.empty()) std::system(("pactl unload-module " + sinkModule_).c_str());
  }
  TTestMicrophone(const TTestMicrophone &) = delete;
  TTestMicrophone &operator=(const TTestMicrophone &) = delete;
  bool Ok() const { return ok_; }

 private:
  // The command's first line of output; empty when it failed.
  static std::string Output(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe.get()) == nullptr) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  std::string oldSource_, sinkModule_, sourceModule_;
  bool ok_ = false;
};

}  // namespace lumo::test
