/*
 * Builds the Style bay as one vertical column: preset buttons in a ColumnGrid, font picker,
 * sliders, colour wells, switches, position buttons and the text-shown picker, then the line rules
 * and the recogniser switches. Each handler copies the store's current style or rules, changes one
 * field and writes the whole value back with setStyle or setRules; two switches call store setters
 * directly. The store's change signals, and theme and zoom changes, run refresh, which sets every
 * control from the store again. Static helpers format the slider values.
 */
#include "LWStyleBay.h"

#include "BCControls.h"
#include "BCSlider.h"
#include "BCUI.h"
#include "LWStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    return new BCCaption(text, parent);
}

// A row of mutually exclusive checkable buttons; one of them stays chosen (clicking the chosen
// one keeps it).
QList<QPushButton*> segment(const QStringList& labels, QVBoxLayout* column, QWidget* parent) {
    // No spacing, so the buttons touch like one segmented control.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Parented to the widget, so the group lives as long as the bay.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    QList<QPushButton*> buttons;
    for (const QString& label : labels) {
        auto* button = new QPushButton(label, parent);
        button->setCheckable(true);
        group->addButton(button);
        row->addWidget(button);
        buttons << button;
    }
    // The column takes ownership of the row layout.
    column->addLayout(row);
    return buttons;
}

// Lays its items out in as many equal columns as fit, each at least `least` pixels wide and as
// wide as the widest item asks; every row as tall as the tallest item.
class ColumnGrid : public QLayout {
public:
    // No margins, so items fill the whole area.
    ColumnGrid() { setContentsMargins(0, 0, 0, 0); }
    // A QLayout subclass owns its items and must delete them itself; takeAt returns null once the
    // list is empty, which ends the loop.
    ~ColumnGrid() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    ColumnGrid(const ColumnGrid&) = delete;
    ColumnGrid& operator=(const ColumnGrid&) = delete;

    // Invalidating makes the next layout pass recompute the column count.
    void setLeast(int pixels) {
        m_least = pixels;
        invalidate();
    }
    // Columns at that width of the layout.
    int columns(int width) const {
        // The gap is added to both sides so n columns need n widths and n-1 gaps. For width 400,
        // gap 6 and column 110: 406/116 = 3 columns. The clamp keeps at least one column when the
        // width is too narrow, and no more columns than items.
        const int gap = std::max(0, spacing());
        const int fit = (width + gap) / std::max(1, columnWidth() + gap);
        return std::clamp(fit, 1, std::max(1, int(m_items.size())));
    }

