#pragma once
// TfrmAddTimestampOptions, "Add Time Stamp Options": how the running clock looks (section
// "timestampoptions"). Created by the program entry or on first use, owned by the main window,
// shown modally. Main thread only.

#include <QGroupBox>

#include "recorder/OverlayOptionsDialog.h"

namespace lumo {

class TfrmAddTimestampOptions : public TOverlayOptionsDialog {
  Q_OBJECT

 public:
  explicit TfrmAddTimestampOptions(QWidget *parent = nullptr)
      : TOverlayOptionsDialog({"TfrmAddTimestampOptions", "Add Time Stamp Options", "timestampoptions",
                               "baddtimestampbkcolor", "grpTimestamptPosition", true},
                              parent),
        grpTimestamptPosition(Positions().Group()) {}

  QGroupBox *const grpTimestamptPosition;
};

}  // namespace lumo
