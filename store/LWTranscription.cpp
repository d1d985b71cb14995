/*
 * Turns a sound file into timed captions with one of several engines, chosen by run from the
 * request. The order of checks is: pasted lyrics, aligning known text, the offline recogniser,
 * ElevenLabs Scribe (falling back to Whisper when no key is found), and then Whisper. The Whisper
 * paths share whisperWords, which installs missing models after asking the user, reads or isolates
 * the sound, and can drop silence before transcribing. Each step reports through the Status
 * callback, and checks the stop token between phases so a stop ends the job with BCCancelled. The
 * free functions after the anonymous namespace build notes and map engine keys.
 */
#include "LWTranscription.h"

#include "BCAudio.h"
#include "BCError.h"
#include "CaptionMath.h"
#include "CaptionTranslation.h"
#include "ELClient.h"
#include "ELError.h"
#include "ELKeyStore.h"
#include "LyricAlign.h"
#include "SpeechAlign.h"
#include "SpeechSpans.h"
#include "Transcriber.h"
#include "VocalIsolator.h"
#include "WhisperEngine.h"
#include "WhisperModels.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace LWTranscription {

namespace {

// A third of a second at 16 000 samples per second.
constexpr size_t kShortest = 5334;

// Called between phases so a stop request ends the whole job by throwing BCCancelled instead of
// going on to the next phase.
void checkStop(std::stop_token stop) {
    if (stop.stop_requested())
        throw BCCancelled{};
}

// The part of a model's name after its last " — ", or the whole name.
QString shortName(const QString& name) {
    const QString dash = QStringLiteral(" — ");
    const qsizetype at = name.lastIndexOf(dash);
    // With several dashes the last one counts, so "A — B — C" gives "C".
    return at < 0 ? name : name.mid(at + dash.size());
}

struct WhisperRun {
    TimedWords words;
    std::vector<float> samples;     // the 16 000 Hz mono samples the words were heard in
    std::optional<double> speed;    // nothing when Whisper never ran (no speech found)
    WhisperEngine::Outcome outcome; // the device it ran on, a graphics card's failure
};

// The note with the sentence of a graphics card run that failed, when one did.
QString withFallback(QString note, const WhisperEngine::Outcome& outcome) {
    if (outcome.gpuFailure)
        note += u' ' + WhisperDevices::fallbackSentence(*outcome.gpuFailure);
    return note;
}

// Makes sure the model (and the voice detector when it is used) is installed, reads the sound
// (song mode: the vocal pulled out of the music), and runs whisper-cli with the time-left text.
// With `skipSilence` the detector runs first and Whisper hears only the stretches with speech,
// laid end to end; the words are then put back where they are in the file.
WhisperRun whisperWords(const Request& request, bool song, const std::optional<QString>& prompt,
                        const Services& services, const Status& status,
                        const DownloadQuestion& askDownload, std::stop_token stop) {
    const WhisperModel model = WhisperModel::byID(request.modelID);
    const std::optional<WhisperDevices::Device> gpu = whisperDevice(request);
    // Skipping silence is never used in song mode, whatever the request asks.
    const bool skipSilence = request.skipSilence && !song;
    QList<WhisperModel> needed{model};
    if (song || skipSilence)
        needed.append(WhisperModel::voiceDetector());
    const QString folder = WhisperModels::folder();
    QList<WhisperModel> missing;
    for (const WhisperModel& record : needed)
        if (!WhisperModels::isInstalled(record, folder))
            missing.append(record);
    // The user is asked only when something is missing. Declining throws BCCancelled, and a failed
    // download is rethrown as ModelUnavailable with the same message and detail.
    if (!missing.isEmpty()) {
        const QString message =
            QStringLiteral("%1 (%2) is downloaded once and kept on this computer. After that, "
                           "transcription is free and works offline — your sound never leaves "
                           "the computer.\n\nYou can pick the smaller Fast model in Settings "
                           "(Ctrl+,).")
                .arg(model.name, WhisperModels::byteCount(model.bytes));
        if (!askDownload(QStringLiteral("Download the Whisper model?"), message))
            throw BCCancelled{};
        status(QStringLiteral("Downloading %1…").arg(model.name), 0.0);
        try {
            services.models.ensureFromWorker(
                missing, stop,
                [status](double fraction, const QString& text) { status(text, fraction); });
        } catch (const BCError& e) {
            throw ModelUnavailable(e.message(), e.detail());
        }
    }
    checkStop(stop);

    std::vector<float> samples;
    if (!song) {
        const QString reading = QStringLiteral("Reading the sound track…");
        status(reading, 0.0);
        // Reading fills the first tenth of the bar: a read fraction of 0.5 shows 0.05.
        samples = BCAudio::monoSamples(
            request.asset, 16000, 21600, [&](double f) { status(reading, 0.1 * f); }, stop);
    } else {
        const QString reading = QStringLiteral("Song mode: reading the sound track…");
        status(reading, 0.0);
        const QString pulling = QStringLiteral("Song mode: pulling the vocal out of the music…");
        // Reading and isolating run together; the noise gate is the second pass over the sound.
        samples = VocalIsolator::songVocal(
                      request.asset, [&](double f) { status(reading, 0.08 * f); },
                      [&](double) { status(pulling, 0.08); }, stop)
                      .takeSamples();
    }
    // Fewer samples than kShortest is an error before any detector or Whisper run.
    if (samples.size() < kShortest)
        throw BCError(QStringLiteral("The sound track is too short to transcribe."));
    checkStop(stop);

    // The stretches with speech (reading took the first tenth, the detector takes the next
    // twentieth), and the cut of them Whisper hears.
    std::optional<SpeechSpans::Map> map;
    // The detector's progress is placed between 0.1 and 0.15 of the bar.
    if (skipSilence) {
        const QString finding = QStringLiteral("Finding the speech…");
        status(finding, 0.1);
        map.emplace(WhisperEngine::speech(samples, stop,
                                          [&](double f) { status(finding, 0.1 + 0.05 * f); }));
        checkStop(stop);
        // When no speech is found, the run returns no words and no speed but keeps the samples, so
        // callers can still build captions from it.
        if (map->isEmpty()) {
            WhisperRun none;
            none.samples = std::move(samples);
            return none;
        }
    }
    // With a map, Whisper hears only the speech stretches laid end to end; otherwise it hears
    // every sample. Whisper's part of the bar starts after the earlier phases: 0.15 with the
    // detector, 0.1 without.
    const std::vector<float> cut = map ? map->cut(samples, 16000) : std::vector<float>{};
    const std::span<const float> heard = map ? std::span<const float>(cut) : samples;
    const double start = map ? 0.15 : 0.1;

    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const QString listening =
        QStringLiteral("Whisper is listening on this computer (%1)…").arg(shortName(model.name));
    status(listening, start);
    const WhisperEngine::Options options{model, request.language, song, prompt, gpu};
    WhisperRun run;
    // Word starts are moved onto the sound in the file itself, once the words are back there.
    run.words = WhisperEngine::transcribe(
        heard, options, !map, stop,
        [&](double f) {
            const double fraction = std::clamp(f, 0.0, 1.0);
            // Whisper's fraction is spread over the rest of the bar: with a start of 0.1, f = 0.5
            // shows 0.55.
            status(listening, start + (1.0 - start) * fraction);
        },
        &run.outcome);
    if (map) {
        run.words = map->toFile(run.words);
        run.words = WhisperEngine::snapToSpeech(run.words, samples, 16000);
    }
    // Speed is seconds of work per second of sound, counting the sound as at least one second: 30
    // s of work on 120 s of sound gives 0.25.
    run.speed = elapsed() / std::max(double(samples.size()) / 16000.0, 1.0);
    run.samples = std::move(samples);
    return run;
}

// Plain Whisper transcription. With translateToEnglish it adds a second pass over the same samples
// that fills in English translations.
Result whisper(const Request& request, const Services& services, const Status& status,
               const DownloadQuestion& askDownload, std::stop_token stop) {
    const WhisperRun run =
        whisperWords(request, request.song, std::nullopt, services, status, askDownload, stop);
    checkStop(stop);
    Captions made = WhisperEngine::captions(run.words, run.samples, request.rules, request.song,
                                            request.markSpeakers);
    // The English pass is skipped when no captions were made.
    if (request.translateToEnglish && !made.isEmpty()) {
        // The same sound again, heard as English; its words go onto the captions by time.
        const QString translating = QStringLiteral("Whisper is translating into English…");
        status(translating, 0.0);
        // The second pass reuses the device the first pass actually ran on. Its progress starts
        // again from 0.
        WhisperEngine::Options options{WhisperModel::byID(request.modelID), request.language,
                                       request.song, std::nullopt, run.outcome.gpu};
        options.translate = true;
        const TimedWords english =
            WhisperEngine::transcribe(run.samples, options, true, stop, [&](double f) {
                status(translating, std::clamp(f, 0.0, 1.0));
            });
        checkStop(stop);
        made = CaptionTranslation::placedByTime(made, english, request.rules);
    }
    // Only the first pass's graphics card failure is added to the note.
    const QString note = madeCaptionsNote(made.size(), whisperPhrase(request.song, run.outcome.gpu),
                                          request.hadPrevious);
    return {made, withFallback(note, run.outcome), run.speed};
}

Result lyrics(const Request& request, const Services& services, const Status& status,
              const DownloadQuestion& askDownload, std::stop_token stop) {
    // The lyric lines, joined with spaces, are given to Whisper as its prompt, and song mode is
    // always on. The match below still works from the lyrics as pasted.
    const LyricAlign::Lyrics kept = LyricAlign::lyricWords(*request.lyrics);
    const WhisperRun run =
        whisperWords(request, true, kept.lines.join(u' '), services, status, askDownload, stop);
    checkStop(stop);
    // The match runs here, off the main thread, and stops with the job.
    const LyricAlign::Result aligned =
        LyricAlign::align(*request.lyrics, run.words, request.duration, request.rules, stop);
    return {aligned.captions,
            withFallback(alignedNote(aligned.captions.size(), aligned.matched, aligned.total),
                         run.outcome),
            run.speed};
}

// The recogniser's words, with its notes and their fractions (the store estimates the time left
// from them).
Transcriber::Result offlineWords(const Request& request, const Status& status,
                                 std::stop_token stop) {
    // Passes each recogniser update straight to status as its note and fraction.
    const auto report = [&](const Transcriber::Progress& p) { status(p.note, p.fraction); };
    Transcriber::Result heard = Transcriber::transcribe(request.asset, request.language,
                                                        request.preferOnDevice, report, stop);
    checkStop(stop);
    return heard;
}

Result offline(const Request& request, const Status& status, std::stop_token stop) {
    const Transcriber::Result heard = offlineWords(request, status, stop);
    // No speed is returned for this engine. The phrase in the note tells whether recognition ran
    // on the computer or through the speech service.
    Captions made = CaptionMath::group(heard.words, request.rules);
    const QString phrase =
        heard.onDevice ? QStringLiteral(" on this computer")
                       : QStringLiteral(" with the speech service (on-device recognition isn't "
                                        "available for this language here)");
    return {made, madeCaptionsNote(made.size(), phrase, request.hadPrevious), std::nullopt};
}

// Align to Speech: the words heard by the offline recogniser or Whisper (never song mode), then
// the known text matched to them off the main thread.
Result alignToSpeech(const Request& request, const Services& services, const Status& status,
                     const DownloadQuestion& askDownload, std::stop_token stop) {
    TimedWords heard;
    std::optional<double> speed;
    WhisperEngine::Outcome outcome;
    // When the offline recogniser is used, the default Outcome has no graphics card failure, so
    // withFallback adds nothing.
    if (request.engine == LWEngine::offline) {
        heard = offlineWords(request, status, stop).words;
    } else {
        WhisperRun run =
            whisperWords(request, false, std::nullopt, services, status, askDownload, stop);
        heard = std::move(run.words);
        speed = run.speed;
        outcome = run.outcome;
    }
    checkStop(stop);
    // The status is set to a full bar while the words are matched.
    status(QStringLiteral("Lining up the words with the speech…"), 1.0);
    // With a transcript, captions are made from it. Without one, the given captions are retimed,
    // and missing captions count as an empty list.
    const SpeechAlign::Result aligned =
        request.transcript ? SpeechAlign::fromTranscript(*request.transcript, heard,
                                                         request.duration, request.rules, stop)
                           : SpeechAlign::retime(request.alignCaptions.value_or(Captions{}), heard,
                                                 request.duration, stop);
    const QString note = alignedToSpeechNote(aligned.captions.size(), aligned.matched,
                                             aligned.total, request.transcript.has_value());
    return {aligned.captions, withFallback(note, outcome), speed};
}

// The sound as a 16 000 Hz WAV in a private folder (removed on every way out), uploaded with
// the key from the keyring.
Result scribe(const Request& request, const QString& key, const Status& status,
              std::stop_token stop) {
    const QString preparing = QStringLiteral("Preparing the sound for ElevenLabs Scribe…");
    status(preparing, 0.0);
    // The user's speech: readable by this user only from its first byte, gone on every way out.
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brct-lw-scribe-XXXXXX"));
    if (!folder.isValid())
        throw BCError(QStringLiteral("The sound couldn't be prepared for ElevenLabs Scribe."),
                      folder.errorString());
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    const uint64_t written = BCAudio::writeMonoWAV(
        request.asset.path, 16000, 21600, wav, [&](double f) { status(preparing, 0.15 * f); }, stop,
        request.asset.soundTrack);
    // Zero bytes written means nothing could be read, which is reported as too short.
    if (written == 0)
        throw BCError(QStringLiteral("The sound track is too short to transcribe."));
    checkStop(stop);

    // No fraction is given during the upload and transcription, since the request has no steps to
    // count.
    status(QStringLiteral("ElevenLabs Scribe is transcribing (uploading and listening)…"),
           std::nullopt);
    const ELClient client(key);
    const TimedWords words = client.transcribe(wav, request.scribeModel, request.language, stop);
    checkStop(stop);
    Captions made = CaptionMath::group(words, request.rules, {}, false);
    return {made,
            madeCaptionsNote(made.size(), QStringLiteral(" with ElevenLabs Scribe"),
                             request.hadPrevious),
            std::nullopt};
}

// The stored key, read from a worker; nothing when none is stored (or, for the window, when
// the keyring can't be read: the job then goes on with Whisper).
std::optional<QString> scribeKey(const Request& request, const Services& services,
                                 const Status& status, std::stop_token stop) {
    // Without a key store, the window's request falls back to Whisper; any other request throws
    // the no-key error.
    if (!services.keys) {
        if (request.scribeFallsBackToWhisper)
            return std::nullopt;
        throw ELError::noKey();
    }
    status(QStringLiteral("Reading the API key from the keyring…"), std::nullopt);
    // When falling back is allowed, a failed read does not throw: answer.key is simply empty, and
    // run then uses Whisper.
    if (!request.scribeFallsBackToWhisper)
        return services.keys->keyForJob(stop, services.keyLimit);
    const ELKeyStore::Answer answer = services.keys->readNow(stop, services.keyLimit);
    checkStop(stop);
    return answer.key;
}

} // namespace

