/*
 * Translates a caption file from the command line and writes it in the format its output extension
 * names. Every argument is checked before anything is read: Apertium is made at once,
 * LibreTranslate only settles its server, and DeepL is deferred. The captions are then read, and
 * inside a stoppable job the key is taken from the keyring when a network engine needs one, the
 * engine is made, and TRTranslate::run does the work. Afterwards the original, the translation or
 * both are written with the chosen style, language and timestamps.
 */
#include "BCError.h"
#include "BCPreferences.h"
#include "CaptionTranslation.h"
#include "ELKeyStore.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "LWProject.h"
#include "TRApertium.h"
#include "TRDeepL.h"
#include "TRLibreTranslate.h"
#include "TRTranslate.h"

#include <chrono>
#include <memory>

namespace LWCli {

namespace {

// Returns the exit status; nothing is written unless the translation finishes with ok.
int translate(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args,
                   {QStringLiteral("--to"), QStringLiteral("--from"), QStringLiteral("--engine"),
                    QStringLiteral("--text"), QStringLiteral("--style"),
                    QStringLiteral("--language"), QStringLiteral("--server")},
                   {QStringLiteral("--timestamps")}, parsed, status))
        return status;
    if (parsed.positional.size() != 2)
        return usageError(self,
                          QStringLiteral("translate takes a caption file and an output file"));
    const QString& in = parsed.positional[0];
    const QString& out = parsed.positional[1];
    const auto kind = LWFormats::kindForPath(out);
    // Any extension kindForPath knows is allowed, unlike transcribe's plain-only outputs.
    if (!kind)
        return usageError(self, QString::fromLatin1(kCaptionOutputs));
    const QString to = parsed.options.value(QStringLiteral("--to"));
    if (!LWProject::isLanguageCode(to))
        return usageError(self, QStringLiteral("--to takes the language to translate into, such "
                                               "as es"));
    const QString from = parsed.options.value(QStringLiteral("--from"), QStringLiteral("en"));
    if (!LWProject::isLanguageCode(from))
        return usageError(self, QStringLiteral("--from takes the language of the captions, such "
                                               "as en"));
    const auto shown = CaptionTranslation::shownFromName(
        parsed.options.value(QStringLiteral("--text"), QStringLiteral("translation")));
    if (!shown)
        return usageError(self, QStringLiteral("--text takes original, translation or both"));
    const QString engineName =
        parsed.options.value(QStringLiteral("--engine"), QStringLiteral("apertium"));
    std::unique_ptr<TREngine> engine;
    QUrl server;
    // The LibreTranslate engine is made later, once the keyring has answered, because it needs the
    // key.
    if (engineName == u"libretranslate") {
        const QString typed =
            parsed.options.contains(QStringLiteral("--server"))
                ? parsed.options.value(QStringLiteral("--server"))
                : BCPreferences::user(false)->value(BCPref::libreTranslateURL).toString();
        // An address that serverFrom can't use leaves server empty, which is refused here.
        server = TRLibreTranslate::serverFrom(typed);
        if (server.isEmpty())
            return usageError(self, QStringLiteral("--engine libretranslate needs the server's "
                                                   "address: --server URL, or the one in the "
                                                   "window's Settings"));
    } else if (engineName == u"apertium") {
        engine = std::make_unique<TRApertium>();
    } else if (engineName != u"deepl") {
        return usageError(self, QStringLiteral("--engine takes apertium, libretranslate or deepl"));
    }

    QString problem;
    const std::optional<CaptionStyle> style = styleOption(parsed, problem);
    if (!style)
        return usageError(self, problem);
    // The output's language defaults to the --to language.
    LWFormats::Look look{.style = *style,
                         .picture = {},
                         .language = parsed.options.value(QStringLiteral("--language"), to)};

