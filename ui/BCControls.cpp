/*
 * Paints and sizes the interface's own controls by hand from BCUI's shared theme and zoom: colours
 * come from the current theme, and lengths in points go through pt. Constructors hook each control
 * to theme and zoom changes through followLook. Controls that set margins, a fixed size, an icon
 * size or a font from points also reapply them on each zoom change. Size hints use the same
 * arithmetic as the paint code, so a change to one needs the matching change in the other. Two
 * free functions fit a window, or a dialog with scrolling content, inside its screen's available
 * area.
 */
#include "BCControls.h"

#include "BCIcons.h"
#include "BCUI.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {

// Repaints (and re-measures) a control whenever the theme or the zoom changes.
void followLook(QWidget* widget) {
    // The widget is the connection's context object, so the connection ends when the widget is
    // destroyed. A theme change only repaints; a zoom change also re-asks layouts for size hints,
    // since those are computed in zoomed points.
    QObject::connect(&BCUI::shared(), &BCUI::themeChanged, widget, [widget] { widget->update(); });
    QObject::connect(&BCUI::shared(), &BCUI::zoomChanged, widget, [widget] {
        widget->updateGeometry();
        widget->update();
    });
}

const BCTheme& theme() {
    return BCUI::shared().theme();
}

// Converts points to pixels at the current zoom; at zoom 1.5, pt(12) gives 18.
double pt(double points) {
    return points * BCUI::shared().zoom();
}

QColor faded(QColor colour, double alpha) {
    // Replaces the alpha rather than multiplying it: faded(c, 0.35) is 35 percent opaque whatever
    // c's own alpha was.
    colour.setAlphaF(float(alpha));
    return colour;
}

// The lit face: the accent's own gradient.
QLinearGradient litFace(QPointF from, QPointF to) {
    const BCTheme& t = theme();
    // Runs from accent2 at `from`, through the accent at the middle, to a darker accent at `to`.
    // Callers pass a shape's top and bottom, so it shades vertically.
    QLinearGradient face(from, to);
    face.setColorAt(0, t.accent2);
    face.setColorAt(0.5, t.accent);
    face.setColorAt(1, t.accent.darker(150));
    return face;
}

// The keyboard focus ring, in the second accent, for every theme.
void focusRing(QPainter& painter, const QRectF& shape, double radius) {
    painter.setPen(QPen(theme().accent2, std::max(1.5, pt(2))));
    painter.setBrush(Qt::NoBrush);
    // The pen is at least 1.5 pixels wide, or 2 points at higher zoom. The one-pixel inset keeps
    // the outer half of the wider stroke from spilling past the shape.
    painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace

void BrushedLines(QPainter& painter, const QRectF& area, double opacity) {
    // Saves and restores the painter so the pens set here do not carry into the caller's later
    // drawing.
    painter.save();
    const QColor hi = faded(theme().metalHi, opacity);
    const QColor lo = faded(theme().metalLo, opacity);
    // A fixed pattern of line strengths, so the texture does not shimmer between repaints.
    static const int strengths[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    int n = 0;
    // One line every two pixels, starting a pixel below the top; the line index cycles through the
    // 16 strengths.
    for (double y = area.top() + 1; y < area.bottom(); y += 2, ++n) {
        const int s = strengths[n % 16];
        // An odd strength draws in the light metal colour and an even one in the dark.
        painter.setPen(QPen(s % 2 ? hi : lo, 1));
        // Each end is inset by 0, 4 or 8 pixels from the strength modulo 3: a strength of 5 gives
        // a light line inset by 8 at both ends.
        const double inset = (s % 3) * 4;
        // The half-pixel offset puts a one-pixel pen on a single pixel row instead of blending it
        // across two.
        painter.drawLine(QPointF(area.left() + inset, y + 0.5),
                         QPointF(area.right() - inset, y + 0.5));
    }
    painter.restore();
}

// --- Panel and well ---

BCPanel::BCPanel(QWidget* parent, double radius, double padding)
    : QFrame(parent), m_radius(radius), m_padding(padding) {
    followLook(this);
    applyLook();
    // followLook only repaints and re-measures; this connection also recomputes the contents
    // margins, which are stored in pixels.
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &BCPanel::applyLook);
}

void BCPanel::applyLook() {
    // Padding in points becomes a rounded pixel margin on all four sides; 12 points at zoom 1.25
    // gives 15.
    const int p = int(std::lround(pt(m_padding)));
    setContentsMargins(p, p, p, p);
}

void BCPanel::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so one-pixel outlines fall on pixel centres and are not clipped at the
    // widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Vertical shading: the raised colour at the very top, the panel colour from 12 percent down,
    // easing into the base at the bottom.
    QLinearGradient face(shape.topLeft(), shape.bottomLeft());
    face.setColorAt(0, t.raised);
    face.setColorAt(0.12, t.panel);
    face.setColorAt(1, t.base);
    QPainterPath path;
    path.addRoundedRect(shape, pt(m_radius), pt(m_radius));
    painter.fillPath(path, face);
    // The texture is clipped to the rounded path so its lines do not cross the corners. Clipping
    // is then turned off so the outline stroke is not half cut away.
    painter.setClipPath(path);
    BrushedLines(painter, shape);
    painter.setClipping(false);
    painter.setPen(QPen(faded(t.metalMid, 0.35), 1));
    painter.drawPath(path);
    // A light rim along the top edge.
    painter.setPen(QPen(faded(t.metalHi, 0.12), 1));
    // The rim starts and ends one radius in from each side, so it stays on the straight part of
    // the top edge.
    painter.drawLine(QPointF(shape.left() + pt(m_radius), shape.top() + 1),
                     QPointF(shape.right() - pt(m_radius), shape.top() + 1));
}

