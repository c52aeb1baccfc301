#pragma once
// What the recorder does differently on Qt's Wayland platform, where a program can neither read
// the screen nor take keys meant for other windows: the region selection's frozen picture is the
// first picture of a ScreenCast portal cast, and the menu bar says that the hotkeys need an X11
// session (this portal version has no global shortcuts).
//
// Threads: the GUI thread.

#include <QMenuBar>
#include <QPixmap>

namespace lumo {

// True when Qt runs on its Wayland platform.
bool OnWaylandPlatform();

// The whole screen as the portal's first cast picture; a null pixmap when the portal refuses or
// sends nothing in time.
QPixmap PortalSnapshot();

// Adds the note about the hotkeys to the menu bar after its Help entry (a disabled entry).
void AddHotkeyNote(QMenuBar *bar);

// The note's text.
extern const char *const kHotkeyNote;

}  // namespace lumo
