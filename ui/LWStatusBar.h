#pragma once

#include <QWidget>

class BCElidedLabel;
class LWStore;
class QLabel;

// The line along the bottom: the store's note with an info symbol, or the keyboard hint; the
// maker's credit at the right.
class LWStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit LWStatusBar(LWStore& store, QWidget* parent = nullptr);

    static QString hint();
    // The whole note or hint (what shows may end in "…").
    QString text() const;
    BCElidedLabel* label() const { return m_text; }
    void applyLook();
    // The count of captions that fail a delivery check, as shown (empty when none).
    QString problemsText() const;
    // The count of words the recogniser was unsure of, as shown (empty when none).
    QString unsureText() const;

private:
    LWStore& m_store;
    QLabel* m_symbol = nullptr;
    BCElidedLabel* m_text = nullptr;
    QLabel* m_credit = nullptr;
    QLabel* m_problems = nullptr; // "4 captions need attention", a link to the next one
    QLabel* m_unsure = nullptr;   // "12 unsure words", a link to the next one
};
