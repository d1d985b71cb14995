/*
 * Two widgets that show a file's captions. LWRowList is a scroll area that lays out only the rows
 * in view: it counts each caption's wrapped lines (cached by caption id and text), turns them into
 * row heights measured on a hidden sample row, and stores each row's top in m_tops. The
 * LWCaptionRow widgets in view are bound to captions, and rows that leave the view go back to a
 * pool for reuse. Store signals lay the list out again, and a change of time moves the highlight
 * and centres the active caption. LWStack puts a header (caption count, language, sound track, the
 * English translation choice), the caption commands and the find bar above a page stack that shows
 * either a sentence or the list, and adapts its heading and button names to its width.
 */
#include "LWStack.h"

#include "LWFindBar.h"

#include "BCControls.h"
#include "BCIcons.h"
#include "BCUI.h"
#include "CaptionMath.h"
#include "ELSettings.h"
#include "LWCaptionRow.h"
#include "LWStore.h"
#include "LWTranslateDialog.h"
#include "Transcriber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Converted through BCUI::shared().px wherever it is used, so the gap grows with the zoom.
constexpr int kGap = 6; // points between two rows
}

LWRowList::LWRowList(LWStore& store, QWidget* parent)
    : QAbstractScrollArea(parent), m_store(store) {
    setObjectName(QStringLiteral("rows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Captions"));
    // Never bound to a caption and never shown: heightOf, timesWidth, reasonsHeight and
    // translationHeight measure on it, so its look and times wrapping must match the real rows.
    m_sample = new LWCaptionRow(m_store, viewport());
    m_sample->hide();
    // Animating the scroll bar's value scrolls smoothly, and each step's value change reaches
    // scrollContentsBy and so a new layout.
    m_scrolling = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scrolling->setDuration(200);
    m_scrolling->setEasingCurve(QEasingCurve::OutCubic);
    // Each of these changes can alter which rows show, their heights or what they show, so the
    // whole list is laid out again.
    connect(&m_store, &LWStore::captionsChanged, this, &LWRowList::relayout);
    connect(&m_store, &LWStore::selectedChanged, this, &LWRowList::relayout);
    connect(&m_store, &LWStore::rulesChanged, this, &LWRowList::relayout);
    connect(&m_store, &LWStore::problemsChanged, this, &LWRowList::relayout);
    // A match found: its row is brought into view and shows the match.
    connect(&m_store, &LWStore::foundChanged, this, [this] {
        relayout();
        if (const auto& found = m_store.lastFound())
            centreOn(found->caption);
    });
    // Only the time's effect on the active caption matters here; follow ignores times that keep
    // the same caption active.
    connect(&m_store, &LWStore::timeChanged, this, &LWRowList::follow);
    // A caption just added takes the typing at once: its row comes into view with the text
    // field focused and its words selected, so the first key replaces them.
    connect(&m_store, &LWStore::captionAdded, this, &LWRowList::editText);
    connect(&m_store, &LWStore::showTranslationChanged, this, &LWRowList::relayout);
    connect(&m_store, &LWStore::translationLanguageChanged, this, &LWRowList::relayout);
    applyLook();
}

LWRowList::~LWRowList() = default;

// The layout comes first so m_tops holds the new caption; centring without animation sets the
// scroll value at once, which lays out again and binds the row before rowFor looks for it.
void LWRowList::editText(const QUuid& id) {
    const auto index = m_store.indexOf(id);
    if (!index || !isVisible())
        return;
    relayout();
    centreOn(*index, false);
    if (LWCaptionRow* row = rowFor(id)) {
        row->textField()->setFocus(Qt::OtherFocusReason);
        row->textField()->selectAll();
    }
}

