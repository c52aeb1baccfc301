/*
 * Lists the monitors as combo entries and gets their rectangles back; the QRect stored as item
 * data is what marks an entry as a monitor.
 */
#include "recorder/MonitorPresets.h"

#include <QComboBox>
#include <QVariant>

#include "platform/x11/Monitors.h"
#include "recorder/QtText.h"

namespace lumo {

void AddMonitorPresets(QComboBox *combo) {
  for (const platform::x11::TMonitor &monitor : platform::x11::ListMonitors()) {
    const platform::TRect &r = monitor.rect;
    const QString label =
        QString("%1: %2x%3+%4+%5").arg(ToQt(monitor.name)).arg(r.width).arg(r.height).arg(r.x).arg(r.y);
    combo->addItem(label, QRect(r.x, r.y, r.width, r.height));
  }
}

bool MonitorPresetRect(const QComboBox *combo, int index, QRect *rect) {
  // An index out of range gives an invalid variant, which also ends in false with *rect untouched.
  const QVariant data = combo->itemData(index);
  if (data.typeId() != QMetaType::QRect) return false;
  *rect = data.toRect();
  return true;
}

}  // namespace lumo
