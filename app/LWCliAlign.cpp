// lorowen-cli align: Align to Speech without a window. Captions in any format import reads are
// re-timed to where their words are spoken, or a plain transcript (.txt, one sentence or
// paragraph a line) is lined up and grouped into captions; the result is written in any format
// convert writes. Writes no preferences and no autosave.
#include "BCError.h"
#include "BCMediaOpener.h"
#include "BCPreferences.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "LWTranscription.h"
#include "SpeechAlign.h"
#include "WhisperModels.h"

#include <QFileInfo>
#include <cstdio>

namespace LWCli {

namespace {

// Takes every "-o" out before parseArgs, which would keep only the last one, so that a second
// output is refused; the other words go through the shared parser.
int alignRun(const Command& self, const QStringList& args) {
    QStringList rest;
    QString out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] != QStringLiteral("-o")) {
            rest.append(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
            return usageError(self, QStringLiteral("-o needs a file"));
        if (!out.isEmpty())
            return usageError(self, QStringLiteral("align writes one output"));
        out = args[++i];
    }
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(
            self, rest,
            {QStringLiteral("--engine"), QStringLiteral("--language"), QStringLiteral("--model")},
            {QStringLiteral("--download")}, parsed, status))
        return status;
    // Exactly two positional words: the media first, then the captions or transcript.
    if (parsed.positional.size() != 2)
        return usageError(self, QStringLiteral("align takes a media file and a caption file or "
                                               "a transcript"));
    if (out.isEmpty())
        return usageError(self, QStringLiteral("give the output with -o"));
    // The output format comes only from OUT's extension; an extension no writer knows is a usage
    // error.
    const auto kind = LWFormats::kindForPath(out);
    if (!kind)
        return usageError(self, QString::fromLatin1(kCaptionOutputs));
    const QString mediaPath = parsed.positional[0];
    const QString textPath = parsed.positional[1];

    // The user's preferences supply the default language and the Whisper models.
    const std::unique_ptr<BCPreferences> preferences = BCPreferences::user(false);
    WhisperModels models(*preferences);
    // The offline recogniser for a language it knows, Whisper otherwise, unless one is named.
    QHash<QString, QString> options = parsed.options;
    // This language only picks the default engine, and an empty one counts as "en-US". When
    // alignEngine answers LWEngine::offline for it, the engine is "speech"; otherwise it is
    // "whisper".
    const QString language = options.value(QStringLiteral("--language"),
                                           preferences->value(BCPref::language).toString());
    if (!options.contains(QStringLiteral("--engine")))
        options.insert(QStringLiteral("--engine"),
                       LWTranscription::alignEngine(
                           LWEngine::offline, language.isEmpty() ? QStringLiteral("en-US")
                                                                 : language) == LWEngine::offline
                           ? QStringLiteral("speech")
                           : QStringLiteral("whisper"));
    const QString engine = options.value(QStringLiteral("--engine"));
    // Only these two engine names align; any other, given or defaulted, is a usage error.
    if (engine != QStringLiteral("speech") && engine != QStringLiteral("whisper"))
        return usageError(self, QStringLiteral("unknown engine %1 (align hears with speech or "
                                               "whisper)")
                                    .arg(engine));
    TranscribeSetup setup;
    if (!transcribeSetup(self, options, parsed.flags, *preferences, models, setup, status))
        return status;
    LWTranscription::Request& request = setup.request;
    // Set before downloadQuestion below, which is told whether this is song mode; alignment never
    // is.
    request.song = false;
    LWCliProgress progress;
    // A .txt file, in any letter case, is a transcript; every other extension is read as captions.
    if (QFileInfo(textPath).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0) {
        const auto text = LWFormats::readText(textPath);
        if (!text)
            return cannotRead(textPath, progress);
        bool spoken = false;
        // Every word of every line is checked. The transcript is refused before the media is
        // opened unless at least one written word has keys.
        for (const QString& line : SpeechAlign::transcriptLines(*text))
            for (const SpeechAlign::Word& w : SpeechAlign::writtenWords(line, 0))
                spoken = spoken || !w.keys.isEmpty();
        if (!spoken) {
            printError(QStringLiteral("“%1” holds no words to line up (one sentence or "
                                      "paragraph a line).")
                           .arg(QFileInfo(textPath).fileName()));
            return int(failed);
        }
        // The whole text is handed on; the split lines were only used for the check.
        request.transcript = *text;
    } else {
        // readCaptions itself clears the progress and sets status when the file can't be read or
        // holds no captions.
        const std::optional<Captions> read = readCaptions(textPath, progress, status);
        if (!read)
            return status;
        request.alignCaptions = *read;
    }

    // Passes the transcription's reports to the progress line, with -1 standing for a missing
    // fraction.
    const LWTranscription::Status report = [&progress](const QString& text,
                                                       std::optional<double> fraction) {
        progress.update(text, fraction.value_or(-1));
    };
    // No key store is passed, where batch passes one when a file uses Scribe.
    const LWTranscription::Services services{models, nullptr};
    const LWTranscription::DownloadQuestion ask =
        downloadQuestion(setup.download, request.modelID, request.song);
    // The media is opened inside the stoppable job too, so Ctrl+C can cut the opening short.
    return runStoppable(progress, [&](std::stop_token stop) {
        report(QStringLiteral("Opening %1…").arg(QFileInfo(mediaPath).fileName()), std::nullopt);
        const BCOpenedMedia media = BCMediaOpener::openOriginal(mediaPath, stop);
        // Thrown, so the job ends through its error path instead of returning a status.
        if (!media.hasAudio)
            throw BCError(QStringLiteral("This file has no audio to align the captions to."));
        request.asset = media.asset;
        request.duration = media.duration;
        const LWTranscription::Result result =
            LWTranscription::run(request, services, report, ask, {}, stop);
        // The progress line is cleared before writing; writeOutput still returns interrupted if
        // Ctrl+C came meanwhile.
        progress.finish();
        // The written file's look combines the window's style, the media's picture size and the
        // request's language.
        const LWFormats::Look look{
            .style = windowStyle(), .picture = media.naturalSize, .language = request.language};
        // false stands where batch passes its --timestamps setting.
        const int written =
            writeOutput(out, LWFormats::text(*kind, result.captions, false, look), progress);
        if (written != ok)
            return written;
        // The result's note goes to standard output only once the file is written.
        std::printf("%s\n", result.note.toUtf8().constData());
        std::fflush(stdout);
        return int(ok);
    });
}

} // namespace

// Pairs the name, synopsis and help with alignRun for run's lookup by name.
Command alignCommand() {
    return {QStringLiteral("align"),
            QStringLiteral("MEDIA CAPTIONS|TRANSCRIPT.txt -o OUT [--engine speech|whisper] "
                           "[--language L] [--model ID] [--download]"),
            QStringLiteral(
                "Moves captions (SRT, VTT, ASS/SSA, TTML, SBV) to where their words are spoken\n"
                "in MEDIA, or makes captions from a plain transcript (.txt, one sentence or\n"
                "paragraph a line). Only times change; the text is kept as written. OUT is any\n"
                "format convert writes, chosen by its extension. The words are heard with the\n"
                "offline recogniser (speech) for English and with Whisper otherwise, unless\n"
                "--engine names one. A missing Whisper model is downloaded only with --download."),
            alignRun};
}

} // namespace LWCli
