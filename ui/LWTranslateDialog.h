#pragma once

#include <QDialog>

class LWServerLanguages;
class LWStore;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// "Translate…": the captions' language to translate into, the engine (Apertium on this computer,
// a LibreTranslate server, DeepL with the person's key), and all captions or the selected one.
// Apertium offers the pairs installed; a LibreTranslate server is asked for its own languages.
// Translating runs as the store's job (progress, the time left, Stop keeps what is done, one
// undo step). Main thread only.
class LWTranslateDialog : public QDialog {
    Q_OBJECT
public:
    explicit LWTranslateDialog(LWStore& store, QWidget* parent = nullptr);

    QComboBox* engineBox() const { return m_engine; }
    QComboBox* languageBox() const { return m_language; }
    QRadioButton* selectedOnlyButton() const { return m_selected; }
    QPushButton* translateButton() const { return m_translate; }
    // The line under the choices: what the engine needs, or where more languages come from.
    QString hint() const;

    // "Spanish", "Catalan (valencia)": a target code as the person reads it.
    static QString languageLabel(const QString& code);

private:
    void fillLanguages();
    // Puts `codes` in the language box, keeping the language chosen when it is among them.
    void offer(const QStringList& codes);
    void serverAnswered(const QStringList& targets, const QString& failure);
    void start();

    LWStore& m_store;
    QComboBox* m_engine = nullptr;
    QComboBox* m_language = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_translate = nullptr;
    LWServerLanguages* m_server = nullptr; // what the LibreTranslate server translates
};
