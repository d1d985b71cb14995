// Translating the captions: the engine runs as a job, and its end puts the translations in.
#include "BCError.h"
#include "BCPreferences.h"
#include "CaptionTranslation.h"
#include "ELKeyStore.h"
#include "LWProject.h"
#include "LWStore.h"
#include "TRApertium.h"
#include "TRDeepL.h"
#include "TRLibreTranslate.h"
#include "TRTranslate.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <chrono>

// Takes the part of the caption language before any '-' or '_' and lowercases it, so "pt_BR" and
// "PT-br" both give "pt". An empty language or "auto" falls back to "en", so every caller gets a
// real code to translate from.
QString LWStore::translationSource() const {
    const QString code = m_language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    return code.isEmpty() || code == u"auto" ? QStringLiteral("en") : code;
}

// Lists the codes the chosen engine can translate the captions into, never including the source
// language, ordered for display.
QStringList LWStore::translationTargets(const QString& engine) {
    const QString from = translationSource();
    QStringList codes;
    if (engine == u"apertium") {
        // The Apertium modes are read once and kept in m_apertiumModes, so later calls reuse them
        // and do not query the engine again.
        if (!m_apertiumModes)
            m_apertiumModes = TRApertium().modes();
        codes = TRApertium::targetsFor(*m_apertiumModes, from);
    } else {
        // What both services translate from and into English, Spanish, French and German.
        static const QStringList common = {
            QStringLiteral("ar"), QStringLiteral("bg"), QStringLiteral("cs"), QStringLiteral("da"),
            QStringLiteral("de"), QStringLiteral("el"), QStringLiteral("en"), QStringLiteral("es"),
            QStringLiteral("et"), QStringLiteral("fi"), QStringLiteral("fr"), QStringLiteral("hu"),
            QStringLiteral("id"), QStringLiteral("it"), QStringLiteral("ja"), QStringLiteral("ko"),
            QStringLiteral("lt"), QStringLiteral("lv"), QStringLiteral("nb"), QStringLiteral("nl"),
            QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"), QStringLiteral("ru"),
            QStringLiteral("sk"), QStringLiteral("sl"), QStringLiteral("sv"), QStringLiteral("tr"),
            QStringLiteral("uk"), QStringLiteral("zh")};
        // Leaves out the source itself, so translating from "de" offers 29 of the 30 codes.
        for (const QString& code : common) {
            if (code != from)
                codes << code;
        }
    }
    // The sort key is the language name for the part before '_', then a space, then the full code.
    // Variants of one language therefore sit together and are ordered by their codes. The
    // comparison follows the user's locale rather than plain character order.
    std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        const auto name = [](const QString& code) {
            return CaptionTranslation::languageName(code.section(u'_', 0, 0)) + u' ' + code;
        };
        return QString::localeAwareCompare(name(a), name(b)) < 0;
    });
    return codes;
}

// Builds the hint that names the Apertium package family for the source language, with one package
// given as an example.
QString LWStore::moreTranslationTargets() const {
    const QString from = CaptionTranslation::threeLetter(translationSource());
    return QStringLiteral("More languages: install Debian's apertium-%1-… packages (for example "
                          "%2).")
        .arg(from,
             TRApertium::packageFor(translationSource(),
                                    from == u"eng" ? QStringLiteral("fr") : QStringLiteral("en")));
}

// Only "libretranslate" and "deepl" are passed through; an empty, unknown or missing preference
// always reads as "apertium".
QString LWStore::translationEngine() const {
    const QString engine = m_services.preferences.value(BCPref::translationEngine).toString();
    return engine == u"libretranslate" || engine == u"deepl" ? engine : QStringLiteral("apertium");
}

void LWStore::setTranslationEngine(const QString& engine) {
    m_services.preferences.setValue(BCPref::translationEngine, engine);
}

QString LWStore::libreTranslateServer() const {
    return m_services.preferences.value(BCPref::libreTranslateURL).toString();
}

void LWStore::setLibreTranslateServer(const QString& typed) {
    // Surrounding spaces are trimmed before storing, so a pasted address with a trailing space or
    // newline is still read correctly when the job starts.
    m_services.preferences.setValue(BCPref::libreTranslateURL, typed.trimmed());
}

