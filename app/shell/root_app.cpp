// The root window.
#include "shell/root_app.h"

#include "shell/home_page.h"

#include <QVBoxLayout>

namespace oskelo::app {

RootApp::RootApp(QWidget* parent) : QWidget(parent), home_(new HomePage(this)) {
  setWindowTitle(QStringLiteral("Oskelo"));
  setMinimumSize(760, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(home_);
}

}  // namespace oskelo::app
