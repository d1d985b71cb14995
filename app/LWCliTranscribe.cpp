// lorowen-cli transcribe: the window's transcription (Whisper, the offline recogniser or
// ElevenLabs Scribe) and its Paste Lyrics alignment without a window, through the same
// pipeline. It always replaces (there is nothing to ask about), downloads a missing model only
// when told to, and writes no preferences and no autosave.
#include "BCError.h"
#include "BCMediaOpener.h"
#include "BCPreferences.h"
#include "BCText.h"
#include "ELKeyStore.h"
#include "ELSettings.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "LWTranscription.h"
#include "LyricAlign.h"
#include "WhisperModels.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstdio>

namespace LWCli {

namespace {

// One "-o" target: the path to write and the text format chosen from its extension.
struct Output {
    QString path;
    LWFormats::TextKind kind;
};

// The catalog ids a person can pick.
QString knownModels() {
    // Used only in the "unknown model" message, so a person sees the ids they can type.
    QStringList ids;
    for (const WhisperModel& model : WhisperModel::choices())
        ids.append(model.id);
    return ids.join(QStringLiteral(", "));
}

// Opens the file, runs the transcription and writes every output; the exit status.
int transcribeFile(const QString& path, LWTranscription::Request request, int audioTrack,
                   const LWTranscription::Services& services,
                   const LWTranscription::DownloadQuestion& ask, const QList<Output>& outputs,
                   bool timestamps) {
    // Each file gets its own progress display, reused by the report callback below.
    LWCliProgress progress;
    // Adapts the transcription's status callback to the progress display; it is used both for the
    // opening message and inside LWTranscription::run.
    const LWTranscription::Status report = [&progress](const QString& text,
                                                       std::optional<double> fraction) {
        progress.update(text, fraction.value_or(-1));
    };
    return runStoppable(progress, [&](std::stop_token stop) {
        // No fraction is known while opening, so the display shows work without a bar.
        report(QStringLiteral("Opening %1…").arg(QFileInfo(path).fileName()), std::nullopt);
        // The sound is read from the file itself: no playable copy is made for a job that
        // never plays it.
        const BCOpenedMedia media = BCMediaOpener::openOriginal(path, stop);
        // A set lyrics text means this is an alignment, so the message names that job instead of
        // transcription.
        if (!media.hasAudio)
            throw BCError(request.lyrics
                              ? QStringLiteral("This file has no audio to align the lyrics to.")
                              : QStringLiteral("This file has no audio to transcribe."));
        // The request is taken by value, so filling in the asset, track and duration here leaves
        // the caller's copy untouched.
        request.asset = media.asset;
        // transcribeSetup accepts only numbers from 1, so any value above zero is a track the
        // person asked for.
        if (audioTrack > 0)
            BCMediaOpener::chooseSoundTrack(request.asset, audioTrack);
        request.duration = media.duration;
        LWTranscription::Result result;
        try {
            result = LWTranscription::run(request, services, report, ask, {}, stop);
        } catch (const LWTranscription::ModelUnavailable& e) {
            // Without its model Whisper can't run; the offline recogniser may hear the file.
            if (request.lyrics || !LWTranscription::offlineLanguage(request.language))
                throw;
            // The hint is joined after the message with one space when the message already ends in
            // a full stop, else with ". ", and the original detail is kept.
            const QString said = e.message();
            throw BCError(said +
                              (said.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
                              QStringLiteral("The offline recogniser can transcribe it without a "
                                             "download: add --engine speech."),
                          e.detail());
        }
        progress.finish();
        // With no captions the result's note is the explanation, printed as an error.
        if (result.captions.isEmpty()) {
            printError(result.note);
            return int(failed);
        }
        // Outputs are written in the order given; the first one that fails ends the command, and
        // the files already written stay.
        for (const Output& output : outputs) {
            const int written = writeOutput(
                output.path, LWFormats::text(output.kind, result.captions, timestamps), progress);
            if (written != ok)
                return written;
        }
        // On success the note is the closing line on standard output.
        std::printf("%s\n", result.note.toUtf8().constData());
        std::fflush(stdout);
        return int(ok);
    });
}

int transcribeRun(const Command& self, const QStringList& args) {
    // "-o FILE" may be given several times; the other options go through the common parser.
    QStringList rest;
    QList<Output> outputs;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] != QStringLiteral("-o")) {
            rest.append(args[i]);
            continue;
        }
        // A trailing "-o" with no path after it is a usage error.
        if (i + 1 >= args.size())
            return usageError(self, QStringLiteral("-o needs a file"));
        const QString path = args[++i];
        const auto kind = LWFormats::kindForPath(path);
        // kindForPath may know formats beyond SRT, VTT and TXT; only the plain ones are accepted
        // here.
        if (!kind || !LWFormats::isPlain(*kind))
            return usageError(
                self, QStringLiteral("the output “%1” must end in .srt, .vtt or .txt").arg(path));
        outputs.append({path, *kind});
    }
    ParsedArgs parsed;
    int status = ok;
    // --lyrics is added to the shared valued options here because only transcribe takes it.
    if (!parseArgs(self, rest, transcribeValued() << QStringLiteral("--lyrics"), transcribeFlags(),
                   parsed, status))
        return status;
    if (parsed.positional.size() != 1)
        return usageError(self, QStringLiteral("transcribe takes one media file"));
    if (outputs.isEmpty())
        return usageError(self, QStringLiteral("give at least one output with -o"));
    const QString path = parsed.positional[0];