// The system key store is created on first use and then reused. The setter below can replace it,
// and later callers then get the replacement.
ELKeyStore& LWStore::libreTranslateKeys() {
    if (!m_libreTranslateKeys)
        m_libreTranslateKeys = ELKeyStore::system(QStringLiteral("LibreTranslate API key"));
    return *m_libreTranslateKeys;
}

void LWStore::setLibreTranslateKeys(std::unique_ptr<ELKeyStore> keys) {
    m_libreTranslateKeys = std::move(keys);
}

ELKeyStore& LWStore::deepLKeys() {
    if (!m_deepLKeys)
        m_deepLKeys = ELKeyStore::system(QStringLiteral("DeepL API key"));
    return *m_deepLKeys;
}

void LWStore::setDeepLKeys(std::unique_ptr<ELKeyStore> keys) {
    m_deepLKeys = std::move(keys);
}

bool LWStore::translateToEnglish() const {
    return m_services.preferences.flag(BCPref::whisperTranslate, false);
}

void LWStore::setTranslateToEnglish(bool on) {
    // Returning early when nothing changes means the signal fires only on a real change, so
    // listeners are never told about a no-op.
    if (on == translateToEnglish())
        return;
    m_services.preferences.setValue(BCPref::whisperTranslate, on);
    emit translateToEnglishChanged();
}

bool LWStore::showTranslation() const {
    return m_services.preferences.flag(BCPref::showTranslation, false);
}

void LWStore::setShowTranslation(bool shown) {
    if (shown == showTranslation())
        return;
    m_services.preferences.setValue(BCPref::showTranslation, shown);
    emit showTranslationChanged();
}