BCWell::BCWell(QWidget* parent, double radius) : QFrame(parent), m_radius(radius) {
    followLook(this);
}

void BCWell::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient face(shape.topLeft(), shape.bottomLeft());
    // The deep colour at the top fades into the well colour over the first quarter, which gives
    // the recessed look; the rest is flat.
    face.setColorAt(0, t.deep);
    face.setColorAt(0.25, t.well);
    face.setColorAt(1, t.well);
    painter.setBrush(face);
    painter.setPen(QPen(t.deep, 1));
    painter.drawRoundedRect(shape, pt(m_radius), pt(m_radius));
    // The lower rim catches the light.
    painter.setPen(QPen(faded(t.metalHi, 0.1), 1));
    painter.drawLine(QPointF(shape.left() + pt(m_radius), shape.bottom() - 0.5),
                     QPointF(shape.right() - pt(m_radius), shape.bottom() - 0.5));
}

// --- Chrome button ---

BCChromeButton::BCChromeButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    setText(text);
    setAccessibleName(text);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    followLook(this);
    // The icon side is 15 points rounded to pixels. It is set now and on every zoom change,
    // because sizeHint and paintEvent both read it through iconSize().
    const auto sizeIcon = [this] {
        const int side = int(std::lround(pt(15)));
        setIconSize(QSize(side, side));
    };
    sizeIcon();
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, sizeIcon);
}

BCChromeButton::BCChromeButton(const QString& symbol, const QString& text, QWidget* parent)
    : BCChromeButton(text, parent) {
    setSymbol(symbol);
}

void BCChromeButton::setProminent(bool on) {
    m_prominent = on;
    update();
}

void BCChromeButton::setCompact(bool on) {
    m_compact = on;
    updateGeometry();
    update();
}

void BCChromeButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    // A text-only style would hide the symbol in both sizeHint and paintEvent, so setting a symbol
    // switches to text beside icon. An icon-only style set by the caller is kept.
    if (!symbol.isEmpty() && toolButtonStyle() == Qt::ToolButtonTextOnly)
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    updateGeometry();
    update();
}

void BCChromeButton::changeEvent(QEvent* event) {
    // sizeHint depends on the font's metrics, so a font change must re-ask the layout; an enabled
    // change is re-measured the same way.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        updateGeometry();
    QToolButton::changeEvent(event);
}