Result run(const Request& request, const Services& services, const Status& status,
           const DownloadQuestion& askDownload, const Notice& notice, std::stop_token stop) {
    Result result;
    // The checks run in order, so pasted lyrics win over alignment, and alignment wins over the
    // engine choice.
    if (request.lyrics) {
        result = lyrics(request, services, status, askDownload, stop);
    } else if (request.alignCaptions || request.transcript) {
        result = alignToSpeech(request, services, status, askDownload, stop);
    } else if (request.engine == LWEngine::offline) {
        result = offline(request, status, stop);
        // The engine is set on the result only for the offline and Scribe paths. The Whisper paths
        // leave the Result's own default.
        result.engine = LWEngine::offline;
    } else if (request.engine == LWEngine::scribe) {
        const std::optional<QString> key = scribeKey(request, services, status, stop);
        if (key) {
            result = scribe(request, *key, status, stop);
            result.engine = LWEngine::scribe;
        } else {
            // The notice is optional. When it is given, the user is told why Whisper is used
            // before it starts.
            if (notice)
                notice(noKeySentence());
            result = whisper(request, services, status, askDownload, stop);
        }
    } else {
        result = whisper(request, services, status, askDownload, stop);
    }
    checkStop(stop);
    // Every path ends with the caption ends clamped to the file's length.
    result.captions = clampedToFile(std::move(result.captions), request.duration);
    return result;
}

