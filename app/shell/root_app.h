// The application's window: title, size and the home page as its only content.
#pragma once

#include <QWidget>

namespace oskelo::app {

class HomePage;

class RootApp : public QWidget {
  Q_OBJECT
 public:
  explicit RootApp(QWidget* parent = nullptr);
  HomePage* homePage() const { return home_; }
  QSize sizeHint() const override { return {1120, 720}; }

 private:
  HomePage* home_;
};

}  // namespace oskelo::app
