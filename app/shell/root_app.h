// The application's window: title, icon, size, the Quit keys and the home page as its only content.
#pragma once

#include <QIcon>
#include <QWidget>

class QAction;

namespace oskelo::app {

class HomePage;

// The application's icon in the sizes it ships (compiled in as a resource).
QIcon appIcon();

class RootApp : public QWidget {
  Q_OBJECT
 public:
  // Small enough for the device pages' narrow layouts on a small screen.
  static constexpr int kMinimumWidth = 400;
  static constexpr int kMinimumHeight = 520;

  explicit RootApp(QWidget* parent = nullptr);
  HomePage* homePage() const { return home_; }
  QAction* quitAction() const { return quit_; }
  QSize sizeHint() const override { return {1120, 720}; }

 private:
  HomePage* home_;
  QAction* quit_;
};

}  // namespace oskelo::app
