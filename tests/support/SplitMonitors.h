#pragma once
// Splits the test display's one screen into two RandR monitors side by side for as long as it
// lives ("lumo-left" and "lumo-right", each half the screen's width); the server's own monitor
// comes back when both are deleted.

#include <cstdlib>
#include <string>

namespace lumo::test {

class TSplitMonitors {
 public:
  // screenWidth x screenHeight: the test display's screen (1920 x 1080 in scripts/test-env).
  TSplitMonitors(int screenWidth, int screenHeight) {
    const int half = screenWidth / 2;
    const std::string size = std::to_string(half) + "/254x" + std::to_string(screenHeight) + "/286";
    ok_ = Run("xrandr --setmonitor lumo-left " + size + "+0+0 screen") &&
          Run("xrandr --setmonitor lumo-right " + size + "+" + std::to_string(half) + "+0 none");
  }
  ~TSplitMonitors() {
    Run("xrandr --delmonitor lumo-left");
    Run("xrandr --delmonitor lumo-right");
  }
  TSplitMonitors(const TSplitMonitors &) = delete;
  TSplitMonitors &operator=(const TSplitMonitors &) = delete;
  bool Ok() const { return ok_; }

 private:
  static bool Run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  bool ok_ = false;
};

}  // namespace lumo::test
