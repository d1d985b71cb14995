#pragma once

#include <QPointer>
#include <QWidget>

class ELKeyStore;
class LWStore;
class QLabel;
class QLineEdit;
class QPushButton;

// Settings' translation panel: the LibreTranslate server's address and its optional API key,
// and the person's DeepL API key. Keys go to the keyring only; the fields are cleared once a
// key is saved, and only whether one is saved is shown. Main thread only.
class LWTranslationPanel : public QWidget {
    Q_OBJECT
public:
    explicit LWTranslationPanel(QWidget* parent = nullptr);

    // The document whose translation settings are shown (nothing: the panel is disabled).
    void setStore(LWStore* store);

    QLineEdit* serverField() const { return m_server; }
    QLineEdit* libreKeyField() const { return m_libre.field; }
    QLineEdit* deepLKeyField() const { return m_deepL.field; }
    QPushButton* saveDeepLKeyButton() const { return m_deepL.save; }
    QPushButton* saveLibreKeyButton() const { return m_libre.save; }
    // What the panel says about the DeepL and the LibreTranslate key.
    QString deepLKeyStatus() const;
    QString libreKeyStatus() const;

private:
    struct KeyRow {
        QLabel* status = nullptr;
        QLineEdit* field = nullptr;
        QPushButton* save = nullptr;
        QPushButton* remove = nullptr;
    };
    KeyRow keyRow(const QString& title, const QString& name);
    ELKeyStore* keysOf(const KeyRow& row) const;
    void readKey(KeyRow& row);
    void saveKey(KeyRow& row, bool remove);

    QPointer<LWStore> m_store;
    QLineEdit* m_server = nullptr;
    KeyRow m_libre;
    KeyRow m_deepL;
};