    void addItem(QLayoutItem* item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override {
        // An index out of range gives null rather than asserting.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    // Only the width stretches; the height follows from heightForWidth.
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    // The height depends on the width because the column count does.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(columns(width)); }
    // At minimum, one column holding every item.
    QSize minimumSize() const override { return {columnWidth(), heightFor(1)}; }
    QSize sizeHint() const override {
        // The hint asks for up to three columns: 5 items at 110 wide and gap 6 give 342 pixels and
        // two rows.
        const int n = std::max(1, std::min(3, count()));
        return {n * columnWidth() + (n - 1) * std::max(0, spacing()), heightFor(n)};
    }
    void setGeometry(const QRect& area) override {
        QLayout::setGeometry(area);
        const int n = columns(area.width());
        const int gap = std::max(0, spacing());
        // Items share the whole area width, so they can be wider than columnWidth: area 400, 3
        // columns, gap 6 gives (400-12)/3 = 129.
        const int width = (area.width() - (n - 1) * gap) / n;
        const int height = rowHeight();
        for (int i = 0; i < count(); ++i) {
            // Item i sits in column i % n and row i / n, filling rows left to right.
            m_items[i]->setGeometry(QRect(area.x() + (i % n) * (width + gap),
                                          area.y() + (i / n) * (height + gap), width, height));
        }
    }

private:
    int columnWidth() const {
        // Starting at the least width, no column is narrower than it.
        int widest = m_least;
        for (const QLayoutItem* item : m_items)
            widest = std::max(widest, item->sizeHint().width());
        return widest;
    }
    int rowHeight() const {
        int tallest = 0;
        for (const QLayoutItem* item : m_items)
            tallest = std::max(tallest, item->sizeHint().height());
        return tallest;
    }
    int heightFor(int columns) const {
        // Rounds the row count up: 5 items in 3 columns make 2 rows. No items give height 0.
        const int rows = (count() + columns - 1) / columns;
        return rows * rowHeight() + std::max(0, rows - 1) * std::max(0, spacing());
    }

    QList<QLayoutItem*> m_items;
    // Used until setLeast is called.
    int m_least = 110;
};

} // namespace

QString LWStyleBay::sizeText(double percent) {
    // One decimal place: 5.2 gives "5.2%".
    return QString::number(percent, 'f', 1) + u'%';
}

QString LWStyleBay::opacityText(double opacity) {
    // Truncates to whole percent. The 1e-9 keeps a product such as 0.55 * 100, which can come out
    // just under 55, from dropping to 54; 0.559 still gives 55.
    return QString::number(int(std::floor(opacity * 100 + 1e-9))) + u'%';
}

QString LWStyleBay::marginText(double percent) {
    // No decimals: 6.4 gives "6%".
    return QString::number(percent, 'f', 0) + u'%';
}

QString LWStyleBay::durationText(double seconds) {
    // No decimals: 6.0 gives "6 s".
    return QString::number(seconds, 'f', 0) + QStringLiteral(" s");
}

int LWStyleBay::charsPerLine(double position) {
    // std::round sends halves away from zero: 23.5 gives 24.
    return int(std::round(position));
}

LWStyleBay::LWStyleBay(LWStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    m_column = new QVBoxLayout(this);
    m_column->addWidget(heading(QStringLiteral("Presets"), this));
    // As many columns as the bay's width holds, at least 110 points each.
    auto* grid = new ColumnGrid;
    // Both sizes are scaled by the zoom, and the lambda below reapplies them when the zoom
    // changes.
    grid->setSpacing(BCUI::shared().px(6));
    grid->setLeast(BCUI::shared().px(110));
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, [grid] {
        grid->setSpacing(BCUI::shared().px(6));
        grid->setLeast(BCUI::shared().px(110));
    });
    for (const CaptionStyle& preset : CaptionStyle::presets()) {
        auto* button = new QPushButton(preset.name, this);
        button->setObjectName(QStringLiteral("preset"));
        // Each button holds its own copy of the preset and applies it whole.
        connect(button, &QPushButton::clicked, this, [this, preset] { m_store.setStyle(preset); });
        grid->addWidget(button);
    }
    m_column->addLayout(grid);

    m_column->addWidget(heading(QStringLiteral("Font"), this));
    m_font = new QComboBox(this);
    m_font->setAccessibleName(QStringLiteral("Font"));
    // The label is shown and the face is kept as item data; refresh looks the face up again.
    for (const auto& choice : CaptionStyle::offeredFonts())
        m_font->addItem(choice.label, choice.face);
    // activated fires only on a user choice, so refresh setting the index does not write back to
    // the store.
    connect(m_font, &QComboBox::activated, this, [this](int row) {
        CaptionStyle look = m_store.style();
        look.font = m_font->itemData(row).toString();
        m_store.setStyle(look);
    });
    m_column->addWidget(m_font);

    // Each slider writes one field of the style.
    const auto bind = [this](BCSlider* control, double CaptionStyle::*field) {
        connect(control, &BCSlider::moved, this, [this, field](double value) {
            CaptionStyle look = m_store.style();
            look.*field = value;
            m_store.setStyle(look);
        });
    };
    // The value label comes back through the pointer argument; refresh fills it.
    m_size = slider(QStringLiteral("Size"), 2.5, 10, &m_sizeText);
    bind(m_size, &CaptionStyle::sizePercent);

    auto* wells = new QHBoxLayout;
    // The wells are appended to m_wells in the order text, box, outline, which refresh relies on
    // when it pairs them with the hex values.
    for (auto [title, field] : {std::pair{QStringLiteral("Text"), &CaptionStyle::textHex},
                                std::pair{QStringLiteral("Box"), &CaptionStyle::boxHex},
                                std::pair{QStringLiteral("Outline"), &CaptionStyle::outlineHex}})
        wells->addWidget(colourWell(title, field));
    m_column->addLayout(wells);

    m_opacity = slider(QStringLiteral("Box opacity"), 0, 1, &m_opacityText);
    bind(m_opacity, &CaptionStyle::boxOpacity);

