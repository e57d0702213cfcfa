// oskelo_app: the desktop application's entry. Nothing here touches the device library: the home
// page's first device-list poll loads it, after the first frame.
#include "pirodaxe/pirodaxe_panel.h"
#include "shell/root_app.h"
#include "shell/theme.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Oskelo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Oskelo"));
  // Ties the windows to the installed desktop entry (oskelo.desktop) for the shell's icon and name.
  QApplication::setDesktopFileName(QStringLiteral("oskelo"));
  QApplication::setWindowIcon(oskelo::app::appIcon());
  // The one supported locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  oskelo::app::applyAppTheme(app);

  oskelo::app::pirodaxe::registerPirodaxePages();

  oskelo::app::RootApp root;
  root.resize(root.sizeHint());
  root.show();
  return QApplication::exec();
}
