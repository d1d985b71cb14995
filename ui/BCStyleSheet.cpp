/*
 * Turns one theme's colours into a Qt style sheet and a matching palette. build writes every rule
 * from the theme's named colours. It scales each length, given in points, by the zoom and rounds
 * it to whole pixels. palette puts the same colours into the palette roles that widgets painted
 * without the sheet read. Two local helpers spell a colour either as #rrggbb or as rgba() with a
 * two-decimal alpha; the two public functions share no state.
 */
#include "BCStyleSheet.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Six hex digits only: any alpha the colour carries is left out, so translucent shades go through
// cssAlpha instead.
QString css(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

// The colour is a copy, so the caller's is untouched. The fourth figure is the alpha argument
// printed with two decimals: 0.35 on (242,169,59) gives rgba(242,169,59,0.35).
QString cssAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(alpha, 'f', 2));
}

} // namespace

QString BCStyleSheet::build(const BCTheme& t, double zoom) {
    // A length in points times the zoom, rounded to the nearest whole pixel (halves away from
    // zero), as bare digits that the rules follow with px: 12 at zoom 1.25 gives 15, and 7 at zoom
    // 1.5 gives 11.
    const auto px = [zoom](double points) { return QString::number(std::lround(points * zoom)); };
    // A vertical metal face for buttons and slider handles. It runs from raised at the top through
    // a lighter translucent raised and the panel colour, then steps sharply to deep between 0.48
    // and 0.52, returns to panel at 0.8 and ends on raised. %3 appears twice, and the
    // multi-argument arg fills all markers in one pass.
    const QString chrome =
        QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:0.18 %2, stop:0.48 "
                       "%3, stop:0.52 %4, stop:0.8 %3, stop:1 %5)")
            .arg(css(t.raised), cssAlpha(t.raised.lighter(115), 0.95), css(t.panel), css(t.deep),
                 css(t.raised));
    // The face of a checked or lit button: accent2 at the top, accent in the middle, and accent
    // darkened to two thirds of its value at the bottom.
    const QString lit =
        QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:0.5 %2, stop:1 %3)")
            .arg(css(t.accent2), css(t.accent), css(t.accent.darker(150)));
    // Where two rules are equally specific, the later one wins, so narrower overrides such as the
    // file dialog's tool buttons or a lit button's focus border come after the general rule they
    // adjust.
    QStringList rules;
    // A plain row's padding is round(2 × zoom) − 1, never below 0, so its 1px border plus padding
    // equals the round(2 × zoom) border of an active or selected row (zoom 1 gives 1, zoom 1.5
    // gives 2). The radio mark is 12 points square with a ring of round(1.5 × zoom), at least 1.
    // Its radius is half the square plus the ring: at zoom 1 that is 6 + 2 = 8, half the 16px
    // outer size, which makes it round. A single-argument arg replaces every copy of the lowest
    // marker, so both %1 sizes get px(12).
    rules
        << QStringLiteral("QWidget { color: %1; }").arg(css(t.text))
        // A caption row's reasons, in the amber of the delivery checks' marks.
        << QStringLiteral("QLabel#reasons { color: #f2a93b; }")
        << QStringLiteral(
               "QMainWindow, #root, QDialog { background: qlineargradient(x1:0,y1:0,x2:0,"
               "y2:1, stop:0 %1, stop:1 %2); }")
               .arg(css(t.base), css(t.deep))
        << QStringLiteral("#panel { background: %1; border: 1px solid %2; border-radius: %3px; }")
               .arg(css(t.panel), cssAlpha(t.metalMid, 0.35), px(12))
        << QStringLiteral("#well, QListView, QScrollArea#bay { background: %1; border: 1px "
                          "solid %2; border-radius: %3px; }")
               .arg(css(t.well), css(t.deep), px(8))
        << QStringLiteral("QScrollArea#bay > QWidget > QWidget { background: transparent; }")
        << QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 1px "
                          "solid %3; border-radius: %4px; padding: %5px %6px; }")
               .arg(chrome, css(t.text), css(t.metalLo), px(7), px(4), px(10))
        << QStringLiteral("QPushButton:hover, QToolButton:hover { border-color: %1; }")
               .arg(css(t.accent))
        << QStringLiteral("QPushButton:disabled, QToolButton:disabled { color: %1; background: "
                          "%2; }")
               .arg(cssAlpha(t.dim, 0.55), css(t.panel))
        << QStringLiteral("QPushButton[lit=\"true\"], QToolButton[lit=\"true\"], "
                          "QPushButton:checked, QToolButton:checked { background: %1; color: "
                          "%2; border-color: %3; }")
               .arg(lit, css(t.deep), css(t.accent2))
        // The file panels drawn by Qt keep their small square toolbar buttons: the padding
        // above left their icons a few pixels.
        << QStringLiteral("QFileDialog QToolButton { padding: %1px; border-radius: %2px; }")
               .arg(px(1), px(4))
        << QStringLiteral("QToolButton[orb=\"true\"] { border-radius: %1px; padding: 0; }")
               .arg(px(17))
        << QStringLiteral("QPushButton[tile=\"true\"] { text-align: left; padding: %1px %2px; }")
               .arg(px(8), px(12))
        << QStringLiteral("QLabel[lcd=\"true\"] { background: %1; color: %2; border: 1px solid "
                          "%3; border-radius: %4px; padding: %5px %6px; }")
               .arg(css(t.well), css(t.accent2), css(t.metalLo), px(6), px(3), px(10))
        << QStringLiteral("QLabel[caption=\"true\"] { color: %1; }").arg(css(t.dim))
        << QStringLiteral("QLabel[capsule=\"true\"] { background: %1; border-radius: %2px; "
                          "padding: %3px %4px; }")
               .arg(css(t.well), px(11), px(3), px(10))
        << QStringLiteral("QLineEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; "
                          "border: 1px solid %3; border-radius: %4px; padding: %5px; "
                          "selection-background-color: %6; }")
               .arg(css(t.well), css(t.text), css(t.metalLo), px(5), px(3), css(t.accent))
        << QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; }")
               .arg(css(t.panel), css(t.text))
        << QStringLiteral("QAbstractScrollArea#rows, QScrollArea#lane { background: %1; "
                          "border: 1px solid %2; border-radius: %3px; }")
               .arg(css(t.well), css(t.deep), px(8))
        // A caption row's content has one size whatever its state: the thin border of a plain
        // row is made up with padding.
        << QStringLiteral("QFrame#row { background: %1; border: 1px solid %2; border-radius: "
                          "%3px; padding: %4px; }")
               .arg(css(t.panel), cssAlpha(t.metalMid, 0.3), px(8))
               .arg(std::max(0L, std::lround(2 * zoom) - 1))
        << QStringLiteral("QFrame#row[active=\"true\"] { border: %1px solid %2; padding: 0; }")
               .arg(px(2), css(t.accent2))
        << QStringLiteral("QFrame#row[selected=\"true\"] { background: %1; border: %2px solid "
                          "%3; padding: 0; }")
               .arg(css(t.raised), px(2), css(t.accent))
        << QStringLiteral("QFrame#row QToolButton { padding: %1px; border-radius: %2px; }")
               .arg(px(2), px(5))
        << QStringLiteral("QFrame#row QLineEdit { padding: %1px %2px; }").arg(px(1), px(3))
        << QStringLiteral("*:focus { outline: none; border-color: %1; }").arg(css(t.accent2))
        // A lit button's border already has the focus colour: its ring takes the text's.
        << QStringLiteral("QPushButton:checked:focus, QToolButton:checked:focus, "
                          "QPushButton[lit=\"true\"]:focus, QToolButton[lit=\"true\"]:focus "
                          "{ border-color: %1; }")
               .arg(css(t.text))
        << QStringLiteral("QSlider::groove:horizontal { height: %1px; background: %2; "
                          "border-radius: %3px; }")
               .arg(px(5), css(t.well), px(2))
        << QStringLiteral("QSlider::sub-page:horizontal { background: %1; border-radius: "
                          "%2px; }")
               .arg(css(t.accent), px(2))
        << QStringLiteral("QSlider::handle:horizontal { background: %1; width: %2px; margin: "
                          "-%3px 0; border-radius: %4px; border: 1px solid %5; }")
               .arg(chrome, px(14), px(5), px(7), css(t.metalLo))
        << QStringLiteral("QCheckBox::indicator { width: %1px; height: %2px; border-radius: "
                          "%3px; background: %4; border: 1px solid %5; }")
               .arg(px(26), px(15), px(7), css(t.well), css(t.metalLo))
        << QStringLiteral("QCheckBox::indicator:checked { background: %1; }").arg(css(t.accent))
        // A choice's round mark stands out from the dark faces: a light ring, and the accent
        // dot inside it when chosen.
        << QStringLiteral("QRadioButton::indicator { width: %1px; height: %1px; border-radius: "
                          "%2px; background: %3; border: %4px solid %5; }")
               .arg(px(12))
               .arg(std::lround(12 * zoom) / 2 + std::max(1L, std::lround(1.5 * zoom)))
               .arg(css(t.well))
               .arg(std::max(1L, std::lround(1.5 * zoom)))
               .arg(css(t.dim))
        << QStringLiteral("QRadioButton::indicator:checked { border-color: %1; background: "
                          "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 "
                          "%1, stop:0.55 %1, stop:0.65 %2, stop:1 %2); }")
               .arg(css(t.accent), css(t.well))
        << QStringLiteral("QRadioButton::indicator:hover { border-color: %1; }").arg(css(t.accent2))
        << QStringLiteral("QRadioButton::indicator:disabled { border-color: %1; }")
               .arg(cssAlpha(t.dim, 0.5))
        << QStringLiteral("QMenuBar { background: %1; color: %2; }").arg(css(t.deep), css(t.text))
        << QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }")
               .arg(css(t.panel), css(t.text), css(t.metalLo))
        << QStringLiteral("QMenu::item:selected, QMenuBar::item:selected { background: %1; "
                          "color: %2; }")
               .arg(css(t.accent), css(t.deep))
        << QStringLiteral("QMenu::item:disabled { color: %1; }").arg(cssAlpha(t.dim, 0.6))
        << QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }")
               .arg(css(t.raised), css(t.text), css(t.metalMid))
        << QStringLiteral("QScrollBar { background: transparent; width: %1px; height: %1px; }")
               .arg(px(10))
        << QStringLiteral("QScrollBar::handle { background: %1; border-radius: %2px; "
                          "min-height: %3px; min-width: %3px; }")
               .arg(cssAlpha(t.metalMid, 0.6), px(4), px(24))
        << QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }");
    // One rule per line; the result is a single sheet string.
    return rules.join(u'\n');
}

