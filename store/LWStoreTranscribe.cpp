// Transcription and Paste Lyrics as jobs of the store: the questions asked first, the request
// made from the document and the preferences, and the captions that replace the list at the end.
#include "BCError.h"
#include "ELSettings.h"
#include "LWStore.h"
#include "LWTranscription.h"
#include "LyricAlign.h"
#include "SpeechAlign.h"
#include "WhisperModels.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Whether `count` captions may be replaced: there are none, or the person says Replace to the
// question whose text starts with `what` ("Transcribing makes").
bool mayReplace(LWUiHooks& hooks, qsizetype count, const QString& what) {
    // With no captions there is nothing to lose, so no question is asked.
    if (count == 0)
        return true;
    // Replace is button 0. Cancel or any other answer, such as closing the dialog, counts as no.
    return hooks.question(QStringLiteral("Replace your %1 captions?").arg(count),
                          QStringLiteral("%1 a new set of captions for the whole file and "
                                         "replaces the current ones, including any edits you "
                                         "made.\n\nYour current captions are kept as a backup: "
                                         "Captions > Restore Previous Captions brings them back.")
                              .arg(what),
                          {QStringLiteral("Replace"), QStringLiteral("Cancel")}) == 0;
}

// Asks the download question on the main thread while the job's worker waits for the answer.
// The wait also ends when the job is stopped (the store going away stops it), so a question that
// never gets asked, as when the application quits first, cannot hold the worker.
LWTranscription::DownloadQuestion askOnMainThread(const QPointer<LWStore>& self,
                                                  std::stop_token stop) {
    // The returned function is called on the job's worker and blocks it until the main thread
    // answers or the job stops.
    return [self, stop](const QString& title, const QString& message) {
        struct Answer {
            std::mutex lock;
            std::condition_variable_any given;
            std::optional<bool> download;
        };
        // Shared so the answer outlives whichever side finishes last. If the worker gives up
        // first, the queued call still writes into live state.
        const auto answer = std::make_shared<Answer>();
        // Queued to the application object, so the question is asked from the main thread's event
        // loop, not from the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, title, message, answer] {
                // If the store is gone by the time the call runs, the answer is false without
                // asking.
                const bool download =
                    self && self->hooks().question(
                                title, message,
                                {QStringLiteral("Download"), QStringLiteral("Cancel")}) == 0;
                const std::lock_guard hold(answer->lock);
                answer->download = download;
                answer->given.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock hold(answer->lock);
        // The predicate covers an answer that arrives before the wait starts, and spurious
        // wakeups. The wait returns false only when stop is requested first, which becomes
        // BCCancelled.
        if (!answer->given.wait(hold, stop, [&] { return answer->download.has_value(); }))
            throw BCCancelled{};
        return *answer->download;
    };
}

} // namespace

// Needs an open file, because it reads m_media->duration.
LWTranscription::Request LWStore::transcriptionRequest() const {
    LWTranscription::Request request;
    request.asset = m_sound; // with the chosen sound track
    request.duration = m_media->duration;
    request.engine =
        LWTranscription::engineFromPreference(ELSettings::rawValue(m_services.elevenLabs.engine()));
    request.song = m_songMode;
    request.language = m_language;
    request.modelID = m_services.models.modelID();
    request.useGPU = m_services.models.useGPU();
    request.skipSilence = m_services.models.skipSilence();
    request.scribeModel = m_services.elevenLabs.scribeModel();
    request.preferOnDevice = m_preferOnDevice;
    request.rules = m_rules;
    request.markSpeakers = m_markSpeakers;
    request.hadPrevious = !m_captions.isEmpty();
    // Whisper's English translation, for speech that is not English (or not yet known).
    request.translateToEnglish =
        translateToEnglish() &&
        m_language.section(u'-', 0, 0).section(u'_', 0, 0).toLower() != u"en";
    return request;
}

