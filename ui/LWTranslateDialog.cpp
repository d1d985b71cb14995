#include "LWTranslateDialog.h"

#include "CaptionTranslation.h"
#include "LWStore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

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
    m_engine->setCurrentIndex(std::max(0, m_engine->findData(m_store.translationEngine())));
    form->addRow(QStringLiteral("Translate with:"), m_engine);
    form->addRow(QStringLiteral("Into:"), m_language);
    column->addLayout(form);

    m_all = new QRadioButton(QStringLiteral("All captions"), this);
    m_selected = new QRadioButton(QStringLiteral("The selected caption"), this);
    m_all->setChecked(true);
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
    connect(buttons, &QDialogButtonBox::accepted, this, &LWTranslateDialog::start);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    connect(m_engine, &QComboBox::currentIndexChanged, this, &LWTranslateDialog::fillLanguages);
    fillLanguages();
}

void LWTranslateDialog::fillLanguages() {
    const QString engine = m_engine->currentData().toString();
    // The language chosen before stays chosen when this engine offers it too.
    const QString wanted = m_language->count() > 0 ? m_language->currentData().toString()
                           : !m_store.translationLanguage().isEmpty()
                               ? m_store.translationLanguage()
                               : QStringLiteral("es");
    m_language->clear();
    for (const QString& code : m_store.translationTargets(engine))
        m_language->addItem(languageLabel(code), code);
    m_language->setCurrentIndex(std::max(0, m_language->findData(wanted)));

    const QString from = languageLabel(m_store.translationSource());
    QString hint;
    if (engine == u"apertium") {
        hint =
            m_language->count() == 0
                ? QStringLiteral("No Apertium language pair for %1 is installed here. ").arg(from) +
                      m_store.moreTranslationTargets()
                : m_store.moreTranslationTargets();
    } else if (engine == u"libretranslate") {
        hint = m_store.libreTranslateServer().isEmpty()
                   ? QStringLiteral("Type the address of your LibreTranslate server in Settings "
                                    "(Ctrl+,) first.")
                   : QStringLiteral("The captions go to %1.").arg(m_store.libreTranslateServer());
    } else {
        hint = QStringLiteral("The captions' text goes to DeepL with your API key from Settings "
                              "(Ctrl+,).");
    }
    m_hint->setText(hint);
    m_translate->setEnabled(m_language->count() > 0);
}

QString LWTranslateDialog::hint() const {
    return m_hint->text();
}

void LWTranslateDialog::start() {
    const QString code = m_language->currentData().toString();
    if (code.isEmpty())
        return;
    accept();
    m_store.translate(m_engine->currentData().toString(), code, m_selected->isChecked());
}
