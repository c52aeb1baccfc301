// The portal handshake against a stand-in portal on a private bus: refused, failed and unanswered
// requests, a bus without a portal, and what SelectSources asks for to keep the permission.

#include <gtest/gtest.h>

#include <chrono>

#include "FakePortal.h"
#include "platform/pipewire/PortalScreenCast.h"

namespace lumo::platform::pipewire {
namespace {

using test::TFakeAnswer;
using test::TFakePortal;

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// The message is compared whole.
struct TFailureCase {
  const char *name;
  TFakeAnswer selectSources;
  TFakeAnswer start;
  const char *message;
};

// A person's choice is waited for this long in the silent case.
constexpr int kShortChoiceTimeoutMs = 1000;

class PortalFailureTest : public ::testing::TestWithParam<TFailureCase> {};

// Each case gets a bus and a portal of its own, so the count of closed sessions starts at 0.
TEST_P(PortalFailureTest, EndsWithAMessageAndClosesTheSession) {
  const TFailureCase &c = GetParam();
  TFakePortal portal(c.selectSources, c.start);
  ASSERT_FALSE(portal.Address().empty()) << portal.Error();
  TPortalRequest request;
  request.busAddress = portal.Address();
  request.choiceTimeoutMs = kShortChoiceTimeoutMs;
  std::string error;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(TPortalScreenCast::Open(request, &error), nullptr);
  // The unanswered case waits 1 s by its own setting, so this bound fails if a much longer wait is
  // used instead.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(error, c.message);
  // The session made by CreateSession is closed again on the failure path.
  EXPECT_EQ(portal.SessionsClosed(), 1);
}

// Each answer is {code, silent}: {} succeeds with 0, {1, false} answers 1, and {0, true} sends no
// Response, so the 1000 ms limit runs out and the message says "within 1 s".
INSTANTIATE_TEST_SUITE_P(
    Responses, PortalFailureTest,
    ::testing::Values(
        TFailureCase{"StartRefused",
                     {},
                     {1, false},
                     "the screen cast was refused or cancelled (the portal answered 1 to Start)"},
        TFailureCase{"StartFailed", {}, {2, false}, "the screen cast portal failed (it answered 2 to Start)"},
        TFailureCase{
            "SelectSourcesFailed", {2, false}, {}, "the screen cast portal failed (it answered 2 to SelectSources)"},
        TFailureCase{"StartUnanswered", {}, {0, true}, "the screen cast portal did not answer Start within 1 s"}),
    [](const ::testing::TestParamInfo<TFailureCase> &info) { return info.param.name; });

// Covers two ways to find no portal: a running bus on which nobody owns the name, and an address
// with no socket behind it.
TEST(PortalAbsentTest, NoPortalOrNoBusSaysSo) {
  TFakePortal bareBus({}, {}, false);
  ASSERT_FALSE(bareBus.Address().empty()) << bareBus.Error();
  const struct {
    std::string address;
    const char *message;
  } cases[] = {
      {bareBus.Address(), "there is no screen cast portal on the session bus"},
      {"unix:path=/nonexistent/lumo-bus", "could not connect to the session bus"},
  };
  for (const auto &c : cases) {
    TPortalRequest request;
    request.busAddress = c.address;
    std::string error;
    EXPECT_EQ(TPortalScreenCast::Open(request, &error), nullptr);
    // rfind from position 0 can match only at the start, so this checks a prefix and lets further
    // detail follow the message.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

// Asking to persist must give mode 2 with or without an earlier token. In the last case 0 and ""
// are also what the portal notes when the options are absent, so leaving them out passes too.
TEST(PortalSelectionTest, AKeptPermissionIsAskedForWithTheLastToken) {
  const struct {
    bool persist;
    const char *token;
    uint32_t persistMode;
  } cases[] = {
      {true, "token-of-the-last-cast", 2},
      {true, "", 2},
      {false, "", 0},
  };
  for (const auto &c : cases) {
    // Start is refused with 1, which ends Open without a stream, but only after SelectSources has
    // been noted.
    TFakePortal portal({}, {1, false});
    ASSERT_FALSE(portal.Address().empty()) << portal.Error();
    TPortalRequest request;
    request.busAddress = portal.Address();
    request.persist = c.persist;
    request.restoreToken = c.token;
    std::string error;
    EXPECT_EQ(TPortalScreenCast::Open(request, &error), nullptr);
    EXPECT_EQ(portal.PersistMode(), c.persistMode) << c.token;
    EXPECT_EQ(portal.RestoreToken(), c.token);
  }
}

}  // namespace
}  // namespace lumo::platform::pipewire