void LWStore::startTranscription(LWTranscription::Request request, LWJobSpec plan) {
    // Any existing work is cancelled first. The captions at start are captured as the backup for
    // the end.
    if (m_work)
        m_work->cancel();
    const Captions previous = m_captions;
    const QPointer<LWStore> self(this);
    const LWTranscription::Services services{m_services.models, &m_services.elevenLabs.keys()};
    plan.progress = 0.0;
    plan.body = [self, request, previous,
                 services](const LWJobContext& job) -> std::function<void()> {
        const std::stop_token stop = job.stopToken();
        LWTranscription::Result result;
        try {
            result = LWTranscription::run(
                request, services,
                [&job](const QString& text, std::optional<double> f) { job.status(text, f); },
                askOnMainThread(self, stop),
                [&job](const QString& sentence) { job.notice(sentence); }, stop);
        } catch (const LWTranscription::ModelUnavailable& e) {
            // Without its model Whisper can't run: the offline recogniser may hear this file
            // instead (lyrics are timed by Whisper alone).
            const std::optional<QString> language =
                request.lyrics ? std::nullopt : LWTranscription::offlineLanguage(request.language);
            if (!language)
                throw;
            // Instead of captions, the job ends by offering the offline recogniser with the
            // language it can hear and the failure message.
            return [self, request, heard = *language, message = e.message()] {
                if (self)
                    self->offerOfflineRecogniser(request, heard, message);
            };
        }
        // At the end, the captions from when the job began are kept as the backup if there were
        // any, then replaced with the result.
        return [self, result, previous, request] {
            if (!self)
                return;
            if (result.speed)
                self->setLastWhisperSpeed(result.speed);
            if (!previous.isEmpty())
                self->setPreviousCaptions(previous);
            self->setCaptionsEngine(result.engine);
            self->setCaptions(result.captions);
            // The translation language becomes "en" only when Whisper was asked to translate,
            // because the result is then English text.
            if (request.translateToEnglish && request.engine == LWEngine::whisper)
                self->setTranslationLanguage(QStringLiteral("en"));
            self->setNote(result.note);
        };
    };
    startJob(std::move(plan));
}

// Without a file, this opens the file chooser instead of aligning.
void LWStore::alignLyrics(const QString& text) {
    if (!m_media) {
        chooseFile();
        return;
    }
    if (!m_media->hasAudio) {
        m_hooks.alert(QStringLiteral("No sound track"),
                      QStringLiteral("This file has no audio to align the lyrics to."));
        return;
    }
    if (isBusy()) {
        m_hooks.beep();
        return;
    }
    // Refused when the pasted text yields no lyric words.
    if (LyricAlign::lyricWords(text).words.isEmpty()) {
        m_hooks.alert(QStringLiteral("No lyrics"),
                      QStringLiteral("Paste the song's lyrics first (one line per caption)."));
        return;
    }
    // Starts from the usual request, then forces Whisper, song mode and the lyrics, since lyrics
    // are timed by Whisper alone.
    LWTranscription::Request request = transcriptionRequest();
    request.engine = LWEngine::whisper;
    request.song = true;
    request.lyrics = text;
    LWJobSpec plan;
    plan.status = QStringLiteral("Getting ready…");
    plan.name = QStringLiteral("the lyric alignment");
    plan.errorTitle = QStringLiteral("Lyrics couldn't be lined up");
    plan.stoppedNote = QStringLiteral("Lyric alignment stopped.");
    startTranscription(std::move(request), std::move(plan));
}

void LWStore::offerOfflineRecogniser(LWTranscription::Request request, const QString& language,
                                     const QString& failure) {
    // Skipped if the file was closed or another job started before this offer ran.
    if (!m_media || isBusy())
        return;
    // The code is turned into a language name for the question, for example "de" into "German".
    const QString name = QLocale::languageToString(QLocale(language).language());
    const int answer = m_hooks.question(
        QStringLiteral("Transcription didn't finish"),
        QStringLiteral("%1\n\nThe Offline Recogniser (PocketSphinx) is already on this "
                       "computer and can transcribe this file in %2 now, with no download.")
            .arg(failure, name),
        {QStringLiteral("Transcribe with the Offline Recogniser"), QStringLiteral("Cancel")});
    if (answer != 0)
        return;
    // The request is reset for plain speech: offline engine, the offered language, and no song or
    // lyrics. The sound comes from the media's own asset and duration.
    request.engine = LWEngine::offline;
    request.language = language;
    request.song = false;
    request.lyrics.reset();
    request.asset = m_media->asset;
    request.duration = m_media->duration;
    LWJobSpec plan;
    plan.status = QStringLiteral("Reading the sound track…");
    plan.name = QStringLiteral("the transcription");
    plan.errorTitle = QStringLiteral("Transcription didn't finish");
    plan.stoppedNote = QStringLiteral("Transcription stopped.");
    startTranscription(std::move(request), std::move(plan));
}