// The cache key packs both inputs into one number: 3 lines unselected gives 6, and 3 lines
// selected gives 7. Fewer than one line counts as one. The cache is emptied whenever the look or
// the times wrapping changes, since heights depend on both.
int LWRowList::heightOf(int lines, bool selected) const {
    const int key = 2 * std::max(1, lines) + (selected ? 1 : 0);
    if (const auto found = m_heights.constFind(key); found != m_heights.cend())
        return *found;
    const int height = m_sample->heightFor(std::max(1, lines), selected);
    m_heights.insert(key, height);
    return height;
}

// One scroll step is a third of this, the pitch of a plain two-line row plus its gap.
int LWRowList::pitch() const {
    return heightOf(2, false) + BCUI::shared().px(kGap);
}

// A new font or zoom invalidates every measurement: heights, line counts and the known text width,
// which stays an estimate until a row reports its real one.
void LWRowList::applyLook() {
    for (LWCaptionRow* row : m_pool)
        row->applyLook();
    for (LWCaptionRow* row : std::as_const(m_bound))
        row->applyLook();
    m_sample->applyLook();
    m_heights.clear();
    m_lines.clear();
    m_translationLines.clear();
    m_textWidthKnown = false;
    relayout();
}

// The cache keeps the text it counted beside the count, so an edited caption is counted again
// while unchanged ones are not.
int LWRowList::linesFor(qsizetype index) {
    const Caption& caption = m_store.captions()[index];
    auto found = m_lines.find(caption.id);
    if (found == m_lines.end() || found->first != caption.text) {
        const int lines = LWCaptionRow::wrappedLines(caption.text, BCFont(13), m_textWidth);
        found = m_lines.insert(caption.id, {caption.text, lines});
    }
    // Two lines at least, and as many as the text takes: a row shows all of its text.
    return std::max(2, found->second);
}

// Zero when translations are hidden, so no row leaves room for one; when shown, an empty
// translation still takes one line.
int LWRowList::translationLinesFor(qsizetype index) {
    if (!m_store.showTranslation())
        return 0;
    const Caption& caption = m_store.captions()[index];
    auto found = m_translationLines.find(caption.id);
    if (found == m_translationLines.end() || found->first != caption.translation) {
        QFont font = BCFont(13);
        font.setItalic(true);
        const int lines = LWCaptionRow::wrappedLines(caption.translation, font, m_textWidth);
        found = m_translationLines.insert(caption.id, {caption.translation, lines});
    }
    return std::max(1, found->second);
}

LWCaptionRow* LWRowList::rowFor(const QUuid& id) const {
    return m_bound.value(id, nullptr);
}

// Only a width change can move the wrapping; a height change still needs a layout for the rows in
// view.
void LWRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        m_textWidthKnown = false; // until a row tells
    relayout();
}

// The offsets are ignored: every bound row is placed again from m_tops and the new scroll value.
void LWRowList::scrollContentsBy(int, int) {
    relayout();
}

