/*
 * Builds the Export panel as one column of section captions and clickable tiles, each wired to an
 * export call on the store. Caption-file tiles call exportText with a format kind and a timestamps
 * flag, the rarer formats sit in a popup menu behind one tile, and the video and voice tiles
 * connect straight to the store's slots. Each tile is an LWExportTile that paints itself and
 * reports a height that depends on its width, so a wrapped description makes it taller. refresh
 * reads the store again whenever the media, the busy state, the side-car setting or the ElevenLabs
 * key changes, enabling tiles and rewording the voice tile.
 */
#include "LWExportBay.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCUI.h"
#include "ELSettings.h"
#include "LWStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

LWExportBay::LWExportBay(LWStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* column = new QVBoxLayout(this);
    // Adds a section caption to the same column the tiles go into, so the order of calls below is
    // the order on screen.
    const auto group = [this, column](const QString& title) {
        auto* label = new BCCaption(title, this);
        column->addWidget(label);
    };
    struct TextTile {
        const char* symbol;
        const char* title;
        const char* subtitle;
        LWStore::TextKind kind;
        bool timestamps;
    };
    // Both TXT entries use TextKind::txt; only the timestamps flag passed to exportText tells them
    // apart.
    const TextTile texts[] = {
        {"doc.text", "SRT", "SubRip — YouTube, Premiere, Resolve, Final Cut, most players",
         LWStore::TextKind::srt, false},
        {"globe", "VTT", "WebVTT — web players, Vimeo, HTML5 video", LWStore::TextKind::vtt, false},
        {"text.alignleft", "TXT", "Plain transcript", LWStore::TextKind::txt, false},
        {"clock", "TXT + times", "Transcript with [m:ss] marks", LWStore::TextKind::txt, true},
    };
    group(QStringLiteral("Caption files"));
    for (const TextTile& text : texts) {
        QPushButton* button = addTile(QString::fromUtf8(text.symbol), QString::fromUtf8(text.title),
                                      QString::fromUtf8(text.subtitle));
        // The kind and the flag are captured by value, so each button keeps its own pair after the
        // loop variable is gone.
        connect(button, &QPushButton::clicked, this,
                [this, kind = text.kind, stamps = text.timestamps] {
                    m_store.exportText(kind, stamps);
                });
        column->addWidget(button);
        // Every tile in m_textTiles is enabled or disabled together by refresh, and tile()
        // searches this list.
        m_textTiles << button;
    }
    // The formats fewer people need share one tile that opens a menu of them.
    QPushButton* other = addTile(
        QStringLiteral("textformat"), QStringLiteral("Other formats…"),
        QStringLiteral("ASS with the caption style, TTML (IMSC) for broadcast, YouTube SBV"));
    // The menu is parented to the tile, so it is deleted along with it.
    auto* menu = new QMenu(other);
    const struct {
        const char* label;
        LWStore::TextKind kind;
    } others[] = {
        {"ASS — styled like the burn-in, for players and FFmpeg", LWStore::TextKind::ass},
        {"TTML — IMSC 1.1 for broadcasters and streaming services", LWStore::TextKind::ttml},
        {"SBV — YouTube's caption editor", LWStore::TextKind::sbv},
    };
    // Menu entries always export without timestamps.
    for (const auto& entry : others) {
        menu->addAction(QString::fromUtf8(entry.label), this,
                        [this, kind = entry.kind] { m_store.exportText(kind, false); });
    }
    // The point (0, height) is the tile's bottom-left corner, mapped to screen coordinates, so the
    // menu drops open just under the tile.
    connect(other, &QPushButton::clicked, this,
            [other, menu] { menu->popup(other->mapToGlobal(QPoint(0, other->height()))); });
    column->addWidget(other);
    m_textTiles << other;
    group(QStringLiteral("Video"));
    // Index 0 is burn-in and index 1 is the subtitle track; the connects below rely on this order.
    m_videoTiles << addTile(QStringLiteral("film.fill"), QStringLiteral("Burned-in MP4"),
                            QStringLiteral("Captions drawn into the picture with the current "
                                           "style (H.264 + original sound)"))
                 << addTile(QStringLiteral("captions.bubble"),
                            QStringLiteral("Subtitle track MP4/MOV"),
                            QStringLiteral("Switchable captions inside the file; picture and "
                                           "sound copied untouched"));
    connect(m_videoTiles[0], &QPushButton::clicked, &m_store, &LWStore::exportBurnIn);
    connect(m_videoTiles[1], &QPushButton::clicked, &m_store, &LWStore::exportSoft);
    column->addWidget(m_videoTiles[0]);
    column->addWidget(m_videoTiles[1]);
    group(QStringLiteral("Voice"));
    // Made as an LWExportTile rather than through addTile so refresh can call setSubtitle on it;
    // its subtitle starts empty and refresh fills it in.
    m_voiceTile = new LWExportTile(QStringLiteral("speaker.wave.2.fill"),
                                   QStringLiteral("Voiceover MP3"), QString(), this);
    connect(m_voiceTile, &QPushButton::clicked, &m_store, &LWStore::exportVoiceover);
    column->addWidget(m_voiceTile);

    m_audioOnly =
        new QLabel(QStringLiteral("Burn-in needs a video file. This one is audio only."), this);
    m_audioOnly->setProperty("caption", true);
    m_audioOnly->setWordWrap(true);
    column->addWidget(m_audioOnly);
    m_sidecars = new BCSwitch(QStringLiteral("Also save .srt + .vtt beside exported videos"), this);
    // QCheckBox::clicked is emitted only by a user click, not by setChecked, so refresh syncing
    // the switch never calls setSidecars back.
    connect(m_sidecars, &QCheckBox::clicked, &m_store, &LWStore::setSidecars);
    column->addWidget(m_sidecars);
    column->addStretch(1);

    for (auto signal : {&LWStore::mediaChanged, &LWStore::busyChanged, &LWStore::sidecarsChanged})
        connect(&m_store, signal, this, &LWExportBay::refresh);
    connect(&m_store.services().elevenLabs, &ELSettings::hasKeyChanged, this,
            &LWExportBay::refresh);
    // Runs once so the enabled states and the voice subtitle match the store before the first
    // show.
    refresh();
}

