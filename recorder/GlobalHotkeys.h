#pragma once
// System-wide hotkeys on the X display: a key with modifiers grabbed on the root window, reported
// to a handler with the identifier it was registered under. Identifiers are X atoms interned from
// names, the stand-in for global atoms. Main thread only: the grabs use the application's own X
// connection and the key presses arrive through a native event filter of the Qt event loop.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace lumo {

// Modifier flags of RegisterHotKey.
inline constexpr unsigned MOD_ALT = 0x0001;
inline constexpr unsigned MOD_CONTROL = 0x0002;
inline constexpr unsigned MOD_SHIFT = 0x0004;

class TGlobalHotkeys : public QAbstractNativeEventFilter {
 public:
  using THotkeyHandler = std::function<void(uint32_t id)>;

  // Installs the event filter; without an X display nothing can be registered.
  explicit TGlobalHotkeys(THotkeyHandler handler);
  // Releases every grab still registered.
  ~TGlobalHotkeys() override;
  TGlobalHotkeys(const TGlobalHotkeys &) = delete;
  TGlobalHotkeys &operator=(const TGlobalHotkeys &) = delete;

  // Whether this process has added the name (and not deleted it).
  bool FindAtom(const std::string &name) const;
  // Interns the name on the display; 0 when there is no display.
  uint32_t AddAtom(const std::string &name);
  // X keeps atoms until the server resets; this only forgets the name.
  void DeleteAtom(uint32_t atom);

  // virtualKey is an upper-case letter or a digit ('S' = 83). False when the server refuses the grab
  // (another client holds the key) or there is no display.
  bool RegisterHotKey(uint32_t id, unsigned modifiers, unsigned virtualKey);
  void UnregisterHotKey(uint32_t id);

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

 private:
  struct TGrab {
    uint8_t keycode;
    uint16_t modifiers;
  };
  void Ungrab(const TGrab &grab);

  THotkeyHandler handler_;
  std::map<std::string, uint32_t> atoms_;
  std::map<uint32_t, TGrab> grabs_;
};

}  // namespace lumo