    auto* switches = new QHBoxLayout;
    m_outline = new BCSwitch(QStringLiteral("Outline"), this);
    m_caps = new BCSwitch(QStringLiteral("ALL CAPS"), this);
    for (auto [box, field] : {std::pair{m_outline, &CaptionStyle::outline},
                              std::pair{m_caps, &CaptionStyle::uppercase}}) {
        // clicked is not emitted by setChecked, so refresh does not feed back into the store.
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
            CaptionStyle look = m_store.style();
            look.*field = on;
            m_store.setStyle(look);
        });
        switches->addWidget(box);
    }
    m_column->addLayout(switches);

    m_column->addWidget(heading(QStringLiteral("Position"), this));
    m_positions =
        segment({QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")},
                m_column, this);
    // The order must match the button labels above, since index i links the two.
    const CaptionStyle::Position places[] = {CaptionStyle::Position::top,
                                             CaptionStyle::Position::middle,
                                             CaptionStyle::Position::bottom};
    for (int i = 0; i < 3; ++i) {
        connect(m_positions[i], &QPushButton::clicked, this, [this, place = places[i]] {
            CaptionStyle look = m_store.style();
            look.position = place;
            m_store.setStyle(look);
        });
    }
    m_margin = slider(QStringLiteral("Edge margin"), 2, 20, &m_marginText);
    bind(m_margin, &CaptionStyle::marginPercent);

    // Which text the picture shows when the captions have a translation.
    m_column->addWidget(heading(QStringLiteral("Text shown"), this));
    m_shown = new QComboBox(this);
    m_shown->setAccessibleName(QStringLiteral("Text shown"));
    for (const CaptionStyle::Shown shown :
         {CaptionStyle::Shown::original, CaptionStyle::Shown::translation,
          CaptionStyle::Shown::both})
        m_shown->addItem(CaptionStyle::shownLabel(shown), int(shown));
    m_shown->setToolTip(QStringLiteral("What the preview, the burned-in video and the exported "
                                       "captions show once the captions are translated"));
    connect(m_shown, &QComboBox::activated, this, [this](int row) {
        CaptionStyle look = m_store.style();
        look.shown = CaptionStyle::Shown(m_shown->itemData(row).toInt());
        m_store.setStyle(look);
    });
    m_column->addWidget(m_shown);

    // A fixed 8, not scaled by the zoom.
    m_column->addSpacing(8);
    QLabel* lineLength = heading(QStringLiteral("Line length (for new transcriptions)"), this);
    lineLength->setWordWrap(true); // a narrow bay at a large zoom
    m_column->addWidget(lineLength);
    m_chars = slider(QStringLiteral("Characters per line"), 16, 60, &m_charsText);
    // The slider's double is rounded to whole characters before it is stored.
    connect(m_chars, &BCSlider::moved, this, [this](double value) {
        CaptionMath::Rules rules = m_store.rules();
        rules.maxCharsPerLine = charsPerLine(value);
        m_store.setRules(rules);
    });
    m_lines = segment({QStringLiteral("1 line"), QStringLiteral("2 lines")}, m_column, this);
    // Button lines - 1 stores a maximum of 1 or 2 lines.
    for (int lines = 1; lines <= 2; ++lines) {
        connect(m_lines[lines - 1], &QPushButton::clicked, this, [this, lines] {
            CaptionMath::Rules rules = m_store.rules();
            rules.maxLines = lines;
            m_store.setRules(rules);
        });
    }
    m_duration = slider(QStringLiteral("Longest caption"), 2, 10, &m_durationText);
    connect(m_duration, &BCSlider::moved, this, [this](double value) {
        CaptionMath::Rules rules = m_store.rules();
        rules.maxDuration = value;
        m_store.setRules(rules);
    });
    m_speakers = new BCSwitch(QStringLiteral("Mark speaker changes with >> (Whisper)"), this);
    // These switches call store setters directly, with no style copy.
    connect(m_speakers, &QCheckBox::clicked, &m_store, &LWStore::setMarkSpeakers);
    m_onDevice =
        new BCSwitch(QStringLiteral("Prefer on-device recognition (private, no internet)"), this);
    connect(m_onDevice, &QCheckBox::clicked, &m_store, &LWStore::setPreferOnDevice);
    m_column->addWidget(m_speakers);
    m_column->addWidget(m_onDevice);
    m_column->addStretch(1);

    // All four store signals lead to the same full refresh.
    for (auto signal : {&LWStore::styleChanged, &LWStore::rulesChanged,
                        &LWStore::markSpeakersChanged, &LWStore::preferOnDeviceChanged})
        connect(&m_store, signal, this, &LWStyleBay::refresh);
    connect(&BCUI::shared(), &BCUI::themeChanged, this, &LWStyleBay::refresh);
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &LWStyleBay::refresh);
    // Sets every control from the store before the first signal.
    refresh();
}

