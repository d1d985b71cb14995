/*
 * Paints the monitor: the current video frame fitted into the widget, or peak bars for sound
 * alone, with the active caption on top and a busy overlay over everything. Frames from the video
 * sink land in one pending slot, and paintEvent converts only the latest to an image, so frames
 * that arrive faster than paints are dropped; m_received and m_shown count both sides. Store
 * signals ask for repaints, and changes of busy state, media or zoom also move the Open and Stop
 * buttons. Captions are rendered at the picture's natural size and scaled down, with the rendered
 * image cached until text, style or size changes.
 */
#include "LWMonitor.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCUI.h"
#include "CaptionMath.h"
#include "CaptionRenderer.h"
#include "CaptionTranslation.h"
#include "LWStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <cmath>

LWMonitor::LWMonitor(LWStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_sink(new QVideoSink(this)),
      m_open(
          new BCChromeButton(QStringLiteral("folder.fill"), QStringLiteral("Open a File…"), this)),
      m_stop(new BCChromeButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"), this)),
      m_pending(new QVideoFrame) {
    // The smallest 16:9 size the monitor allows.
    setMinimumSize(320, 180);
    // Allowed because paintEvent fills the whole rectangle with the well colour before drawing
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Monitor"));
    setToolTip(QStringLiteral("Click to play or pause; drop a video or audio file to open it"));
    m_open->setProminent(true);
    m_open->setToolTip(QStringLiteral("Choose a video or audio file to caption (Ctrl+O)"));
    connect(m_open, &QToolButton::clicked, &m_store, &LWStore::chooseFile);
    m_stop->setToolTip(QStringLiteral("Stop the current job (Ctrl+.)"));
    connect(m_stop, &QToolButton::clicked, &m_store, &LWStore::cancelWork);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &LWMonitor::onFrame);
    const auto refresh = [this] { update(); };
    // Each of these signals only needs a repaint; the picture, captions, bars and overlay are all
    // read again in paintEvent.
    for (auto signal :
         {&LWStore::timeChanged, &LWStore::captionsChanged, &LWStore::styleChanged,
          &LWStore::progressChanged, &LWStore::timeLeftChanged, &LWStore::peaksChanged})
        connect(&m_store, signal, this, refresh);
    connect(&m_store, &LWStore::busyChanged, this, [this] {
        placeButtons();
        update();
    });
    connect(&m_store, &LWStore::mediaChanged, this, [this] {
        // Drops the previous file's picture and any frame still waiting, so the new media never
        // shows the old image, and starts both counters again.
        m_frame = QImage();
        *m_pending = QVideoFrame();
        m_received = m_shown = 0;
        placeButtons();
        update();
    });
    // The buttons' sizes follow the zoom, so their positions are worked out again.
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &LWMonitor::placeButtons);
    placeButtons();
    connect(&BCUI::shared(), &BCUI::themeChanged, this, refresh);
    // The spinner turns while a job runs without a fraction to show.
    m_spinner.setInterval(50);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // 18 degrees per 50 ms tick gives one full turn in 20 ticks, once a second.
        m_spinAngle = (m_spinAngle + 18) % 360;
        update();
    });
    const auto spin = [this] {
        // The spinner turns only while the store is busy and has no progress value; once a
        // fraction arrives the bar replaces it and the timer stops.
        const bool turning = m_store.isBusy() && !m_store.progress();
        if (turning && !m_spinner.isActive())
            m_spinner.start();
        else if (!turning)
            m_spinner.stop();
    };
    connect(&m_store, &LWStore::busyChanged, this, spin);
    connect(&m_store, &LWStore::progressChanged, this, spin);
}

void LWMonitor::setSafeArea(bool on) {
    m_safe = on;
    update();
}

LWMonitor::~LWMonitor() {
    // The pending frame was allocated in the constructor and is owned here.
    delete m_pending;
}

QAbstractButton* LWMonitor::openButton() const {
    return m_open;
}

QAbstractButton* LWMonitor::stopButton() const {
    return m_stop;
}

void LWMonitor::onFrame(const QVideoFrame& frame) {
    // Kept as it came (shared, not copied); an older frame not yet shown is simply replaced.
    *m_pending = frame;
    ++m_received;
    update();
}

void LWMonitor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

