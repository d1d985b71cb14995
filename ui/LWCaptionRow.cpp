#include "LWCaptionRow.h"

#include "BCIcons.h"
#include "BCUI.h"
#include "CaptionMath.h"
#include "CaptionTranslation.h"
#include "LWKeyFilter.h"
#include "LWStore.h"
#include "LWWordMarks.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QToolButton* rowButton(const QString& symbol, const QString& help, const QString& name,
                       QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(BCIcons::icon(symbol));
    button->setToolTip(help);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QString LWCaptionRow::timeText(double seconds) {
    return CaptionMath::stamp(seconds, u'.');
}

QString LWCaptionRow::lengthText(const Caption& caption) {
    return QString::asprintf("%.1fs", std::max(caption.end - caption.start, 0.0));
}

LWCaptionRow::LWCaptionRow(LWStore& store, QWidget* parent) : QFrame(parent), m_store(store) {
    setObjectName(QStringLiteral("row"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(3);

    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_number = new QLabel(this);
    m_number->setProperty("caption", true);
    line->addWidget(m_number);
    const QString timeHelp =
        QStringLiteral("Type a time like 00:01:02.500 (or timecode, 00:01:02:12) and press Enter");
    m_start = new QLineEdit(this);
    m_start->setAccessibleName(QStringLiteral("Start time"));
    m_end = new QLineEdit(this);
    m_end->setAccessibleName(QStringLiteral("End time"));
    // A time field takes digits and separators only (pasted text too); its own undo drops
    // what was typed before it is handed to the caption.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9:;.,]*")), this);
    for (QLineEdit* field : {m_start, m_end}) {
        field->setToolTip(timeHelp);
        field->setValidator(digits);
        field->setProperty("keepsUndo", true);
        field->installEventFilter(this);
    }
    // Seconds or timecode, as chosen and as the open file allows.
    connect(&m_store, &LWStore::timeDisplayChanged, this, &LWCaptionRow::refreshTimes);
    connect(&m_store, &LWStore::mediaChanged, this, &LWCaptionRow::refreshTimes);
    line->addWidget(m_start);
    m_arrow = new QLabel(QStringLiteral("→"), this);
    m_arrow->setProperty("caption", true);
    line->addWidget(m_arrow);
    line->addWidget(m_end);
    m_length = new QLabel(this);
    m_length->setProperty("caption", true);
    line->addWidget(m_length);
    line->addStretch(1);
    m_firstLine = line;
    // Where the end time and the length go in a row too narrow for both times on one line.
    m_secondLine = new QHBoxLayout;
    m_secondLine->setSpacing(4);
    m_indent = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_secondLine->addItem(m_indent);
    m_secondLine->addStretch(1);

    // The selected row's nudge controls have a line of their own under the text, so the first
    // line always has room for the two full times.
    m_nudge = new QWidget(this);
    m_nudge->hide();
    auto* nudge = new QHBoxLayout(m_nudge);
    nudge->setContentsMargins(0, 0, 0, 0);
    nudge->setSpacing(2);
    auto* nudgeLabel = new QLabel(QStringLiteral("Nudge"), m_nudge);
    nudgeLabel->setProperty("caption", true);
    nudge->addWidget(nudgeLabel);
    auto* earlier = rowButton(QStringLiteral("minus"),
                              QStringLiteral("Move this caption 0.1 s earlier, or one frame when "
                                             "times snap to frames ([ key; Shift+[ = five times "
                                             "as far)"),
                              QStringLiteral("Nudge earlier"), m_nudge);
    auto* later = rowButton(QStringLiteral("plus"),
                            QStringLiteral("Move this caption 0.1 s later, or one frame when times "
                                           "snap to frames (] key; Shift+] = five times as far)"),
                            QStringLiteral("Nudge later"), m_nudge);
    nudge->addWidget(earlier);
    nudge->addWidget(later);
    nudge->addStretch(1);

    auto* play = rowButton(QStringLiteral("play.fill"), QStringLiteral("Play from here"),
                           QStringLiteral("Play from here"), this);
    auto* split = rowButton(QStringLiteral("scissors"), QStringLiteral("Split at the playhead (S)"),
                            QStringLiteral("Split at the playhead"), this);
    auto* merge = rowButton(QStringLiteral("arrow.triangle.merge"),
                            QStringLiteral("Merge with the next caption"),
                            QStringLiteral("Merge with the next caption"), this);
    auto* remove =
        rowButton(QStringLiteral("trash"), QString(), QStringLiteral("Delete caption"), this);
    m_buttons = {earlier, later, play, split, merge, remove};
    column->addLayout(line);
    column->addLayout(m_secondLine);
    // The row buttons stand in a square beside the text, so the first line keeps room for the
    // two full times.
    auto* body = new QHBoxLayout;
    body->setSpacing(4);
    auto* tools = new QGridLayout;
    tools->setSpacing(2);
    tools->addWidget(play, 0, 0);
    tools->addWidget(split, 0, 1);
    tools->addWidget(merge, 1, 0);
    tools->addWidget(remove, 1, 1);

    m_text = new QPlainTextEdit(this);
    m_text->setPlaceholderText(QStringLiteral("Caption text"));
    m_text->setAccessibleName(QStringLiteral("Caption text"));
    m_text->setTabChangesFocus(true);
    // The list gives the box a line for every line of its text, so it never scrolls.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->installEventFilter(this);
    m_marks = new LWWordMarks(m_text->document(), &m_store.spelling());
    m_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_text, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = textMenu(at);
        menu->exec(m_text->viewport()->mapToGlobal(at));
        delete menu;
    });
    // The translation, when the list shows it, in a box of its own under the text.
    m_translation = new QPlainTextEdit(this);
    m_translation->setAccessibleName(QStringLiteral("Translation"));
    m_translation->setTabChangesFocus(true);
    m_translation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_translation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_translation->installEventFilter(this);
    m_translation->hide();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_text);
    texts->addWidget(m_translation);
    body->addLayout(texts, 1);
    body->addLayout(tools);
    body->setAlignment(tools, Qt::AlignTop);
    column->addLayout(body);
    m_reasons = new QLabel(this);
    m_reasons->setObjectName(QStringLiteral("reasons"));
    m_reasons->setWordWrap(true);
    m_reasons->setAccessibleName(QStringLiteral("Needs attention"));
    m_reasons->hide();
    column->addWidget(m_reasons);
    column->addWidget(m_nudge);
    m_text->viewport()->installEventFilter(this);
    // Tab reads the row as it is laid out: the times and nudges, the text, then the tools.
    const QList<QWidget*> order = {m_start,       m_end, earlier, later, m_text,
                                   m_translation, play,  split,   merge, remove};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(earlier, &QToolButton::clicked, this,
            [this] { m_store.nudgeCaption(id(), -m_store.nudgeStep()); });
    connect(later, &QToolButton::clicked, this,
            [this] { m_store.nudgeCaption(id(), m_store.nudgeStep()); });
    connect(play, &QToolButton::clicked, this, [this] { m_store.playFrom(m_caption.start); });
    connect(split, &QToolButton::clicked, this, [this] { m_store.splitAtPlayhead(id()); });
    connect(merge, &QToolButton::clicked, this, [this] { m_store.mergeWithNext(id()); });
    connect(remove, &QToolButton::clicked, this, [this] { m_store.deleteCaption(id()); });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = m_text->toPlainText();
        if (typed != m_caption.text)
            m_store.setText(id(), typed);
    });
    connect(m_translation, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = m_translation->toPlainText();
        if (typed != m_caption.translation)
            m_store.setTranslation(id(), typed);
    });
    applyLook();
}