    // The application's preferences, read as the window reads them and never written.
    const std::unique_ptr<BCPreferences> preferences = BCPreferences::user(false);
    // Supplies the defaults that transcribeSetup falls back on: model id, graphics card use and
    // silence skipping.
    WhisperModels models(*preferences);
    TranscribeSetup setup;
    if (!transcribeSetup(self, parsed.options, parsed.flags, *preferences, models, setup, status))
        return status;
    LWTranscription::Request& request = setup.request;
    if (parsed.options.contains(QStringLiteral("--lyrics"))) {
        const QString lyricsPath = parsed.options.value(QStringLiteral("--lyrics"));
        QFile file(lyricsPath);
        // Exists only so cannotRead has a display to report through.
        LWCliProgress progress;
        if (!file.open(QIODevice::ReadOnly))
            return cannotRead(lyricsPath, progress);
        request.lyrics = BCText::decode(file.readAll());
        // A lyrics file that yields no words (for example only labels such as [Chorus]) is refused
        // before any media is opened.
        if (LyricAlign::lyricWords(*request.lyrics).words.isEmpty()) {
            printError(QStringLiteral("“%1” holds no lyrics (one line per caption; labels such "
                                      "as [Chorus] are skipped).")
                           .arg(QFileInfo(lyricsPath).fileName()));
            return int(failed);
        }
    }
    // The keyring is opened only for Scribe; for the other engines services carries a null key
    // store.
    std::unique_ptr<ELKeyStore> keys;
    if (request.engine == LWEngine::scribe)
        keys = ELKeyStore::system();
    const LWTranscription::Services services{models, keys.get()};
    // The download callback is built from the flag, model and song mode settled by
    // transcribeSetup.
    return transcribeFile(path, request, setup.audioTrack, services,
                          downloadQuestion(setup.download, request.modelID, request.song), outputs,
                          setup.timestamps);
}

} // namespace

// The options that take a value and are shared with transcribeSetup; --lyrics is not among them.
QStringList transcribeValued() {
    return {QStringLiteral("--model"),  QStringLiteral("--language"),    QStringLiteral("--engine"),
            QStringLiteral("--device"), QStringLiteral("--audio-track"), QStringLiteral("--vad")};
}

// The options that take no value.
QStringList transcribeFlags() {
    return {QStringLiteral("--song"), QStringLiteral("--download"), QStringLiteral("--timestamps")};
}