QRectF LWMonitor::busyPanel() const {
    const BCUI& ui = BCUI::shared();
    // A 380 by 112 panel centred in the widget, in zoomed pixels; paintBusy draws it and
    // placeButtons puts Stop inside it, so both agree.
    return QRectF(width() / 2.0 - ui.px(190), height() / 2.0 - ui.px(56), ui.px(380), ui.px(112));
}

void LWMonitor::placeButtons() {
    const BCUI& ui = BCUI::shared();
    const bool busy = m_store.isBusy();
    // Open shows only with no media and no job; Stop shows only while a job runs.
    m_open->setVisible(!m_store.media() && !busy);
    m_stop->setVisible(busy);
    m_open->adjustSize();
    // Open sits 64 px below the centre, but never closer than 8 px to the bottom. With a height of
    // 400 and a 32 px button, min(360, 264) puts it at 264; with a height of 180, min(140, 154)
    // gives 140.
    m_open->move(int(width() / 2.0 - m_open->width() / 2.0),
                 std::min(height() - m_open->height() - ui.px(8), height() / 2 + ui.px(64)));
    m_stop->adjustSize();
    const QRectF panel = busyPanel();
    // Stop goes into the busy panel's lower right corner, 12 px from its right edge and 10 px from
    // its bottom.
    m_stop->move(int(panel.right() - m_stop->width() - ui.px(12)),
                 int(panel.bottom() - m_stop->height() - ui.px(10)));
}

// The media's own size when it has video, else the last frame's size, else 1280 by 720.
QSize LWMonitor::pictureSize() const {
    const auto& media = m_store.media();
    if (media && media->hasVideo && !media->naturalSize.isEmpty())
        return media->naturalSize;
    if (!m_frame.isNull())
        return m_frame.size();
    return {1280, 720};
}

QRectF LWMonitor::pictureRect(const QRectF& area, QSizeF natural) {
    // Written as !(x > 0) so a zero, negative or NaN size all give an empty rectangle.
    if (!(natural.width() > 0) || !(natural.height() > 0))
        return {};
    // Fits the picture inside the area with its shape kept and centres it. A 1920 by 1080 picture
    // in 800 by 600 takes min(0.417, 0.556), so it shows at 800 by 450 with 75 px bands above and
    // below.
    const double scale = std::min(area.width() / natural.width(), area.height() / natural.height());
    const QSizeF shown = natural * scale;
    return {area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
            shown.width(), shown.height()};
}

QRectF LWMonitor::captionBox(const QString& text, const CaptionStyle& style, const QRectF& picture,
                             QSize natural) {
    if (picture.isEmpty() || natural.isEmpty())
        return {};
    const QRectF box = CaptionRenderer::layout(text, style, natural).box;
    // One scale serves both axes because pictureRect keeps the picture's shape.
    const double scale = picture.width() / natural.width();
    return {picture.left() + box.left() * scale, picture.top() + box.top() * scale,
            box.width() * scale, box.height() * scale};
}

