// Renders the application's main views with the fake library to PNG files, for a visual check:
// app_screenshots OUTPUT_DIR. Not a test; run it under Xvfb or offscreen.
#include "fake_control.h"
#include "shell/home_page.h"
#include "shell/knob.h"
#include "shell/root_app.h"
#include "shell/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLibrary>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace oskelo::app;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

void settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  applyAppTheme(app);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QLibrary fake(QCoreApplication::applicationDirPath() + QStringLiteral("/liboskelo.so"));
  if (!fake.load()) return 1;
  auto script = reinterpret_cast<decltype(&fake_script)>(fake.resolve("fake_script"));

  RootApp root;
  root.resize(root.sizeHint());
  script(16, FAKE_REPLY, R"({"data":{"devices":[]},"success":true})");
  root.show();
  waitFor([&] { return root.homePage()->pollStarted(); }, 5000);
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("waiting.png")));

  script(16, FAKE_REPLY,
         R"({"data":{"devices":[{"kind":"pirodaxe","midi":true,"dfu":false},{"kind":"darnok","midi":false,"dfu":true},{"kind":"kt730","midi":true,"dfu":false}]},"success":true})");
  waitFor([&] { return root.homePage()->view() == HomePage::View::picking; }, 5000);
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("picker.png")));

  root.homePage()->select({DeviceKind::darnok, false, true});
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("page.png")));

  QWidget knobs;
  auto* row = new QHBoxLayout(&knobs);
  const double values[] = {0.0, 0.25, 0.5, 1.0};
  for (double v : values) {
    auto* k = new Knob(&knobs);
    k->setDiameter(58);
    k->setValue(v);
    k->setCaption(QStringLiteral("Gain"));
    k->setValueText(QString::number(static_cast<int>(v * 127)));
    row->addWidget(k);
  }
  knobs.setStyleSheet(QStringLiteral("background: #F2EFEB;"));
  knobs.show();
  settle(200);
  knobs.grab().save(QDir(out).filePath(QStringLiteral("knobs.png")));
  std::printf("screenshots written to %s\n", qPrintable(out));
  return 0;
}
