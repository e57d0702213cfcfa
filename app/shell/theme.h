// The application's one light theme: palette, fonts and control styles.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace oskelo::app {

namespace palette {
inline const QColor accent{0xC0, 0x39, 0x2B};        // primary buttons, focus, slider, hovered device name
inline const QColor surface{0xF2, 0xEF, 0xEB};       // cards, dialogs, boxes
inline const QColor background{0xE8, 0xE4, 0xDF};    // page background
inline const QColor text{0x2C, 0x2C, 0x2C};          // main text
inline const QColor secondaryText{0x5A, 0x57, 0x54}; // dialog content, icons, plain text buttons
inline const QColor mutedText{0x9B, 0x95, 0x90};     // captions, badges
inline const QColor outline{0xC4, 0xBF, 0xB9};       // card and field borders, dividers, inactive track
inline const QColor strongOutline{0xB0, 0xAA, 0xA4}; // outlined buttons, dialog and tooltip borders
inline const QColor secondaryFill{0xD5, 0xD1, 0xCC}; // secondary buttons, tooltips
inline const QColor fieldFill{0xDD, 0xD9, 0xD4};     // text fields
inline const QColor knobDisc{0xF5, 0xF2, 0xEE};
}  // namespace palette

// Button roles, set as the dynamic property "variant" on a QPushButton.
inline constexpr const char* kButtonVariant = "variant";
inline constexpr const char* kPrimaryButton = "primary";
inline constexpr const char* kSecondaryButton = "secondary";
inline constexpr const char* kOutlinedButton = "outlined";
inline constexpr const char* kTextButton = "text";

// The body font: "Inter" when the system has it, else the default family; 14 px.
QFont appFont();
// The body font at another size and weight, with letter spacing in pixels.
QFont appFont(int pixelSize, QFont::Weight weight, double letterSpacing = 0);
// `colour` with its alpha (0..255) replaced.
QColor withAlpha(QColor colour, int alpha);

struct AppTheme {
  QPalette palette;
  QFont font;
  QString styleSheet;
};

// Built anew on every call. Always light: the system's dark mode does not reach it.
AppTheme buildAppTheme();
void applyAppTheme(QApplication& app);

}  // namespace oskelo::app