void LWCaptionRow::applyLook() {
    const BCUI& ui = BCUI::shared();
    for (QLineEdit* field : {m_start, m_end}) {
        field->setFont(BCFont(11, QFont::Normal, true));
        // 84 points, or what a full time needs in the face found on this system.
        const int text = field->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000"));
        field->setFixedWidth(std::max(ui.px(84), text + ui.px(16)));
    }
    m_number->setMinimumWidth(ui.px(22));
    m_indent->changeSize(ui.px(22) + m_firstLine->spacing(), 0, QSizePolicy::Fixed,
                         QSizePolicy::Minimum);
    m_text->setFont(BCFont(13));
    m_text->setFixedHeight(textHeight(m_lines));
    QFont translated = BCFont(13);
    translated.setItalic(true);
    m_translation->setFont(translated);
    if (m_translationLines > 0)
        m_translation->setFixedHeight(textHeight(m_translationLines));
    m_reasons->setFont(BCFont(11));
    for (QToolButton* button : m_buttons) {
        button->setIconSize(QSize(ui.px(14), ui.px(14)));
        button->setFixedSize(ui.px(24), ui.px(24));
    }
}

int LWCaptionRow::timesWidth(qsizetype count) const {
    // The widest number of the list and a long caption's length, in the labels' own fonts.
    const auto widest = [](const QLabel* label, const QString& text) {
        const QMargins margins = label->contentsMargins();
        return std::max(label->minimumWidth(), label->fontMetrics().horizontalAdvance(text) +
                                                   margins.left() + margins.right());
    };
    const QMargins margins = layout()->contentsMargins();
    const int spacing = m_firstLine->spacing();
    return margins.left() + margins.right() + 2 * frameWidth() +
           widest(m_number, QString::number(std::max<qsizetype>(1, count))) + spacing +
           m_start->minimumWidth() + spacing + m_arrow->sizeHint().width() + spacing +
           m_end->minimumWidth() + spacing + widest(m_length, QStringLiteral("10.0s"));
}

