/*
 * Lets the person pick a translation engine, a target language and all captions or the selected
 * one, then starts the store's translation. The language list depends on the engine. fillLanguages
 * passes the store's targets for that engine to offer, which keeps the current choice when it is
 * still listed. For a LibreTranslate server, fillLanguages also asks the server, and
 * serverAnswered replaces the list with its answer. start closes the dialog before calling the
 * store's translate.
 */
#include "LWTranslateDialog.h"

#include "CaptionTranslation.h"
#include "LWServerLanguages.h"
#include "LWStore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

// Splits the code at its first underscore: the part before it goes to
// CaptionTranslation::languageName, and everything after it is shown in parentheses, so "xx_yy"
// reads as the name of xx followed by " (yy)", and a code with no underscore gives only the name.
QString LWTranslateDialog::languageLabel(const QString& code) {
    const QString name = CaptionTranslation::languageName(code.section(u'_', 0, 0));
    const QString variant = code.section(u'_', 1);
    return variant.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, variant);
}

LWTranslateDialog::LWTranslateDialog(LWStore& store, QWidget* parent)
    : QDialog(parent), m_store(store) {
    setWindowTitle(QStringLiteral("Translate Captions"));
    auto* column = new QVBoxLayout(this);
    auto* about = new QLabel(
        QStringLiteral("Each caption gets a translation beside its text, with the same times. "
                       "The captions are in %1.")
            .arg(languageLabel(m_store.translationSource())),
        this);
    about->setWordWrap(true);
    column->addWidget(about);

    auto* form = new QFormLayout;
    m_language = new QComboBox(this);
    m_language->setAccessibleName(QStringLiteral("Translate into"));
    m_engine = new QComboBox(this);
    m_engine->setAccessibleName(QStringLiteral("Translate with"));
    m_engine->addItem(QStringLiteral("Apertium (on this computer)"), QStringLiteral("apertium"));
    m_engine->addItem(QStringLiteral("LibreTranslate server"), QStringLiteral("libretranslate"));
    m_engine->addItem(QStringLiteral("DeepL (your API key)"), QStringLiteral("deepl"));
    // findData gives -1 for an engine stored under no listed key, and std::max turns that into the
    // first engine.
    m_engine->setCurrentIndex(std::max(0, m_engine->findData(m_store.translationEngine())));
    form->addRow(QStringLiteral("Translate with:"), m_engine);
    form->addRow(QStringLiteral("Into:"), m_language);
    column->addLayout(form);

    m_all = new QRadioButton(QStringLiteral("All captions"), this);
    m_selected = new QRadioButton(QStringLiteral("The selected caption"), this);
    m_all->setChecked(true);
    // Offered only when the store finds the selected caption; unlike the timing dialog, this is
    // not updated while the dialog is open.
    m_selected->setEnabled(m_store.indexOf(m_store.selected()).has_value());
    column->addWidget(m_all);
    column->addWidget(m_selected);

    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_hint);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_translate = buttons->addButton(QStringLiteral("Translate"), QDialogButtonBox::AcceptRole);
    m_translate->setDefault(true);
    // accepted goes to start rather than accept, so with no language chosen the dialog stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, &LWTranslateDialog::start);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    m_server = new LWServerLanguages(this);
    connect(m_server, &LWServerLanguages::answered, this, &LWTranslateDialog::serverAnswered);
    // Connected after the engine's index is set, so the first fill happens only once, in the call
    // below.
    connect(m_engine, &QComboBox::currentIndexChanged, this, &LWTranslateDialog::fillLanguages);
    fillLanguages();
}

void LWTranslateDialog::offer(const QStringList& codes) {
    // The language chosen before stays chosen when it is offered here too.
    const QString wanted = m_language->count() > 0 ? m_language->currentData().toString()
                           : !m_store.translationLanguage().isEmpty()
                               ? m_store.translationLanguage()
                               : QStringLiteral("es");
    m_language->clear();
    for (const QString& code : codes)
        m_language->addItem(languageLabel(code), code);
    // A wanted code that is not offered gives -1, and the first language is chosen instead.
    m_language->setCurrentIndex(std::max(0, m_language->findData(wanted)));
    // Translate is enabled only when there is a language to pick.
    m_translate->setEnabled(m_language->count() > 0);
}

void LWTranslateDialog::fillLanguages() {
    const QString engine = m_engine->currentData().toString();
    offer(m_store.translationTargets(engine));
    const QString from = languageLabel(m_store.translationSource());
    QString hint;
    if (engine == u"apertium") {
        // Where more languages come from is always shown; without any installed pair it is led by
        // a sentence saying so.
        hint =
            m_language->count() == 0
                ? QStringLiteral("No Apertium language pair for %1 is installed here. ").arg(from) +
                      m_store.moreTranslationTargets()
                : m_store.moreTranslationTargets();
    } else if (engine == u"libretranslate") {
        const QString server = m_store.libreTranslateServer();
        // With no address, nothing is asked and the store's list for the engine stays.
        if (server.isEmpty()) {
            hint = QStringLiteral("Type the address of your LibreTranslate server in Settings "
                                  "(Ctrl+,) first.");
        } else {
            hint = QStringLiteral("Asking %1 which languages it translates…").arg(server);
            // The answer comes back through answered into serverAnswered, which replaces this hint
            // and, when languages came back, the list.
            m_server->ask(server, m_store.translationSource());
        }
    } else {
        hint = QStringLiteral("The captions' text goes to DeepL with your API key from Settings "
                              "(Ctrl+,).");
    }
    m_hint->setText(hint);
}

void LWTranslateDialog::serverAnswered(const QStringList& targets, const QString& failure) {
    // The person may have switched engines since the server was asked; such an answer is ignored.
    if (m_engine->currentData().toString() != u"libretranslate")
        return;
    // No languages back: the store's list from fillLanguages stays, and the failure is shown in
    // the hint.
    if (targets.isEmpty()) {
        m_hint->setText(failure + QStringLiteral(" The usual languages are offered."));
        return;
    }
    QStringList sorted = targets;
    // Sorted by the names shown, with the locale's order, rather than by code.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(languageLabel(a), languageLabel(b)) < 0;
    });
    offer(sorted);
    m_hint->setText(QStringLiteral("The captions go to %1.").arg(m_store.libreTranslateServer()));
}

QString LWTranslateDialog::hint() const {
    return m_hint->text();
}

void LWTranslateDialog::start() {
    const QString code = m_language->currentData().toString();
    // An empty box gives an empty code, and nothing happens.
    if (code.isEmpty())
        return;
    // Closed first, so the dialog is gone before the store's translation job starts.
    accept();
    m_store.translate(m_engine->currentData().toString(), code, m_selected->isChecked());
}