// Checks the options in a fixed order and fills setup as it goes; the first refusal sets status
// through usageError and returns false, leaving setup partly filled.
bool transcribeSetup(const Command& self, const QHash<QString, QString>& options,
                     const QStringList& flags, const BCPreferences& preferences,
                     const WhisperModels& models, TranscribeSetup& setup, int& status) {
    const auto refuse = [&](const QString& problem) {
        status = usageError(self, problem);
        return false;
    };
    // "speech" is the command-line name of the offline engine.
    const QString engineName = options.value(QStringLiteral("--engine"), QStringLiteral("whisper"));
    const QHash<QString, LWEngine> engines{{QStringLiteral("whisper"), LWEngine::whisper},
                                           {QStringLiteral("speech"), LWEngine::offline},
                                           {QStringLiteral("scribe"), LWEngine::scribe}};
    if (!engines.contains(engineName))
        return refuse(
            QStringLiteral("unknown engine %1 (known: whisper, speech, scribe)").arg(engineName));
    const LWEngine engine = engines.value(engineName);
    const bool aligning = options.contains(QStringLiteral("--lyrics"));
    const bool song = flags.contains(QStringLiteral("--song"));
    // These combinations are refused before any model, device or file is looked at.
    if (engine == LWEngine::scribe && (song || aligning))
        return refuse(QStringLiteral("--song and --lyrics work with the Whisper engine only"));
    if (engine == LWEngine::offline && aligning)
        return refuse(QStringLiteral("--lyrics lines up with Whisper's hearing of the song; leave "
                                     "out --engine speech"));

    LWTranscription::Request& request = setup.request;
    request.engine = engine;
    // Lyrics are heard in song mode, as in the window.
    request.song = aligning || song;
    // The model from the preferences is the default; --model replaces it only for the Whisper and
    // offline engines, since for Scribe it names a Scribe model instead.
    request.modelID = models.modelID();
    if (options.contains(QStringLiteral("--model")) && engine != LWEngine::scribe) {
        request.modelID = options.value(QStringLiteral("--model"));
        bool known = false;
        for (const WhisperModel& model : WhisperModel::choices())
            known = known || model.id == request.modelID;
        if (!known)
            return refuse(
                QStringLiteral("unknown model %1 (known: %2)").arg(request.modelID, knownModels()));
    }
    // The preference's Scribe model is used unchecked unless the engine is Scribe, where it or
    // --model must be one of the two listed names.
    request.scribeModel = preferences.value(BCPref::scribeModel).toString();
    if (request.scribeModel.isEmpty())
        request.scribeModel = QLatin1String(ELSettings::defaultScribeModel);
    if (engine == LWEngine::scribe) {
        const QString scribeModels = QStringLiteral("scribe_v2, scribe_v1");
        request.scribeModel = options.value(QStringLiteral("--model"), request.scribeModel);
        if (!scribeModels.split(QStringLiteral(", ")).contains(request.scribeModel))
            return refuse(QStringLiteral("unknown Scribe model %1 (known: %2)")
                              .arg(request.scribeModel, scribeModels));
    }
    // The window's spoken language unless one is given; none at all lets Whisper detect it.
    request.language =
        options.value(QStringLiteral("--language"), preferences.value(BCPref::language).toString());
    // The offline engine has no detection, so an empty language becomes "en-US".
    if (engine == LWEngine::offline && request.language.isEmpty())
        request.language = QStringLiteral("en-US");
    // Speakers are marked when the preference was never set.
    request.markSpeakers = preferences.flag(BCPref::markSpeakers, true);

    // auto follows the window's preference; gpu is refused here, before the file is read, when
    // no graphics card can be used.
    const QString deviceName = options.value(QStringLiteral("--device"), QStringLiteral("auto"));
    const QHash<QString, WhisperDevices::Want> devices{
        {QStringLiteral("auto"), WhisperDevices::Want::automatic},
        {QStringLiteral("gpu"), WhisperDevices::Want::gpu},
        {QStringLiteral("cpu"), WhisperDevices::Want::cpu}};
    if (!devices.contains(deviceName))
        return refuse(QStringLiteral("unknown device %1 (known: auto, gpu, cpu)").arg(deviceName));
    // Only an explicit gpu or cpu is refused for other engines; the default auto passes.
    if (engine != LWEngine::whisper && deviceName != QStringLiteral("auto"))
        return refuse(QStringLiteral("--device works with the Whisper engine only"));
    request.device = devices.value(deviceName);
    // Taken from the window's settings; how it combines with request.device is left to the
    // transcription.
    request.useGPU = models.useGPU();
    if (engine == LWEngine::whisper && request.device == WhisperDevices::Want::gpu) {
        try {
            LWTranscription::whisperDevice(request);
        } catch (const BCError& e) {
            printError(e.message());
            status = failed;
            return false;
        }
    }
    if (options.contains(QStringLiteral("--audio-track"))) {
        bool number = false;
        const QString given = options.value(QStringLiteral("--audio-track"));
        // toInt fails on "two" and gives 0 for "0", and both are refused.
        setup.audioTrack = given.toInt(&number);
        if (!number || setup.audioTrack < 1)
            return refuse(QStringLiteral("--audio-track takes a sound track number from 1, as "
                                         "probe lists them, not “%1”")
                              .arg(given));
    }
    // on: Whisper hears only the stretches with speech; the default follows Settings.
    const QString vad =
        options.value(QStringLiteral("--vad"),
                      models.skipSilence() ? QStringLiteral("on") : QStringLiteral("off"));
    if (vad != QStringLiteral("on") && vad != QStringLiteral("off"))
        return refuse(QStringLiteral("--vad is on or off, not %1").arg(vad));
    request.skipSilence = vad == QStringLiteral("on");
    setup.engineName = engineName;
    setup.download = flags.contains(QStringLiteral("--download"));
    setup.timestamps = flags.contains(QStringLiteral("--timestamps"));
    return true;
}