QPalette BCStyleSheet::palette(const BCTheme& t) {
    QPalette colours;
    // Disabled text is the dim colour darkened further (its value divided by 1.25), so it reads
    // fainter than placeholder text, which stays dim.
    const QColor disabledText = t.dim.darker(125);
    // Active and Inactive get identical colours, so a window losing focus keeps its look. Only the
    // Disabled group swaps the text, base and highlight roles.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        colours.setColor(group, QPalette::Window, t.base);
        colours.setColor(group, QPalette::WindowText, off ? disabledText : t.text);
        // Input fields sit on the well colour, as the sheet's line edits do; disabled ones fall
        // back to panel.
        colours.setColor(group, QPalette::Base, off ? t.panel : t.well);
        colours.setColor(group, QPalette::AlternateBase, t.panel);
        colours.setColor(group, QPalette::Text, off ? disabledText : t.text);
        colours.setColor(group, QPalette::PlaceholderText, t.dim);
        colours.setColor(group, QPalette::Button, t.raised);
        colours.setColor(group, QPalette::ButtonText, off ? disabledText : t.text);
        colours.setColor(group, QPalette::BrightText, t.accent2);
        colours.setColor(group, QPalette::Light, t.raised.lighter(140));
        colours.setColor(group, QPalette::Midlight, t.raised.lighter(115));
        colours.setColor(group, QPalette::Mid, t.metalLo);
        colours.setColor(group, QPalette::Dark, t.deep);
        // Shadow stays black in every theme.
        colours.setColor(group, QPalette::Shadow, Qt::black);
        // A disabled selection drops the accent for metalLo, with dim text over it.
        colours.setColor(group, QPalette::Highlight, off ? t.metalLo : t.accent);
        colours.setColor(group, QPalette::HighlightedText, off ? t.dim : t.deep);
        colours.setColor(group, QPalette::ToolTipBase, t.raised);
        colours.setColor(group, QPalette::ToolTipText, t.text);
        colours.setColor(group, QPalette::Link, t.accent2);
        colours.setColor(group, QPalette::LinkVisited, t.accent);
    }
    return colours;
}