std::optional<QString> offlineLanguage(const QString& language) {
    // A given language must be supported as it is. An empty language tries "en-US" instead.
    if (!language.isEmpty())
        return Transcriber::supports(language) ? std::optional<QString>(language) : std::nullopt;
    const QString english = QStringLiteral("en-US");
    return Transcriber::supports(english) ? std::optional<QString>(english) : std::nullopt;
}

double defaultUnsureThreshold(LWEngine engine) {
    switch (engine) {
    case LWEngine::whisper:
        return 0.5;
    case LWEngine::offline:
        // PocketSphinx on the recorded test sentences: 19 of 33 wrong words fall below 0.25 and
        // 10 of 62 right ones (at 0.5: 19 and 16; at 0.15: 13 and 5).
        return 0.25;
    case LWEngine::scribe:
        return 0.5;
    }
    // Covers a value outside the three enumerators.
    return 0.5;
}

// The reverse of engineKey. An unknown key gives nothing rather than a default engine.
std::optional<LWEngine> engineFromKey(const QString& key) {
    for (const LWEngine engine : {LWEngine::whisper, LWEngine::offline, LWEngine::scribe}) {
        if (engineKey(engine) == key)
            return engine;
    }
    return std::nullopt;
}

QString engineKey(LWEngine engine) {
    switch (engine) {
    case LWEngine::whisper:
        return QStringLiteral("whisper");
    case LWEngine::offline:
        return QStringLiteral("offline");
    case LWEngine::scribe:
        return QStringLiteral("scribe");
    }
    return QStringLiteral("whisper");
}

