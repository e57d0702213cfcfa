// Palette, font and the style sheet that carries the control styles.
#include "shell/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>

#include <cmath>

namespace oskelo::app {

namespace {

// Turns the palette constants into a QPalette, a font and one style sheet, and installs all three
// on the application. applyAppTheme drives the work: it sets the Fusion style, lets buildAppTheme
// gather the parts, then hands each to the QApplication. Colours enter the style sheet as text,
// and the hover and press shades are mixed beforehand, since a style sheet rule can only name a
// finished colour. The font lookup is the one result cached between calls.
QString css(const QColor& c) { return c.name(QColor::HexRgb); }
// The colour's own alpha is ignored and `alpha` takes its place on the 0..255 scale: 20 gives 20 /
// 255, about 8 % opacity.
QString rgba(const QColor& c, int alpha) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// `base` with `over` laid on it at `opacity`: the colour a hover or press overlay produces.
QColor overlay(const QColor& base, const QColor& over, double opacity) {
  // Rounds to the nearest step instead of cutting off: the accent's green under white at 0.08 is
  // 57 + (255 - 57) * 0.08 = 72.84, stored as 73. With `opacity` in 0..1 the result stays between
  // the two inputs, so it is a valid channel.
  auto channel = [opacity](int b, int o) { return static_cast<int>(std::lround(b + (o - b) * opacity)); };
  return {channel(base.red(), over.red()), channel(base.green(), over.green()), channel(base.blue(), over.blue())};
}

// Each arg() call fills the lowest-numbered placeholders still open, so the arguments must follow
// the numbering. In the button block the first call takes nine strings for %1 to %9 and the second
// fills %10 to %12. A number used in several rules needs one argument. The chaining works because
// the inserted colours contain no % sign.
QString styleSheet() {
  const QString accent = css(palette::accent);
  const QString text = css(palette::text);
  // Among rules of equal weight the later one wins, so the order within a variant matters: pressed
  // and focus follow hover, and a focused primary button keeps its focus shade under the mouse.
  // Outlined and text buttons have no fill to mix with, hence the translucent hover colour.
  QString s;
  // Buttons. Hover and press overlays are the text colour at 8 % and 10 % over the fill.
  s += QStringLiteral(
           "QPushButton { border: none; border-radius: 8px; padding: 8px 14px; color: %1; background: transparent; }"
           "QPushButton:disabled { color: %2; }"
           "QPushButton[variant=\"primary\"] { background: %3; color: white; }"
           "QPushButton[variant=\"primary\"]:hover { background: %4; }"
           "QPushButton[variant=\"primary\"]:pressed, QPushButton[variant=\"primary\"]:focus { background: %5; }"
           "QPushButton[variant=\"primary\"]:disabled { background: %6; color: %2; }"
           "QPushButton[variant=\"secondary\"] { background: %7; color: %1; padding: 12px 16px; }"
           "QPushButton[variant=\"secondary\"]:hover { background: %8; }"
           "QPushButton[variant=\"secondary\"]:pressed, QPushButton[variant=\"secondary\"]:focus { background: %9; }"
           "QPushButton[variant=\"outlined\"] { border: 1px solid %10; color: %1; }"
           "QPushButton[variant=\"outlined\"]:hover { background: %11; }"
           "QPushButton[variant=\"text\"] { color: %12; }"
           "QPushButton[variant=\"text\"]:hover { background: %11; }")
           .arg(text, css(palette::mutedText), accent, css(overlay(palette::accent, Qt::white, 0.08)),
                css(overlay(palette::accent, Qt::white, 0.10)), css(palette::secondaryFill), css(palette::secondaryFill),
                css(overlay(palette::secondaryFill, palette::text, 0.08)), css(overlay(palette::secondaryFill, palette::text, 0.10)))
           .arg(css(palette::strongOutline), rgba(palette::text, 20), css(palette::secondaryText));
  // Text fields: filled, 8 px outline, accent border when focused.
  s += QStringLiteral(
           "QLineEdit, QPlainTextEdit, QSpinBox, QComboBox { background: %1; border: 1px solid %2; border-radius: 8px;"
           " padding: 10px 12px; color: %3; selection-background-color: %4; }"
           "QLineEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 1px solid %4; }")
           .arg(css(palette::fieldFill), css(palette::outline), text, accent);
  // Drop-downs: a chevron in place of the platform's arrow box, and a list in the card colours.
  s += QStringLiteral(
           "QComboBox { padding-right: 30px; }"
           "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px; border: none; }"
           "QComboBox::down-arrow { image: url(:/assets/icons/chevron-down.png); width: 12px; height: 12px; }"
           "QComboBox::down-arrow:disabled { image: url(:/assets/icons/chevron-down-disabled.png); }"
           "QComboBox:disabled { color: %1; }"
           "QComboBox QAbstractItemView { background: %2; border: 1px solid %3; padding: 4px; outline: 0;"
           " selection-background-color: %4; selection-color: white; }")
           .arg(css(palette::mutedText), css(palette::surface), css(palette::strongOutline), accent);
  // Sliders: 3 px track, 6 px thumb radius.
  s += QStringLiteral(
           "QSlider::groove:horizontal { height: 3px; background: %1; border-radius: 1px; }"
           "QSlider::sub-page:horizontal { background: %2; border-radius: 1px; }"
           "QSlider::handle:horizontal { background: %2; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }")
           .arg(css(palette::outline), accent);
  // Tooltips, dialogs, dividers.
  s += QStringLiteral(
           "QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 8px; font-size: 12px; }"
           "QDialog, QMessageBox { background: %4; }"
           "QMessageBox QLabel { color: %5; font-size: 13px; }"
           "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %6; }")
           .arg(css(palette::secondaryFill), text, css(palette::strongOutline), css(palette::surface),
                css(palette::secondaryText), css(palette::outline));
  return s;
}

}  // namespace

// Needs a live QApplication, because it queries the font database. The answer is kept from the
// first call on, so a font installed later goes unnoticed until restart.
QFont appFont() {
  // Inter when the system has it (the fonts-inter package); the platform default otherwise.
  static const bool hasInter = QFontDatabase::families().contains(QStringLiteral("Inter"));
  // A default-constructed QFont takes the application's current font, whatever family that is.
  QFont font = hasInter ? QFont(QStringLiteral("Inter")) : QFont();
  // Pixels, like the paddings in the style sheet, so text and controls keep their proportions
  // whatever the screen's point scaling.
  font.setPixelSize(14);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont appFont(int pixelSize, QFont::Weight weight, double letterSpacing) {
  QFont font = appFont();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  // AbsoluteSpacing reads the value as extra pixels between letters, so 0.5 adds half a pixel;
  // negative values tighten the text.
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// Works on its own copy, so the shared palette constants can be passed in.
QColor withAlpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

AppTheme buildAppTheme() {
  AppTheme theme;
  QPalette& p = theme.palette;
  // Active and Inactive get identical colours, so a window does not change its look when it loses
  // focus. Roles not set here keep the values of a default QPalette.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, palette::background);
    p.setColor(group, QPalette::Base, palette::fieldFill);
    p.setColor(group, QPalette::AlternateBase, palette::surface);
    p.setColor(group, QPalette::Button, palette::secondaryFill);
    p.setColor(group, QPalette::ToolTipBase, palette::secondaryFill);
    p.setColor(group, QPalette::ToolTipText, palette::text);
    p.setColor(group, QPalette::Highlight, palette::accent);
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Link, palette::accent);
    p.setColor(group, QPalette::Mid, palette::outline);
    p.setColor(group, QPalette::Dark, palette::strongOutline);
    p.setColor(group, QPalette::PlaceholderText, palette::mutedText);
    // The only colour that depends on the group: disabled text is muted in all three text roles
    // below.
    const QColor text = group == QPalette::Disabled ? palette::mutedText : palette::text;
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::ButtonText, text);
  }
  theme.font = appFont();
  theme.styleSheet = styleSheet();
  return theme;
}

void applyAppTheme(QApplication& app) {
  // Fusion draws from our palette alone, so the system's colour scheme cannot darken it.
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const AppTheme theme = buildAppTheme();
  // Comes after setStyle, since switching the style can put the palette back to its defaults.
  app.setPalette(theme.palette);
  app.setFont(theme.font);
  // The rules are layered over Fusion: whatever they leave open is still drawn by that style from
  // the palette set above.
  app.setStyleSheet(theme.styleSheet);
}

}  // namespace oskelo::app
