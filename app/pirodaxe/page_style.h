// Small pieces of the page's look that its screens share: a label in the theme's type and a
// surface card behind a group of controls.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace oskelo::app::pirodaxe {

QLabel* makeLabel(QWidget* parent, int pixelSize, QFont::Weight weight, const QColor& colour, double letterSpacing = 0);

// A rounded surface card; with `hairlines`, a thin line between the items of its vertical layout.
class SurfaceCard : public QWidget {
 public:
  explicit SurfaceCard(QWidget* parent, double radius = 12, bool hairlines = false)
      : QWidget(parent), radius_(radius), hairlines_(hairlines) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  bool hairlines_;
};

}  // namespace oskelo::app::pirodaxe