// Unrecognised stored values, including an empty one, always mean Whisper.
LWEngine engineFromPreference(const QString& raw) {
    if (raw == QStringLiteral("apple"))
        return LWEngine::offline;
    if (raw == QStringLiteral("elevenlabs"))
        return LWEngine::scribe;
    return LWEngine::whisper;
}

// Any preference other than Whisper aligns with the offline recogniser when it supports the
// language, so a Scribe preference can align offline.
LWEngine alignEngine(LWEngine preferred, const QString& language) {
    if (preferred != LWEngine::whisper && Transcriber::supports(language))
        return LWEngine::offline;
    return LWEngine::whisper;
}

QString alignedToSpeechNote(qsizetype captions, int matched, int total, bool fromTranscript) {
    // The product is taken as long long so matched × 100 cannot overflow int. Integer division
    // truncates: 2 of 3 gives 66, and a total of 0 gives 0.
    const long long percent = total > 0 ? (long long)matched * 100 / total : 0;
    return QStringLiteral("%1 %2 captions to the speech (%3% of the words were heard; the rest "
                          "were timed between them). The text is unchanged — nudge any timing "
                          "with [ and ] or the ± buttons.")
        .arg(fromTranscript ? QStringLiteral("Made and lined up") : QStringLiteral("Lined up"))
        .arg(captions)
        .arg(percent);
}

