/*
 * Draws and drives the caption lane, a zoom header above a horizontally scrolling canvas, with the
 * time-to-pixel arithmetic kept in the free LWLaneMath functions that both the lane and its canvas
 * call. LWLane sizes the canvas to the whole file at the current scale and keeps a chosen time at
 * a chosen screen position whenever the zoom, the view's width or the media changes. Store signals
 * either repaint the canvas or relayout it, and time changes scroll the view along during
 * playback. The canvas paints only the exposed strip. A mouse press classifies the gesture once
 * into m_drag, each move hands the time to the store, and release clears it.
 */
#include "LWLane.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCSlider.h"
#include "BCTime.h"
#include "BCUI.h"
#include "LWCaptionRow.h"
#include "LWStore.h"
#include "Spectrogram.h"

#include "BCPreferences.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace LWLaneMath {

// A duration of zero or less falls back to a fit of 1. Example: a 600-second file in a 1200-pixel
// view fits at 2 px/s, so a pps of 0 (Fit) gives 2 and a pps of 10 gives 10.
double scale(double pps, double viewWidth, double duration) {
    const double fit = duration > 0 ? viewWidth / duration : 1;
    return std::max(pps, fit);
}

// A negative duration counts as zero, so the canvas never comes out narrower than the view. For
// example, 2 px/s over 100 s in an 800-pixel view gives 800.
double contentWidth(double scale, double duration, double viewWidth) {
    return std::max(scale * std::max(duration, 0.0), viewWidth);
}

// Coarser steps as the zoom drops. At 30 px/s the labels fall every 5 s, 150 px apart; at 3 px/s
// they fall every 60 s.
double rulerStep(double scale) {
    if (scale > 80)
        return 1;
    if (scale > 20)
        return 5;
    if (scale > 5)
        return 15;
    return 60;
}

// The pixel's time span, shifted by `start`, is mapped to bar indices by proportion. Example: 1000
// bars over 10 s (100 per second), scale 50, start 0, x 100: from 2.0 s, to 2.02 s, first 200,
// last max(201, 202) = 202. `first` is clamped to the last bar, and `last` is at least first + 1,
// so every pixel inside the sound gets a bar even when zoomed past one bar per pixel. The negated
// tests also reject NaN.
std::pair<qsizetype, qsizetype> peakRun(double x, double scale, double start, double seconds,
                                        qsizetype count) {
    if (count <= 0 || !(seconds > 0) || !(scale > 0))
        return {0, 0};
    const double from = x / scale - start;
    const double to = (x + 1) / scale - start;
    if (to <= 0 || from >= seconds)
        return {0, 0};
    const double perSecond = double(count) / seconds;
    const qsizetype first = std::min(count - 1, qsizetype(std::max(from, 0.0) * perSecond));
    const qsizetype last = std::min(count, std::max(first + 1, qsizetype(to * perSecond)));
    return {first, last};
}

// The three passes run in order, so where one caption ends exactly where the next starts, the next
// caption's start edge wins. The tolerance is 6 pixels turned into seconds: 0.1 s at 60 px/s. The
// 0.62 threshold matches blocksTop in paintEvent, so hits line up with the drawn blocks.
Grab classify(const Captions& captions, double t0, double yFraction, double scale) {
    if (yFraction < 0.62 || scale <= 0)
        return {};
    const double tolerance = 6.0 / scale;
    for (const Caption& c : captions) {
        if (std::abs(c.start - t0) <= tolerance)
            return {c.id, 0};
    }
    for (const Caption& c : captions) {
        if (std::abs(c.end - t0) <= tolerance)
            return {c.id, 1};
    }
    for (const Caption& c : captions) {
        if (c.start <= t0 && t0 <= c.end)
            return {c.id, 2};
    }
    return {};
}

