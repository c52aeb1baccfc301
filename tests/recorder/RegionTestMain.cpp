// Runs the region selection and output folder tests against the test display. Test functions
// named on the command line run in the class that has them.
#include <QApplication>
#include <QMetaObject>
#include <QtTest>

#include "OutputFolderTest.h"
#include "RegionSelectionTest.h"

namespace {

// Whether the arguments name no test function, or one of object's.
bool Selected(const QObject &object, int argc, char **argv) {
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return true;  // options: run everything as asked
    named = true;
    const QByteArray name = QByteArray(argv[i]).split(':').first();
    for (int m = 0; m < object.metaObject()->methodCount(); ++m)
      if (object.metaObject()->method(m).name() == name) return true;
  }
  return !named;
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  int failures = 0;
  {
    lumo::test::RegionSelectionTest region;
    if (Selected(region, argc, argv)) failures += QTest::qExec(&region, argc, argv);
  }
  {
    lumo::test::OutputFolderTest folder;
    if (Selected(folder, argc, argv)) failures += QTest::qExec(&folder, argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
