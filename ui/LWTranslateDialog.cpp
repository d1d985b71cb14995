#include "LWTranslateDialog.h"

#include "CaptionTranslation.h"
#include "LWStore.h"
#include "TRApertium.h"
#include "TRLibreTranslate.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "Spanish (es)", "Catalan (ca_valencia)".
QString labelOf(const QString& code) {
    return QStringLiteral("%1 (%2)").arg(CaptionTranslation::languageName(code.section(u'_', 0, 0)),
                                         code);
}

} // namespace

LWTranslateDialog::LWTranslateDialog(LWStore& store, QStringList apertiumModes, QWidget* parent)
    : QDialog(parent), m_store(store), m_modes(std::move(apertiumModes)) {
    setWindowTitle(QStringLiteral("Translate"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_engine = new QComboBox(this);
    m_engine->setAccessibleName(QStringLiteral("Engine"));
    m_engine->addItem(QStringLiteral("Apertium (on this computer)"), QStringLiteral("apertium"));
    m_engine->addItem(QStringLiteral("LibreTranslate server"), QStringLiteral("libretranslate"));
    m_engine->addItem(QStringLiteral("DeepL (your own key)"), QStringLiteral("deepl"));
    m_engine->setCurrentIndex(m_engine->findData(m_store.translationEngine()));
    form->addRow(QStringLiteral("Engine:"), m_engine);
    m_language = new QComboBox(this);
    m_language->setAccessibleName(QStringLiteral("Translate into"));
    form->addRow(QStringLiteral("Translate into:"), m_language);
    column->addLayout(form);
    m_all = new QRadioButton(QStringLiteral("All captions"), this);
    m_selected = new QRadioButton(QStringLiteral("The selected caption"), this);
    m_all->setChecked(true);
    m_selected->setEnabled(m_store.selected().has_value());
    column->addWidget(m_all);
    column->addWidget(m_selected);
    m_remark = new QLabel(this);
    m_remark->setWordWrap(true);
    column->addWidget(m_remark);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_translate = buttons->addButton(QStringLiteral("Translate"), QDialogButtonBox::AcceptRole);
    m_translate->setDefault(true);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString code = m_language->currentData().toString();
        if (code.isEmpty())
            return;
        m_store.translate(m_engine->currentData().toString(), code, m_selected->isChecked());
        accept();
    });
    connect(m_engine, &QComboBox::currentIndexChanged, this, &LWTranslateDialog::fillLanguages);
    fillLanguages();
}

QString LWTranslateDialog::remark() const {
    return m_remark->text();
}

void LWTranslateDialog::fillLanguages() {
    const QString from = m_store.translationSource();
    const bool apertium = m_engine->currentData().toString() == u"apertium";
    QStringList codes;
    QString remark;
    if (apertium) {
        codes = TRApertium::targetsFor(m_modes, from);
        if (m_modes.isEmpty())
            remark = QStringLiteral("Apertium is not installed: install the package apertium "
                                    "and a language pair such as %1.")
                         .arg(TRApertium::packageFor(from, QStringLiteral("es")));
        else if (codes.isEmpty())
            remark = QStringLiteral("No Apertium language pair from %1 is installed: install "
                                    "one such as %2.")
                         .arg(CaptionTranslation::languageName(from),
                              TRApertium::packageFor(from, QStringLiteral("es")));
    } else {
        // The server says what it translates when it is asked; these are the usual ones.
        codes = {QStringLiteral("ar"), QStringLiteral("ca"), QStringLiteral("de"),
                 QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
                 QStringLiteral("hi"), QStringLiteral("it"), QStringLiteral("ja"),
                 QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pl"),
                 QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sv"),
                 QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("zh")};
        codes.removeAll(from);
        if (m_engine->currentData().toString() == u"libretranslate" &&
            TRLibreTranslate::serverFrom(m_store.libreTranslateServer()).isEmpty())
            remark = QStringLiteral("Type the address of your LibreTranslate server in Settings "
                                    "(Ctrl+,) first.");
    }
    const QString wanted = m_language->currentData().toString().isEmpty()
                               ? m_store.translationLanguage()
                               : m_language->currentData().toString();
    m_language->clear();
    for (const QString& code : codes)
        m_language->addItem(labelOf(code), code);
    const int at = m_language->findData(wanted);
    m_language->setCurrentIndex(at >= 0 ? at : 0);
    m_remark->setText(remark);
    m_remark->setVisible(!remark.isEmpty());
    m_translate->setEnabled(m_language->count() > 0 && remark.isEmpty());
}
