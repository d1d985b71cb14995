/*
 * Builds a dialog whose spin boxes edit the store's caption timing rules, describes the current
 * rules in a sentence, and shows how many captions applying them would move. Each spin box writes
 * its value straight into the store's rules, and the store's timingRulesChanged signal runs
 * showValues. showValues puts every value back in its field with signals blocked, rewrites the
 * description and calls refresh for the preview. refresh also runs when the captions, the
 * selection, the shot changes or their progress change, so the count and the Apply button follow
 * the store. Apply passes the choice of all or the selected caption to the store, then closes.
 */
#include "LWTimingRulesDialog.h"

#include "BCControls.h"
#include "CaptionTiming.h"
#include "LWStore.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

LWTimingRulesDialog::LWTimingRulesDialog(LWStore& store, QWidget* parent)
    : QDialog(parent), m_store(store) {
    setWindowTitle(QStringLiteral("Apply Timing Rules"));
    // The rules scroll above the buttons when the screen is short of room for them (a large
    // zoom on a laptop's screen squeezed the rows over one another).
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("rules"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // Made with the dialog as parent; adding it to column moves it into body, as for the other
    // widgets put in column below.
    m_about = new QLabel(this);
    m_about->setWordWrap(true);
    column->addWidget(m_about);

    // The values, in frames of the video.
    struct Value {
        const char* name;
        QString label;
    };
    // The rows appear in this order, and each name must match an entry of LWStore::ruleRanges(),
    // which gives the field its range and the Rules member it writes.
    const Value values[] = {
        {"startZone", QStringLiteral("A start moves onto a shot change within")},
        {"startLead", QStringLiteral("A start just outside that, before one, moves to")},
        {"endZone", QStringLiteral("An end near a shot change, within")},
        {"gap", QStringLiteral("stops before it, and a closed gap keeps")},
        {"closeGapsUpTo", QStringLiteral("A gap between captions closes when it is at most")},
        {"maxMove", QStringLiteral("No start or end moves more than")},
    };
    auto* grid = new QGridLayout;
    int line = 0;
    for (const Value& value : values) {
        // qstrcmp compares the characters of the names, not their pointers.
        const auto range = std::find_if(
            LWStore::ruleRanges().begin(), LWStore::ruleRanges().end(),
            [&](const LWStore::RuleRange& r) { return qstrcmp(r.name, value.name) == 0; });
        auto* label = new QLabel(value.label, this);
        label->setWordWrap(true);
        auto* field = new QSpinBox(this);
        field->setRange(range->lowest, range->highest);
        field->setSuffix(QStringLiteral(" frames"));
        field->setAccessibleName(value.label);
        label->setBuddy(field);
        grid->addWidget(label, line, 0);
        grid->addWidget(field, line, 1);
        ++line;
        // Keyed by the rule's name; showValues and valueField find the fields here.
        m_fields.insert(QLatin1String(value.name), field);
        // The whole rules are read and stored back with only the member that range->value points
        // at changed, so the other values stay as they are.
        connect(field, &QSpinBox::valueChanged, this, [this, range](int frames) {
            CaptionTiming::Rules rules = m_store.timingRules();
            rules.*(range->value) = frames;
            m_store.setTimingRules(rules);
        });
    }
    grid->setColumnStretch(0, 1);
    column->addLayout(grid);
    m_defaults = new QPushButton(QStringLiteral("Default Values"), this);
    // Stores default-constructed rules; the fields and the description follow when
    // timingRulesChanged reaches showValues.
    connect(m_defaults, &QPushButton::clicked, this,
            [this] { m_store.setTimingRules(CaptionTiming::Rules{}); });
    auto* defaultsRow = new QHBoxLayout;
    defaultsRow->addStretch(1);
    defaultsRow->addWidget(m_defaults);
    column->addLayout(defaultsRow);

    m_all = new QRadioButton(QStringLiteral("All captions"), this);
    m_selected = new QRadioButton(QStringLiteral("The selected caption"), this);
    // All is the starting choice; refresh also falls back to it when the selection goes away.
    m_all->setChecked(true);
    column->addWidget(m_all);
    column->addWidget(m_selected);
    m_preview = new QLabel(this);
    m_preview->setWordWrap(true);
    column->addWidget(m_preview);
    column->addStretch(1);
    scroll->setWidget(body);
    // The stretch gives the scroll area all the spare height, and the buttons added next stay
    // below it, outside the scrolling.
    outer->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    m_apply->setDefault(true);
    outer->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The store applies the rules, to the selected caption only when that button is checked,
    // before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_store.applyTimingRules(m_selected->isChecked());
        accept();
    });
    // The two radio buttons are exclusive, so m_all toggles whichever one the person picks, and
    // this one connection covers both.
    connect(m_all, &QRadioButton::toggled, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::captionsChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::selectedChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::shotChangesChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::shotProgressChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::timingRulesChanged, this, &LWTimingRulesDialog::showValues);
    // Fills the fields and the description once; through refresh it also sets the preview and
    // Apply.
    showValues();
}

void LWTimingRulesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Sized on the first showing only; later showings keep the size the dialog already has.
    if (m_sized)
        return;
    m_sized = true;
    BCFitDialogToScreen(this, m_scroll);
}

QString LWTimingRulesDialog::description() const {
    return m_about->text();
}

// Called on every timingRulesChanged, including the ones caused by this dialog's own fields.
void LWTimingRulesDialog::showValues() {
    const CaptionTiming::Rules rules = m_store.timingRules();
    for (const LWStore::RuleRange& range : LWStore::ruleRanges()) {
        QSpinBox* field = m_fields.value(QLatin1String(range.name));
        // Without the blocker, setValue would emit valueChanged, write the same rules back to the
        // store and start the change again.
        const QSignalBlocker quiet(field);
        field->setValue(rules.*(range.value));
    }
    // Picks the singular for one: 1 gives "1 frame" and 3 gives "3 frames".
    const auto frames = [](int n) {
        return n == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(n);
    };
    QStringList clauses;
    if (rules.startZone > 0) {
        QString start = QStringLiteral("a start within %1 of a shot change moves onto it")
                            .arg(frames(rules.startZone));
        // The lead clause appears only when frames lie between the zone and the lead: startZone 2
        // and startLead 5 add "(3–4 before one: to 5 frames before it)", while startLead 3 adds
        // nothing.
        if (rules.startLead > rules.startZone + 1)
            start += QStringLiteral(" (%1–%2 before one: to %3 before it)")
                         .arg(rules.startZone + 1)
                         .arg(rules.startLead - 1)
                         .arg(frames(rules.startLead));
        clauses << start;
    }
    // The end clause and the gap clause both report rules.gap, the distance they leave.
    if (rules.endZone > 0)
        clauses << QStringLiteral("an end within %1 of one stops %2 before it")
                       .arg(frames(rules.endZone), frames(rules.gap));
    if (rules.closeGapsUpTo > 0)
        clauses << QStringLiteral("gaps of %1 or less close to %2")
                       .arg(frames(rules.closeGapsUpTo), frames(rules.gap));
    QString text = QStringLiteral("Every start and end goes onto a frame of the video. ");
    if (!clauses.isEmpty()) {
        // The first clause opens a sentence after the fixed first one, so its first letter is
        // capitalised; each clause starts with a letter.
        clauses[0][0] = clauses[0][0].toUpper();
        text += clauses.join(QStringLiteral("; ")) + QStringLiteral(". ");
    }
    text += QStringLiteral("No time moves more than %1, and no caption gets shorter than the "
                           "shortest caption or overlaps another.")
                .arg(frames(rules.maxMove));
    m_about->setText(text);
    // Changed rules change the count of captions that would move.
    refresh();
}

QString LWTimingRulesDialog::preview() const {
    return m_preview->text();
}

void LWTimingRulesDialog::refresh() {
    // Selected is offered only while a caption is selected. Checking m_all emits toggled, so
    // refresh runs once more from inside itself before this call goes on.
    m_selected->setEnabled(m_store.selected().has_value());
    if (!m_store.selected() && m_selected->isChecked())
        m_all->setChecked(true);
    // With no frame rate the rules cannot run. The message says whether the shot changes are still
    // being found or no video is open, and Apply stays off.
    if (!(m_store.frameRate() > 0)) {
        m_preview->setText(m_store.shotProgress()
                               ? QStringLiteral("Finding the shot changes of the video first…")
                               : QStringLiteral("Open a video first: the rules work in its "
                                                "frames."));
        m_apply->setEnabled(false);
        return;
    }
    // Compares the store's captions with the ones the rules would give, for the chosen scope, and
    // counts those that differ.
    const qsizetype moved = CaptionTiming::changedCount(
        m_store.captions(), m_store.withTimingRules(m_selected->isChecked()));
    m_preview->setText(moved == 0   ? QStringLiteral("Nothing will move.")
                       : moved == 1 ? QStringLiteral("1 caption will move.")
                                    : QStringLiteral("%1 captions will move.").arg(moved));
    // Apply is offered only when something would move.
    m_apply->setEnabled(moved > 0);
}