// Computes every row's top from the line counts, sets the scroll bar's range and steps, finds the
// rows that intersect the view, binds a pooled or new row to each, and returns the rest to the
// pool.
void LWRowList::relayout() {
    // Hiding a row that has the focus moves the focus, which can select another caption and
    // ask for a layout while this one walks the rows: that one comes after this one instead.
    if (m_laying) {
        // Queued, a nested call runs after this walk ends instead of changing m_bound while the
        // loops below iterate over it.
        QMetaObject::invokeMethod(this, &LWRowList::relayout, Qt::QueuedConnection);
        return;
    }
    m_laying = true;
    // Clears the flag on every return path, so a later layout is never queued forever.
    const QScopeGuard done([this] { m_laying = false; });
    const Captions& captions = m_store.captions();
    const std::optional<QUuid> selected = m_store.selected();
    const int gap = BCUI::shared().px(kGap);
    if (!m_textWidthKnown) {
        // Until a row reports where its text wraps: the row less its margins, its tools and
        // the text box's own border, padding and document margins.
        const BCUI& ui = BCUI::shared();
        // The estimate subtracts fixed margins: with a 400-pixel viewport and px(58) giving 58,
        // the text width is 400 − 28 − 58 = 314. A different estimate clears the line caches,
        // since counts depend on the width.
        const int estimate = std::max(1, viewport()->width() - 28 - ui.px(58));
        if (estimate != m_textWidth) {
            m_lines.clear();
            m_translationLines.clear();
        }
        m_textWidth = estimate;
    }
    // Rows too narrow for both times on one line (a large zoom) put the end time under the
    // start time, and are taller for it.
    const bool wrapped = viewport()->width() < m_sample->timesWidth(captions.size());
    // Heights depend on whether the times wrap, so the height cache is emptied when that changes.
    if (wrapped != m_sample->timesWrapped()) {
        m_sample->setTimesWrapped(wrapped);
        m_heights.clear();
    }
    QList<int> lines(captions.size());
    QList<int> translated(captions.size());
    // One more top than captions: the last entry is where a row after the last would start, so
    // centreOn can read m_tops[index + 1] for any row.
    m_tops.resize(captions.size() + 1);
    // The selected row also shows what the checks found, as text under its caption.
    const int reasons = selected
                            ? m_sample->reasonsHeight(LWCaptionRow::reasonsOf(m_store, *selected),
                                                      viewport()->width())
                            : 0;
    const auto rowHeight = [&](qsizetype i) {
        const bool chosen = selected && *selected == captions[i].id;
        return heightOf(lines[i], chosen) + m_sample->translationHeight(translated[i]) +
               (chosen ? reasons : 0);
    };
    int y = 0;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        lines[i] = linesFor(i);
        translated[i] = translationLinesFor(i);
        m_tops[i] = y;
        y += rowHeight(i) + gap;
    }
    m_tops[captions.size()] = y;
    const int viewHeight = viewport()->height();
    // The gap after the last row is dropped. Rows of 60 with gap 6 give tops 0, 66 and 132 and y =
    // 198, so total is 192; a 100-pixel view scrolls from 0 to 92.
    const int total = std::max(0, y - gap);
    verticalScrollBar()->setRange(0, std::max(0, total - viewHeight));
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setSingleStep(pitch() / 3);
    const int top = verticalScrollBar()->value();
    const auto rowsEnd = m_tops.begin() + captions.size();
    // The last row whose top is at or above the scroll value. With tops 0, 66, 132 and a scroll
    // value of 70, upper_bound finds index 2, so the first row shown is 1.
    const qsizetype first =
        std::max<qsizetype>(0, std::upper_bound(m_tops.begin(), rowsEnd, top) - m_tops.begin() - 1);
    // Exclusive end: the first row starting at or below the view's bottom. With the scroll value
    // 70 and view 100, no top reaches 170, so last is 3 and rows 1 and 2 are bound.
    const qsizetype last =
        std::lower_bound(m_tops.begin(), rowsEnd, top + viewHeight) - m_tops.begin();

    const std::optional<qsizetype> active = CaptionMath::active(captions, m_store.time());

    // Rows whose captions no longer show go back to the pool, unless someone is typing in one.
    QHash<QUuid, qsizetype> shown;
    for (qsizetype i = first; i < last; ++i)
        shown.insert(captions[i].id, i);
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        // A row being edited keeps its binding even out of view, so scrolling never takes the
        // typing away.
        if (!shown.contains(it.key()) && !(*it)->editing()) {
            (*it)->hide();
            m_pool << *it;
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
    const int width = viewport()->width();
    // Positions are relative to the scroll value, so a row above the view gets a negative top.
    auto place = [&](LWCaptionRow* row, qsizetype i) {
        const bool chosen = selected && *selected == captions[i].id;
        row->setTextLines(lines[i]);
        row->setTranslationLines(translated[i]);
        row->setTimesWrapped(wrapped);
        row->bind(int(i), captions[i], active && *active == i, chosen);
        row->setGeometry(0, m_tops[i] - top, width, rowHeight(i));
        row->show();
    };
    for (qsizetype i = first; i < last; ++i) {
        LWCaptionRow* row = m_bound.value(captions[i].id, nullptr);
        if (!row) {
            // New rows are made only when the pool is empty, so each row's connections are made
            // exactly once.
            if (m_pool.isEmpty()) {
                row = new LWCaptionRow(m_store, viewport());
                connect(row, &LWCaptionRow::fieldLeft, this,
                        [this] { setFocus(Qt::OtherFocusReason); });
                // The rows' real wrapping width: every caption's lines are counted again.
                connect(row, &LWCaptionRow::textWidthChanged, this, [this](int textWidth) {
                    // Reports of zero, or of the width already known, change nothing.
                    if (textWidth <= 0 || (m_textWidthKnown && textWidth == m_textWidth))
                        return;
                    // The first real report ends the estimating, even when it matches the
                    // estimate.
                    m_textWidthKnown = true;
                    if (textWidth == m_textWidth)
                        return;
                    m_textWidth = textWidth;
                    m_lines.clear();
                    m_translationLines.clear();
                    // Queued, because the report can arrive while a layout is placing rows.
                    QMetaObject::invokeMethod(this, &LWRowList::relayout, Qt::QueuedConnection);
                });
            } else {
                row = m_pool.takeLast();
            }
            m_bound.insert(captions[i].id, row);
        }
        place(row, i);
    }
    // A row kept for typing whose caption is gone (deleted) is let go; one that only scrolled
    // away stays at its place outside the view.
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        if (const auto index = m_store.indexOf(it.key())) {
            place(*it, *index);
            ++it;
        } else {
            (*it)->hide();
            m_pool << *it;
            it = m_bound.erase(it);
        }
    }
}

