/*
 * Asks the desktop's ScreenCast portal over D-Bus for one monitor and ends up with a PipeWire
 * descriptor, a node id and, where offered, the picture size and a restore token. Handshake runs
 * the calls in the order the portal demands: CreateSession, SelectSources, Start, then
 * OpenPipeWireRemote. The first three answer through a later Response signal, which TBus::Request
 * turns into a blocking call by running a private main context. TBus owns the connection and the
 * session, so the cast lasts only as long as bus_ does.
 */
#include "platform/pipewire/PortalScreenCast.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/FreeWith.h"

namespace lumo::platform::pipewire {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";
// A method call of a local portal answers in milliseconds; this leaves room for a loaded machine.
constexpr int kCallTimeoutMs = 5000;
// Requests that need no user answer (CreateSession, SelectSources).
constexpr int kRequestTimeoutMs = 10000;
// Closing the session at the end must not hold up the close of the input.
constexpr int kCloseTimeoutMs = 1000;
// Source types and cursor modes of the ScreenCast interface.
constexpr uint32_t kSourceMonitor = 1;
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kCursorEmbedded = 2;
// persist_mode: keep the permission until it is revoked.
constexpr uint32_t kPersistUntilRevoked = 2;
// The portal version that knows restore tokens.
constexpr uint32_t kRestoreTokenVersion = 4;
// Response codes of org.freedesktop.portal.Request.
constexpr uint32_t kResponseCancelled = 1;

using TGErrorPtr = std::unique_ptr<GError, TFreeWith<g_error_free>>;
using TGVariantPtr = std::unique_ptr<GVariant, TFreeWith<g_variant_unref>>;
template <typename T>
using TGObjectPtr = std::unique_ptr<T, TFreeWith<g_object_unref>>;

// Covers a null error too, so a failed call that left no GError still yields a message.
std::string ErrorText(const GError *e) {
  return e != nullptr && e->message != nullptr ? e->message : "unknown error";
}

// What a request's Response signal brought; shared between the waiter and the subscription,
// which GDBus may release later than the waiter returns.
struct TResponse {
  bool received = false;
  uint32_t code = 0;
  TGVariantPtr results;
};
using TResponseRef = std::shared_ptr<TResponse>;

// Runs on the waiting thread, while Wait or ~TBus iterates the context, so TResponse needs no
// lock. A signal with other argument types is ignored, and the waiter then goes on until its
// time-out.
void OnResponse(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
                gpointer data) {
  TResponse &response = **static_cast<TResponseRef *>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant *results = nullptr;
  // The @ format hands back a new reference to the dictionary, which results takes over; it
  // therefore outlives the signal's parameters.
  g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
  response.results.reset(results);
  response.received = true;
}

// Frees the subscription's own shared_ptr, not the response itself, which lives on while the
// waiter still holds it.
void ReleaseResponseRef(gpointer data) {
  delete static_cast<TResponseRef *>(data);
}

gboolean OnTimeout(gpointer data) {
  *static_cast<bool *>(data) = true;
  // One shot: the source is removed after it has fired once.
  return G_SOURCE_REMOVE;
}

}  // namespace

// The private bus connection with its main context, and the session opened over it. The context is
// only iterated in Wait and in the destructor, so no other event loop of the process is needed or
// disturbed.
struct TPortalScreenCast::TBus {
  GMainContext *context = g_main_context_new();
  GDBusConnection *connection = nullptr;
  std::string senderToken;  // the unique name without ':' and with '.' as '_'
  std::string sessionHandle;
  unsigned tokenCounter = 0;

