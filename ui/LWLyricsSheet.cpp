/*
 * A modal sheet for pasting lyrics, kept in step with the store's lyrics draft in both directions
 * and showing a live line and word count. The editor writes the draft only when it differs, and
 * showDraft writes the editor only when it differs, so the two updates do not echo each other
 * endlessly. The store's showLyricsSheet flag and the sheet's visibility mirror each other: attach
 * opens or rejects the sheet as the flag changes, and done clears the flag whenever the sheet
 * closes. Align to Audio reads the draft, closes the sheet, then starts the alignment.
 */
#include "LWLyricsSheet.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCUI.h"
#include "LWStore.h"
#include "LyricAlign.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

LWLyricsSheet::LWLyricsSheet(LWStore& store, QWidget* parent) : QDialog(parent), m_store(store) {
    setWindowTitle(QStringLiteral("Paste Lyrics"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::RichText);
    layout->addWidget(m_title);
    m_explanation = new QLabel(
        QStringLiteral("Paste the song's lyrics, one line per caption. The words stay exactly as "
                       "you typed them; the song is listened to only to find when each word is "
                       "sung. Labels such as [Chorus] are skipped."),
        this);
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);

    m_editor = new QPlainTextEdit(this);
    m_editor->setAccessibleName(QStringLiteral("Lyrics"));
    m_editor->setTabChangesFocus(true);
    layout->addWidget(m_editor, 1);

    auto* footer = new QHBoxLayout;
    m_count = new QLabel(this);
    footer->addWidget(m_count);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_align = new QPushButton(QStringLiteral("Align to Audio"), this);
    m_align->setProperty("symbol", QStringLiteral("waveform.badge.magnifyingglass"));
    m_align->setIcon(BCIcons::icon(QStringLiteral("waveform.badge.magnifyingglass")));
    m_align->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_align);
    layout->addLayout(footer);

    // If the store reports the new draft back, showDraft finds the editor already matching and
    // leaves it alone, so the cursor and the undo history stay.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        m_count->setText(countText(text));
        if (m_store.lyricsDraft() != text)
            m_store.setLyricsDraft(text);
    });
    connect(&m_store, &LWStore::lyricsDraftChanged, this, &LWLyricsSheet::showDraft);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_align, &QPushButton::clicked, this, [this] {
        // The draft is read before accept(), which also clears the store's flag through done.
        const QString draft = m_store.lyricsDraft();
        accept(); // closes the sheet first, as the job may ask questions of its own
        m_store.alignLyrics(draft);
    });
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &LWLyricsSheet::applyLook);
    connect(&BCUI::shared(), &BCUI::themeChanged, this, &LWLyricsSheet::applyLook);
    showDraft();
    applyLook();
}

LWLyricsSheet* LWLyricsSheet::attach(LWStore& store, QWidget* window) {
    auto* sheet = new LWLyricsSheet(store, window);
    const QPointer<LWLyricsSheet> guard(sheet);
    // The QPointer makes the slot do nothing once the sheet is gone, and the sheet as context
    // drops the connection with it. The visibility tests keep repeated signals from reopening or
    // re-rejecting the sheet, and showDraft refreshes the editor before it shows.
    QObject::connect(&store, &LWStore::showLyricsSheetChanged, sheet, [guard, &store] {
        if (!guard)
            return;
        if (store.showLyricsSheet() && !guard->isVisible()) {
            guard->showDraft();
            guard->open();
        } else if (!store.showLyricsSheet() && guard->isVisible()) {
            guard->reject();
        }
    });
    return sheet;
}

QString LWLyricsSheet::countText(const QString& draft) {
    const LyricAlign::Lyrics lyrics = LyricAlign::lyricWords(draft);
    return QStringLiteral("%1 lines · %2 words").arg(lyrics.lines.size()).arg(lyrics.words.size());
}

// accept and reject both end here, so every close clears the store's flag. The check skips the
// write when the flag is already off, as when attach rejects the sheet after the flag fell.
void LWLyricsSheet::done(int result) {
    QDialog::done(result);
    if (m_store.showLyricsSheet())
        m_store.setShowLyricsSheet(false);
}

void LWLyricsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Called after the base show, so the sheet has its geometry before it is kept on screen.
    BCKeepOnScreen(this);
}

void LWLyricsSheet::showDraft() {
    const QString draft = m_store.lyricsDraft();
    if (m_editor->toPlainText() != draft)
        m_editor->setPlainText(draft);
    m_count->setText(countText(draft));
}

// Runs again on every zoom and theme change. The editor's minimum height is a third of the free
// height, kept between px(80) and px(300): a 768-high screen gives 256 when px leaves numbers
// unchanged. The width is capped at 90 % of the screen, and 1366 × 768 stands in when no screen is
// known.
void LWLyricsSheet::applyLook() {
    const BCUI& ui = BCUI::shared();
    m_title->setFont(BCFont(20, QFont::Bold));
    m_title->setText(QStringLiteral("Paste <span style=\"color:%1; font-weight:300\">Lyrics</span>")
                         .arg(ui.theme().dim.name()));
    m_explanation->setFont(BCFont(12));
    m_editor->setFont(BCFont(13));
    // A large zoom on a laptop's screen: the sheet keeps within the screen's free area (the
    // buttons once lay below its bottom edge), the editor scrolling instead.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize free = shown ? shown->availableGeometry().size() : QSize(1366, 768);
    m_editor->setMinimumHeight(std::min(ui.px(300), std::max(ui.px(80), free.height() / 3)));
    m_count->setFont(BCFont(11, QFont::Medium));
    setMinimumWidth(std::min(ui.px(560), free.width() * 9 / 10));
}