// A heading at the left, the value label at the right, and the slider on its own line beneath
// them.
BCSlider* LWStyleBay::slider(const QString& title, double low, double high, QLabel** valueLabel) {
    auto* row = new QHBoxLayout;
    row->addWidget(heading(title, this));
    row->addStretch(1);
    *valueLabel = new QLabel(this);
    row->addWidget(*valueLabel);
    m_column->addLayout(row);
    auto* control = new BCSlider(low, high, this);
    control->setAccessibleName(title);
    m_column->addWidget(control);
    return control;
}

QPushButton* LWStyleBay::colourWell(const QString& title, QString CaptionStyle::*field) {
    auto* button = new QPushButton(title, this);
    button->setAccessibleName(title + QStringLiteral(" colour"));
    connect(button, &QPushButton::clicked, this, [this, title, field] {
        // The dialog opens on the field's current colour.
        const QColor chosen = QColorDialog::getColor(CaptionStyle::color(m_store.style().*field, 1),
                                                     this, title + QStringLiteral(" colour"));
        // A cancelled dialog gives an invalid colour, which leaves the style unchanged.
        if (!chosen.isValid())
            return;
        CaptionStyle look = m_store.style();
        // Stored back in the style as hex text.
        look.*field = CaptionStyle::hex(chosen);
        m_store.setStyle(look);
    });
    m_wells << button;
    return button;
}

void LWStyleBay::refresh() {
    const CaptionStyle& look = m_store.style();
    // findData gives -1 for a font not offered, which leaves the picker with no current item.
    const int font = m_font->findData(look.font);
    m_font->setCurrentIndex(font);
    m_shown->setCurrentIndex(m_shown->findData(int(look.shown)));
    m_size->setValue(look.sizePercent);
    m_sizeText->setText(sizeText(look.sizePercent));
    m_opacity->setValue(look.boxOpacity);
    m_opacityText->setText(opacityText(look.boxOpacity));
    m_margin->setValue(look.marginPercent);
    m_marginText->setText(marginText(look.marginPercent));
    m_outline->setChecked(look.outline);
    m_caps->setChecked(look.uppercase);
    // Any position other than top or middle selects the third button.
    const int place = look.position == CaptionStyle::Position::top      ? 0
                      : look.position == CaptionStyle::Position::middle ? 1
                                                                        : 2;
    for (int i = 0; i < 3; ++i)
        m_positions[i]->setChecked(i == place);
    const QString hexes[] = {look.textHex, look.boxHex, look.outlineHex};
    // Each colour as a swatch beside its word, which the button makes room for (a coloured
    // border of the button was clipped by its rounded frame).
    const BCUI& ui = BCUI::shared();
    const int side = ui.px(14);
    for (int i = 0; i < 3; ++i) {
        const QColor colour = CaptionStyle::color(hexes[i], 1);
        const double ratio = m_wells[i]->devicePixelRatioF();
        // The pixmap is sized in device pixels but drawn in logical ones: 14 at ratio 2 gives 28 x
        // 28.
        QPixmap swatch(QSize(side, side) * ratio);
        swatch.setDevicePixelRatio(ratio);
        swatch.fill(Qt::transparent);
        QPainter painter(&swatch);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui.theme().text, 1));
        painter.setBrush(colour);
        // The 0.5 offset puts the one-pixel pen on pixel centres so the edge stays sharp; corners
        // are rounded by a fifth of the side.
        painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side / 5.0, side / 5.0);
        painter.end();
        m_wells[i]->setIcon(QIcon(swatch));
        m_wells[i]->setIconSize(QSize(side, side));
        // Keeps the colour's name on the button as a dynamic property.
        m_wells[i]->setProperty("swatch", colour.name());
    }
    const CaptionMath::Rules& rules = m_store.rules();
    m_chars->setValue(rules.maxCharsPerLine);
    // Shown as a bare whole number.
    m_charsText->setText(QString::number(rules.maxCharsPerLine));
    m_lines[0]->setChecked(rules.maxLines == 1);
    // Any maximum of 2 or more checks "2 lines"; a value below 1 checks neither button.
    m_lines[1]->setChecked(rules.maxLines >= 2);
    m_duration->setValue(rules.maxDuration);
    m_durationText->setText(durationText(rules.maxDuration));
    m_speakers->setChecked(m_store.markSpeakers());
    m_onDevice->setChecked(m_store.preferOnDevice());
}