void LWStore::transcribe() {
    if (!m_media) {
        chooseFile();
        return;
    }
    if (!m_media->hasAudio) {
        m_hooks.alert(QStringLiteral("No sound track"),
                      QStringLiteral("This file has no audio to transcribe."));
        return;
    }
    if (isBusy()) {
        m_hooks.beep();
        return;
    }
    if (!mayReplace(m_hooks, m_captions.size(), QStringLiteral("Transcribing makes")))
        return;
    LWTranscription::Request request = transcriptionRequest();
    // The cloud engine needs a key. When the keyring has already said there is none, Whisper
    // stands in at once; while its answer is pending, the job waits for it.
    const ELSettings& el = m_services.elevenLabs;
    // When the keyring has already reported no key, Scribe is replaced by Whisper here, and the
    // note says why.
    if (request.engine == LWEngine::scribe && el.keyChecked() && !el.hasKey()) {
        request.engine = LWEngine::whisper;
        setNote(LWTranscription::noKeySentence());
    }
    // Falling back to Whisper inside the job is allowed only while the key check is still pending.
    request.scribeFallsBackToWhisper = !el.keyChecked();
    LWJobSpec plan;
    // The first status line names the first thing the job does: reading the key for Scribe, or
    // reading the sound for the others.
    plan.status = request.engine == LWEngine::scribe
                      ? QStringLiteral("Reading the API key from the keyring…")
                      : QStringLiteral("Reading the sound track…");
    plan.name = QStringLiteral("the transcription");
    plan.errorTitle = QStringLiteral("Transcription didn't finish");
    plan.stoppedNote = QStringLiteral("Transcription stopped.");
    startTranscription(std::move(request), std::move(plan));
}

void LWStore::startAlignment(LWTranscription::Request request, LWJobSpec plan, bool keepPrevious) {
    // The captions at start are kept so the end can tell whether they were edited while the job
    // ran.
    const Captions before = m_captions;
    const QPointer<LWStore> self(this);
    const LWTranscription::Services services{m_services.models, &m_services.elevenLabs.keys()};
    plan.progress = 0.0;
    plan.body = [self, request, before, keepPrevious,
                 services](const LWJobContext& job) -> std::function<void()> {
        const std::stop_token stop = job.stopToken();
        // There is no fallback here. Any failure, including a missing model, leaves the body and
        // is reported by the job.
        const LWTranscription::Result result = LWTranscription::run(
            request, services,
            [&job](const QString& text, std::optional<double> f) { job.status(text, f); },
            askOnMainThread(self, stop), [&job](const QString& sentence) { job.notice(sentence); },
            stop);
        return [self, result, before, keepPrevious] {
            if (!self)
                return;
            // Edits made while the job ran are never thrown away.
            if (self->m_captions != before) {
                self->setNote(QStringLiteral("The captions were edited while the speech was "
                                             "being heard, so nothing was changed. Start the "
                                             "alignment again to line them up."));
                return;
            }
            if (result.speed)
                self->setLastWhisperSpeed(result.speed);
            // Only the transcript import (keepPrevious true) keeps a backup. Align to Speech only
            // retimes the same captions.
            if (keepPrevious && !before.isEmpty())
                self->setPreviousCaptions(before);
            // The result goes in as one step.
            self->setCaptionsAsOneStep(result.captions);
            self->setNote(result.note);
        };
    };
    startJob(std::move(plan));
}