void LWMonitor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BCTheme& theme = BCUI::shared().theme();
    painter.fillRect(rect(), theme.well);
    // The frame becomes an image only here, when a paint happens; the slot is emptied so the same
    // frame is not converted twice.
    if (m_pending->isValid()) {
        m_frame = m_pending->toImage();
        *m_pending = QVideoFrame();
        ++m_shown;
    }
    const auto& media = m_store.media();
    // With no media there is no picture to fit, only the prompt and any running job.
    if (!media) {
        paintEmptyState(painter);
        paintBusy(painter);
        return;
    }
    const QRectF area = rect();
    QRectF target = area;
    QSize natural = pictureSize();
    if (media->hasVideo) {
        target = pictureRect(area, natural);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_frame.isNull())
            painter.drawImage(target, m_frame);
        else
            painter.fillRect(target, Qt::black);
        if (m_safe && !target.isEmpty()) {
            QPen dash(QColor(255, 255, 255, 56), 1, Qt::DashLine);
            painter.setPen(dash);
            painter.setBrush(Qt::NoBrush);
            // A dashed frame at 90% of the picture, centred: an 800 by 450 picture gets a 720 by
            // 405 frame inset by 40 and 22.5.
            const QSizeF inner = target.size() * 0.9;
            painter.drawRect(QRectF(target.center().x() - inner.width() / 2,
                                    target.center().y() - inner.height() / 2, inner.width(),
                                    inner.height()));
        }
    } else {
        paintAudioArt(painter, area);
        // Sound alone fills the whole area, and the caption is rendered at the area's size, so its
        // scale below comes out as 1.
        natural = area.size().toSize();
    }

    const Captions& captions = m_store.captions();
    const auto active = CaptionMath::active(captions, m_store.time());
    if (active && !target.isEmpty() && !natural.isEmpty()) {
        // Rendered for the picture's own size and scaled down with it, so the preview is
        // exactly what the burned-in export draws.
        // The original, the translation or both, as the style shows them.
        const QString text =
            CaptionTranslation::shownText(captions[*active], m_store.style().shown);
        // Rendering is skipped while text, style and size stay the same, so repaints from
        // playback, progress or the spinner reuse the cached image.
        if (text != m_cachedText || m_store.style() != m_cachedStyle || natural != m_cachedSize ||
            m_cachedImage.isNull()) {
            const auto caption = CaptionRenderer::render(text, m_store.style(), natural);
            m_cachedText = text;
            m_cachedStyle = m_store.style();
            m_cachedSize = natural;
            m_cachedImage = caption.image;
            m_cachedBox = caption.box;
        }
        if (!m_cachedImage.isNull()) {
            // The cached box and image are in natural pixels and are mapped into the shown picture
            // by the same ratio as the picture itself.
            const double scale = target.width() / natural.width();
            painter.drawImage(QRectF(target.left() + m_cachedBox.left() * scale,
                                     target.top() + m_cachedBox.top() * scale,
                                     m_cachedImage.width() * scale, m_cachedImage.height() * scale),
                              m_cachedImage);
        }
    }
    // Drawn last, so the dimmed overlay covers the picture and the caption.
    paintBusy(painter);
}

void LWMonitor::paintEmptyState(QPainter& painter) {
    const BCTheme& theme = BCUI::shared().theme();
    const BCUI& ui = BCUI::shared();
    // The text lines keep 20 px from each side; the last one wraps within them.
    QRectF lines = rect().adjusted(ui.px(20), 0, -ui.px(20), 0);
    const double centre = height() / 2.0;
    const double symbol = ui.px(44);
    BCIcons::icon(QStringLiteral("film.fill"))
        .paint(&painter, QRect(int(width() / 2.0 - symbol / 2), int(centre - ui.px(52) - symbol),
                               int(symbol), int(symbol)));
    painter.setPen(theme.text);
    painter.setFont(BCFont(17, QFont::DemiBold));
    painter.drawText(QRectF(lines.left(), centre - ui.px(40), lines.width(), ui.px(28)),
                     Qt::AlignCenter, QStringLiteral("Drop a video or audio file here"));
    painter.setPen(theme.dim);
    painter.setFont(BCFont(12, QFont::Normal, true));
    painter.drawText(QRectF(lines.left(), centre - ui.px(6), lines.width(), ui.px(20)),
                     Qt::AlignCenter,
                     QStringLiteral("MP4, MOV, MKV, WebM, AVI, MPEG, MP3, WAV, FLAC, Ogg, …"));
    painter.setFont(BCFont(12));
    painter.drawText(
        QRectF(lines.left(), centre + ui.px(18), lines.width(), ui.px(40)),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral("Then click Transcribe. Captions appear here, in sync with the picture."));
}

