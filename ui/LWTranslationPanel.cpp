/*
 * Builds the settings panel for translation: a field for the LibreTranslate server's address and
 * two key rows. Each key row has a status line, a password field, and Save and Remove buttons.
 * keysOf picks each row's ELKeyStore in the current store by which row it is. Reads, saves and
 * removals finish in callbacks that first check the panel still exists. Saving or removing clears
 * the field; on success the keyring is read again, so the status and the Remove button show the
 * result. Without a store the panel is disabled and key buttons do nothing.
 */
#include "LWTranslationPanel.h"

#include "ELKeyStore.h"
#include "LWStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setProperty("caption", true);
    return label;
}

// A failed read gives ELKeyStore's sentence for reading; otherwise only whether a key exists is
// told, never the key itself.
QString keyStatus(const ELKeyStore::Answer& answer) {
    if (!answer.ok())
        return ELKeyStore::sentence(ELKeyStore::Operation::read, answer.failure);
    return answer.key ? QStringLiteral("A key is saved in this computer's keyring.")
                      : QStringLiteral("No key is saved.");
}

} // namespace

LWTranslationPanel::LWTranslationPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panel"));
    // Needed for a style sheet's background to be painted on a plain QWidget.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* body = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Translation"), this);
    title->setProperty("heading", true);
    body->addWidget(title);
    body->addWidget(note(QStringLiteral("Apertium translates on this computer and needs nothing "
                                        "here. A LibreTranslate server that you or your "
                                        "organisation runs, and DeepL with your own account, "
                                        "are set up below; keys are kept in this computer's "
                                        "keyring."),
                         this));

    auto* serverTitle = new QLabel(QStringLiteral("LibreTranslate server"), this);
    body->addWidget(serverTitle);
    m_server = new QLineEdit(this);
    m_server->setPlaceholderText(QStringLiteral("http://localhost:5000"));
    m_server->setAccessibleName(QStringLiteral("LibreTranslate server"));
    serverTitle->setBuddy(m_server);
    // editingFinished comes on Enter or when the field loses focus; with no store the text is not
    // kept anywhere.
    connect(m_server, &QLineEdit::editingFinished, this, [this] {
        if (m_store)
            m_store->setLibreTranslateServer(m_server->text());
    });
    body->addWidget(m_server);

    m_libre = keyRow(QStringLiteral("LibreTranslate API key (when your server asks for one)"),
                     QStringLiteral("LibreTranslate API key"));
    m_deepL = keyRow(QStringLiteral("DeepL API key"), QStringLiteral("DeepL API key"));
    // The lambdas keep pointers to the member rows, which live as long as the panel.
    for (KeyRow* row : {&m_libre, &m_deepL}) {
        connect(row->field, &QLineEdit::textChanged, this,
                [row](const QString& text) { row->save->setEnabled(!text.trimmed().isEmpty()); });
        connect(row->save, &QPushButton::clicked, this, [this, row] { saveKey(*row, false); });
        connect(row->remove, &QPushButton::clicked, this, [this, row] { saveKey(*row, true); });
    }
    // Disabled until a store is given.
    setStore(nullptr);
}

// Appends to the QVBoxLayout made in the constructor, so it must run after that layout exists;
// rows appear in the order this is called: heading, status, then field and buttons.
LWTranslationPanel::KeyRow LWTranslationPanel::keyRow(const QString& title, const QString& name) {
    KeyRow row;
    auto* heading = new QLabel(title, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(heading);
    row.status = note(QString(), this);
    row.field = new QLineEdit(this);
    row.field->setEchoMode(QLineEdit::Password);
    row.field->setAccessibleName(name);
    row.field->setPlaceholderText(QStringLiteral("Paste your API key"));
    heading->setBuddy(row.field);
    row.save = new QPushButton(QStringLiteral("Save Key"), this);
    row.save->setAutoDefault(false);
    row.save->setEnabled(false);
    row.remove = new QPushButton(QStringLiteral("Remove"), this);
    row.remove->setAutoDefault(false);
    auto* body = static_cast<QVBoxLayout*>(layout());
    body->addWidget(row.status);
    auto* line = new QHBoxLayout;
    line->addWidget(row.field, 1);
    line->addWidget(row.save);
    line->addWidget(row.remove);
    body->addLayout(line);
    return row;
}

ELKeyStore* LWTranslationPanel::keysOf(const KeyRow& row) const {
    if (!m_store)
        return nullptr;
    // The row is told apart by its address: m_deepL gets the store's DeepL keys, and any other row
    // the LibreTranslate keys.
    return &row == &m_deepL ? &m_store->deepLKeys() : &m_store->libreTranslateKeys();
}

void LWTranslationPanel::setStore(LWStore* store) {
    // m_store is a QPointer, so a destroyed store reads as null, and keysOf then gives null.
    m_store = store;
    setEnabled(store != nullptr);
    if (!store)
        return;
    m_server->setText(store->libreTranslateServer());
    readKey(m_libre);
    readKey(m_deepL);
}

void LWTranslationPanel::readKey(KeyRow& row) {
    ELKeyStore* keys = keysOf(row);
    if (!keys)
        return;
    // Shown until the callback answers.
    row.status->setText(QStringLiteral("Looking in the keyring…"));
    keys->read(
        [self = QPointer<LWTranslationPanel>(this), row = &row](const ELKeyStore::Answer& answer) {
            if (!self)
                return;
            row->status->setText(keyStatus(answer));
            // Remove is shown only when the read succeeded and found a key.
            row->remove->setVisible(answer.ok() && answer.key.has_value());
        });
}

void LWTranslationPanel::saveKey(KeyRow& row, bool remove) {
    ELKeyStore* keys = keysOf(row);
    if (!keys)
        return;
    const QString typed = row.field->text().trimmed();
    // Removing ignores the field; saving needs a non-blank key.
    if (!remove && typed.isEmpty())
        return;
    // Clearing also emits textChanged, which disables Save again.
    row.field->clear();
    row.status->setText(QStringLiteral("Saving in the keyring…"));
    const auto done = [self = QPointer<LWTranslationPanel>(this), row = &row,
                       remove](const ELKeyStore::Answer& answer) {
        if (!self)
            return;
        if (!answer.ok()) {
            // The failure is told with the operation tried, saving or removing.
            row->status->setText(ELKeyStore::sentence(remove ? ELKeyStore::Operation::remove
                                                             : ELKeyStore::Operation::save,
                                                      answer.failure));
            return;
        }
        // On success the keyring is read again, so the status and Remove show what is there now.
        self->readKey(*row);
    };
    // Both operations finish in the same callback; only the failure sentence depends on remove.
    if (remove)
        keys->remove(done);
    else
        keys->save(typed, done);
}

QString LWTranslationPanel::deepLKeyStatus() const {
    return m_deepL.status->text();
}

QString LWTranslationPanel::libreKeyStatus() const {
    return m_libre.status->text();
}
