/*
 * Builds the bottom status line from the store: a symbol and the store's note, or the keyboard
 * hint when the note is empty, then link-styled counts of unsure words and of captions needing
 * attention, then a credit link. applyLook rebuilds every label's font, text and visibility from
 * the store. It runs once at construction and again whenever the store reports that its note or
 * its problems changed. Clicking either count asks the store to select the next matching caption
 * or word.
 */
#include "LWStatusBar.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCUI.h"
#include "LWCaptionRow.h"
#include "LWStore.h"

#include <QHBoxLayout>
#include <QLabel>

// Widgets go in left to right: symbol, text, unsure count, problem count, credit.
LWStatusBar::LWStatusBar(LWStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_symbol = new QLabel(this);
    // A note longer than the room ends in "…" and shows whole as the tooltip.
    m_text = new BCElidedLabel(this);
    m_text->setAccessibleName(QStringLiteral("Status"));
    m_credit = new QLabel(this);
    // Qt opens the credit's link itself, so no handler is connected for it.
    m_credit->setOpenExternalLinks(true);
    row->addWidget(m_symbol);
    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("problemCount"));
    m_problems->setToolTip(QStringLiteral("Go to the next caption that needs attention (F8)"));
    // The signal fires because the label holds a rich-text anchor; the lambda ignores the "next"
    // target and always passes true.
    connect(m_problems, &QLabel::linkActivated, this, [this] { m_store.selectProblem(true); });
    // Words the recogniser was unsure of are counted apart from the delivery problems.
    m_unsure = new QLabel(this);
    m_unsure->setObjectName(QStringLiteral("unsureCount"));
    m_unsure->setToolTip(
        QStringLiteral("Go to the next word the recogniser was unsure of (Ctrl+F8)"));
    connect(m_unsure, &QLabel::linkActivated, this, [this] { m_store.selectUnsureWord(true); });
    row->addWidget(m_text, 1);
    row->addWidget(m_unsure);
    row->addWidget(m_problems);
    row->addWidget(m_credit);
    // The unsure count is read again only when one of these two signals fires.
    connect(&m_store, &LWStore::noteChanged, this, &LWStatusBar::applyLook);
    connect(&m_store, &LWStore::problemsChanged, this, &LWStatusBar::applyLook);
    // Fills every label before any store signal arrives.
    applyLook();
}

QString LWStatusBar::hint() {
    return QStringLiteral(
        "Space play/pause · K pause · J/L jump 2 s · ←/→ step · [ ] nudge · N new caption · "
        "S split · Ctrl+= / Ctrl+− zoom");
}

QString LWStatusBar::problemsText() const {
    const qsizetype count = m_store.problemCount();
    // An empty string makes applyLook hide the label.
    if (count == 0)
        return {};
    // For example, 1 gives the singular sentence and 4 gives "4 captions need attention".
    return count == 1 ? QStringLiteral("1 caption needs attention")
                      : QStringLiteral("%1 captions need attention").arg(count);
}

QString LWStatusBar::unsureText() const {
    const qsizetype count = m_store.unsureCount();
    if (count == 0)
        return {};
    return count == 1 ? QStringLiteral("1 unsure word")
                      : QStringLiteral("%1 unsure words").arg(count);
}

QString LWStatusBar::text() const {
    // The whole string, even when the label shows it cut short.
    return m_text->fullText();
}

void LWStatusBar::applyLook() {
    const BCUI& ui = BCUI::shared();
    const QString note = m_store.note();
    const int size = ui.px(13);
    // No note gives a dim checkmark; a note gives the accent info symbol, 13 px scaled by the zoom
    // and drawn at the screen's pixel ratio.
    m_symbol->setPixmap(BCIcons::pixmap(
        note.isEmpty() ? QStringLiteral("checkmark.circle") : QStringLiteral("info.circle.fill"),
        size, note.isEmpty() ? ui.theme().dim : ui.theme().accent, devicePixelRatioF()));
    m_text->setFont(BCFont(11));
    m_text->setFullText(note.isEmpty() ? hint() : note);
    m_problems->setFont(BCFont(11));
    const QString problems = problemsText();
    // Hidden at zero, so no empty link is left to click.
    m_problems->setVisible(!problems.isEmpty());
    // Uses the caption rows' problem colour, so the count matches the row marking; the text is
    // escaped because it goes into rich text.
    m_problems->setText(QStringLiteral("<a style=\"color:%1; text-decoration:none\" href=\"next\">"
                                       "⚠ %2</a>")
                            .arg(LWCaptionRow::problemColour().name(), problems.toHtmlEscaped()));
    m_unsure->setFont(BCFont(11));
    const QString unsure = unsureText();
    m_unsure->setVisible(!unsure.isEmpty());
    // The unsure count uses the dim theme colour and no warning sign.
    m_unsure->setText(QStringLiteral("<a style=\"color:%1; text-decoration:none\" href=\"next\">"
                                     "%2</a>")
                          .arg(ui.theme().dim.name(), unsure.toHtmlEscaped()));
    m_credit->setFont(BCFont(11));
    m_credit->setText(QStringLiteral("<a style=\"color:%1; text-decoration:none\" "
                                     "href=\"https://brindlecote.example\">Brindlecote</a>")
                          .arg(ui.theme().dim.name()));
}