// Returns the callback LWTranscription asks before a download; its two string arguments are not
// used, and with --download every question is answered yes.
LWTranscription::DownloadQuestion downloadQuestion(bool download, const QString& modelID,
                                                   bool song) {
    return [download, modelID, song](const QString&, const QString&) {
        if (download)
            return true;
        // The question is about something missing; if the chosen model is already on disk, the
        // missing piece is reported as the voice detector, with a song-mode wording when song is
        // set.
        const WhisperModel model = WhisperModel::byID(modelID);
        if (WhisperModels::isInstalled(model, WhisperModels::folder()))
            throw BCError(song ? QStringLiteral("Song mode's voice detector isn't downloaded yet. "
                                                "Add --download to fetch it.")
                               : QStringLiteral("The voice detector isn't downloaded yet. Add "
                                                "--download to fetch it, or --vad off."));
        // Otherwise the model itself is missing and the message names the command that fetches it.
        throw BCError(QStringLiteral("The %1 model isn't downloaded yet. Run “lorowen-cli models "
                                     "download %2” first, or add --download.")
                          .arg(model.name, model.id));
    };
}

// transcribeRun sits in the unnamed namespace, so this entry is how the rest of the program
// reaches it.
Command transcribeCommand() {
    return {QStringLiteral("transcribe"),
            QStringLiteral("MEDIA -o OUT.srt [-o OUT.vtt …] [--engine whisper|speech|scribe] "
                           "[--model ID] [--language en-US] [--song] [--lyrics LYRICS.txt] "
                           "[--device auto|gpu|cpu] [--audio-track N] [--vad on|off] [--download] "
                           "[--timestamps]"),
            QStringLiteral(
                "Turns the speech in a video or audio file into captions with Whisper (or with\n"
                "--engine speech, the offline PocketSphinx recogniser) and writes them as SRT,\n"
                "VTT or TXT (by extension; --timestamps puts times into TXT). --song pulls the\n"
                "vocal out of music first. --lyrics times the lines of a text file word by word\n"
                "against the song. A missing model is downloaded only with --download. Writes\n"
                "no preferences and no autosave.\n"
                "--device gpu runs Whisper on the graphics card (Vulkan), cpu on the processor;\n"
                "auto (the default) follows Settings: the graphics card when one is found. A\n"
                "failed graphics card run is done again on the processor. The closing line names\n"
                "the device.\n"
                "--audio-track N listens to sound track N of a file with several (as probe\n"
                "numbers them, from 1); by default the one the file marks as default, else the\n"
                "first.\n"
                "--vad on (the default, as in Settings) runs the voice detector first, so that\n"
                "Whisper hears only the stretches with speech, never silence or music; the\n"
                "times stay those of the file. --vad off lets Whisper hear everything.\n"
                "--engine scribe uploads the sound to ElevenLabs Scribe with the key saved by\n"
                "\"lorowen-cli key set\"; its --model is scribe_v2 or scribe_v1."),
            transcribeRun};
}

} // namespace LWCli
