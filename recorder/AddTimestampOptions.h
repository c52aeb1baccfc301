#pragma once
// The clock overlay's option dialog. Its controls and handlers come with their own work; until then it is an
// empty window of the right kind, created by the program entry. Main thread only.

#include <QDialog>

namespace lumo {

class TfrmAddTimestampOptions : public QDialog {
 public:
  explicit TfrmAddTimestampOptions(QWidget *parent = nullptr) : QDialog(parent) {
    setObjectName("TfrmAddTimestampOptions");
    setWindowTitle("Add Time Stamp Options");
  }
};

}  // namespace lumo