void LWCaptionRow::setTimesWrapped(bool wrapped) {
    if (wrapped == m_timesWrapped)
        return;
    m_timesWrapped = wrapped;
    for (QWidget* part : {static_cast<QWidget*>(m_end), static_cast<QWidget*>(m_length)}) {
        m_firstLine->removeWidget(part);
        m_secondLine->removeWidget(part);
    }
    QBoxLayout* to = wrapped ? m_secondLine : m_firstLine;
    // Under the start time on the second line; after the arrow on the first.
    const int at = wrapped ? 1 : m_firstLine->indexOf(m_arrow) + 1;
    to->insertWidget(at, m_end);
    to->insertWidget(at + 1, m_length);
    layout()->invalidate();
}

int LWCaptionRow::textHeight(int lines) const {
    // The lines (at their fractional height: rounding each one adds up); the document's margin
    // above and below them, which the text edit's scrolling counts once more, and a pixel it
    // keeps free; then the field's border and padding.
    const double text = std::max(1, lines) * QFontMetricsF(m_text->font()).lineSpacing();
    const double margins = 3 * m_text->document()->documentMargin() + 1;
    return int(std::ceil(text + margins)) + 2 * (1 + BCUI::shared().px(3)) + 1;
}

void LWCaptionRow::setTextLines(int lines) {
    if (lines == m_lines)
        return;
    m_lines = lines;
    m_text->setFixedHeight(textHeight(lines));
}

void LWCaptionRow::setTranslationLines(int lines) {
    if (lines == m_translationLines)
        return;
    m_translationLines = std::max(0, lines);
    if (m_translationLines > 0)
        m_translation->setFixedHeight(textHeight(m_translationLines));
    m_translation->setVisible(m_translationLines > 0);
}

int LWCaptionRow::translationHeight(int lines) const {
    return lines > 0 ? textHeight(lines) + 3 : 0; // the box and the spacing above it
}

int LWCaptionRow::heightFor(int lines, bool selected) {
    setTextLines(lines);
    setTranslationLines(0);
    m_nudge->setVisible(selected);
    ensurePolished();
    // Nested layouts keep their measures until the row is laid out; this row may never be.
    for (QLayout* part : findChildren<QLayout*>())
        part->invalidate();
    layout()->invalidate();
    return sizeHint().height();
}

int LWCaptionRow::wrappedLines(const QString& text, const QFont& font, int width) {
    int lines = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetricsF metrics(font);
    for (const QString& paragraph : text.split(u'\n')) {
        // Most captions' lines fit as they are; only a longer one is broken as the box would.
        if (metrics.horizontalAdvance(paragraph) <= width) {
            ++lines;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            ++lines;
        }
        layout.endLayout();
    }
    return std::max(1, lines);
}

QStringList LWCaptionRow::reasonsOf(const LWStore& store, const QUuid& id) {
    QStringList reasons;
    for (const CaptionChecks::Problem& p : store.problemsOf(id))
        reasons << CaptionChecks::describe(p);
    return reasons;
}

int LWCaptionRow::reasonsHeight(const QStringList& reasons, int rowWidth) {
    if (reasons.isEmpty())
        return 0;
    ensurePolished();
    m_reasons->setText(reasons.join(u'\n'));
    const QMargins margins = layout()->contentsMargins();
    return m_reasons->heightForWidth(rowWidth - margins.left() - margins.right()) +
           layout()->spacing();
}

