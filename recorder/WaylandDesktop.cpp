#include "recorder/WaylandDesktop.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>

#include "platform/pipewire/PortalScreenSource.h"

namespace lumo {

namespace {

// The cast's first picture comes within some 200 ms; the margin is for a loaded machine.
constexpr int kSnapshotWaitMs = 3000;

}  // namespace

const char *const kHotkeyNote = " Hotkeys Alt+S, Alt+P, Alt+R, Alt+T need an X11 session ";

bool OnWaylandPlatform() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPixmap PortalSnapshot() {
  platform::TSourceOpenError error;
  auto source = platform::pipewire::TPortalScreenSource::Open(0, platform::pipewire::TPortalRequest{}, &error);
  if (!source || !source->Stream().WaitForPicture(kSnapshotWaitMs)) return {};
  QImage picture(source->ScreenWidth(), source->ScreenHeight(), QImage::Format_RGB32);
  if (picture.isNull() || !source->Stream().CopyPicture(0, 0, picture.width(), picture.height(), picture.bits(),
                                                        static_cast<int>(picture.bytesPerLine()))) {
    return {};
  }
  // B, G, R and a fourth byte that means nothing: RGB32 wants it 0xff.
  for (int y = 0; y < picture.height(); ++y) {
    auto *row = reinterpret_cast<uint32_t *>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) row[x] |= 0xff000000u;
  }
  return QPixmap::fromImage(picture);
}

void AddHotkeyNote(QMenuBar *bar) {
  QAction *note = bar->addAction(QString::fromUtf8(kHotkeyNote));
  note->setObjectName("mniHotkeyNote");
  note->setEnabled(false);
}

}  // namespace lumo
