/*
 * Turns system-wide key combinations into calls of one handler by grabbing them on the X11 root
 * window. Registering translates a key and its modifiers into a keycode and mask, grabs them and
 * keeps the pair under the caller's id; the native event filter later compares key presses with
 * those pairs. Atom names are kept in a separate map. Without an X11 connection, registering fails
 * and no atom is added.
 */
#include "recorder/GlobalHotkeys.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "platform/FreeWith.h"

namespace lumo {

namespace {

template <typename T>
using TReply = std::unique_ptr<T, TFreeWith<std::free>>;

// Null when there is no application object or Qt runs on a platform other than X11, so callers
// test it first.
xcb_connection_t *Connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t *connection) {
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Lock and NumLock (Mod2 on every common keymap) must not stop a hotkey.
constexpr uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Super (Mod4) counts here although XModifiers never sets it, so a press with Super held matches
// no hotkey.
constexpr uint16_t kRelevantModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

uint16_t XModifiers(unsigned modifiers) {
  uint16_t mask = 0;
  if (modifiers & MOD_ALT) mask |= XCB_MOD_MASK_1;
  if (modifiers & MOD_CONTROL) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & MOD_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

// The keycode whose keysyms include the letter's or digit's keysym (Latin-1 keysyms equal the
// lower-case character); 0 when the keymap has none.
uint8_t KeycodeOf(xcb_connection_t *connection, unsigned virtualKey) {
  uint32_t keysym = virtualKey;
  // Letters arrive in upper case: 'R' (0x52) is looked up as 'r' (0x72). Digits are already their
  // own keysyms.
  if (virtualKey >= 'A' && virtualKey <= 'Z') keysym = virtualKey - 'A' + 'a';
  const xcb_setup_t *setup = xcb_get_setup(connection);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  TReply<xcb_get_keyboard_mapping_reply_t> mapping(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr));
  if (!mapping) return 0;
  const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perKeycode = mapping->keysyms_per_keycode;
  for (int code = 0; code < count; ++code)
    for (int i = 0; i < perKeycode; ++i)
      if (keysyms[code * perKeycode + i] == keysym) return static_cast<uint8_t>(first + code);
  return 0;
}

}  // namespace

// The application object must exist by now, since the filter is installed on it.
TGlobalHotkeys::TGlobalHotkeys(THotkeyHandler handler) : handler_(std::move(handler)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

// The application may already be gone here, hence the test. The ungrabs are only queued, so one
// flush at the end sends them all.
TGlobalHotkeys::~TGlobalHotkeys() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  for (const auto &[id, grab] : grabs_) Ungrab(grab);
  if (xcb_connection_t *connection = Connection()) xcb_flush(connection);
}

bool TGlobalHotkeys::FindAtom(const std::string &name) const {
  return atoms_.count(name) != 0;
}

// Interns the name on the server, creating it if needed, and remembers it for FindAtom. Returns 0
// on failure and then stores nothing.
uint32_t TGlobalHotkeys::AddAtom(const std::string &name) {
  xcb_connection_t *connection = Connection();
  if (!connection) return 0;
  TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  if (!reply) return 0;
  atoms_[name] = reply->atom;
  return reply->atom;
}

// Forgets only the local entry; the X server keeps an interned atom.
void TGlobalHotkeys::DeleteAtom(uint32_t atom) {
  for (auto it = atoms_.begin(); it != atoms_.end(); ++it) {
    if (it->second == atom) {
      atoms_.erase(it);
      return;
    }
  }
}

bool TGlobalHotkeys::RegisterHotKey(uint32_t id, unsigned modifiers, unsigned virtualKey) {
  xcb_connection_t *connection = Connection();
  // An id already in use is refused, so its existing grab is never overwritten.
  if (!connection || grabs_.count(id)) return false;
  const TGrab grab{KeycodeOf(connection, virtualKey), XModifiers(modifiers)};
  // X keycodes start at 8, so 0 can only mean that the key was not found.
  if (grab.keycode == 0) return false;
  const xcb_window_t root = RootWindow(connection);
  bool granted = true;
  // X matches a grab's modifiers exactly, so each lock state needs its own grab: Ctrl+Alt (12) is
  // grabbed as 12, 14, 28 and 30.
  for (uint16_t ignored : kIgnoredModifiers) {
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, grab.modifiers | ignored, grab.keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's answer; an error usually means another client holds the combination.
    if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
      std::free(error);
      granted = false;
    }
  }
  // All or nothing: variants granted before or after the refused one are released again.
  if (!granted) {
    Ungrab(grab);
    xcb_flush(connection);
    return false;
  }
  grabs_[id] = grab;
  return true;
}

void TGlobalHotkeys::UnregisterHotKey(uint32_t id) {
  const auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  Ungrab(it->second);
  grabs_.erase(it);
  if (xcb_connection_t *connection = Connection()) xcb_flush(connection);
}

void TGlobalHotkeys::Ungrab(const TGrab &grab) {
  xcb_connection_t *connection = Connection();
  if (!connection) return;
  const xcb_window_t root = RootWindow(connection);
  for (uint16_t ignored : kIgnoredModifiers) xcb_ungrab_key(connection, grab.keycode, root, grab.modifiers | ignored);
}

// Returning true keeps the event from Qt's own handling; anything but a registered hotkey passes
// through.
bool TGlobalHotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto *event = static_cast<const xcb_generic_event_t *>(message);
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
  for (const auto &[id, grab] : grabs_) {
    // Lock bits are masked off first: Ctrl+Alt with NumLock arrives as 28 and compares as 12.
    if (grab.keycode == key->detail && grab.modifiers == (key->state & kRelevantModifiers)) {
      if (handler_) handler_(id);
      return true;
    }
  }
  return false;
}

}  // namespace lumo
