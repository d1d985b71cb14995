#pragma once

#include "Caption.h"

#include <QColor>
#include <QFrame>

class LWStore;
class LWWordMarks;
class QKeyEvent;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpacerItem;
class QToolButton;

// One caption in the list: its number, start and end fields, length, row buttons, and the text
// field. Every change goes through the store; `bind` shows a caption again after any change,
// without disturbing a field the person is typing in.
class LWCaptionRow : public QFrame {
    Q_OBJECT
public:
    LWCaptionRow(LWStore& store, QWidget* parent = nullptr);

    void bind(int index, const Caption& caption, bool active, bool selected);
    const QUuid& id() const { return m_caption.id; }
    bool editing() const;
    void applyLook();
    // Makes the text box show `lines` lines (at least 1).
    void setTextLines(int lines);
    int textLines() const { return m_lines; }
    // The row's height with a text box of `lines` lines, selected (with the Nudge line) or not,
    // and without the translation box.
    int heightFor(int lines, bool selected);
    // Shows the translation box under the text with `lines` lines, or hides it (0).
    void setTranslationLines(int lines);
    // What a translation box of `lines` lines adds to the row's height (0 for none).
    int translationHeight(int lines) const;
    // The least width that shows the number, both times and the length on one line, in a
    // list of `count` captions.
    int timesWidth(qsizetype count) const;
    // Puts the end time and the length on a line of their own under the start time (a row
    // narrower than timesWidth), or back beside it.
    void setTimesWrapped(bool wrapped);
    bool timesWrapped() const { return m_timesWrapped; }

    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    QPlainTextEdit* textField() const { return m_text; }
    QPlainTextEdit* translationField() const { return m_translation; }
    // The stretch of text highlighted as the match found (empty: none).
    QString highlighted() const;
    // The words underlined as ones the recogniser was unsure of.
    QStringList unsureWords() const;
    // The spelling and unsure-word marks of the text field.
    LWWordMarks* wordMarks() const { return m_marks; }
    // The text field's context menu for a click at `position` (viewport coordinates): the
    // spelling choices for a misspelled word there, then the field's own items. The caller owns it.
    QMenu* textMenu(const QPoint& position);

    // The reasons shown as text under the selected row's caption (hidden on other rows).
    QLabel* reasonsLabel() const { return m_reasons; }
    // The height the reasons take under the text in a row `rowWidth` wide (0 for none).
    int reasonsHeight(const QStringList& reasons, int rowWidth);
    // The delivery checks' reasons of a caption, one sentence each.
    static QStringList reasonsOf(const LWStore& store, const QUuid& id);

    // The amber of the delivery checks' marks, here and on the lane.
    static QColor problemColour();
    // Why this caption fails the delivery checks, one sentence each (empty: it passes). The
    // row shows an amber stripe and number, with these as the number's help, and as text
    // under the caption while it is selected.
    const QStringList& problems() const { return m_problems; }
    // Whether the row carries the amber marks of a failed delivery check (unsure words alone
    // are underlined, not marked).
    bool marked() const { return m_delivery; }

    // The text a time field shows.
    static QString timeText(double seconds);
    // The length label: "%.1fs" of the caption's span, never negative.
    static QString lengthText(const Caption& caption);
    // How many lines `text` takes in the text box when it wraps at `width` pixels in `font`.
    static int wrappedLines(const QString& text, const QFont& font, int width);

signals:
    // Enter or Escape in a time field, or one of the window's keys: the typing is over and the
    // focus goes back to the list.
    void fieldLeft();
    // The width the text box wraps its text at, whenever it changes.
    void textWidthChanged(int width);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hands the typed time to the caption; false (with the reason in the note) when refused.
    bool commitTime(bool start);
    // A key pressed in a time field; true when it is used up here.
    bool timeKey(QLineEdit* field, QKeyEvent* key);
    void refreshTimes();
    int textHeight(int lines) const;

    LWStore& m_store;
    Caption m_caption;
    int m_index = -1;
    bool m_selected = false;
    int m_lines = 2;
    QLabel* m_number = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_length = nullptr;
    QLabel* m_arrow = nullptr;
    QBoxLayout* m_firstLine = nullptr;
    QBoxLayout* m_secondLine = nullptr;
    QSpacerItem* m_indent = nullptr; // lines the wrapped end time up under the start time
    bool m_timesWrapped = false;
    QStringList m_problems;  // the checks' reasons, shown as the row's help and text
    bool m_delivery = false; // a delivery check fails: the amber stripe and number
    QWidget* m_nudge = nullptr;
    QLabel* m_reasons = nullptr; // the reasons as text, on the selected row
    QPlainTextEdit* m_text = nullptr;
    QPlainTextEdit* m_translation = nullptr; // shown with View > Show Translation
    int m_translationLines = 0;
    LWWordMarks* m_marks = nullptr;
    QList<QToolButton*> m_buttons;
};