LWExportTile::LWExportTile(const QString& symbol, const QString& title, const QString& subtitle,
                           QWidget* parent)
    : QPushButton(parent), m_symbol(symbol), m_title(title) {
    // The title doubles as the object name, which LWExportBay::tile compares against.
    setObjectName(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // A description longer than a line wraps and the tile grows taller.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height-for-width lets the layout ask heightForWidth, so a wrapped description grows the tile
    // instead of being clipped.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSubtitle(subtitle);
    // A theme change only needs a repaint; a zoom change alters every px() size, so the geometry
    // is recomputed too.
    connect(&BCUI::shared(), &BCUI::themeChanged, this, [this] { update(); });
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void LWExportTile::setSubtitle(const QString& subtitle) {
    m_subtitle = subtitle;
    setToolTip(subtitle);
    setAccessibleDescription(subtitle);
    // A new subtitle can change how many lines it wraps to, hence updateGeometry as well as a
    // repaint.
    updateGeometry();
    update();
}

namespace {

// The tile's parts across its width: the symbol's circle, the text column, the chevron.
struct TileGeometry {
    // Across the width the tile uses pad, circle, pad, text, pad, chevron, pad: four pads. At zoom
    // 1 a 260-pixel tile leaves 260 − 32 − 30 − 14 = 184 for text; the clamp to 1 keeps very
    // narrow tiles from giving zero or negative widths.
    double pad, orb, chevron;
    double textWidth(int width) const { return std::max(1.0, width - 4 * pad - orb - chevron); }
};

TileGeometry tileGeometry() {
    const BCUI& ui = BCUI::shared();
    // Each size goes through px() so it scales with the UI zoom.
    return {double(ui.px(8)), double(ui.px(30)), double(ui.px(14))};
}

// The height of `subtitle` wrapped at word boundaries to `width` pixels.
int wrappedHeight(const QString& subtitle, int width) {
    // A tile with no description needs no extra height, and the title alone is centred.
    if (subtitle.isEmpty())
        return 0;
    const QFontMetrics small(BCFont(11));
    // The 100000-pixel height is just a tall enough box that the bounding rectangle is never cut
    // short; the width is clamped to at least 1.
    return small.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, subtitle)
        .height();
}

} // namespace

int LWExportTile::heightForWidth(int width) const {
    const BCUI& ui = BCUI::shared();
    const QFontMetrics title(BCFont(13, QFont::DemiBold));
    const int text = int(tileGeometry().textWidth(width));
    // Adds the title line and the wrapped description, takes at least px(34) (the circle plus a
    // little), then adds px(14) of padding. If the title is 17 pixels and the description wraps to
    // two 14-pixel lines, that is max(34, 45) + 14 = 59 at zoom 1.
    return std::max(ui.px(34), title.height() + wrappedHeight(m_subtitle, text)) + ui.px(14);
}

QSize LWExportTile::sizeHint() const {
    // The preferred width is 260 scaled pixels and the height follows it; minimumSizeHint does the
    // same at 120.
    const int width = BCUI::shared().px(260);
    return QSize(width, heightForWidth(width));
}

QSize LWExportTile::minimumSizeHint() const {
    const int width = BCUI::shared().px(120);
    return QSize(width, heightForWidth(width));
}

void LWExportTile::paintEvent(QPaintEvent*) {
    const BCUI& ui = BCUI::shared();
    const BCTheme& t = ui.theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a 1-pixel outline inside the widget instead of half outside it.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = ui.px(10);
    // Pressed is darkest; hover raises the face only while enabled; otherwise it is the panel
    // colour.
    QColor face = isDown()                      ? t.raised.darker(115)
                  : underMouse() && isEnabled() ? t.raised
                                                : t.panel;
    painter.setBrush(face);
    // Keyboard focus shows as a 2-pixel accent outline instead of the 1-pixel metal one.
    painter.setPen(QPen(hasFocus() ? t.accent2 : t.metalLo, hasFocus() ? 2 : 1));
    painter.drawRoundedRect(shape, radius, radius);

    const QColor ink = isEnabled() ? t.text : t.dim.darker(130);
    const TileGeometry geometry = tileGeometry();
    const double pad = geometry.pad;
    const double orb = geometry.orb;
    const QRectF circle(pad, (height() - orb) / 2, orb, orb);
    painter.setPen(QPen(t.metalLo, 1));
    painter.setBrush(isEnabled() ? QBrush(t.chrome(circle.topLeft(), circle.bottomLeft()))
                                 : QBrush(t.well));
    painter.drawEllipse(circle);
    const int glyph = ui.px(16);
    // The glyph is centred on the circle by offsetting half its size from the circle's centre.
    painter.drawPixmap(
        QPointF(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0),
        BCIcons::pixmap(m_symbol, glyph, isEnabled() ? t.deep : t.dim, devicePixelRatioF()));

    const double chevron = geometry.chevron;
    const double textLeft = circle.right() + pad;
    const double textWidth = geometry.textWidth(width());
    const QFont titleFont = BCFont(13, QFont::DemiBold);
    const QFont smallFont = BCFont(11);
    const QFontMetrics titleMetrics(titleFont);
    // Uses the same wrappedHeight and text width as heightForWidth, so the painted text fits the
    // height the layout gave the tile.
    const int subtitleHeight = wrappedHeight(m_subtitle, int(textWidth));
    const double block = titleMetrics.height() + subtitleHeight;
    // Title and description are centred vertically as one block.
    const double top = (height() - block) / 2;
    painter.setPen(ink);
    painter.setFont(titleFont);
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, int(textWidth)));
    // The description wraps; the tile is as tall as it needs.
    painter.setPen(isEnabled() ? t.dim : t.dim.darker(130));
    painter.setFont(smallFont);
    painter.drawText(QRectF(textLeft, top + titleMetrics.height(), textWidth, subtitleHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
    // The chevron sits one pad in from the right edge, vertically centred.
    painter.drawPixmap(
        QPointF(width() - pad - chevron, (height() - chevron) / 2.0),
        BCIcons::pixmap(QStringLiteral("chevron.right"), int(chevron), t.dim, devicePixelRatioF()));
}

QPushButton* LWExportBay::addTile(const QString& symbol, const QString& title,
                                  const QString& subtitle) {
    return new LWExportTile(symbol, title, subtitle, this);
}

QPushButton* LWExportBay::tile(const QString& title) const {
    // Searches the text, video and voice tiles in that order and returns the first whose object
    // name matches, or nullptr when none does.
    for (QPushButton* button : m_textTiles + m_videoTiles + QList<QPushButton*>{m_voiceTile}) {
        if (button->objectName() == title)
            return button;
    }
    return nullptr;
}

void LWExportBay::refresh() {
    // Nothing can be exported without an open file or while a job is running.
    const bool ready = m_store.media().has_value() && !m_store.isBusy();
    for (QPushButton* button : m_textTiles)
        button->setEnabled(ready);
    for (QPushButton* button : m_videoTiles)
        button->setEnabled(ready && m_store.media()->hasVideo);
    m_voiceTile->setEnabled(ready);
    // Without a key the tile stays enabled but its description points to Settings.
    const QString voice = m_store.services().elevenLabs.hasKey()
                              ? QStringLiteral("Captions read aloud by your ElevenLabs voice")
                              : QStringLiteral("Uses ElevenLabs — add your API key in Settings "
                                               "(Ctrl+,)");
    m_voiceTile->setSubtitle(voice);
    // Shown only for an open file with no picture, which is exactly when the video tiles are off
    // for that reason alone.
    m_audioOnly->setVisible(m_store.media() && !m_store.media()->hasVideo);
    m_sidecars->setChecked(m_store.sidecars());
}
