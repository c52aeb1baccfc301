#pragma once
// The ScreenCast portal handshake over the session bus: CreateSession, SelectSources (one monitor,
// the pointer embedded when the portal offers it), Start and OpenPipeWireRemote. The result is a
// PipeWire connection and the node of the chosen monitor; the session lives as long as this object
// (the portal ends the cast when its bus connection goes).
//
// Every call and every wait for a request's Response is bounded, so a portal that never answers,
// a refusal (Response 1) and a failure (Response 2) all end Open with a message instead of a hang.
//
// Threads: Open and the destructor run on one thread (the opening thread of the capture input);
// nothing else touches the object.

#include <cstdint>
#include <memory>
#include <string>

namespace lumo::platform::pipewire {

struct TPortalRequest {
  bool embedCursor = true;
  // A token from an earlier cast (portal version 4): the same monitor again without asking.
  std::string restoreToken;
  // Whether the portal may hand out a token for the next cast (persist_mode 2, until revoked).
  bool persist = false;
  // The bus to use; empty means DBUS_SESSION_BUS_ADDRESS.
  std::string busAddress;
  // Bound on the user's choice in a portal dialog (Start's Response).
  int choiceTimeoutMs = 60000;
};

class TPortalScreenCast {
 public:
  // Runs the handshake. null and a one-line message on failure.
  static std::unique_ptr<TPortalScreenCast> Open(const TPortalRequest &request, std::string *error);
  ~TPortalScreenCast();
  TPortalScreenCast(const TPortalScreenCast &) = delete;
  TPortalScreenCast &operator=(const TPortalScreenCast &) = delete;

  // The PipeWire connection, handed over once (-1 afterwards); the taker closes it.
  int TakePipeWireFd();
  uint32_t NodeId() const { return nodeId_; }
  // The monitor's size as the portal reported it (0 when it did not).
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool CursorEmbedded() const { return cursorEmbedded_; }
  // The token for the next cast, empty when the portal gave none.
  const std::string &RestoreToken() const { return restoreToken_; }
  uint32_t PortalVersion() const { return version_; }

 private:
  struct TBus;
  TPortalScreenCast();
  bool Handshake(const TPortalRequest &request, std::string *error);

  std::unique_ptr<TBus> bus_;
  int pipeWireFd_ = -1;
  uint32_t nodeId_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool cursorEmbedded_ = false;
  std::string restoreToken_;
  uint32_t version_ = 0;
};

}  // namespace lumo::platform::pipewire