// lower_bound finds the first shot at or after `t`, which is then compared with the shot before
// it; a tie goes to the later shot. Example at 25 fps with shots {10, 12}: t = 10.2 is 5 frames
// from 10, so it snaps to 10; t = 10.4 is 10 frames away, so it stays put. The 1e-6 lets exactly
// `frames` frames through despite rounding.
double snapToShot(double t, const std::vector<double>& shots, double fps, int frames) {
    if (!(fps > 0) || shots.empty())
        return t;
    const auto after = std::lower_bound(shots.begin(), shots.end(), t);
    double nearest = after != shots.end() ? *after : shots.back();
    if (after != shots.begin() && t - *(after - 1) < std::abs(nearest - t))
        nearest = *(after - 1);
    return std::abs(nearest - t) * fps <= frames + 1e-6 ? nearest : t;
}

} // namespace LWLaneMath

namespace {

// Zero without media. The paint returns early on it, and the scale falls back to max(pps, 1).
double durationOf(const LWStore& store) {
    return store.media() ? store.media()->duration : 0;
}

// The ruler's band at the top of the canvas, in points.
constexpr double kRuler = 16;

} // namespace

LWLane::LWLane(LWStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setAccessibleName(QStringLiteral("Caption lane"));
    setFocusPolicy(Qt::ClickFocus); // a click gives the lane the keys (Delete among them)
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->addWidget(new BCCaption(QStringLiteral("Caption lane"), this));
    // The hint gives way first when the header is short of room: it ends in "…" and shows whole
    // as the tooltip.
    m_hint = new BCElidedLabel(this);
    m_hint->setProperty("caption", true);
    header->addSpacing(8);
    header->addWidget(m_hint, 1);
    auto* out = new QToolButton(this);
    m_tools << out;
    out->setIcon(BCIcons::icon(QStringLiteral("minus.magnifyingglass")));
    out->setToolTip(QStringLiteral("Zoom the lane out"));
    out->setAccessibleName(QStringLiteral("Zoom the lane out"));
    out->setAutoRaise(true);
    header->addWidget(out);
    m_zoom = new BCSlider(0, 300, this);
    m_zoom->setAccessibleName(QStringLiteral("Lane zoom"));
    m_zoom->setToolTip(QStringLiteral("Pixels per second"));
    header->addWidget(m_zoom);
    auto* in = new QToolButton(this);
    m_tools << in;
    in->setIcon(BCIcons::icon(QStringLiteral("plus.magnifyingglass")));
    in->setToolTip(QStringLiteral("Zoom the lane in"));
    in->setAccessibleName(QStringLiteral("Zoom the lane in"));
    in->setAutoRaise(true);
    header->addWidget(in);
    auto* fit = new BCChromeButton(QStringLiteral("Fit"), this);
    fit->setCompact(true);
    fit->setToolTip(QStringLiteral("Show the whole file"));
    header->addWidget(fit);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("lane"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // the zoom controls and the playhead keys move it
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_canvas = new LWLaneCanvas(m_store, *this, m_scroll);
    m_scroll->setWidget(m_canvas);
    // The lane filters its viewport's events, so eventFilter sees the resizes that change the fit
    // scale.
    m_scroll->viewport()->installEventFilter(this);
    column->addWidget(m_scroll, 1);

    connect(m_zoom, &BCSlider::moved, this, [this](double value) { setPps(value); });
    // Dividing by 1.5 and then subtracting 1 lets repeated clicks reach 0 (Fit) instead of only
    // approaching it: 3 gives 1, then -0.33, which is clamped to 0.
    connect(out, &QToolButton::clicked, this, [this] { setPps(std::max(0.0, m_pps / 1.5 - 1)); });
    connect(in, &QToolButton::clicked, this,
            [this] { setPps(std::min(300.0, std::max(scale(), 1.0) * 1.5)); });
    connect(fit, &QToolButton::clicked, this, [this] { setPps(0); });

    const auto repaint = [this] { m_canvas->update(); };
    connect(&m_store, &LWStore::peaksChanged, this, repaint);
    connect(&m_store, &LWStore::captionsChanged, this, repaint);
    connect(&m_store, &LWStore::problemsChanged, this, repaint);
    connect(&m_store, &LWStore::selectedChanged, this, repaint);
    connect(&m_store, &LWStore::shotChangesChanged, this, repaint);
    connect(&m_store, &LWStore::shotProgressChanged, this, &LWLane::showHint);
    connect(&m_store, &LWStore::spectrogramChanged, this, [this] {
        showHint();
        m_canvas->update();
    });
    connect(&m_store, &LWStore::mediaChanged, this, [this] {
        // Keeping time 0 in the middle asks for a negative scroll value, which the scroll bar
        // clamps, so a new file opens scrolled to its start.
        relayout(0);
        if (m_spectrogram)
            m_store.requestSpectrogram();
    });
    connect(&m_store, &LWStore::timeChanged, this, [this] {
        followPlayhead();
        m_canvas->update();
    });
    // The view choice is read from the same preference that setShowsSpectrogram writes.
    m_spectrogram = m_store.services().preferences.value(BCPref::laneView).toString() ==
                    QStringLiteral("spectrogram");
    showHint();
    applyLook();
}

double LWLane::scale() const {
    return LWLaneMath::scale(m_pps, m_scroll->viewport()->width(), durationOf(m_store));
}

// The slider is set before the equality check, so it shows the clamped value even when the zoom
// does not change. Example: scale 2, scrolled to 100, time 200 s puts the playhead 300 px into the
// view. After the change, relayout puts 200 s at 300 px again.
void LWLane::setPps(double pps) {
    pps = std::clamp(pps, 0.0, 300.0);
    m_zoom->setValue(pps);
    if (pps == m_pps)
        return;
    // The playhead in view stays where it is on the screen, so zooming at the playhead keeps
    // it in view; otherwise the lane zooms around the middle of what shows.
    const double before = scale();
    const int left = m_scroll->horizontalScrollBar()->value();
    const int view = m_scroll->viewport()->width();
    const double playhead = m_store.time() * before - left;
    m_pps = pps;
    if (m_store.media() && playhead >= 0 && playhead <= view)
        relayout(m_store.time(), playhead);
    else
        relayout((left + view / 2.0) / before);
}

// The canvas takes the view's full height and the ceiling of the content width. The new scroll
// value places keepTime × scale at keepAt pixels. QScrollBar clamps values outside its range, so
// times near either end of the file land at that edge.
void LWLane::relayout(double keepTime, std::optional<double> keepAt) {
    const int viewWidth = m_scroll->viewport()->width();
    const double now = scale();
    const double width = LWLaneMath::contentWidth(now, durationOf(m_store), viewWidth);
    m_canvas->setFixedSize(int(std::ceil(width)), m_scroll->viewport()->height());
    m_scroll->horizontalScrollBar()->setValue(
        int(std::lround(keepTime * now - keepAt.value_or(viewWidth / 2.0))));
    m_canvas->update();
}

// Only during playback and not while a gesture holds, so a scrub or an edge drag is not fought.
// When the playhead leaves the view or passes 90 % of its width, the view jumps to put it at 10 %.
// Example: view 1000, scrolled to 0, playhead at 950 gives 850.
void LWLane::followPlayhead() {
    if (!m_store.playing() || m_canvas->drag())
        return;
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    const double x = m_store.time() * scale();
    const int view = m_scroll->viewport()->width();
    if (x < bar->value() || x > bar->value() + view * 0.9)
        bar->setValue(int(x - view * 0.1));
}

// scale() already reads the new width, so the middle time is recovered with the old width's scale.
// An old width of -1, as on the first resize, counts as 0, which can make `before` 0 and the kept
// time 0. The event still goes on to the base class.
bool LWLane::eventFilter(QObject* watched, QEvent* event) {
    // The canvas follows the view's size; the time in the middle stays in the middle.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const double oldWidth = resize->oldSize().width() > 0 ? resize->oldSize().width() : 0;
        const double before = LWLaneMath::scale(m_pps, oldWidth, durationOf(m_store));
        const double middle =
            before > 0 ? (m_scroll->horizontalScrollBar()->value() + oldWidth / 2) / before : 0;
        relayout(middle);
    }
    return QWidget::eventFilter(watched, event);
}