bool LWCaptionRow::editing() const {
    return m_start->hasFocus() || m_end->hasFocus() || m_text->hasFocus() ||
           m_translation->hasFocus();
}

void LWCaptionRow::bind(int index, const Caption& caption, bool active, bool selected) {
    const bool other = caption.id != m_caption.id;
    m_caption = caption;
    m_index = index;
    m_number->setText(QString::number(index + 1));
    setAccessibleName(QStringLiteral("Caption %1").arg(index + 1));
    m_length->setText(lengthText(caption));
    if (other || !m_start->hasFocus())
        m_start->setText(m_store.timeText(caption.start));
    if (other || !m_end->hasFocus())
        m_end->setText(m_store.timeText(caption.end));
    if (m_text->toPlainText() != caption.text) {
        // A change from elsewhere (undo, merge): the field takes the stored text. Typing keeps
        // its cursor, since what was typed is what is stored.
        const QSignalBlocker quiet(m_text);
        const bool focused = m_text->hasFocus();
        m_text->setPlainText(caption.text);
        if (focused)
            m_text->moveCursor(QTextCursor::End);
    }
    if (m_translation->toPlainText() != caption.translation) {
        const QSignalBlocker quiet(m_translation);
        const bool focused = m_translation->hasFocus();
        m_translation->setPlainText(caption.translation);
        if (focused)
            m_translation->moveCursor(QTextCursor::End);
    }
    const QString language = m_store.translationLanguage();
    m_translation->setPlaceholderText(
        language.isEmpty()
            ? QStringLiteral("Translation")
            : QStringLiteral("Translation (%1)")
                  .arg(CaptionTranslation::languageName(language.section(u'_', 0, 0))));
    // The delivery checks' reasons, one sentence each: an amber stripe and number, the reasons
    // as the number's help (no room is taken from the times).
    const QStringList reasons = reasonsOf(m_store, caption.id);
    QList<WordConfidence> unsure;
    for (const CaptionChecks::Problem& p : m_store.problemsOf(caption.id)) {
        if (p.kind == CaptionChecks::Kind::unsure)
            unsure = p.words;
    }
    const bool delivery = m_store.hasDeliveryProblem(caption.id);
    if (reasons != m_problems || delivery != m_delivery) {
        m_problems = reasons;
        m_delivery = delivery;
        m_number->setToolTip(reasons.join(u'\n'));
        // The amber marks are for the delivery checks; unsure words have their own underline.
        m_number->setStyleSheet(
            !delivery
                ? QString()
                : QStringLiteral("color: %1; font-weight: bold;").arg(problemColour().name()));
        setAccessibleDescription(reasons.isEmpty()
                                     ? QString()
                                     : QStringLiteral("Needs attention: ") + reasons.join(u' '));
        update();
    }
    // The match last found, when it is in this caption, is highlighted in its text.
    QList<QTextEdit::ExtraSelection> marks;
    if (const auto& found = m_store.lastFound();
        found && found->caption == index && found->length > 0 &&
        found->from + found->length <= caption.text.size()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_text->document());
        mark.cursor.setPosition(int(found->from));
        mark.cursor.setPosition(int(found->from + found->length), QTextCursor::KeepAnchor);
        mark.format.setBackground(problemColour());
        mark.format.setForeground(Qt::black);
        marks.append(mark);
    }
    // Words the recogniser was unsure of get a dotted amber underline, while they stand as heard.
    QList<std::pair<int, int>> spans;
    for (const WordConfidence& w : unsure)
        spans.append({w.at, int(w.word.size())});
    m_marks->setUnsure(spans);
    m_text->setExtraSelections(marks);
    m_nudge->setVisible(selected);
    m_reasons->setText(reasons.join(u'\n'));
    m_reasons->setVisible(selected && !reasons.isEmpty());
    if (m_selected != selected || property("active").toBool() != active) {
        m_selected = selected;
        setProperty("active", active);
        setProperty("selected", selected);
        style()->unpolish(this);
        style()->polish(this);
    }
}

bool LWCaptionRow::commitTime(bool start) {
    QLineEdit* field = start ? m_start : m_end;
    const auto row = m_store.indexOf(id());
    if (!row)
        return true;
    const Caption& stored = m_store.captions()[*row];
    if (field->text() == m_store.timeText(start ? stored.start : stored.end)) {
        refreshTimes(); // nothing typed
        return true;
    }
    if (!m_store.typeTime(id(), start, field->text())) {
        // The typing stays, selected, for the person to mend or drop with Escape.
        field->selectAll();
        return false;
    }
    refreshTimes();
    return true;
}

