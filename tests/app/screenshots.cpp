// Renders the application's main views with the fake library to PNG files, for a visual check:
// app_screenshots OUTPUT_DIR. Not a test; run it under Xvfb or offscreen.
#include "screenshot_support.h"
#include "fake_control.h"
#include "shell/home_page.h"
#include "shell/knob.h"
#include "shell/root_app.h"
#include "shell/theme.h"
#include "shell/toggle_switch.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QLibrary>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace oskelo::app;
using oskelo::app::screenshots::settle;
using oskelo::app::screenshots::waitFor;

namespace {

// Against the real library beside the program, with whatever OSKELO_DEVSIM serves.
[[maybe_unused]] int liveScreenshot(const QString& out) {
  RootApp live;
  live.resize(live.sizeHint());
  live.show();
  // The result is ignored on purpose of the flow: after 10 seconds without a device the picture is
  // still taken, showing the waiting view.
  waitFor([&] { return live.homePage()->view() != HomePage::View::waiting; }, 10000);
  settle(400);
  live.grab().save(QDir(out).filePath(QStringLiteral("live.png")));
  std::printf("screenshot written to %s\n", qPrintable(out));
  return 0;
}

}  // namespace

// Builds one window after another and grabs each to a PNG. The fake's reply for op 16 steers the
// home page from waiting to picking, and a direct select opens a device page. Knobs and plain
// controls are then drawn in windows of their own. Before each grab the event loop has to run,
// since polling, layout and repainting depend on it.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Applied before any window is built, so the widgets below start out with the theme.
  applyAppTheme(app);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
#ifdef SCREENSHOTS_LIVE
  // With SCREENSHOTS_LIVE defined, main ends here and the fake library is not loaded.
  return liveScreenshot(out);
#endif
  QLibrary fake(QCoreApplication::applicationDirPath() + QStringLiteral("/liboskelo.so"));
  if (!fake.load()) return 1;
  // The function is looked up at run time, so the program does not link against the fake. Taking
  // the type from the declaration in fake_control.h keeps the cast in step with its signature.
  auto script = reinterpret_cast<decltype(&fake_script)>(fake.resolve("fake_script"));

  RootApp root;
  root.resize(root.sizeHint());
  // The empty list must be in place before the window is shown, so that the first poll already
  // finds no devices.
  script(16, FAKE_REPLY, R"({"data":{"devices":[]},"success":true})");
  root.show();
  waitFor([&] { return root.homePage()->pollStarted(); }, 5000);
  // A started poll has not necessarily been answered or painted; the pause leaves time for both.
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("waiting.png")));

  // Replaces the reply while the window stays open, so a later poll finds three devices and the
  // page moves to the picker.
  script(16, FAKE_REPLY,
         R"({"data":{"devices":[{"kind":"pirodaxe","midi":true,"dfu":false},{"kind":"darnok","midi":false,"dfu":true},{"kind":"kt730","midi":true,"dfu":false}]},"success":true})");
  waitFor([&] { return root.homePage()->view() == HomePage::View::picking; }, 5000);
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("picker.png")));

  // The record matches the second device in the reply above: darnok, midi false, dfu true.
  root.homePage()->select({DeviceKind::darnok, false, true});
  settle(300);
  root.grab().save(QDir(out).filePath(QStringLiteral("page.png")));

  QWidget knobs;
  auto* row = new QHBoxLayout(&knobs);
  const double values[] = {0.0, 0.25, 0.5, 1.0};
  for (double v : values) {
    // The parent widget owns the knob. The parent lives on the stack and deletes its children when
    // main returns.
    auto* k = new Knob(&knobs);
    k->setDiameter(58);
    k->setValue(v);
    k->setCaption(QStringLiteral("Gain"));
    // The cast cuts off the fraction: 0.25 gives 31.75 and shows 31, 0.5 gives 63.5 and shows 63,
    // and 1.0 shows 127.
    k->setValueText(QString::number(static_cast<int>(v * 127)));
    row->addWidget(k);
  }
  knobs.setStyleSheet(QStringLiteral("background: #F2EFEB;"));
  knobs.show();
  settle(200);
  knobs.grab().save(QDir(out).filePath(QStringLiteral("knobs.png")));
  // The control styles that the device pages build on.
  QWidget controls;
  controls.setStyleSheet(QString());
  auto* grid = new QVBoxLayout(&controls);
  // Created without a parent; addLayout below hands it to the grid, which then owns it.
  auto* buttons = new QHBoxLayout();
  for (const char* variant : {kPrimaryButton, kSecondaryButton, kOutlinedButton, kTextButton}) {
    // The label is the variant's own name with its first letter in upper case, so the picture
    // shows which style is which.
    auto* b = new QPushButton(QString::fromLatin1(variant).replace(0, 1, QString::fromLatin1(variant).left(1).toUpper()), &controls);
    // The variant is passed as a dynamic property, set before the window is shown so that styling
    // can take it into account.
    b->setProperty(kButtonVariant, QString::fromLatin1(variant));
    buttons->addWidget(b);
  }
  grid->addLayout(buttons);
  auto* field = new QLineEdit(&controls);
  field->setPlaceholderText(QStringLiteral("Preset name"));
  grid->addWidget(field);
  auto* slider = new QSlider(Qt::Horizontal, &controls);
  // A QSlider runs from 0 to 99 by default, so 40 puts the handle left of the middle, with both
  // parts of the groove visible.
  slider->setValue(40);
  grid->addWidget(slider);
  auto* toggles = new QHBoxLayout();
  auto* on = new ToggleSwitch(QStringLiteral("Enable wireless"), &controls);
  on->setChecked(true);
  toggles->addWidget(on);
  toggles->addWidget(new ToggleSwitch(QStringLiteral("Loopback"), &controls));
  // The stretch takes up the spare width, so the two switches keep their natural size at the left.
  toggles->addStretch(1);
  grid->addLayout(toggles);
  controls.resize(520, 220);
  controls.show();
  settle(200);
  controls.grab().save(QDir(out).filePath(QStringLiteral("controls.png")));

  std::printf("screenshots written to %s\n", qPrintable(out));
  return 0;
}