// Centres the row at index in the view, clamped to the scroll range; an index without a top
// returns without scrolling.
void LWRowList::centreOn(qsizetype index, bool animated) {
    if (index < 0 || index + 1 >= m_tops.size())
        return;
    // The trailing gap is left out of the row's extent: tops 132 and 198 with gap 6 give a middle
    // of 162, and a 100-pixel view asks for 112, clamped to a maximum of 92.
    const int middle = (m_tops[index] + m_tops[index + 1] - BCUI::shared().px(kGap)) / 2;
    const int value =
        std::clamp(middle - viewport()->height() / 2, 0, verticalScrollBar()->maximum());
    // A running animation is stopped first, so an earlier centring can't pull the view back.
    m_scrolling->stop();
    if (!animated || !isVisible()) {
        verticalScrollBar()->setValue(value);
        return;
    }
    m_scrolling->setStartValue(verticalScrollBar()->value());
    m_scrolling->setEndValue(value);
    m_scrolling->start();
}

// Lays out and scrolls only when a different caption becomes active, or none does, so playback
// within one caption costs nothing.
void LWRowList::follow() {
    const Captions& captions = m_store.captions();
    const auto active = CaptionMath::active(captions, m_store.time());
    const std::optional<QUuid> id = active ? std::optional(captions[*active].id) : std::nullopt;
    if (id == m_active)
        return;
    m_active = id;
    relayout(); // the highlight moves
    if (active)
        centreOn(*active);
}

