// The root window.
#include "shell/root_app.h"

#include "shell/home_page.h"

#include <QAction>
#include <QKeySequence>
#include <QVBoxLayout>

namespace oskelo::app {

QIcon appIcon() {
  QIcon icon;
  for (int size : {32, 64, 256}) icon.addFile(QStringLiteral(":/assets/icons/oskelo-%1.png").arg(size), QSize(size, size));
  return icon;
}

RootApp::RootApp(QWidget* parent) : QWidget(parent), home_(new HomePage(this)) {
  setWindowTitle(QStringLiteral("Oskelo"));
  setWindowIcon(appIcon());
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(home_);

  // The platform's Quit keys (Ctrl+Q here), from any window of the application. Closing the
  // root window ends the application; its dialogs go with it.
  quit_ = new QAction(QStringLiteral("Quit"), this);
  quit_->setObjectName(QStringLiteral("quitAction"));
  quit_->setShortcut(QKeySequence::Quit);
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit_, &QAction::triggered, this, &QWidget::close);
  addAction(quit_);
}

}  // namespace oskelo::app