void LWStore::alignToSpeech() {
    if (!m_media) {
        chooseFile();
        return;
    }
    if (!m_media->hasAudio) {
        m_hooks.alert(QStringLiteral("No sound track"),
                      QStringLiteral("This file has no audio to align the captions to."));
        return;
    }
    if (isBusy()) {
        m_hooks.beep();
        return;
    }
    if (m_captions.isEmpty()) {
        m_hooks.alert(QStringLiteral("No captions to align"),
                      QStringLiteral("Import or type the captions first (File > Import Captions), "
                                     "or use File > Import Transcript for a plain text."));
        return;
    }
    LWTranscription::Request request = transcriptionRequest();
    // The engine is chosen by alignEngine from the preferred engine and the language, not taken
    // directly from the preference.
    request.engine = LWTranscription::alignEngine(request.engine, request.language);
    request.song = false;
    // The current captions are sent to be retimed. The completion compares them with `before` to
    // reject edits made meanwhile.
    request.alignCaptions = m_captions;
    LWJobSpec plan;
    plan.status = QStringLiteral("Reading the sound track…");
    plan.name = QStringLiteral("the alignment");
    plan.errorTitle = QStringLiteral("Captions couldn't be lined up");
    plan.stoppedNote = QStringLiteral("Align to Speech stopped. The captions are unchanged.");
    startAlignment(std::move(request), std::move(plan), false);
}

void LWStore::chooseTranscript() {
    if (!m_media) {
        m_hooks.alert(QStringLiteral("No recording open"),
                      QStringLiteral("Open the recording the transcript belongs to first."));
        return;
    }
    // Shows only .txt files. A cancelled panel gives no path and nothing happens.
    const auto path = m_hooks.openPanel(
        {.title = {},
         .message = QStringLiteral("Choose a plain text transcript (one sentence or paragraph a "
                                   "line)"),
         .extensions = {QStringLiteral("txt")},
         .filterName = QStringLiteral("Plain text")});
    if (path)
        importTranscript(*path);
}

void LWStore::importTranscript(const QString& path) {
    if (!m_media) {
        m_hooks.alert(QStringLiteral("No recording open"),
                      QStringLiteral("Open the recording the transcript belongs to first."));
        return;
    }
    if (!m_media->hasAudio) {
        m_hooks.alert(QStringLiteral("No sound track"),
                      QStringLiteral("This file has no audio to align the transcript to."));
        return;
    }
    if (isBusy()) {
        m_hooks.beep();
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const auto text = LWFormats::readText(path);
    if (!text) {
        m_hooks.alert(QStringLiteral("Can't read that file"), name);
        return;
    }
    // The file is accepted only if some word in some transcript line has keys. A file where no
    // line yields such a word is refused.
    bool spoken = false;
    for (const QString& line : SpeechAlign::transcriptLines(*text))
        for (const SpeechAlign::Word& w : SpeechAlign::writtenWords(line, 0))
            spoken = spoken || !w.keys.isEmpty();
    if (!spoken) {
        m_hooks.alert(QStringLiteral("No words found"),
                      QStringLiteral("“%1” holds no words to line up (one sentence or paragraph "
                                     "a line).")
                          .arg(name));
        return;
    }
    // The replace question is only asked once the file is known to be readable and to hold words.
    if (!mayReplace(m_hooks, m_captions.size(), QStringLiteral("The transcript makes")))
        return;
    LWTranscription::Request request = transcriptionRequest();
    request.engine = LWTranscription::alignEngine(request.engine, request.language);
    request.song = false;
    request.transcript = *text;
    LWJobSpec plan;
    plan.status = QStringLiteral("Reading the sound track…");
    plan.name = QStringLiteral("the transcript alignment");
    plan.errorTitle = QStringLiteral("The transcript couldn't be lined up");
    plan.stoppedNote = QStringLiteral("Import Transcript stopped. The captions are unchanged.");
    // Passes true, so the replaced captions are kept as the previous set.
    startAlignment(std::move(request), std::move(plan), true);
}