QString noKeySentence() {
    return QStringLiteral("No ElevenLabs key is set, so the free Whisper engine on this computer "
                          "is used. Add your key in Settings (Ctrl+,).");
}

std::optional<WhisperDevices::Device> whisperDevice(const Request& request) {
    // Devices given in the request are used instead of the ones found on the computer.
    const QList<WhisperDevices::Device>& devices =
        request.devices ? *request.devices : WhisperDevices::found();
    const bool acceptCpu = WhisperDevices::acceptCpuFromEnvironment();
    const bool installed = WhisperEngine::cliURL(true).has_value();
    const std::optional<WhisperDevices::Device> gpu =
        WhisperDevices::choose(request.device, request.useGPU, devices, acceptCpu, installed);
    // A missing device is an error only when a graphics card was explicitly wanted. Otherwise null
    // means the processor.
    if (!gpu && request.device == WhisperDevices::Want::gpu)
        throw BCError(WhisperDevices::noGpuSentence(devices, acceptCpu, installed));
    return gpu;
}

QString whisperPhrase(bool song, const std::optional<WhisperDevices::Device>& gpu) {
    // Song mode with no graphics card gives " with Whisper on this computer (Song mode,
    // processor)".
    const QString device =
        gpu ? QStringLiteral("graphics card: %1").arg(gpu->name) : QStringLiteral("processor");
    return QStringLiteral(" with Whisper on this computer (%1%2)")
        .arg(song ? QStringLiteral("Song mode, ") : QString(), device);
}

QString madeCaptionsNote(qsizetype count, const QString& enginePhrase, bool hadPrevious) {
    // Zero captions always give the no-speech sentence, whatever the engine or earlier captions.
    if (count == 0)
        return QStringLiteral("No speech was found in this file.");
    QString note = QStringLiteral("Made %1 captions%2. Check names and spellings before exporting.")
                       .arg(count)
                       .arg(enginePhrase);
    if (hadPrevious)
        note += QStringLiteral(" Previous captions: Captions > Restore Previous Captions.");
    return note;
}

QString alignedNote(qsizetype captions, int matched, int total) {
    const long long percent = total > 0 ? (long long)matched * 100 / total : 0;
    return QStringLiteral("Lined up %1 lyric captions (%2% of the words were heard; the rest "
                          "were timed between them). Words are exactly as pasted — nudge any "
                          "timing with [ and ] or the ± buttons.")
        .arg(captions)
        .arg(percent);
}

Captions clampedToFile(Captions captions, double duration) {
    for (Caption& c : captions)
        c.end = std::min(c.end, std::max(c.start + 0.1, duration));
    return captions;
}

} // namespace LWTranscription
