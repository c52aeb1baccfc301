#pragma once
// The region presets that follow the fixed ones: one per monitor the display reports, carrying the
// monitor's rectangle, so picking one records exactly that monitor.
//
// Threads: the main thread (widgets).

#include <QRect>

class QComboBox;

namespace lumo {

// Appends one entry per monitor ("name: WxH+X+Y") to combo, each holding its rectangle.
void AddMonitorPresets(QComboBox *combo);

// The rectangle of the monitor entry at index; false for the fixed presets.
bool MonitorPresetRect(const QComboBox *combo, int index, QRect *rect);

}  // namespace lumo
