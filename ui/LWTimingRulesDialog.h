#pragma once

#include <QDialog>
#include <QHash>

class LWStore;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;

// "Apply Timing Rules…": the captions timed to the video's frames and shot changes, for all
// captions or the selected one, with a count of what will move before anything does. The rules'
// values (in frames) are set here and remembered; the delivery checks follow them. Applying is
// one undo step. Main thread only.
class LWTimingRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit LWTimingRulesDialog(LWStore& store, QWidget* parent = nullptr);

    // The count of captions the rules would move now, as shown ("3 captions will move.").
    QString preview() const;
    // The rules as described above the values.
    QString description() const;
    // The field of a rule value by its stored name ("startZone", "gap", …).
    QSpinBox* valueField(const QString& name) const { return m_fields.value(name); }
    QPushButton* defaultsButton() const { return m_defaults; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showValues();

    LWStore& m_store;
    QLabel* m_about = nullptr;
    QHash<QString, QSpinBox*> m_fields;
    QPushButton* m_defaults = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_apply = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_sized = false; // made as tall as its rules once, on the first showing
};
