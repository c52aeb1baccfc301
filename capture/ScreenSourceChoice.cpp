/*
 * Turns the screen source option into an X11 or portal choice and opens the source chosen. Parsing
 * settles "auto" at once from the session's environment variables, so the kind it yields is
 * already concrete. The portal path also carries a restore token from one recording to the next
 * through the token store.
 */
#include "capture/ScreenSourceChoice.h"

#include <cstdlib>
#include <cstring>

#include "capture/ScreenCastTokens.h"
#include "platform/pipewire/PortalScreenSource.h"

namespace lumo {

namespace {

bool IsSet(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool ParseScreenSource(const char *text, TScreenSourceKind *kind) {
  if (text == nullptr || *text == '\0' || std::strcmp(text, "auto") == 0) {
    *kind = SessionScreenSource();
  } else if (std::strcmp(text, "x11") == 0) {
    *kind = TScreenSourceKind::X11;
  } else if (std::strcmp(text, "portal") == 0) {
    *kind = TScreenSourceKind::Portal;
  } else {
    // *kind keeps its old value here.
    return false;
  }
  return true;
}

TScreenSourceKind SessionScreenSource() {
  const char *session = std::getenv("XDG_SESSION_TYPE");
  if (session != nullptr && std::strcmp(session, "wayland") == 0) return TScreenSourceKind::Portal;
  if (session != nullptr && std::strcmp(session, "x11") == 0 && IsSet("DISPLAY")) return TScreenSourceKind::X11;
  // A session type of "x11" with DISPLAY unset or empty also lands here: WAYLAND_DISPLAY then
  // gives the portal, and without it X11 remains the fallback.
  return IsSet("WAYLAND_DISPLAY") ? TScreenSourceKind::Portal : TScreenSourceKind::X11;
}

std::unique_ptr<platform::TScreenSource> OpenChosenScreenSource(TCaptureContext *c, platform::TSourceOpenError *error) {
  if (static_cast<TScreenSourceKind>(c->screenSource) == TScreenSourceKind::X11) {
    return platform::OpenScreenSource(c->windowHandle, c->clientArea != 0, error);
  }
  platform::pipewire::TPortalRequest request;
  request.embedCursor = c->drawCursor != 0;
  TScreenCastTokenStore *tokens = ScreenCastTokenStore();
  if (tokens != nullptr) {
    // The permission is kept so that the next recording of this monitor need not ask.
    request.persist = true;
    request.restoreToken = tokens->Load();
  }
  auto source = platform::pipewire::TPortalScreenSource::Open(c->windowHandle, request, error);
  // Save runs only after a successful open that returned a token different from the one sent, so a
  // failed open leaves the stored token alone.
  if (source && tokens != nullptr && !source->RestoreToken().empty() &&
      source->RestoreToken() != request.restoreToken) {
    tokens->Save(source->RestoreToken());
  }
  return source;
}

}  // namespace lumo