// Spectrogram progress, counted only in the spectrogram view, comes before shot-change progress.
// The progress value is a fraction scaled to a whole percent, so 0.426 shows as 43 %.
void LWLane::showHint() {
    const std::optional<double> spectrogram =
        m_spectrogram ? m_store.spectrogramProgress() : std::nullopt;
    const std::optional<double> shots = m_store.shotProgress();
    if (spectrogram)
        m_hint->setFullText(
            QStringLiteral("Drawing the spectrogram… %1 %").arg(std::lround(*spectrogram * 100)));
    else if (shots)
        m_hint->setFullText(
            QStringLiteral("Finding shot changes… %1 %").arg(std::lround(*shots * 100)));
    else
        m_hint->setFullText(QStringLiteral("Click to jump · drag a caption's edge to retime it "
                                           "(Shift: past shot changes)"));
}

// Turning the view on asks the store for a spectrogram; turning it off only stops drawing one.
// Either way the choice is written to the preference read in the constructor.
void LWLane::setShowsSpectrogram(bool on) {
    m_spectrogram = on;
    m_store.services().preferences.setValue(BCPref::laneView, on ? QStringLiteral("spectrogram")
                                                                 : QStringLiteral("waveform"));
    if (on)
        m_store.requestSpectrogram();
    showHint();
    m_canvas->update();
}

