#pragma once
// Which display system the screen grabber reads: the X server, or the ScreenCast portal of a
// Wayland session. Option "screen_source" says "auto" (the default: the session decides), "x11"
// or "portal".
//
// Threads: the thread that opens the input.

#include <memory>

#include "capture/CaptureContext.h"
#include "platform/ScreenSource.h"

namespace lumo {

enum class TScreenSourceKind { X11, Portal };

// The kind "screen_source" asks for; false for a text other than auto, x11 and portal (an
// absent or empty text counts as auto).
bool ParseScreenSource(const char *text, TScreenSourceKind *kind);

// What "auto" picks: the portal when XDG_SESSION_TYPE is "wayland", X11 when it is "x11" and
// DISPLAY is set; otherwise the portal when WAYLAND_DISPLAY is set, else X11.
TScreenSourceKind SessionScreenSource();

// Opens the source c->screenSource names for c's window; null and the failure on error.
std::unique_ptr<platform::TScreenSource> OpenChosenScreenSource(TCaptureContext *c, platform::TSourceOpenError *error);

}  // namespace lumo