  // The order matters: the session is closed while the connection still works, then the connection
  // goes, then the context is drained and released last. Without a connection only the context is
  // left to clean up.
  ~TBus() {
    if (connection != nullptr) {
      if (!sessionHandle.empty()) {
        // The answer is dropped, as nothing could be done about a failure here; the smart pointer
        // only releases the reply.
        TGVariantPtr result(g_dbus_connection_call_sync(connection, kPortalName, sessionHandle.c_str(),
                                                        "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr));
      }
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    // Lets GDBus release what its subscriptions still hold in our context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
  }

  // Tokens differ within the process through processCounter, which all TBus objects share, and
  // between processes through the pid. In process 4242 the first two are lumo4242_0_0 and
  // lumo4242_1_1; a second cast, after the four tokens of a completed first one, starts with
  // lumo4242_4_0.
  std::string NewToken() {
    static std::atomic<unsigned> processCounter{0};
    return "lumo" + std::to_string(getpid()) + "_" + std::to_string(processCounter.fetch_add(1)) + "_" +
           std::to_string(tokenCounter++);
  }

  // Where the portal will place the request object, known before the call is made. Sender 1_57 and
  // token lumo4242_0_0 give /org/freedesktop/portal/desktop/request/1_57/lumo4242_0_0.
  std::string RequestPath(const std::string &token) const {
    return "/org/freedesktop/portal/desktop/request/" + senderToken + "/" + token;
  }

  guint Subscribe(const std::string &path, const TResponseRef &response) {
    // GDBus delivers a signal to the context that was the thread's default at subscription.
    // Without the push the Response would go to another context and Wait would never see it.
    g_main_context_push_thread_default(context);
    // The subscription gets a heap copy of the shared_ptr, which ReleaseResponseRef deletes once
    // GDBus lets go of it.
    const guint id = g_dbus_connection_signal_subscribe(connection, kPortalName, "org.freedesktop.portal.Request",
                                                        "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        OnResponse, new TResponseRef(response), ReleaseResponseRef);
    g_main_context_pop_thread_default(context);
    return id;
  }

  // Runs the events of our context until the response came or timeoutMs passed.
  void Wait(const TResponse &response, int timeoutMs) {
    bool timedOut = false;
    GSource *timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(timer, OnTimeout, &timedOut, nullptr);
    g_source_attach(timer, context);
    while (!response.received && !timedOut) g_main_context_iteration(context, TRUE);
    // The timer holds the address of the local timedOut, so it must be gone before this returns,
    // also when the response came first.
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  // Calls a portal method that answers through a Request object. parameters is floating and
  // carries token as its handle_token. The results of a successful Response, else null + error.
  TGVariantPtr Request(const char *method, GVariant *parameters, const std::string &token, int timeoutMs,
                       std::string *error) {
    std::string path = RequestPath(token);
    auto response = std::make_shared<TResponse>();
    // Subscribed before the call, because the portal may send the Response right after its reply
    // and a later subscription could miss it.
    guint subscription = Subscribe(path, response);
    GError *rawError = nullptr;
    TGVariantPtr reply(g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kScreenCast, method,
                                                   parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                   kCallTimeoutMs, nullptr, &rawError));
    TGErrorPtr callError(rawError);
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      *error = std::string("the screen cast portal refused ") + method + ": " + ErrorText(callError.get());
      return nullptr;
    }
    const gchar *handle = nullptr;
    // handle points into reply and is valid only as long as reply is; path takes a copy below.
    g_variant_get(reply.get(), "(&o)", &handle);
    if (path != handle && !response->received) {
      // A portal older than the predictable request paths: listen where it says.
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      path = handle;
      subscription = Subscribe(path, response);
    }
    Wait(*response, timeoutMs);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    // Must be tested before the code: code starts at 0, which also means success, so a time-out
    // would otherwise pass for an answer.
    if (!response->received) {
      *error = std::string("the screen cast portal did not answer ") + method + " within " +
               std::to_string(timeoutMs / 1000) + " s";
      return nullptr;
    }
    if (response->code == kResponseCancelled) {
      *error = std::string("the screen cast was refused or cancelled (the portal answered 1 to ") + method + ")";
      return nullptr;
    }
    // Any other code but 0 is a failure on the portal's side, for example 2.
    if (response->code != 0) {
      *error = std::string("the screen cast portal failed (it answered ") + std::to_string(response->code) + " to " +
               method + ")";
      return nullptr;
    }
    // Moved out, so the caller owns the results even if GDBus keeps the response a little longer.
    return std::move(response->results);
  }

  // A uint property of the ScreenCast interface; fallback when it cannot be read.
  uint32_t Property(const char *name, uint32_t fallback) {
    TGVariantPtr reply(g_dbus_connection_call_sync(connection, kPortalName, kPortalPath,
                                                   "org.freedesktop.DBus.Properties", "Get",
                                                   g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                                   G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    // No portal, no such property and a time-out all end here; the caller's fallback decides what
    // that means.
    if (!reply) return fallback;
    GVariant *raw = nullptr;
    g_variant_get(reply.get(), "(v)", &raw);
    TGVariantPtr value(raw);
    // A property of another type counts as unreadable, since g_variant_get_uint32 accepts nothing
    // but a uint32.
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value.get()) : fallback;
  }
};

TPortalScreenCast::TPortalScreenCast() = default;

TPortalScreenCast::~TPortalScreenCast() {
  if (pipeWireFd_ >= 0) close(pipeWireFd_);
}

// Hands the descriptor to the caller, who must close it. A second call returns -1, and the
// destructor then has nothing to close.
int TPortalScreenCast::TakePipeWireFd() {
  const int fd = pipeWireFd_;
  pipeWireFd_ = -1;
  return fd;
}

std::unique_ptr<TPortalScreenCast> TPortalScreenCast::Open(const TPortalRequest &request, std::string *error) {
  std::unique_ptr<TPortalScreenCast> cast(new TPortalScreenCast);
  // On failure the half-built cast is destroyed here, which also closes a session that had already
  // been created.
  if (!cast->Handshake(request, error)) return nullptr;
  return cast;
}

// Fills the members step by step and stops at the first failure with a message in error. What was
// set by then is left as it is, because Open throws the object away.
bool TPortalScreenCast::Handshake(const TPortalRequest &request, std::string *error) {
  // An address in the request goes before the one in the environment.
  std::string address = request.busAddress;
  if (address.empty()) {
    const char *fromEnvironment = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
      *error = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
      return false;
    }
    address = fromEnvironment;
  }
  bus_ = std::make_unique<TBus>();
  TBus &bus = *bus_;
  GError *rawError = nullptr;
  // A new connection rather than the process's shared one, so ~TBus may close it without hurting
  // other users of the bus. The message bus flag makes GDBus register with the bus, which yields
  // the unique name read below.
  bus.connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &rawError);
  TGErrorPtr connectError(rawError);
  if (bus.connection == nullptr) {
    *error = "could not connect to the session bus: " + ErrorText(connectError.get());
    return false;
  }
  // With TRUE, GDBus would end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus.connection, FALSE);
  std::string sender = g_dbus_connection_get_unique_name(bus.connection);
  // Turns the unique name into the form used in request paths: ":1.57" becomes "1.57", then
  // "1_57".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char &ch : sender) {
    if (ch == '.') ch = '_';
  }
  bus.senderToken = sender;

  // The fallback 0 doubles as the sign that nothing answers for this interface.
  version_ = bus.Property("version", 0);
  if (version_ == 0) {
    *error = "there is no screen cast portal on the session bus";
    return false;
  }
  // A bit mask: 3 contains the monitor bit and passes, 2 does not. If it cannot be read, a monitor
  // is assumed and SelectSources shows whether that holds.
  const uint32_t sourceTypes = bus.Property("AvailableSourceTypes", kSourceMonitor);
  if ((sourceTypes & kSourceMonitor) == 0) {
    *error = "the screen cast portal offers no monitor";
    return false;
  }
  const uint32_t cursorModes = bus.Property("AvailableCursorModes", 0);

  // CreateSession.
  {
    const std::string token = bus.NewToken();
    // A second token, as the request and the session are separate objects with names of their own.
    const std::string sessionToken = bus.NewToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
    // g_variant_new ends the builder and takes its contents, so options needs no clearing, here or
    // in the later steps.
    TGVariantPtr results =
        bus.Request("CreateSession", g_variant_new("(a{sv})", &options), token, kRequestTimeoutMs, error);
    if (!results) return false;
    const gchar *handle = nullptr;
    // The handle is accepted as a string or as an object path; a lookup with the wrong type simply
    // fails.
    if (!g_variant_lookup(results.get(), "session_handle", "&s", &handle) &&
        !g_variant_lookup(results.get(), "session_handle", "&o", &handle)) {
      *error = "the screen cast portal created no session";
      return false;
    }
    // Copied because handle points into results, which go at the end of this block. From here on
    // ~TBus closes the session.
    bus.sessionHandle = handle;
  }

  // SelectSources: one monitor.
  {
    const std::string token = bus.NewToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    // With modes 3 and embedCursor set, embedded is chosen. With modes 1 the same request falls
    // back to hidden, and cursorEmbedded_ is not set. If neither branch applies, as with modes 2
    // and no wish for the cursor, the option is left out and the portal's default holds.
    if (request.embedCursor && (cursorModes & kCursorEmbedded) != 0) {
      g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorEmbedded));
      cursorEmbedded_ = true;
    } else if ((cursorModes & kCursorHidden) != 0) {
      g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
    }
    if (version_ >= kRestoreTokenVersion) {
      if (request.persist) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      }
      if (!request.restoreToken.empty()) {
        g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(request.restoreToken.c_str()));
      }
    }
    TGVariantPtr results = bus.Request("SelectSources", g_variant_new("(oa{sv})", bus.sessionHandle.c_str(), &options),
                                       token, kRequestTimeoutMs, error);
    // Only success counts here; the results themselves are not used.
    if (!results) return false;
  }

  // Start: the user may be asked here.
  {
    const std::string token = bus.NewToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // Uses the caller's time-out, since a person may have to answer a dialog before the Response
    // comes.
    TGVariantPtr results = bus.Request("Start", g_variant_new("(osa{sv})", bus.sessionHandle.c_str(), "", &options),
                                       token, request.choiceTimeoutMs, error);
    if (!results) return false;
    GVariant *rawStreams = nullptr;
    if (!g_variant_lookup(results.get(), "streams", "@a(ua{sv})", &rawStreams)) {
      *error = "the screen cast portal started no stream";
      return false;
    }
    TGVariantPtr streams(rawStreams);
    // Checked on its own, as an array may be present but empty and reading child 0 would then be
    // invalid.
    if (g_variant_n_children(streams.get()) == 0) {
      *error = "the screen cast portal started no stream";
      return false;
    }
    GVariant *rawProperties = nullptr;
    // The first stream is the one wanted, as multiple was FALSE.
    g_variant_get_child(streams.get(), 0, "(u@a{sv})", &nodeId_, &rawProperties);
    TGVariantPtr properties(rawProperties);
    gint32 width = 0;
    gint32 height = 0;
    // The size is optional; without it width_ and height_ stay as they were.
    if (g_variant_lookup(properties.get(), "size", "(ii)", &width, &height)) {
      width_ = width;
      height_ = height;
    }
    const gchar *restoreToken = nullptr;
    // Copied out of results for the caller, who can pass it as restoreToken in a later request.
    if (g_variant_lookup(results.get(), "restore_token", "&s", &restoreToken)) restoreToken_ = restoreToken;
  }

  // OpenPipeWireRemote.
  GUnixFDList *rawFds = nullptr;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // Answers directly, without a Request object. The reply holds just an index; the descriptor
  // itself travels in the list beside it. rawError is still null here, as a failed connection has
  // returned above.
  TGVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.connection, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", bus.sessionHandle.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &rawFds, nullptr, &rawError));
  TGErrorPtr remoteError(rawError);
  TGObjectPtr<GUnixFDList> fds(rawFds);
  if (!reply || !fds) {
    *error = "the screen cast portal gave no PipeWire connection: " + ErrorText(remoteError.get());
    return false;
  }
  gint32 index = 0;
  g_variant_get(reply.get(), "(h)", &index);
  // Returns a duplicate, so pipeWireFd_ stays open when fds closes its own copy.
  pipeWireFd_ = g_unix_fd_list_get(fds.get(), index, &rawError);
  TGErrorPtr fdError(rawError);
  if (pipeWireFd_ < 0) {
    *error = "the screen cast portal gave no PipeWire connection: " + ErrorText(fdError.get());
    return false;
  }
  return true;
}

}  // namespace lumo::platform::pipewire
