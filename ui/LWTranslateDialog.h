#pragma once

#include <QDialog>
#include <QStringList>

class LWStore;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// "Translate…": the language to translate into, the engine (Apertium on this computer, or the
// LibreTranslate server named in Settings), and all captions or the selected one. Apertium
// offers only the language pairs installed; the job itself runs in the store. Main thread only.
class LWTranslateDialog : public QDialog {
    Q_OBJECT
public:
    // `apertiumModes` are the installed Apertium directions (TRApertium::modes).
    LWTranslateDialog(LWStore& store, QStringList apertiumModes, QWidget* parent = nullptr);

    QComboBox* engineBox() const { return m_engine; }
    QComboBox* languageBox() const { return m_language; }
    // What the dialog says about the choice ("No Apertium pair…"), empty when all is well.
    QString remark() const;

private:
    void fillLanguages();

    LWStore& m_store;
    QStringList m_modes;
    QComboBox* m_engine = nullptr;
    QComboBox* m_language = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
    QLabel* m_remark = nullptr;
    QPushButton* m_translate = nullptr;
};