// Translates all captions, or only the selected one, into `to` as a background job. The checks
// below run in order, and each one stops with a beep or an alert before any job starts.
void LWStore::translate(const QString& engine, const QString& to, bool selectedOnly) {
    if (isBusy()) {
        m_hooks.beep();
        setNote(QStringLiteral(
            "Wait for the current job to finish (or click Stop) before starting another."));
        return;
    }
    if (m_captions.isEmpty()) {
        m_hooks.alert(QStringLiteral("Nothing to translate"),
                      QStringLiteral("Transcribe the file or add captions first."));
        return;
    }
    if (!LWProject::isLanguageCode(to)) {
        m_hooks.alert(QStringLiteral("Choose a language"),
                      QStringLiteral("Choose the language to translate the captions into."));
        return;
    }
    QSet<QUuid> only;
    if (selectedOnly) {
        // Stops when the selected caption is not found among the captions. An empty `only` set
        // means every caption, so the set is filled only for a selection.
        if (!indexOf(m_selected)) {
            m_hooks.alert(QStringLiteral("No caption selected"),
                          QStringLiteral("Select the caption to translate, or translate all."));
            return;
        }
        only.insert(*m_selected);
    }
    QUrl server;
    if (engine == u"libretranslate") {
        server = TRLibreTranslate::serverFrom(libreTranslateServer());
        if (server.isEmpty()) {
            m_hooks.alert(QStringLiteral("No LibreTranslate server"),
                          QStringLiteral("Type the address of your LibreTranslate server in "
                                         "Settings (Ctrl+,), then try again."));
            return;
        }
    } else if (engine != u"apertium" && engine != u"deepl") {
        // Any engine name other than the three known ones returns without a message and without
        // changing the saved engine.
        return;
    }
    // The engine is saved only after the checks pass, so a failed attempt leaves the stored
    // preference as it was.
    setTranslationEngine(engine);

    const QString from = translationSource();
    const QString language = CaptionTranslation::languageName(to.section(u'_', 0, 0));
    // The job works on copies of the captions and rules taken now. Edits made while it runs never
    // reach the engine.
    const Captions captions = m_captions;
    const CaptionMath::Rules rules = m_rules;
    LWJobSpec plan;
    plan.name = QStringLiteral("the translation");
    plan.status = QStringLiteral("Translating into %1…").arg(language);
    plan.errorTitle = QStringLiteral("Translation didn't finish");
    plan.stoppedNote = QStringLiteral("Translation stopped; the captions are as they were.");
    // The finishing step below deals with a stopped run itself: it applies what was translated and
    // reports the partial count.
    plan.resultOutlivesStop = true;
    // The QPointer becomes null if the store is destroyed while the job runs; the finishing step
    // checks it before touching anything.
    const QPointer<LWStore> self(this);
    // The key store is looked up here, before the job starts, and only for the two services that
    // use a key. Apertium gets a null pointer, and the branches below never read it.
    ELKeyStore* keys = engine == u"libretranslate" ? &libreTranslateKeys()
                       : engine == u"deepl"        ? &deepLKeys()
                                                   : nullptr;
    plan.body = [self, engine, server, keys, from, to, language, captions, rules,
                 only](const LWJobContext& job) -> std::function<void()> {
        const std::stop_token stop = job.stopToken();
        std::unique_ptr<TREngine> translator;
        if (engine == u"libretranslate") {
            // The keyring read waits at most 60 seconds and honours the job's stop token. A failed
            // read becomes the job's error sentence.
            const ELKeyStore::Answer answer = keys->readNow(stop, std::chrono::seconds(60));
            if (!answer.ok())
                throw BCError(ELKeyStore::sentence(ELKeyStore::Operation::read, answer.failure));
            // For LibreTranslate a missing key is allowed and is sent as an empty string. DeepL,
            // just below, refuses to run without one.
            translator = std::make_unique<TRLibreTranslate>(server, answer.key.value_or(QString()));
        } else if (engine == u"deepl") {
            const ELKeyStore::Answer answer = keys->readNow(stop, std::chrono::seconds(60));
            if (!answer.ok())
                throw BCError(ELKeyStore::sentence(ELKeyStore::Operation::read, answer.failure));
            if (!answer.key)
                throw BCError(QStringLiteral("DeepL needs your own API key: add it in Settings "
                                             "(Ctrl+,)."));
            translator = std::make_unique<TRDeepL>(*answer.key);
        } else {
            translator = std::make_unique<TRApertium>();
        }
        const QString doing =
            QStringLiteral("Translating into %1 with %2").arg(language, translator->name());
        const TRTranslate::Outcome outcome = TRTranslate::run(
            *translator, captions, only, from, to, rules, stop,
            [&](qsizetype done, qsizetype total, const QString& said) {
                // The progress value is done/total: 3 of 12 gives 0.25, and a total of 0 gives 0
                // rather than a division by zero. Any message from the engine is passed on as a
                // notice before the status line is updated.
                const double fraction = total > 0 ? double(done) / double(total) : 0;
                if (!said.isEmpty())
                    job.notice(said);
                job.status(doing + QStringLiteral(" (%1 of %2)…").arg(done).arg(total), fraction);
            });
        // Only what the engine gave back, by caption: edits made meanwhile stay.
        QHash<QUuid, QString> translated;
        // outcome.done holds the indexes of the captions that were translated. Each one is keyed
        // by the id of the snapshot caption at that index.
        for (const qsizetype i : outcome.done)
            translated.insert(captions[i].id, outcome.captions[i].translation);
        const qsizetype count = outcome.translated;
        // The denominator for the stopped note: 1 when a single caption was asked for, otherwise
        // the size of the whole snapshot.
        const qsizetype wanted = only.isEmpty() ? captions.size() : only.size();
        const bool stopped = outcome.stopped;
        // Runs when the job ends. It writes each translation onto the current caption with the
        // same id, so captions deleted meanwhile are skipped and text edited meanwhile is kept.
        return [self, translated, to, language, count, wanted, stopped] {
            if (!self)
                return;
            Captions list = self->captions();
            for (Caption& c : list) {
                const auto found = translated.constFind(c.id);
                if (found != translated.constEnd())
                    c.translation = *found;
            }
            // The target language is recorded even when nothing was translated. The captions then
            // replace the current list in a single step.
            self->setTranslationLanguage(to);
            self->setCaptionsAsOneStep(list);
            // What was made is shown: each translation under its caption.
            if (count > 0)
                self->setShowTranslation(true);
            // A run stopped after 4 of 10 captions reports "Stopped: 4 of 10…". A finished run
            // reports only the count.
            self->setNote(
                stopped
                    ? QStringLiteral("Stopped: %1 of %2 captions translated into "
                                     "%3; the others are as they were.")
                          .arg(count)
                          .arg(wanted)
                          .arg(language)
                    : QStringLiteral("Translated %1 captions into %2.").arg(count).arg(language));
        };
    };
    startJob(std::move(plan));
}
