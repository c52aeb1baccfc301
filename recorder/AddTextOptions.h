#pragma once
// TfrmAddTextOptions, "Add Text Options": how the text caption looks (section "fontoptions").
// Created by the program entry or on first use, owned by the main window, shown modally. Main thread only.

#include <QGroupBox>

#include "recorder/OverlayOptionsDialog.h"

namespace lumo {

class TfrmAddTextOptions : public TOverlayOptionsDialog {
  Q_OBJECT

 public:
  explicit TfrmAddTextOptions(QWidget *parent = nullptr)
      : TOverlayOptionsDialog(
            {"TfrmAddTextOptions", "Add Text Options", "fontoptions", "baddtextbkcolor", "grpTextPosition", false},
            parent),
        grpTextPosition(Positions().Group()) {}

  QGroupBox *const grpTextPosition;
};

}  // namespace lumo