void LWLane::applyLook() {
    const BCUI& ui = BCUI::shared();
    // The zoom slider gives up width before the lane's buttons do (a large zoom on a small
    // screen).
    m_zoom->setMinimumWidth(ui.px(60));
    m_zoom->setMaximumWidth(ui.px(140));
    m_hint->setFont(BCFont(11));
    for (QToolButton* tool : m_tools)
        tool->setIconSize(QSize(ui.px(14), ui.px(14)));
    m_canvas->update();
}

// Opaque painting holds because paintEvent fills its whole exposed rectangle first, so Qt need not
// clear the background.
LWLaneCanvas::LWLaneCanvas(LWStore& store, LWLane& lane, QWidget* parent)
    : QWidget(parent), m_store(store), m_lane(lane) {
    setAccessibleName(QStringLiteral("Captions against time"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// All drawing is bounded by event->rect(), and x in canvas pixels is time × scale. The blocks
// start at 62 % of the height, the same fraction classify uses to tell scrubbing from caption
// hits.
void LWLaneCanvas::paintEvent(QPaintEvent* event) {
    const BCTheme& theme = BCUI::shared().theme();
    const BCUI& ui = BCUI::shared();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, theme.deep);
    const double duration = durationOf(m_store);
    if (duration <= 0)
        return;
    const double scale = m_lane.scale();
    const double h = height();
    const double ruler = ui.px(kRuler);
    const double blocksTop = h * 0.62;
    const double left = area.left();
    const double right = area.right() + 1;

    // Ruler: labels at whole multiples of the step, only those in view (plus one to each side).
    const double step = LWLaneMath::rulerStep(scale);
    painter.setFont(BCFont(10, QFont::Normal, true));
    painter.setPen(theme.dim);
    // Starts at the last step multiple at or left of the exposed area. Example: left 430, scale
    // 30, step 5 gives t = 10 s at x = 300, whose label can spill into view. The +60 adds one
    // label past the right edge, and nothing is drawn past the duration.
    for (double t = std::floor(left / scale / step) * step;
         t * scale <= right + 60 && t <= duration; t += step) {
        const double x = t * scale;
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, ruler * 0.4));
        painter.drawText(QPointF(x + 3, ruler * 0.8), BCTime::clock(t, false));
    }

    // Waveform across the band between the ruler and the caption blocks.
    const QList<float>& peaks = m_store.peaks();
    const double waveTop = ruler + 2;
    const double waveHeight = std::max(4.0, blocksTop - waveTop - 2);
    if (m_lane.showsSpectrogram()) {
        // Only the band's top and height are used; the width is given by left and right.
        paintSpectrogram(painter, int(left), int(right), QRectF(0, waveTop, 0, waveHeight));
    } else if (!peaks.isEmpty()) {
        painter.setPen(theme.accent2);
        const double total = scale * duration;
        const double soundStart = m_store.peaksStart();
        const double soundSeconds = m_store.peaksSeconds();
        // x < total stops the bars at the file's end. Each pixel shows the loudest bar in its run.
        // A bar is at least one pixel tall, so silence still shows as a line.
        for (int x = int(left); x < int(right) && x < total; ++x) {
            const auto [from, to] =
                LWLaneMath::peakRun(x, scale, soundStart, soundSeconds, peaks.size());
            if (from >= to)
                continue;
            float peak = 0;
            for (qsizetype i = from; i < to; ++i)
                peak = std::max(peak, peaks[i]);
            const double bar = std::max(1.0, double(peak) * waveHeight);
            const double middle = waveTop + waveHeight / 2;
            painter.drawLine(QPointF(x + 0.5, middle - bar / 2),
                             QPointF(x + 0.5, middle + bar / 2));
        }
    }

    // Shot changes: a thin line from the ruler down through the captions.
    if (!m_store.shotChanges().empty()) {
        QColor mark = theme.text;
        mark.setAlphaF(0.45);
        painter.setPen(QPen(mark, 1, Qt::DashLine));
        // One pixel of slack on each side catches lines that straddle the exposed edge.
        for (const double t : m_store.shotChanges()) {
            const double x = t * scale;
            if (x >= left - 1 && x <= right + 1)
                painter.drawLine(QPointF(x + 0.5, ruler), QPointF(x + 0.5, h));
        }
    }
    // Caption blocks in the lower band; the selected one lit.
    const std::optional<QUuid> selected = m_store.selected();
    painter.setFont(BCFont(11));
    const QRectF band(0, blocksTop, 0, h - blocksTop - 4);
    for (const Caption& c : m_store.captions()) {
        const double x0 = c.start * scale;
        // A zero-length or very short caption still shows as a block 2 px wide.
        const double x1 = std::max(c.end * scale, x0 + 2);
        if (x1 < left || x0 > right)
            continue;
        const bool lit = selected && *selected == c.id;
        QRectF block(x0, band.top(), x1 - x0, band.height());
        QColor fill = lit ? theme.accent : theme.raised;
        painter.setPen(QPen(lit ? theme.text : theme.metalLo, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // A delivery problem takes the solid bar, and the dotted line shows only without one. save
        // and restore keep the dotted pen from leaking into later drawing.
        if (m_store.hasDeliveryProblem(c.id)) {
            // A caption that fails a delivery check carries an amber bar along its top.
            painter.fillRect(QRectF(block.left() + 1, block.top() + 1, block.width() - 2, 3),
                             LWCaptionRow::problemColour());
        } else if (!m_store.problemsOf(c.id).isEmpty()) {
            // Unsure words alone: a dotted amber line, as under the words in the list.
            painter.save();
            painter.setPen(QPen(LWCaptionRow::problemColour(), 2, Qt::DotLine));
            painter.drawLine(QPointF(block.left() + 2, block.top() + 2),
                             QPointF(block.right() - 2, block.top() + 2));
            painter.restore();
        }
        // Text is drawn only in blocks wider than 16 px. Line breaks become spaces, and the text
        // is elided to the block's width minus the 4-px padding on each side.
        if (block.width() > 16) {
            painter.setPen(lit ? theme.deep : theme.text);
            const QString text = QString(c.text).replace(u'\n', u' ');
            painter.drawText(
                block.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                painter.fontMetrics().elidedText(text, Qt::ElideRight, int(block.width() - 8)));
        }
    }

    // The playhead.
    const double x = m_store.time() * scale;
    // Two pixels of slack cover the playhead's 2-px pen.
    if (x >= left - 2 && x <= right + 2) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
}

namespace {

// Dark blue through purple and orange to pale yellow, for levels 0..255.
const std::array<QRgb, 256>& heat() {
    // The table is built once, on first use. Level i maps to at = i / 255 × 4 in [0, 4]. k is
    // clamped to 3, so level 255 (at = 4) uses stops 3 and 4 with f = 1, which gives the last stop
    // exactly. Level 128 gives at ≈ 2.008, just past the third stop.
    static const std::array<QRgb, 256> table = [] {
        std::array<QRgb, 256> out{};
        const QColor stops[] = {QColor(8, 8, 24), QColor(60, 16, 110), QColor(170, 40, 100),
                                QColor(240, 120, 40), QColor(252, 240, 170)};
        for (int i = 0; i < 256; ++i) {
            const double at = i / 255.0 * 4;
            const int k = std::min(3, int(at));
            const double f = at - k;
            const QColor& a = stops[k];
            const QColor& b = stops[k + 1];
            out[size_t(i)] = qRgb(int(a.red() + (b.red() - a.red()) * f),
                                  int(a.green() + (b.green() - a.green()) * f),
                                  int(a.blue() + (b.blue() - a.blue()) * f));
        }
        return out;
    }();
    return table;
}

} // namespace

// One image column per pixel and one row per band, with band 0 at the bottom. The pixel's time
// span becomes a column range clamped to [0, columns), and each band keeps its loudest level
// there. A pixel with no columns stays at level 0, the darkest colour. drawImage stretches the
// rows to the band's height. The shared_ptr keeps the data alive while drawing.
void LWLaneCanvas::paintSpectrogram(QPainter& painter, int left, int right, const QRectF& band) {
    const std::shared_ptr<const Spectrogram> spectrogram = m_store.spectrogram();
    if (!spectrogram || right <= left || spectrogram->columns() == 0)
        return;
    const double scale = m_lane.scale();
    const auto columns = double(spectrogram->columns());
    QImage picture(right - left, Spectrogram::bands, QImage::Format_RGB32);
    const auto& colours = heat();
    for (int x = left; x < right; ++x) {
        const double from = std::max(0.0, Spectrogram::columnAt(x / scale));
        const double to = std::min(columns, Spectrogram::columnAt((x + 1) / scale));
        std::array<std::uint8_t, Spectrogram::bands> loudest{};
        if (to > from) {
            // At most eight columns a pixel, spread over its span: the zoomed-out lane of an
            // hour stays quick to draw.
            const auto first = std::size_t(from);
            const auto last = std::max(first + 1, std::size_t(std::ceil(to)));
            // The step is the span divided by 8, at least 1, so a wide span is sampled rather than
            // read whole.
            const std::size_t step = std::max<std::size_t>(1, (last - first) / 8);
            for (std::size_t c = first; c < last && c < spectrogram->columns(); c += step) {
                const std::uint8_t* levels = spectrogram->column(c);
                for (int b = 0; b < Spectrogram::bands; ++b)
                    loudest[size_t(b)] = std::max(loudest[size_t(b)], levels[b]);
            }
        }
        for (int b = 0; b < Spectrogram::bands; ++b)
            picture.setPixel(x - left, Spectrogram::bands - 1 - b, colours[loudest[size_t(b)]]);
    }
    painter.drawImage(QRectF(left, band.top(), right - left, band.height()), picture);
}

// The start and end edges retime the grabbed caption. A body grab and a scrub both fall to seek,
// so a click on a caption both selects it and moves the playhead there.
void LWLaneCanvas::apply(double t) {
    if (!m_drag)
        return;
    switch (m_drag->edge) {
    case 0:
        m_store.setStart(*m_drag->id, t);
        break;
    case 1:
        m_store.setEnd(*m_drag->id, t);
        break;
    default:
        m_store.seek(t);
        break;
    }
}

void LWLaneCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_store.media() || height() <= 0)
        return;
    const double scale = m_lane.scale();
    const double t = std::max(0.0, event->position().x() / scale);
    // classify always returns a Grab, so m_drag holds a gesture from every handled press until
    // release. The press time is applied as is, without snapping.
    m_drag = LWLaneMath::classify(m_store.captions(), t, event->position().y() / height(), scale);
    if (m_drag->edge == 2)
        m_store.setSelected(m_drag->id);
    apply(t);
}

void LWLaneCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag || !(event->buttons() & Qt::LeftButton))
        return;
    double t = std::max(0.0, event->position().x() / m_lane.scale());
    // A dragged edge lands on a shot change near it; Shift drags freely.
    if (m_drag->edge <= 1 && !(event->modifiers() & Qt::ShiftModifier))
        t = LWLaneMath::snapToShot(t, m_store.shotChanges(), m_store.frameRate());
    apply(t);
}

void LWLaneCanvas::mouseReleaseEvent(QMouseEvent*) {
    // Clearing the gesture lets followPlayhead scroll again.
    m_drag.reset();
}
