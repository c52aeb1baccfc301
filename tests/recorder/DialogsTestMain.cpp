// The option dialog and language tests against the test display.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace lumo::test {
int RunOptionDialogsTest(int argc, char **argv);
int RunLanguageTest(int argc, char **argv);
}  // namespace lumo::test

int main(int argc, char **argv) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr,
                 "recorder dialog tests need the X display: DISPLAY is not set (run them under scripts/test-env)\n");
    return 1;
  }
  // The platform plugin is picked while QApplication is constructed, so the variable must be set
  // before app exists; a value set by the caller is overwritten.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  const int dialogs = lumo::test::RunOptionDialogsTest(argc, argv);
  const int language = lumo::test::RunLanguageTest(argc, argv);
  // Both suites have run by now, so failures in the first do not keep the second from reporting.
  return dialogs != 0 || language != 0 ? 1 : 0;
}