    LWCliProgress progress;
    progress.update(QStringLiteral("Reading captions…"), -1);
    const std::optional<Captions> read = readCaptions(in, progress, status);
    if (!read)
        return status;
    Captions translated;
    // Made here: the keyring answers on this thread's event loop while the job waits.
    const bool deepL = engineName == u"deepl";
    // The key store exists for DeepL and for LibreTranslate, the only branch that sets server; for
    // Apertium it stays null and the engine above is used as it is.
    const std::unique_ptr<ELKeyStore> keys =
        deepL              ? ELKeyStore::system(QStringLiteral("DeepL API key"))
        : server.isEmpty() ? nullptr
                           : ELKeyStore::system(QStringLiteral("LibreTranslate API key"));
    const int done = runStoppable(progress, [&](std::stop_token stop) {
        if (keys) {
            progress.update(QStringLiteral("Reading the key from the keyring…"), -1);
            // Waits up to two minutes for the keyring and stops early when the job is stopped.
            const ELKeyStore::Answer answer = keys->readNow(stop, std::chrono::seconds(120));
            if (!answer.ok())
                throw BCError(ELKeyStore::sentence(ELKeyStore::Operation::read, answer.failure));
            // LibreTranslate goes on without a key, but DeepL can't.
            if (deepL && !answer.key)
                throw BCError(QStringLiteral("DeepL needs your own API key: add it in the "
                                             "window's Settings or with lorowen-cli key set "
                                             "--for deepl."));
            if (deepL)
                engine = std::make_unique<TRDeepL>(*answer.key);
            else
                engine = std::make_unique<TRLibreTranslate>(server, answer.key.value_or(QString()));
        }
        progress.update(QStringLiteral("Translating with %1…").arg(engine->name()), -1);
        const auto outcome = TRTranslate::run(
            *engine, *read, {}, from, to, CaptionMath::Rules{}, stop,
            [&](qsizetype count, qsizetype total, const QString& said) {
                progress.update(said.isEmpty()
                                    ? QStringLiteral("Translating with %1…").arg(engine->name())
                                    : said,
                                total > 0 ? double(count) / double(total) : -1);
            });
        // A stopped run ends as a cancellation instead of writing partial captions.
        if (outcome.stopped)
            throw BCCancelled();
        translated = outcome.captions;
        return int(ok);
    });
    // Any status other than ok from the job is returned before the output is touched.
    if (done != ok)
        return done;
    const bool timestamps = parsed.flags.contains(QStringLiteral("--timestamps"));
    // ASS takes both texts as they are and gives the translation a style of its own.
    look.style.shown = *shown;
    // Only ASS with both texts keeps the translated captions whole; every other case goes through
    // shownCaptions to pick or join the texts.
    const Captions written =
        *kind == LWFormats::TextKind::ass && *shown == CaptionStyle::Shown::both
            ? translated
            : CaptionTranslation::shownCaptions(translated, *shown);
    return writeOutput(out, LWFormats::text(*kind, written, timestamps, look), progress);
}

} // namespace

// translate sits in the unnamed namespace, so this entry is how the rest of the program reaches
// it.
Command translateCommand() {
    return {QStringLiteral("translate"),
            QStringLiteral(
                "CAPTIONS OUT --to LANG [--from LANG] [--engine apertium|libretranslate|deepl] "
                "[--server URL] [--text original|translation|both] [--timestamps] "
                "[--style NAME|FILE] [--language CODE]"),
            QStringLiteral(
                "Translates a caption file (any format convert reads) from --from (default en)\n"
                "into --to, and writes OUT in any format convert writes, with the same times.\n"
                "--engine apertium (the default) runs offline with the installed Apertium\n"
                "language pairs; --engine libretranslate asks the LibreTranslate server at\n"
                "--server (default: the one in the window's Settings), with the API key kept\n"
                "in the keyring when there is one; --engine deepl uses your DeepL key from\n"
                "the keyring (lorowen-cli key set --for deepl, or the window's Settings).\n"
                "--text chooses what OUT holds: the translation (default), the original, or\n"
                "both (the translation on the lines below the original; in ASS a style of\n"
                "its own).\n"
                "Markup, speaker marks (>>) and sound tags ([music]) are kept in place."),
            translate};
}

} // namespace LWCli
