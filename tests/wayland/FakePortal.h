#pragma once
// A stand-in ScreenCast portal on a private session bus of its own, for the failure paths a real
// portal shows only with a person at the dialog: each request answers with the Response code the
// test sets, or never.
//
// Threads: the portal serves the bus on a thread of its own; the test thread sets it up, reads
// its counters and destroys it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace lumo::test {

// What one request method answers: a Response code, or no Response at all.
struct TFakeAnswer {
  uint32_t code = 0;
  bool silent = false;
};

class TFakePortal {
 public:
  // With servePortal false the bus comes up without anyone owning the portal's name.
  TFakePortal(TFakeAnswer selectSources, TFakeAnswer start, bool servePortal = true);
  ~TFakePortal();  // stops the portal and its bus
  TFakePortal(const TFakePortal &) = delete;
  TFakePortal &operator=(const TFakePortal &) = delete;

  // The bus address; empty when the bus or the portal could not be started (see Error).
  const std::string &Address() const { return address_; }
  const std::string &Error() const { return error_; }
  // Calls of org.freedesktop.portal.Session.Close seen so far.
  int SessionsClosed() const { return sessionsClosed_.load(); }

  // What the last SelectSources asked for: persist_mode (0 when absent) and restore_token.
  uint32_t PersistMode();
  std::string RestoreToken();

  // Used by the bus callbacks.
  TFakeAnswer AnswerFor(const std::string &method) const;
  void CountSessionClose() { sessionsClosed_.fetch_add(1); }
  void NoteSelection(uint32_t persistMode, const std::string &restoreToken);

 private:
  bool StartBus();
  void Serve();

  TFakeAnswer selectSources_;
  TFakeAnswer start_;
  pid_t busPid_ = -1;
  std::string busDir_;
  std::string address_;
  std::string error_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  std::thread thread_;
  std::atomic<int> sessionsClosed_{0};
  std::mutex selectionLock_;  // guards the two below
  uint32_t persistMode_ = 0;
  std::string restoreToken_;
};

}  // namespace lumo::test