QSize BCChromeButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const bool words = toolButtonStyle() != Qt::ToolButtonIconOnly && !text().isEmpty();
    const bool icon = !m_symbol.isEmpty() && toolButtonStyle() != Qt::ToolButtonTextOnly;
    const double pad = pt(m_compact ? 5 : 12);
    // Width is the padding on both sides plus the icon, the gap and the word that will show. At
    // zoom 1, not compact, a 15-pixel icon and a 40-pixel word give 24 + 15 + 6 + 40 = 85. With
    // neither icon nor word the width is a fixed 24 points.
    double width = 2 * pad;
    if (icon)
        width += iconSize().width();
    if (icon && words)
        width += pt(m_compact ? 4 : 6);
    if (words)
        width += metrics.horizontalAdvance(text());
    if (!icon && !words)
        width = pt(24);
    // Height is the taller of the font's line and the icon, plus 12 points of padding, or 8 when
    // compact.
    const double height =
        std::max<double>(metrics.height(), icon ? iconSize().height() : 0) + pt(m_compact ? 8 : 12);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void BCChromeButton::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The corner radius is 7 points, but never more than half the height, so a short button
    // becomes a pill.
    const double radius = std::min(pt(7), shape.height() / 2);
    // Lighting needs the button enabled: a disabled prominent or checked button draws with the
    // flat panel face.
    const bool lit = (m_prominent || isChecked()) && isEnabled();
    const bool pressed = isDown();
    if (!isEnabled()) {
        painter.setBrush(t.panel);
    } else if (lit) {
        painter.setBrush(litFace(shape.topLeft(), shape.bottomLeft()));
    } else {
        painter.setBrush(t.chromeSoft(shape.topLeft(), shape.bottomLeft()));
    }
    // The outline is accent2 when lit, the accent under the mouse, otherwise the dark metal.
    painter.setPen(QPen(lit ? t.accent2 : (underMouse() && isEnabled() ? t.accent : t.metalLo), 1));
    painter.drawRoundedRect(shape, radius, radius);
    if (pressed) {
        // While the button is held down, a translucent black layer darkens whichever face was
        // drawn.
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(shape, radius, radius);
    }
    if (hasFocus())
        focusRing(painter, shape, radius);

    // Dark ink on a lit face, the theme's text colour on chrome, and a faded dim colour when
    // disabled.
    const QColor ink = !isEnabled() ? faded(t.dim, 0.55) : lit ? t.deep : t.text;
    const bool words = toolButtonStyle() != Qt::ToolButtonIconOnly && !text().isEmpty();
    const bool icon = !m_symbol.isEmpty() && toolButtonStyle() != Qt::ToolButtonTextOnly;
    const QFontMetrics metrics(font());
    const double gap = pt(m_compact ? 4 : 6); // between the symbol and the word
    double content = 0;
    if (icon)
        content += iconSize().width();
    if (icon && words)
        content += gap;
    if (words)
        content += metrics.horizontalAdvance(text());
    // The symbol and the word are centred as one block, but the block never starts closer than 4
    // points to the left edge. When the block is wider than the button, it is the word that gets
    // cut.
    double x = std::max(pt(4), (width() - content) / 2);
    if (icon) {
        const QSize size = iconSize();
        const QPixmap symbol =
            BCIcons::pixmap(m_symbol, size.width(), ink, painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - size.height()) / 2.0), symbol);
        x += size.width() + (words ? gap : 0);
    }
    if (words) {
        painter.setPen(ink);
        painter.setFont(font());
        // The word gets what remains, up to 4 points from the right edge, and is elided with "…"
        // to that width.
        const QRectF area(x, 0, width() - x - pt(4), height());
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, int(area.width())));
    }
}

// --- Orb button ---

BCOrbButton::BCOrbButton(const QString& symbol, const QString& help, QWidget* parent, double size)
    : QToolButton(parent), m_symbol(symbol), m_size(size) {
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    followLook(this);
    // Fixes both sides to the size in points, so the orb stays square and does not stretch in a
    // layout; the zoom connection keeps this in step.
    applyLook();
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &BCOrbButton::applyLook);
}

void BCOrbButton::applyLook() {
    const int side = int(std::lround(pt(m_size)));
    setFixedSize(side, side);
}

void BCOrbButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void BCOrbButton::setLit(bool on) {
    m_lit = on;
    update();
}

void BCOrbButton::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the focus ring drawn on this circle stays mostly inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A dark ring, then the metal (or lit) face inside it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.deep);
    painter.drawEllipse(circle);
    // The face sits 1.5 pixels inside the circle, leaving the deep colour showing as a ring.
    const QRectF face = circle.adjusted(1.5, 1.5, -1.5, -1.5);
    if (m_lit && isEnabled())
        painter.setBrush(litFace(face.topLeft(), face.bottomLeft()));
    else if (isEnabled())
        painter.setBrush(t.chromeSoft(face.topLeft(), face.bottomLeft()));
    else
        painter.setBrush(t.panel);
    painter.drawEllipse(face);
    if (isDown()) {
        painter.setBrush(QColor(0, 0, 0, 70));
        painter.drawEllipse(face);
    }
    if (hasFocus()) {
        painter.setPen(QPen(t.accent2, std::max(1.5, pt(2))));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    // The glyph is 44 percent of the width: 15 pixels for a 34-point orb at zoom 1 (34 × 0.44 =
    // 14.96, rounded).
    const int glyph = int(std::lround(width() * 0.44));
    // Unlike the chrome button, the ink is the deep colour whether or not the orb is lit.
    const QColor ink = !isEnabled() ? faded(t.dim, 0.55) : t.deep;
    painter.drawPixmap(QPointF((width() - glyph) / 2.0, (height() - glyph) / 2.0),
                       BCIcons::pixmap(m_symbol, glyph, ink, devicePixelRatioF()));
}

