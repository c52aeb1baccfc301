/*
 * Starts a private dbus-daemon in a temporary folder and, if asked, answers the desktop portal's
 * ScreenCast calls on it, so that a client can be tested against chosen answers. The constructor
 * runs the bus, connects, registers the object, claims the portal's name and only then starts a
 * thread that runs the main loop. From there the calls are handled on that thread: each gets a
 * request path at once, and its outcome follows as a Response signal unless the answer is silent.
 * What a client selected is kept under a lock for other threads to read. A failed start leaves its
 * reason in error_ and no address.
 */
#include "FakePortal.h"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace lumo::test {

namespace {

// dbus-daemon makes its socket within milliseconds; the bound is for a loaded machine.
constexpr auto kBusStartTimeout = std::chrono::seconds(10);

// GDBus checks incoming calls against this text and refuses unknown methods or wrong argument
// types before a handler runs, which is why the handlers read arguments by position unchecked. The
// order of the interfaces matters too: NodeInfo() users pick ScreenCast as index 0 and Session as
// index 1.
constexpr const char *kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)";

GDBusNodeInfo *NodeInfo() {
  // Parsed once and kept for the life of the process, since every portal and session registers
  // from it.
  static GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// Turns a unique bus name into the form used in portal object paths, where neither colon nor dot
// is allowed: ":1.42" becomes "1_42".
std::string SenderToken(const gchar *sender) {
  std::string token = sender[0] == ':' ? sender + 1 : sender;
  for (char &ch : token) {
    if (ch == '.') ch = '_';
  }
  return token;
}

// Reads a string from the options dictionary, which is the last argument of each ScreenCast
// method: index 0 for CreateSession, 2 for Start. The "&s" format borrows the text from the
// variant, so it is copied into result before the unref. An absent key gives "t".
std::string LookupToken(GVariant *parameters, const char *key) {
  GVariant *options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  const gchar *token = nullptr;
  std::string result = g_variant_lookup(options, key, "&s", &token) ? token : "t";
  g_variant_unref(options);
  return result;
}

void OnSessionCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                   GDBusMethodInvocation *invocation, gpointer data) {
  // Close is the interface's one method, so the name needs no check. The object stays registered,
  // and a repeated Close is counted again.
  static_cast<TFakePortal *>(data)->CountSessionClose();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kSessionVTable = {OnSessionCall, nullptr, nullptr, {nullptr}};

void OnScreenCastCall(GDBusConnection *connection, const gchar *sender, const gchar *, const gchar *,
                      const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
  auto *portal = static_cast<TFakePortal *>(data);
  // The client can work out this path itself and subscribe before it calls: sender ":1.42" with
  // handle_token "a7" gives ".../request/1_42/a7".
  const std::string requestPath =
      "/org/freedesktop/portal/desktop/request/" + SenderToken(sender) + "/" + LookupToken(parameters, "handle_token");
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  const std::string name = method;
  TFakeAnswer answer;
  if (name == "CreateSession") {
    const std::string sessionPath = "/org/freedesktop/portal/desktop/session/" + SenderToken(sender) + "/" +
                                    LookupToken(parameters, "session_handle_token");
    // Registered from the serving thread, whose default context is context_, so Close calls arrive
    // on that same thread.
    g_dbus_connection_register_object(connection, sessionPath.c_str(), NodeInfo()->interfaces[1], &kSessionVTable,
                                      portal, nullptr, nullptr);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(sessionPath.c_str()));
  } else {
    // CreateSession never gets here and keeps the default answer; just the other two methods can
    // be scripted.
    answer = portal->AnswerFor(name);
  }
  if (name == "SelectSources") {
    GVariant *options = g_variant_get_child_value(parameters, 1);
    uint32_t persistMode = 0;
    const gchar *token = "";
    // A missing key, or one of another type, leaves the initial value in place. The token points
    // into options, hence the unref after NoteSelection has run.
    g_variant_lookup(options, "persist_mode", "u", &persistMode);
    g_variant_lookup(options, "restore_token", "&s", &token);
    portal->NoteSelection(persistMode, token);
    g_variant_unref(options);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", requestPath.c_str()));
  // The method has already returned its path, so the client is left waiting for a Response. The
  // builder is otherwise consumed by g_variant_new below and must be cleared by hand here.
  if (answer.silent) {
    g_variant_builder_clear(&results);
    return;
  }
  g_dbus_connection_emit_signal(connection, sender, requestPath.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", answer.code, &results), nullptr);
}

GVariant *OnGetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
                        GError **, gpointer) {
  const std::string name = property;
  if (name == "version") return g_variant_new_uint32(4);
  if (name == "AvailableSourceTypes") return g_variant_new_uint32(1);
  return g_variant_new_uint32(2);
}

const GDBusInterfaceVTable kScreenCastVTable = {OnScreenCastCall, OnGetProperty, nullptr, {nullptr}};

}  // namespace

