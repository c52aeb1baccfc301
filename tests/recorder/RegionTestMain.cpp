// Runs the region selection and output folder tests against the test display.
#include <QApplication>
#include <QtTest>

#include "OutputFolderTest.h"
#include "RegionSelectionTest.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Lumo Screen Recorder");
  int failures = 0;
  {
    lumo::test::RegionSelectionTest region;
    failures += QTest::qExec(&region, argc, argv);
  }
  {
    lumo::test::OutputFolderTest folder;
    failures += QTest::qExec(&folder, argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
