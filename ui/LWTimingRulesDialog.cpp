#include "LWTimingRulesDialog.h"

#include "CaptionTiming.h"
#include "LWStore.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

LWTimingRulesDialog::LWTimingRulesDialog(LWStore& store, QWidget* parent)
    : QDialog(parent), m_store(store) {
    setWindowTitle(QStringLiteral("Apply Timing Rules"));
    auto* column = new QVBoxLayout(this);
    auto* about = new QLabel(
        QStringLiteral("Every start and end goes onto a frame of the video. A start within 7 "
                       "frames of a shot change moves onto it (8–11 frames before one: to 12 "
                       "before it); an end within 12 frames of one stops 2 frames before it; "
                       "gaps of 12 frames or less close to 2. No time moves more than 12 "
                       "frames, and no caption gets shorter than the shortest caption or "
                       "overlaps another."),
        this);
    about->setWordWrap(true);
    column->addWidget(about);
    m_all = new QRadioButton(QStringLiteral("All captions"), this);
    m_selected = new QRadioButton(QStringLiteral("The selected caption"), this);
    m_all->setChecked(true);
    column->addWidget(m_all);
    column->addWidget(m_selected);
    m_preview = new QLabel(this);
    m_preview->setWordWrap(true);
    column->addWidget(m_preview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    m_apply->setDefault(true);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_store.applyTimingRules(m_selected->isChecked());
        accept();
    });
    connect(m_all, &QRadioButton::toggled, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::captionsChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::selectedChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::shotChangesChanged, this, &LWTimingRulesDialog::refresh);
    connect(&m_store, &LWStore::shotProgressChanged, this, &LWTimingRulesDialog::refresh);
    refresh();
}

QString LWTimingRulesDialog::preview() const {
    return m_preview->text();
}

void LWTimingRulesDialog::refresh() {
    m_selected->setEnabled(m_store.selected().has_value());
    if (!m_store.selected() && m_selected->isChecked())
        m_all->setChecked(true);
    if (!(m_store.frameRate() > 0)) {
        m_preview->setText(m_store.shotProgress()
                               ? QStringLiteral("Finding the shot changes of the video first…")
                               : QStringLiteral("Open a video first: the rules work in its "
                                                "frames."));
        m_apply->setEnabled(false);
        return;
    }
    const qsizetype moved = CaptionTiming::changedCount(
        m_store.captions(), m_store.withTimingRules(m_selected->isChecked()));
    m_preview->setText(moved == 0   ? QStringLiteral("Nothing will move.")
                       : moved == 1 ? QStringLiteral("1 caption will move.")
                                    : QStringLiteral("%1 captions will move.").arg(moved));
    m_apply->setEnabled(moved > 0);
}