// --- Segment ---

BCSegment::BCSegment(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
}

void BCSegment::addItem(const QVariant& value, const QString& label) {
    // Each item is a compact, checkable chrome button that expands to share the row. A button and
    // its value sit at the same index in the two lists.
    auto* button = new BCChromeButton(label, this);
    button->setCheckable(true);
    button->setCompact(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout()->addWidget(button);
    m_buttons << button;
    m_values << value;
    // A click checks this value's button, unchecks the others, then reports the value;
    // setSelection on its own never emits.
    connect(button, &QToolButton::clicked, this, [this, value] {
        setSelection(value);
        emit chosen(value);
    });
    // Re-applies the current selection so that a new button whose value is already selected shows
    // as checked.
    setSelection(m_selection);
}

void BCSegment::setSelection(const QVariant& value) {
    m_selection = value;
    // Buttons are matched by comparing values. A value no button holds leaves all unchecked, and
    // buttons with equal values are checked together.
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(m_values[i] == value);
}

// --- Switch ---

BCSwitch::BCSwitch(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    setAccessibleName(title);
    setToolTip(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Height-for-width lets a layout give the switch more height when its title wraps at a narrow
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    followLook(this);
}

QSize BCSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    const double track = pt(34);
    // The track is 34 points wide; a title adds an 8-point gap and its unwrapped width. Height is
    // 20 points or the font's line, whichever is taller.
    const double width = track + (text().isEmpty() ? 0 : pt(8) + metrics.horizontalAdvance(text()));
    return QSize(int(std::ceil(width)), int(std::ceil(std::max<double>(pt(20), metrics.height()))));
}

QSize BCSwitch::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    int word = 0;
    // The least width is the track, the gap and the widest single word, so wrapping never has to
    // break inside a word. At zoom 1, a widest word of 60 pixels gives 42 + 60 + 1 = 103.
    for (const QString& part : text().split(u' ', Qt::SkipEmptyParts))
        word = std::max(word, metrics.horizontalAdvance(part));
    return QSize(int(std::ceil(pt(34 + 8))) + word + 1, sizeHint().height());
}

int BCSwitch::heightForWidth(int width) const {
    // The title's room is the width less the track and gap, at least 1 pixel. The word-wrapped
    // title measured in that room sets the height, never less than sizeHint's.
    const int room = std::max(1, width - int(std::ceil(pt(34 + 8))));
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, room, 100000),
                                                  Qt::TextWordWrap | Qt::AlignLeft, this->text());
    return std::max(sizeHint().height(), text.height());
}

bool BCSwitch::hitButton(const QPoint& pos) const {
    // The whole widget, title included, takes the click, not only the track.
    return rect().contains(pos);
}

void BCSwitch::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = pt(18);
    const double w = pt(34);
    // An 18-point track, 34 points long, centred vertically and half a pixel in from the left.
    const QRectF track(0.5, (height() - h) / 2, w, h);
    painter.setPen(QPen(t.deep, 1));
    painter.setBrush(isChecked() && isEnabled()
                         ? QBrush(litFace(track.topLeft(), track.bottomLeft()))
                         : QBrush(t.well));
    painter.drawRoundedRect(track, h / 2, h / 2);
    // The knob is the track height less 4, placed 2 pixels in from the top and from the end that
    // marks the state (right when checked); at zoom 1 it is 14 pixels.
    const double knob = h - 4;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    const QRectF thumb(x, track.top() + 2, knob, knob);
    painter.setPen(QPen(t.metalLo, 1));
    painter.setBrush(isEnabled() ? QBrush(t.chrome(thumb.topLeft(), thumb.bottomLeft()))
                                 : QBrush(t.panel));
    painter.drawEllipse(thumb);
    if (hasFocus())
        focusRing(painter, track.adjusted(-2, -2, 2, 2), h / 2 + 2);
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? t.text : faded(t.dim, 0.6));
        painter.setFont(font());
        // The title fills the width right of the track and gap, wrapping at words as
        // heightForWidth measured it.
        const QRectF area(w + pt(8), 0, width() - w - pt(8), height());
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    }
}