bool LWCaptionRow::timeKey(QLineEdit* field, QKeyEvent* key) {
    const bool start = field == m_start;
    if (key->matches(QKeySequence::Undo) && field->isModified()) {
        refreshTimes();
        field->selectAll();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
        refreshTimes();
        emit fieldLeft();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (commitTime(start))
            emit fieldLeft();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Committed, the focus moves on as usual; refused, it stays.
        return !commitTime(start);
    default:
        break;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    if (text.size() != 1 || !text.front().isPrint())
        return false; // arrows, Home, End, Backspace and Delete edit the field
    if (text.front().isDigit() || QStringLiteral(":;.,").contains(text.front()))
        return false;
    // Any other key is refused here; the window's own keys (Space, J K L, N, S, the brackets)
    // first hand the time to the caption and then act.
    if (!LWKeyFilter::isCommand(key->key(), text)) {
        m_store.hooks().beep();
        return true;
    }
    if (commitTime(start)) {
        emit fieldLeft();
        LWKeyFilter::handle(m_store, key->key(), key->modifiers() & Qt::ShiftModifier, text);
    }
    return true;
}

void LWCaptionRow::refreshTimes() {
    if (const auto row = m_store.indexOf(id())) {
        const Caption& stored = m_store.captions()[*row];
        m_start->setText(m_store.timeText(stored.start));
        m_end->setText(m_store.timeText(stored.end));
    }
}

QString LWCaptionRow::highlighted() const {
    for (const QTextEdit::ExtraSelection& mark : m_text->extraSelections()) {
        if (mark.format.hasProperty(QTextFormat::BackgroundBrush))
            return mark.cursor.selectedText();
    }
    return {};
}

QStringList LWCaptionRow::unsureWords() const {
    QStringList words;
    const QString text = m_text->toPlainText();
    for (const auto& [from, length] : m_marks->unsure())
        words << text.mid(from, length);
    return words;
}

QMenu* LWCaptionRow::textMenu(const QPoint& position) {
    QMenu* menu = m_text->createStandardContextMenu(position);
    m_marks->addSpellingActions(
        menu, m_text->cursorForPosition(position).position(),
        [store = &m_store, caption = id()](const LWSpeller::Word& word, const QString& with) {
            store->replaceWord(caption, word.from, word.length, with);
        });
    return menu;
}

QColor LWCaptionRow::problemColour() {
    return QColor(0xF2, 0xA9, 0x3B);
}

void LWCaptionRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_delivery)
        return;
    QPainter painter(this);
    const int stripe = std::max(2, BCUI::shared().px(3));
    painter.fillRect(QRect(1, 3, stripe, height() - 6), problemColour());
}

void LWCaptionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_store.setSelected(id());
        m_store.seek(m_caption.start);
    }
    QFrame::mousePressEvent(event);
}

bool LWCaptionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text->viewport()) {
        // The wrapping width, as if no scroll bar stood beside the text.
        if (event->type() == QEvent::Resize) {
            const QScrollBar* bar = m_text->verticalScrollBar();
            const int width = m_text->viewport()->width() + (bar->isVisible() ? bar->width() : 0) -
                              int(std::ceil(2 * m_text->document()->documentMargin()));
            emit textWidthChanged(width);
        }
        return QFrame::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn)
        m_store.setSelected(id());
    // A time field left without Return shows the stored time again.
    if (event->type() == QEvent::FocusOut && (watched == m_start || watched == m_end))
        refreshTimes();
    // Escape in the text hands the keys back to the list.
    if ((watched == m_text || watched == m_translation) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit fieldLeft();
        return true;
    }
    // Only key events are key events: the fields see font, focus and paint events here too.
    if ((watched == m_start || watched == m_end) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Z over typing not yet handed on is the field's own, so it reaches it as a press.
        if (event->type() == QEvent::ShortcutOverride && key->matches(QKeySequence::Undo) &&
            static_cast<QLineEdit*>(watched)->isModified()) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return timeKey(static_cast<QLineEdit*>(watched), key);
    }
    return QFrame::eventFilter(watched, event);
}