TFakePortal::TFakePortal(TFakeAnswer selectSources, TFakeAnswer start, bool servePortal)
    : selectSources_(selectSources), start_(start) {
  // Without servePortal the bus runs and address_ is set, but nobody owns the portal's name.
  if (!StartBus() || !servePortal) return;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  GError *error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    error_ = std::string("fake portal: ") + error->message;
    g_error_free(error);
    // An empty address keeps a client from reaching a bus that has no working portal. What was
    // created so far is released by the destructor.
    address_.clear();
    return;
  }
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // Method calls are served in the context that is the thread default at registration.
  g_main_context_push_thread_default(context_);
  g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", NodeInfo()->interfaces[0],
                                    &kScreenCastVTable, this, nullptr, nullptr);
  g_main_context_pop_thread_default(context_);
  // The name is claimed after the object is registered, so whoever sees the name finds the object.
  // Calls that come before the thread runs wait in context_.
  GVariant *owned =
      g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (owned == nullptr) {
    error_ = std::string("fake portal: ") + error->message;
    g_error_free(error);
    address_.clear();
    return;
  }
  g_variant_unref(owned);
  thread_ = std::thread([this] { Serve(); });
}

TFakePortal::~TFakePortal() {
  if (thread_.joinable()) {
    // The thread must be gone before the connection, loop and context it uses are released.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) {
    // Runs what closing the connection left pending in the context, without blocking.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
  // The check matters beyond tidiness: kill with -1, the result of a failed fork, would signal
  // every process it may.
  if (busPid_ > 0) {
    kill(busPid_, SIGTERM);
    waitpid(busPid_, nullptr, 0);
  }
  if (!busDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(busDir_, ignored);
  }
}

TFakeAnswer TFakePortal::AnswerFor(const std::string &method) const {
  if (method == "SelectSources") return selectSources_;
  if (method == "Start") return start_;
  return {};
}

void TFakePortal::NoteSelection(uint32_t persistMode, const std::string &restoreToken) {
  std::lock_guard guard(selectionLock_);
  persistMode_ = persistMode;
  restoreToken_ = restoreToken;
}

uint32_t TFakePortal::PersistMode() {
  std::lock_guard guard(selectionLock_);
  return persistMode_;
}

std::string TFakePortal::RestoreToken() {
  std::lock_guard guard(selectionLock_);
  return restoreToken_;
}

void TFakePortal::Serve() {
  // Makes objects registered inside a handler, such as sessions, deliver their calls to this loop.
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

bool TFakePortal::StartBus() {
  char pattern[] = "/tmp/lumo-fake-portal.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "fake portal: no temporary folder";
    return false;
  }
  // Set before the next step can fail, so that the destructor removes the folder on every path.
  busDir_ = pattern;
  const std::string socket = busDir_ + "/bus";
  const std::string addressOption = "--address=unix:path=" + socket;
  // The bus prints its address once it accepts connections; its socket file exists a little
  // before that, and a connection in between is refused.
  int ready[2];
  if (pipe(ready) != 0) {
    error_ = "fake portal: no pipe";
    return false;
  }
  const std::string printOption = "--print-address=" + std::to_string(ready[1]);
  busPid_ = fork();
  if (busPid_ == 0) {
    close(ready[0]);
    execlp("dbus-daemon", "dbus-daemon", "--session", addressOption.c_str(), printOption.c_str(), "--nofork",
           "--nopidfile", static_cast<char *>(nullptr));
    _exit(127);
  }
  // With the parent's copy of the write end closed, a daemon that exits early, or a failed exec,
  // shows as end of file at once instead of using up the whole timeout.
  close(ready[1]);
  if (busPid_ < 0) {
    close(ready[0]);
    error_ = "fake portal: could not start dbus-daemon";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kBusStartTimeout;
  std::string printed;
  while (printed.find('\n') == std::string::npos) {
    // The deadline is fixed and each poll gets what remains of it: if the first part of the line
    // takes 4 s, the rest has 6 s. Timeout, poll error and end of file all leave n at 0 or below
    // and share one exit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{ready[0], POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    if (left.count() > 0 && poll(&wait, 1, static_cast<int>(left.count())) > 0)
      n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) {
      close(ready[0]);
      error_ = "fake portal: dbus-daemon did not start";
      return false;
    }
    printed.append(buffer, static_cast<size_t>(n));
  }
  close(ready[0]);
  // The printed line serves only as the ready signal; the address is built from the path chosen
  // above.
  address_ = "unix:path=" + socket;
  return true;
}

}  // namespace lumo::test