// Builds the header, sound track row, translation choice, command row, find bar and page stack top
// to bottom, then fills the languages and applies the look.
LWStack::LWStack(LWStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    m_heading = header;
    m_count = new QLabel(this);
    m_count->setProperty("caption", true);
    header->addWidget(m_count);
    header->addStretch(1);
    m_language = new QComboBox(this);
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_language->setToolTip(QStringLiteral("Language spoken in the file"));
    m_language->setAccessibleName(QStringLiteral("Language spoken in the file"));
    header->addWidget(m_language);
    column->addLayout(header);
    // Its own row, shown for files with several sound tracks: the names are long.
    m_soundRow = new QWidget(this);
    auto* soundRow = new QHBoxLayout(m_soundRow);
    soundRow->setContentsMargins(0, 0, 0, 0);
    auto* soundLabel = new QLabel(QStringLiteral("Sound track"), m_soundRow);
    soundLabel->setProperty("caption", true);
    m_sound = new QComboBox(m_soundRow);
    m_sound->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_sound->setToolTip(QStringLiteral("Sound track the waveform and transcription hear"));
    m_sound->setAccessibleName(QStringLiteral("Sound track"));
    soundLabel->setBuddy(m_sound);
    soundRow->addWidget(soundLabel);
    soundRow->addStretch(1);
    soundRow->addWidget(m_sound);
    m_soundRow->setVisible(false);
    column->addWidget(m_soundRow);
    // Whisper's second pass: each caption also gets the speech's English translation.
    m_toEnglish = new QCheckBox(QStringLiteral("Also translate into English"), this);
    m_toEnglish->setToolTip(QStringLiteral(
        "Whisper hears the file a second time and puts its English translation under each "
        "caption (View > Show Translation)"));
    m_toEnglish->setVisible(false);
    column->addWidget(m_toEnglish);
    // clicked fires only for the user's clicks, so setting the box from the store can't echo back
    // into it.
    connect(m_toEnglish, &QCheckBox::clicked, &m_store, &LWStore::setTranslateToEnglish);
    connect(&m_store, &LWStore::translateToEnglishChanged, this,
            &LWStack::refreshTranslateToEnglish);
    connect(&m_store, &LWStore::languageChanged, this, &LWStack::refreshTranslateToEnglish);
    connect(&m_store.services().elevenLabs, &ELSettings::engineChanged, this,
            &LWStack::refreshTranslateToEnglish);

    auto* buttons = new QHBoxLayout;
    m_buttons = buttons;
    auto* add = new BCChromeButton(QStringLiteral("plus"), QStringLiteral("Add at Playhead"), this);
    add->setToolTip(QStringLiteral("Add a caption at the playhead (N)"));
    add->setAccessibleName(QStringLiteral("Add at Playhead"));
    auto* import = new BCChromeButton(QStringLiteral("tray.and.arrow.down"),
                                      QStringLiteral("Import Captions"), this);
    import->setToolTip(QStringLiteral("Import a caption file: SRT, VTT, ASS, SSA, TTML or SBV"));
    add->setCompact(true);
    import->setCompact(true);
    auto* more = new QToolButton(this);
    more->setIcon(BCIcons::icon(QStringLiteral("slider.horizontal.3")));
    more->setToolTip(QStringLiteral("Shift, re-wrap, translate or delete all captions"));
    more->setAccessibleName(QStringLiteral("More caption commands"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    // Each label uses a minus sign or plus and the absolute value: −0.5 gives "Shift all captions
    // −0.5 s".
    for (double by : {-0.5, -0.1, 0.1, 0.5}) {
        menu->addAction(QStringLiteral("Shift all captions %1%2 s")
                            .arg(by > 0 ? QStringLiteral("+") : QStringLiteral("−"))
                            .arg(std::abs(by), 0, 'f', 1),
                        this, [this, by] { m_store.shiftAll(by); });
    }
    menu->addAction(QStringLiteral("Re-wrap lines (Style > Line length)"), this,
                    [this] { m_store.rewrap(); });
    menu->addAction(QStringLiteral("Translate…"), this, [this] {
        auto* dialog = new LWTranslateDialog(m_store, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete all captions"), this,
                    [this] { m_store.setCaptions({}); });
    more->setMenu(menu);
    buttons->addWidget(add);
    buttons->addWidget(import);
    buttons->addStretch(1);
    buttons->addWidget(more);
    column->addLayout(buttons);
    m_find = new LWFindBar(m_store, this);
    column->addWidget(m_find);
    // Closing the bar hands the keys back to the list.
    connect(m_find, &LWFindBar::closed, this, [this] { m_list->setFocus(); });
    // The order matters: refresh keeps index 1 (Import) enabled without a file, and fitButtons
    // renames indexes 0 and 1 as tool buttons.
    m_controls = {add, import, more};

    m_pages = new QStackedWidget(this);
    m_empty = new QLabel(m_pages);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("caption", true);
    m_pages->addWidget(m_empty);
    m_list = new LWRowList(m_store, m_pages);
    m_pages->addWidget(m_list);
    column->addWidget(m_pages, 1);

    connect(add, &QToolButton::clicked, &m_store, &LWStore::addCaption);
    connect(import, &QToolButton::clicked, &m_store, &LWStore::importSubtitles);
    // activated comes only from the user; the item data holds the language id the store keeps.
    connect(m_language, &QComboBox::activated, this,
            [this](int row) { m_store.setLanguage(m_language->itemData(row).toString()); });
    connect(&m_store, &LWStore::languageChanged, this, &LWStack::refresh);
    connect(m_sound, &QComboBox::activated, this,
            [this](int row) { m_store.chooseSoundTrack(m_sound->itemData(row).toInt()); });
    connect(&m_store, &LWStore::soundTrackChanged, this, &LWStack::refreshSound);
    connect(&m_store, &LWStore::mediaChanged, this, &LWStack::refreshSound);
    connect(&m_store, &LWStore::busyChanged, this, &LWStack::refreshSound);
    connect(&m_store, &LWStore::captionsChanged, this, &LWStack::refresh);
    connect(&m_store, &LWStore::mediaChanged, this, &LWStack::refresh);

    QList<std::pair<QString, QString>> languages;
    for (const auto& [id, name] : Transcriber::languages())
        languages.append({id, name});
    setLanguages(languages);
    refreshTranslateToEnglish();
    applyLook();
}

// Offered only for Whisper and a language not beginning with "en" once lowercased, so "en-GB"
// hides it. The check follows the store even while hidden.
void LWStack::refreshTranslateToEnglish() {
    const QString language = m_store.language().toLower();
    const bool offered = m_store.chosenEngine() == LWEngine::whisper && !language.startsWith(u"en");
    m_toEnglish->setVisible(offered);
    m_toEnglish->setChecked(m_store.translateToEnglish());
}

void LWStack::setLanguages(const QList<std::pair<QString, QString>>& languages) {
    m_language->clear();
    for (const auto& [id, name] : languages)
        m_language->addItem(name, id);
    refresh();
}

// Counts the captions, selects the stored language, enables the commands and picks the page to
// show.
void LWStack::refresh() {
    const qsizetype count = m_store.captions().size();
    m_count->setText(count == 1 ? QStringLiteral("1 caption")
                                : QString::number(count) + QStringLiteral(" captions"));
    // The stored language may carry the system's spelling ("de_DE") rather than the list's.
    const QString language = m_store.language();
    int row = m_language->findData(language);
    // "de_DE" is looked for again as "de-DE".
    if (row < 0)
        row = m_language->findData(QString(language).replace(u'_', u'-'));
    // A language still missing is added as an item of its own, named by its language when the
    // locale knows it and by its raw code otherwise, so the box always shows what the store holds.
    if (row < 0) {
        m_language->addItem(QLocale(language).nativeLanguageName().isEmpty()
                                ? language
                                : QLocale::languageToString(QLocale(language).language()),
                            language);
        row = m_language->count() - 1;
    }
    m_language->setCurrentIndex(row);
    fitHeading();
    const bool open = m_store.media().has_value();
    for (QWidget* control : m_controls)
        control->setEnabled(open || control == m_controls[1]);
    if (!open) {
        m_empty->setText(QStringLiteral("Open a file to begin."));
        m_pages->setCurrentWidget(m_empty);
    } else if (count == 0) {
        m_empty->setText(QStringLiteral(
            "No captions yet. Click Transcribe, import an SRT, or add captions by hand."));
        m_pages->setCurrentWidget(m_empty);
    } else {
        m_pages->setCurrentWidget(m_list);
    }
}

// Shows the sound track choice only for an open file with more than one track, listing each
// track's name.
void LWStack::refreshSound() {
    const BCAsset& sound = m_store.sound();
    const bool several = m_store.media().has_value() && sound.audioTracks.size() > 1;
    m_soundRow->setVisible(several);
    if (!several)
        return;
    QStringList names;
    for (const BCAudioTrack& track : sound.audioTracks)
        names.append(BCTrackName(track.language, track.title, track.number));
    // Two tracks named alike ("English" twice) say their numbers.
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Names beginning "Track " get a suffix with their position in the list.
        if (names.count(names[i]) > 1 || names[i].startsWith(QStringLiteral("Track ")))
            names[i] = QStringLiteral("%1 (track %2)").arg(names[i]).arg(i + 1);
    }
    QStringList shown;
    for (int row = 0; row < m_sound->count(); ++row)
        shown.append(m_sound->itemText(row));
    // The items are rebuilt only when the names differ, so refreshing on every busy change doesn't
    // clear the box.
    if (shown != names) {
        m_sound->clear();
        for (qsizetype i = 0; i < names.size(); ++i)
            m_sound->addItem(names[i], int(i));
    }
    // Each item's data is its position, so the store's track index is also the row to select.
    m_sound->setCurrentIndex(sound.soundTrack);
    // The choice waits while a job runs (a transcription hears the track it started with).
    m_sound->setEnabled(!m_store.isBusy());
}

void LWStack::applyLook() {
    // 170 points, or wider while the row has room for the whole name of the language.
    m_language->setMinimumWidth(
        std::min(BCUI::shared().px(170), std::max(BCUI::shared().px(80), width() / 2)));
    m_buttons->setSpacing(BCUI::shared().px(3));
    for (QWidget* control : m_controls)
        control->setFont(BCFont(12, QFont::Medium));
    fitButtons();
    fitHeading();
    m_list->applyLook();
}

void LWStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        m_language->setMinimumWidth(
            std::min(BCUI::shared().px(170), std::max(BCUI::shared().px(80), width() / 2)));
        fitButtons();
        fitHeading();
    }
}

// Measures the language box as the style would draw it around its current text, and stacks the
// count above the box when both don't fit side by side.
void LWStack::fitHeading() {
    QStyleOptionComboBox option;
    option.initFrom(m_language);
    const QFontMetrics metrics = m_language->fontMetrics();
    const QSize text(metrics.horizontalAdvance(m_language->currentText()) + 2, metrics.height());
    const int language =
        std::max(m_language->minimumWidth(),
                 m_language->style()
                     ->sizeFromContents(QStyle::CT_ComboBox, &option, text, m_language)
                     .width());
    const int needed = m_count->sizeHint().width() + m_heading->spacing() + language;
    const auto direction = needed <= width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is only set when it changes, so resizes don't invalidate the layout
    // needlessly.
    if (m_heading->direction() != direction)
        m_heading->setDirection(direction);
}

void LWStack::fitButtons() {
    // The buttons' whole names where the row has room for them, their short ones where it has
    // not (a large zoom in a narrow column); the whole name is the tooltip.
    static const QString names[][2] = {
        {QStringLiteral("Add at Playhead"), QStringLiteral("Add")},
        {QStringLiteral("Import Captions"), QStringLiteral("Import")}};
    const auto setNames = [this](int form) {
        for (int i = 0; i < 2; ++i)
            static_cast<QToolButton*>(m_controls[i])->setText(names[i][form]);
    };
    // The full names are measured first, so a widened row returns to them after short ones.
    setNames(0);
    // Two spacings for the three controls, plus each one's size hint with the full names.
    int needed = m_buttons->spacing() * 2;
    for (QWidget* control : m_controls)
        needed += control->sizeHint().width();
    setNames(needed <= width() ? 0 : 1);
}