// --- LCD ---

BCLCD::BCLCD(const QString& text, QWidget* parent, double size)
    : QLabel(text, parent), m_size(size) {
    followLook(this);
    applyLook();
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &BCLCD::applyLook);
}

void BCLCD::applyLook() {
    // Rebuilds the font from the stored size on each zoom change and re-asks the layout, since
    // sizeHint measures this font.
    setFont(BCFont(m_size, QFont::Medium, true));
    updateGeometry();
}

QSize BCLCD::sizeHint() const {
    const QFontMetrics metrics(font());
    // Text width plus 22 points across and line height plus 12 points down, each padding truncated
    // to whole pixels.
    return QSize(metrics.horizontalAdvance(text()) + int(pt(22)), metrics.height() + int(pt(12)));
}

void BCLCD::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient face(shape.topLeft(), shape.bottomLeft());
    face.setColorAt(0, t.deep);
    face.setColorAt(1, t.well);
    painter.setBrush(face);
    painter.setPen(QPen(t.metalLo, 1));
    painter.drawRoundedRect(shape, pt(6), pt(6));
    painter.setFont(font());
    // A soft glow under the digits.
    painter.setPen(faded(t.accent2, 0.25));
    painter.drawText(shape.translated(0, 1), Qt::AlignCenter, text());
    // The main text is drawn over the faded copy, which sits one pixel lower, so the copy shows
    // only as a glow below it.
    painter.setPen(t.accent2);
    painter.drawText(shape, Qt::AlignCenter, text());
}

// --- Title and caption ---

BCChromeTitle::BCChromeTitle(QString first, QString second, QWidget* parent, double size)
    : QWidget(parent), m_first(std::move(first)), m_second(std::move(second)), m_size(size) {
    setAccessibleName(text());
    // A fixed horizontal policy: the title takes exactly its measured width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    followLook(this);
}

QSize BCChromeTitle::sizeHint() const {
    const QFontMetrics bold(BCFont(m_size, QFont::Bold));
    const QFontMetrics light(BCFont(m_size, QFont::Light));
    // The bold first word with a trailing space, then the light second word, plus 2 pixels; the
    // height is the bold line's alone.
    return QSize(bold.horizontalAdvance(m_first + u' ') + light.horizontalAdvance(m_second) + 2,
                 bold.height());
}

void BCChromeTitle::paintEvent(QPaintEvent*) {
    const BCTheme& t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont bold = BCFont(m_size, QFont::Bold);
    const QFont light = BCFont(m_size, QFont::Light);
    const QFontMetrics metrics(bold);
    // Puts the baseline where the bold line's ascent and descent are centred vertically in the
    // widget.
    const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2.0;
    painter.setFont(bold);
    // The first word in polished metal.
    QLinearGradient metal(0, baseline - metrics.ascent(), 0, baseline);
    metal.setColorAt(0, t.metalHi);
    metal.setColorAt(0.55, t.text);
    metal.setColorAt(1, t.metalMid);
    painter.setPen(QPen(QBrush(metal), 1));
    painter.drawText(QPointF(0, baseline), m_first);
    painter.setFont(light);
    painter.setPen(t.dim);
    // The second word starts where the bold first word and its space end, the same measure
    // sizeHint uses.
    painter.drawText(QPointF(metrics.horizontalAdvance(m_first + u' '), baseline), m_second);
}

// --- Elided label ---

BCElidedLabel::BCElidedLabel(QWidget* parent) : QLabel(parent) {
    // Plain text keeps markup from changing what elidedText measures. The Ignored policy lets the
    // layout give any width, which fit then elides to.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void BCElidedLabel::setFullText(const QString& text) {
    m_full = text;
    fit();
    updateGeometry();
}

QSize BCElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize BCElidedLabel::sizeHint() const {
    // The preferred width is the full text's, so the label asks for all of it and shortens only
    // when squeezed.
    return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()};
}

void BCElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void BCElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void BCElidedLabel::fit() {
    const int room = contentsRect().width();
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, room));
    // Sets the text only when it changes, since fit runs on every resize.
    if (shown != QLabel::text())
        QLabel::setText(shown);
    // The tooltip holds the full text only while the shown text is shortened.
    setToolTip(shown == m_full ? QString() : m_full);
}

BCCaption::BCCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Marks the label with a "caption" property that code or style sheets can look up.
    setProperty("caption", true);
    applyLook();
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &BCCaption::applyLook);
}

void BCCaption::applyLook() {
    setFont(BCFont(11, QFont::DemiBold));
}

bool BCCaption::event(QEvent* event) {
    // The application font changes with the zoom; a heading keeps its own size.
    if (event->type() == QEvent::ApplicationFontChange)
        applyLook();
    return QLabel::event(event);
}

BCRoot::BCRoot(QWidget* parent) : QWidget(parent) {
    // Tells Qt the paint event covers every pixel, so it skips clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    followLook(this);
}

void BCRoot::paintEvent(QPaintEvent* event) {
    const BCTheme& t = theme();
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, t.base);
    background.setColorAt(1, t.deep);
    // Only the exposed rectangle is filled, but the gradient is in widget coordinates, so partial
    // repaints match the rest.
    painter.fillRect(event->rect(), background);
}

void BCKeepOnScreen(QWidget* window) {
    // Falls back to the primary screen for a window not yet on one; with no screen at all, nothing
    // changes.
    const QScreen* shown = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect free = shown->availableGeometry();
    // The frame is the desktop's decoration around the client area, so `room` is the largest
    // client size whose frame still fits.
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize room = free.size() - frame;
    // Tall enough for its wrapped texts at its width (a window's least size leaves them out).
    if (QLayout* layout = window->layout(); layout && layout->hasHeightForWidth()) {
        const int tall = layout->totalHeightForWidth(window->width());
        if (tall > window->height())
            window->resize(window->width(), tall);
    }
    // boundedTo shrinks only the dimension that overflows; a fitting width is kept while the
    // height is capped.
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    const QRect outer = window->frameGeometry();
    // Clamps the frame's top-left so the whole frame lies in the free area. With free left 0 and
    // right 1919, an 800-wide frame at x 1500 moves to 1919 - 800 + 1 = 1120. The std::max keeps
    // the upper bound no lower than the lower bound, so a frame wider than the area is pinned to
    // its left edge.
    const int x = std::clamp(outer.left(), free.left(),
                             std::max(free.left(), free.right() - outer.width() + 1));
    const int y = std::clamp(outer.top(), free.top(),
                             std::max(free.top(), free.bottom() - outer.height() + 1));
    if (QPoint(x, y) != outer.topLeft())
        window->move(x, y);
}

void BCFitDialogToScreen(QWidget* dialog, QScrollArea* scroll) {
    const QScreen* shown = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    // Does nothing without a screen, or when the scroll area holds no widget.
    if (!shown || !scroll->widget())
        return;
    const QRect free = shown->availableGeometry();
    const QSize frame = dialog->frameGeometry().size() - dialog->size();
    // Room beside the content for the scroll bar a short screen brings, so that the content
    // never grows wider than what shows of it.
    scroll->setMinimumWidth(std::min(scroll->widget()->minimumSizeHint().width() +
                                         scroll->verticalScrollBar()->sizeHint().width() +
                                         2 * scroll->frameWidth(),
                                     free.width() - frame.width()));
    // Activating the layout applies the new minimum width and gives the viewport its real width
    // before the content's height is measured.
    if (dialog->layout())
        dialog->layout()->activate();
    const int content = scroll->widget()->heightForWidth(scroll->viewport()->width());
    // The dialog's current height with the viewport's height swapped for the content's. A negative
    // heightForWidth, meaning none, counts as zero.
    const int wanted = dialog->height() - scroll->viewport()->height() + std::max(0, content);
    // Width is only ever capped to the free area, never raised. Height goes to the wanted value,
    // but no lower than the current height (or the free height, if that is less) and no higher
    // than the free height. A 500-pixel dialog wanting 900 on an 800-pixel free height gets 800.
    dialog->resize(std::min(dialog->width(), free.width() - frame.width()),
                   std::clamp(wanted, std::min(dialog->height(), free.height() - frame.height()),
                              free.height() - frame.height()));
    // Then moves the fitted dialog onto the screen's free area.
    BCKeepOnScreen(dialog);
}