void LWMonitor::paintAudioArt(QPainter& painter, const QRectF& area) {
    const BCTheme& theme = BCUI::shared().theme();
    const QList<float>& peaks = m_store.peaks();
    // The bars cover the sound's own span, which may start after the file does.
    const double seconds = m_store.peaksSeconds();
    // Maps the playback time into the peaks. With 6000 peaks over 300 s starting at 2 s, a time of
    // 32 s gives (30 × 6000 / 300) = 600, so the bars show peaks 540 to 659. With no span the
    // centre is 0.
    const qsizetype centre = seconds > 0
                                 ? qsizetype(std::floor((m_store.time() - m_store.peaksStart()) *
                                                        double(peaks.size()) / seconds))
                                 : 0;
    const double slot = area.width() / 120;
    painter.setPen(Qt::NoPen);
    // 120 bars: the 60 left of the centre in the accent colour for what has played, the 60 from it
    // onward dimmed to 45% for what is ahead.
    for (int i = 0; i < 120; ++i) {
        const qsizetype index = centre - 60 + i;
        // Indices before the start or past the end count as silence and draw at the 3 px least
        // height.
        const double peak = index >= 0 && index < peaks.size() ? double(peaks[index]) : 0.0;
        const double height = std::max(peak * area.height() * 0.8, 3.0);
        QColor colour = i < 60 ? theme.accent : theme.dim;
        if (i >= 60)
            colour.setAlphaF(0.45f);
        painter.setBrush(colour);
        // Each bar leaves 2 px of its slot as a gap, but is never thinner than 1 px; the radius of
        // half its width rounds its ends.
        const double barWidth = std::max(1.0, slot - 2);
        painter.drawRoundedRect(
            QRectF(area.left() + i * slot + 1, area.center().y() - height / 2, barWidth, height),
            barWidth / 2, barWidth / 2);
    }
    // The sound file's own symbol, in the top corner where the bars seldom reach.
    const BCUI& ui = BCUI::shared();
    const double side = ui.px(36);
    const QRectF badge(area.left() + ui.px(14), area.top() + ui.px(14), side + ui.px(16),
                       side + ui.px(16));
    painter.setBrush(theme.panel);
    painter.drawRoundedRect(badge, ui.px(10), ui.px(10));
    BCIcons::icon(QStringLiteral("waveform"))
        .paint(&painter, badge.adjusted(ui.px(8), ui.px(8), -ui.px(8), -ui.px(8)).toRect());
}

void LWMonitor::paintBusy(QPainter& painter) {
    if (!m_store.isBusy())
        return;
    const BCTheme& theme = BCUI::shared().theme();
    const BCUI& ui = BCUI::shared();
    // Dims the whole monitor with black at 140 of 255.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
    const QRectF panel = busyPanel();
    painter.setPen(QPen(theme.metalLo, 1));
    painter.setBrush(theme.panel);
    painter.drawRoundedRect(panel, ui.px(12), ui.px(12));
    painter.setPen(theme.text);
    painter.setFont(BCFont(13, QFont::DemiBold));
    // The busy line takes the panel's upper half, wrapped and centred.
    painter.drawText(
        panel.adjusted(ui.px(14), ui.px(10), -ui.px(14), -panel.height() / 2 - ui.px(6)),
        Qt::AlignCenter | Qt::TextWordWrap, m_store.busyLine());
    const auto progress = m_store.progress();
    // With no fraction known, a ring with a 100 degree arc turns instead of a bar; drawArc counts
    // in sixteenths of a degree, and the negated angle moves the arc clockwise as m_spinAngle
    // grows.
    if (!progress) {
        const double side = ui.px(22);
        const QRectF ring(panel.center().x() - side / 2, panel.center().y() - ui.px(6), side, side);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.well, ui.px(3)));
        painter.drawEllipse(ring);
        painter.setPen(QPen(theme.accent, ui.px(3), Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -m_spinAngle * 16, 100 * 16);
        return;
    }
    // The bar starts 160 px left of the centre and is 280 px long, ending 120 px right of it,
    // which leaves room for the percentage beside it within the panel's half width of 190.
    const QRectF bar(panel.center().x() - ui.px(160), panel.center().y(), ui.px(280), ui.px(8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.well);
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    {
        // Clamped so a value outside 0 to 1 cannot overfill the bar; 0.876 fills 87.6% of it and
        // is labelled 87%.
        const double p = std::clamp(*progress, 0.0, 1.0);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * p, bar.height())),
                                bar.height() / 2, bar.height() / 2);
        painter.setPen(theme.text);
        painter.setFont(BCFont(12, QFont::Normal, true));
        painter.drawText(QRectF(bar.right() + ui.px(6), bar.top() - ui.px(6), ui.px(40), ui.px(20)),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(int(p * 100)) + QStringLiteral("%"));
    }
}

void LWMonitor::mousePressEvent(QMouseEvent* event) {
    // A click only toggles playback once media is loaded; with nothing open it does nothing.
    if (event->button() == Qt::LeftButton && m_store.media())
        m_store.togglePlay();
}
