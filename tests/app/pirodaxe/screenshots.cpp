// Renders the Pirodaxe page in its modes to PNG files for a visual check (not a test), against
// the real library and whatever OSKELO_DEVSIM serves:
//   app_pirodaxe_screenshots OUTPUT_DIR [device|nodevice|dfu]
// "device" expects a simulated Pirodaxe, "dfu" one in its update mode, "nodevice" nothing.
#include "screenshot_support.h"
#include "pirodaxe/panel_widgets.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "pirodaxe/preset_editor.h"
#include "pirodaxe/settings_page.h"
#include "shell/home_page.h"
#include "shell/root_app.h"
#include "shell/theme.h"

#include <QApplication>
#include <QDir>
#include <QPromise>

#include <cstdio>
#include <functional>

using namespace oskelo::app;
using oskelo::app::screenshots::settle;
using oskelo::app::screenshots::waitFor;
using namespace oskelo::app::pirodaxe;

namespace {

class Shooter {
 public:
  Shooter(QString out) : out_(std::move(out)) {}
  void shot(QWidget& window, const QString& name) {
    settle(250);
    const QString path = QDir(out_).filePath(name + QStringLiteral(".png"));
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
  }

 private:
  QString out_;
};

PirodaxePanel* panelOf(RootApp& root) { return qobject_cast<PirodaxePanel*>(root.homePage()->currentPage()); }

int deviceScenario(RootApp& root, Shooter& shooter, const QString& suffix) {
  if (!waitFor([&] { return panelOf(root) != nullptr; }, 15000)) return 2;
  PirodaxePanel* panel = panelOf(root);
  waitFor([&] { return panel->editor() && panel->editor()->state().loadedSlot().has_value() && !panel->editor()->state().readingPreset(); }, 20000);
  PresetEditorState& editor = panel->editor()->state();
  shooter.shot(root, QStringLiteral("editor-") + suffix);
  editor.selectSlot(6);  // a reverb with its variant picker
  shooter.shot(root, QStringLiteral("editor-reverb-") + suffix);
  editor.selectSlot(7);  // the EQ rows
  shooter.shot(root, QStringLiteral("editor-eq-") + suffix);
  editor.selectSlot(0);
  editor.setVariant(0, 1);  // Auto Gate: no parameters
  shooter.shot(root, QStringLiteral("editor-noparams-") + suffix);
  editor.setVariant(0, 0);
  editor.selectSlot(4);
  Q_EMIT editor.message(QStringLiteral("Apply is still in progress. Try saving again."));
  shooter.shot(root, QStringLiteral("editor-message-") + suffix);

  panel->setPanelMode(PanelMode::settings);
  waitFor([&] { return panel->settings().allKnown(); }, 10000);
  shooter.shot(root, QStringLiteral("settings-device-") + suffix);
  panel->setSettingsTab(SettingsTab::language);
  settle(300);
  shooter.shot(root, QStringLiteral("settings-language-") + suffix);
  panel->setSettingsTab(SettingsTab::device);

  // The busy overlay, first with a label, then with a firmware fraction.
  auto pending = std::make_shared<QPromise<OperationResult>>();
  pending->start();
  panel->runPanelOp([pending] { return pending->future(); }, QStringLiteral("Uploading AMP model"));
  shooter.shot(root, QStringLiteral("busy-label-") + suffix);
  panel->firmwareProgress().setFraction(0.42);
  panel->firmwareProgress().markUpdating();
  shooter.shot(root, QStringLiteral("busy-progress-") + suffix);
  panel->firmwareProgress().reset();
  pending->addResult(OperationResult{true, QJsonObject{}, std::nullopt});
  pending->finish();
  settle(300);
  panel->setPanelMode(PanelMode::edit);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  applyAppTheme(app);
  registerPirodaxePages();
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  const QString scenario = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("device");
  Shooter shooter(out);

  RootApp root;
  root.resize(1120, 720);
  root.show();
  if (scenario == QLatin1String("device")) {
    if (int failed = deviceScenario(root, shooter, QStringLiteral("wide"))) return failed;
    root.resize(RootApp::kMinimumWidth + 60, 800);
    settle(400);
    if (int failed = deviceScenario(root, shooter, QStringLiteral("narrow"))) return failed;
    root.resize(620, 760);  // the page's rail with the editor's narrow layout
    settle(400);
    shooter.shot(root, QStringLiteral("editor-between"));
    return 0;
  }
  // With no device the home page waits; with one in its update mode the page opens on its card.
  if (scenario == QLatin1String("dfu")) {
    // The update mode's USB identity may stand for more than one model: choose the Pirodaxe.
    waitFor([&] { return root.homePage()->view() != HomePage::View::waiting; }, 15000);
    if (root.homePage()->view() == HomePage::View::picking) root.homePage()->select({DeviceKind::pirodaxe, false, true});
    waitFor([&] { return panelOf(root) != nullptr && panelOf(root)->statusCard() == PirodaxePanel::Card::dfuMode; }, 15000);
    shooter.shot(root, QStringLiteral("card-dfu-wide"));
    root.resize(RootApp::kMinimumWidth + 60, 800);
    shooter.shot(root, QStringLiteral("card-dfu-narrow"));
    return 0;
  }
  // "nodevice": the page on its own (the home page shows it only while a device is listed).
  root.hide();
  PirodaxePanel alone(DeviceKind::pirodaxe);
  alone.resize(1120, 720);
  alone.show();
  waitFor([&] { return alone.statusCard() == PirodaxePanel::Card::noDevice && !alone.polling(); }, 15000);
  shooter.shot(alone, QStringLiteral("card-nodevice-wide"));
  alone.resize(RootApp::kMinimumWidth + 60, 800);
  shooter.shot(alone, QStringLiteral("card-nodevice-narrow"));
  return 0;
}
