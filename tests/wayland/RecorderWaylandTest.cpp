// The recorder's parts for Qt's Wayland platform, in the test environment's Wayland session: the
// region selection's picture through the portal, the note about the hotkeys, and the restore token
// kept in the settings file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <cstdio>
#include <memory>

#include "TestPicture.h"
#include "WaylandSession.h"
#include "capture/ScreenCastTokens.h"
#include "recorder/IniFile.h"
#include "recorder/SettingsScreenCastTokens.h"
#include "recorder/WaylandDesktop.h"

namespace lumo {
namespace {

constexpr int kPainterReadyMs = 10000;

// The tests share one QApplication, since a process can have only one at a time. A failed session
// entry is kept in sessionEntered_, and SetUp then fails each test before its body runs.
class RecorderWaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    sessionEntered_ = test::EnterWaylandSession(&error);
    if (!sessionEntered_) return;
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    // QApplication keeps references to argc and argv, so they must outlive it; hence static.
    static int argc = 1;
    static char name[] = "recorder_wayland_tests";
    static char *argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }
  void SetUp() override { ASSERT_TRUE(sessionEntered_) << "no Wayland session"; }

  static bool sessionEntered_;
  static std::unique_ptr<QApplication> app_;
};
bool RecorderWaylandTest::sessionEntered_ = false;
std::unique_ptr<QApplication> RecorderWaylandTest::app_;

TEST_F(RecorderWaylandTest, TheFrozenPictureComesThroughThePortal) {
  ASSERT_TRUE(OnWaylandPlatform()) << QGuiApplication::platformName().toStdString();
  test::TPainter painter(true);
  ASSERT_TRUE(painter.WaitReady(kPainterReadyMs));
  const QImage picture = PortalSnapshot().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), 1280);
  EXPECT_EQ(picture.height(), 720);
  // The centre of each block is compared, well away from its edges. pixel() returns ARGB, so the
  // opaque alpha is added to the expected colour.
  for (const test::TPictureBlock &block : test::kBlocks) {
    const int x = block.x + block.width / 2, y = block.y + block.height / 2;
    EXPECT_EQ(picture.pixel(x, y), 0xff000000u | block.colour) << x << "," << y;
  }
  EXPECT_EQ(picture.pixel(640, 700), 0xff000000u | test::kBackground);
}

// The note is expected as a disabled second entry after Help, so it can be read but not chosen.
TEST_F(RecorderWaylandTest, TheMenuBarSaysThatHotkeysNeedX11) {
  QMenuBar bar;
  bar.addAction(" Help ");
  AddHotkeyNote(&bar);
  ASSERT_EQ(bar.actions().size(), 2);
  EXPECT_EQ(bar.actions()[1]->text().toStdString(), kHotkeyNote);
  EXPECT_FALSE(bar.actions()[1]->isEnabled());
}

TEST_F(RecorderWaylandTest, TheRestoreTokenLivesInTheSettingsFile) {
  // The process id keeps test runs at the same time from sharing a file.
  const std::string ini = ::testing::TempDir() + "lumo-wayland-" + std::to_string(getpid()) + ".ini";
  TIniFile(ini).WriteString("wayland", "restoretoken", "from-the-last-run");
  {
    // The store is the current one only while this object lives, so the inner block ends it before
    // the check for nullptr.
    TSettingsScreenCastTokens tokens(ini);
    ASSERT_EQ(ScreenCastTokenStore(), &tokens);
    EXPECT_EQ(tokens.Load(), "from-the-last-run");
    tokens.Save("for-the-next-run");
    EXPECT_EQ(tokens.Load(), "for-the-next-run");
    // Load gives the new token straight after Save, but the file is read only once pending events
    // have run, so a write put off to the event loop counts as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(TIniFile(ini).ReadString("wayland", "restoretoken", ""), "for-the-next-run");
  }
  EXPECT_EQ(ScreenCastTokenStore(), nullptr);
  std::remove(ini.c_str());
}

}  // namespace
}  // namespace lumo
