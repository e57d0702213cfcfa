// The root window and its theme: always the light palette, whatever the system's.
#include "shell/home_page.h"
#include "shell/root_app.h"
#include "shell/theme.h"
#include "shell/toggle_switch.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

TEST(Theme, LightEvenWhenTheSystemPaletteIsDark) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  QPalette dark;
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  applyAppTheme(*app);
  const QPalette p = QApplication::palette();
  EXPECT_EQ(p.color(QPalette::Window), QColor(0xE8, 0xE4, 0xDF));
  EXPECT_EQ(p.color(QPalette::WindowText), QColor(0x2C, 0x2C, 0x2C));
  EXPECT_EQ(p.color(QPalette::Highlight), QColor(0xC0, 0x39, 0x2B));
  EXPECT_EQ(QApplication::font().pixelSize(), 14);
}

TEST(Theme, RootWindowCarriesTheTitleAndTheHomePage) {
  RootApp root;
  EXPECT_EQ(root.windowTitle(), QStringLiteral("Oskelo"));
  ASSERT_NE(root.homePage(), nullptr);
  EXPECT_EQ(root.homePage()->view(), HomePage::View::waiting);
}

TEST(Theme, RootWindowHasItsIconAndTheQuitKeys) {
  RootApp root;
  const QIcon icon = root.windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{32, 32}, {64, 64}, {256, 256}}));
  EXPECT_FALSE(icon.pixmap(256).toImage().isNull());

  QAction* quit = root.quitAction();
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
  EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
  EXPECT_TRUE(root.actions().contains(quit));
  // Closing the last window would end the test program too.
  QApplication::setQuitOnLastWindowClosed(false);
  root.show();
  quit->trigger();
  EXPECT_FALSE(root.isVisible());
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
}  // namespace oskelo::app

namespace oskelo::app {
namespace {

TEST(ToggleSwitchLook, ShowsItsStateAlsoWhenSetWithSignalsBlocked) {
  ToggleSwitch toggle;
  {
    const QSignalBlocker block(&toggle);
    toggle.setChecked(true);
  }
  EXPECT_DOUBLE_EQ(toggle.thumbPosition(), 1.0);
  toggle.setChecked(false);  // slides, then rests at off
  EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.thumbPosition() == 0.0; }, 2000));
}

}  // namespace
}  // namespace oskelo::app
