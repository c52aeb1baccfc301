#pragma once
// Where the restore tokens of a Wayland session's ScreenCast portal are kept. With portal version
// 4 a cast that was allowed hands out a token, and the next cast that shows it is allowed again
// without asking; every token serves once, each cast brings the next. The host keeps the token
// (the recorder in its settings file) by installing a store; without one every recording asks.
//
// Threads: the store is installed and removed on the host's main thread while no input is open;
// Load and Save are called on the thread that opens a "gdicapture" input, so a store guards its
// own state.

#include <string>

namespace lumo {

class TScreenCastTokenStore {
 public:
  virtual ~TScreenCastTokenStore() = default;
  // The token of the last cast, empty when there is none.
  virtual std::string Load() = 0;
  virtual void Save(const std::string &token) = 0;
};

// The store in use, null for none.
TScreenCastTokenStore *ScreenCastTokenStore();
void SetScreenCastTokenStore(TScreenCastTokenStore *store);

}  // namespace lumo
