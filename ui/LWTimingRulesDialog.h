#pragma once

#include <QDialog>

class LWStore;
class QLabel;
class QPushButton;
class QRadioButton;

// "Apply Timing Rules…": the captions timed to the video's frames and shot changes, for all
// captions or the selected one, with a count of what will move before anything does. Applying
// is one undo step. Main thread only.
class LWTimingRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit LWTimingRulesDialog(LWStore& store, QWidget* parent = nullptr);

    // The count of captions the rules would move now, as shown ("3 captions will move.").
    QString preview() const;

private:
    void refresh();

    LWStore& m_store;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_apply = nullptr;
};
