// The transcription pipeline and its job as a person meets them: caption times of the offline
// recogniser on a recording longer than one part, and jobs that end when asked, whatever they
// are waiting for (a model download, the model check on a one-thread pool, the keyring).
#include "../elevenlabs/FakeElevenLabs.h"
#include "../transcribe/FakeModelServer.h"
#include "BCAudio.h"
#include "BCError.h"
#include "ELSettings.h"
#include "LWJobRunner.h"
#include "LWTranscription.h"
#include "RecognitionFixture.h"
#include "TestServices.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

namespace {

const QString kLibrivox = QStringLiteral(LOROWEN_SPHINX_LIBRIVOX);

// A recording assembled from read sentences with silence between them, and where each sentence
// starts and ends in it (seconds).
struct Assembled {
    QString path;
    double duration = 0;
    struct Sentence {
        double start = 0; // where the voice begins
        double end = 0;
    };
    std::vector<Sentence> sentences;
    std::vector<float> samples; // 16 000 per second, as written to `path`
};

// Where the voice begins in `samples`: the first 10 ms whose peak passes a tenth of the loudest.
double voiceOnset(const std::vector<float>& samples, int rate) {
    float loudest = 0;
    for (const float x : samples)
        loudest = std::max(loudest, std::fabs(x));
    const size_t frame = size_t(rate / 100);
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        float peak = 0;
        for (size_t i = at; i < at + frame; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        if (peak > 0.1f * loudest)
            return double(at) / rate;
    }
    return 0;
}

// The five read sentences of the test data, `rounds` times over, each followed by the next of
// `gaps` (taken in turn) seconds of silence.
Assembled assemble(const QString& path, int rounds, const std::vector<double>& gaps) {
    constexpr int rate = 16000;
    const QStringList names = {QStringLiteral("0870"), QStringLiteral("0880"),
                               QStringLiteral("0890"), QStringLiteral("0920"),
                               QStringLiteral("0930")};
    Assembled out;
    out.path = path;
    std::vector<float>& all = out.samples;
    all.assign(size_t(1.5 * rate), 0.0f);
    size_t spoken = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& name : names) {
            const std::vector<float> sentence = BCAudio::monoSamples(
                kLibrivox +
                    QStringLiteral("/sense_and_sensibility_01_austen_64kb-%1.wav").arg(name),
                rate, 60);
            const double at = double(all.size()) / rate;
            out.sentences.push_back(
                {at + voiceOnset(sentence, rate), at + double(sentence.size()) / rate});
            all.insert(all.end(), sentence.begin(), sentence.end());
            all.insert(all.end(), size_t(gaps[spoken++ % gaps.size()] * rate), 0.0f);
        }
    }
    out.duration = double(all.size()) / rate;
    BCAudio::writeWAV(all, rate, path);
    return out;
}

// The root mean square of the stretches of `recording` where its sentences are spoken.
double speechLevel(const Assembled& recording) {
    double sum = 0;
    size_t count = 0;
    for (const Assembled::Sentence& sentence : recording.sentences) {
        const size_t end = std::min(recording.samples.size(), size_t(sentence.end * 16000));
        for (size_t i = size_t(sentence.start * 16000); i < end; ++i) {
            sum += double(recording.samples[i]) * recording.samples[i];
            ++count;
        }
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// `recording` with a steady pink noise floor `belowDb` under its speech (room tone), resampled
// to 48 000 Hz stereo by ffmpeg into `path` (its container and codec by the name's extension).
// Returns the same recording at its new path; times are unchanged.
Assembled withRoomTone(Assembled recording, const QString& path, double belowDb) {
    const QString noisePath = path + QStringLiteral(".noise.wav");
    const bool made = MediaFixtures::ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=color=pink:sample_rate=16000:seed=7:duration=%1")
             .arg(recording.duration + 1.0, 0, 'f', 3),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), noisePath});
    EXPECT_TRUE(made) << "ffmpeg made no pink noise";
    const std::vector<float> noise = made ? BCAudio::monoSamples(noisePath, 16000, 600)
                                          : std::vector<float>(recording.samples.size(), 0.0f);
    double sum = 0;
    for (const float x : noise)
        sum += double(x) * x;
    const double noiseLevel = noise.empty() ? 0 : std::sqrt(sum / double(noise.size()));
    const double gain =
        noiseLevel > 0 ? speechLevel(recording) * std::pow(10.0, -belowDb / 20) / noiseLevel : 0;
    for (size_t i = 0; i < recording.samples.size() && i < noise.size(); ++i)
        recording.samples[i] += float(gain * noise[i]);
    const QString mixed = path + QStringLiteral(".mixed.wav");
    BCAudio::writeWAV(recording.samples, 16000, mixed);
    EXPECT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"), mixed, QStringLiteral("-ar"),
                                       QStringLiteral("48000"), QStringLiteral("-ac"),
                                       QStringLiteral("2"), path}))
        << "ffmpeg made no " << path.toStdString();
    QFile::remove(noisePath);
    QFile::remove(mixed);
    recording.path = path;
    return recording;
}

// How far each sentence's first caption starts from where the sentence's voice begins
// (seconds), in sentence order; a sentence without a caption of its own gives nothing.
std::vector<std::optional<double>> startErrors(const Assembled& recording, const Captions& made) {
    std::vector<std::optional<double>> errors;
    for (const Assembled::Sentence& sentence : recording.sentences) {
        // The first caption that starts within this sentence's stretch of the file.
        const auto first = std::find_if(made.begin(), made.end(), [&](const Caption& c) {
            return c.start >= sentence.start - 1.0 && c.start < sentence.end;
        });
        if (first == made.end())
            errors.push_back(std::nullopt);
        else
            errors.push_back(first->start - sentence.start);
    }
    return errors;
}

void printErrors(const char* what, std::vector<std::optional<double>> found) {
    std::vector<double> errors;
    for (const auto& error : found)
        if (error)
            errors.push_back(std::fabs(*error));
    if (errors.empty())
        return;
    std::sort(errors.begin(), errors.end());
    std::printf("%s: caption start error over %zu sentences: median %.2f s, worst %.2f s\n", what,
                errors.size(), errors[errors.size() / 2], errors.back());
}

class TranscriptionJob : public RecognitionFixture {
protected:
    void SetUp() override {
        services.elevenLabs.setEngine(ELSettings::Engine::whisper);
        RecognitionFixture::SetUp();
        engine.write("json", R"({"transcription": [
            {"offsets": {"from": 100, "to": 500}, "text": " Hello"}]})");
    }
    void TearDown() override {
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
        RecognitionFixture::TearDown();
    }

    // A song-mode transcription whose voice detector comes from `server` (every 64 KiB
    // `delayMs` apart) and must be checked before Whisper runs.
    void transcribeNeedingTheDetector(FakeModelServer& server, int delayMs) {
        const QString detectorPath =
            QStringLiteral("/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
        QFile detector(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"));
        ASSERT_TRUE(detector.open(QIODevice::ReadOnly));
        FakeModelServer::File file{detector.readAll()};
        file.chunkDelayMs = delayMs;
        server.serve(detectorPath, file);
        installModel(chosen());
        store->setSongMode(true);
        openAndWait(fixtures.tone(QStringLiteral("song.wav"), 2.0, 44100, 2));
        hooks.questionAnswers = {0}; // Download
        store->transcribe();
    }
};

// Every part after the first used to get its place in the file added twice (the recogniser's
// segment times ran on across parts), so later sentences' captions landed seconds late or past
// the end of the file.
TEST_F(TranscriptionJob, OfflineCaptionsStartWhereEachSentenceIsSpoken) {
    const Assembled recording = assemble(fixtures.file(QStringLiteral("read.wav")), 2, {2.0});
    ASSERT_GT(recording.duration, 58.0) << "the recording must span more than one rough part";
    services.elevenLabs.setEngine(ELSettings::Engine::apple);
    openAndWait(recording.path);
    store->transcribe();
    waitForEnd(600000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    const Captions& made = store->captions();
    ASSERT_FALSE(made.isEmpty());

    const std::vector<std::optional<double>> errors = startErrors(recording, made);
    size_t heard = 0;
    for (size_t i = 0; i < errors.size(); ++i) {
        if (!errors[i])
            continue;
        ++heard;
        EXPECT_LE(std::fabs(*errors[i]), 0.6)
            << "sentence " << i << " starts at " << recording.sentences[i].start << ", its caption "
            << *errors[i] << " s from there";
    }
    EXPECT_GE(heard, recording.sentences.size() - 2) << "most sentences get a caption";
    for (const Caption& c : made)
        EXPECT_LE(c.end, recording.duration + 1e-6) << c.text.toStdString();
    printErrors("quiet recording", errors);
}

// Under a steady noise floor, a sentence after a pause of about two seconds or more used to get
// its first caption a second or two late: the recogniser's own silence removal restarted its
// time count at the speech it found last, while still counting the noise it had first taken for
// speech. Recordings as people bring them: room tone 45 dB under the voice, 48 kHz stereo, in
// Matroska and MPEG-4 audio, pauses of 1 to 4 s, longer than one rough part.
TEST_F(TranscriptionJob, OfflineCaptionsStartWhereEachSentenceIsSpokenUnderRoomTone) {
    const Assembled clean = assemble(fixtures.file(QStringLiteral("clean.wav")), 2,
                                     {1.0, 2.5, 4.0, 1.5, 3.0, 2.0, 3.5, 1.2, 2.8, 3.8});
    ASSERT_GT(clean.duration, 58.0) << "the recording must span more than one rough part";
    services.elevenLabs.setEngine(ELSettings::Engine::apple);
    for (const QString& name : {QStringLiteral("talk.mkv"), QStringLiteral("talk.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        const Assembled recording = withRoomTone(clean, fixtures.file(name), 45);
        openAndWait(recording.path);
        store->transcribe();
        waitForEnd(600000);
        ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
        const std::vector<std::optional<double>> errors = startErrors(recording, store->captions());
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_TRUE(errors[i].has_value()) << "sentence " << i << " got no caption";
            if (!errors[i])
                continue;
            EXPECT_LE(std::fabs(*errors[i]), 0.3)
                << "sentence " << i << " starts at " << recording.sentences[i].start
                << ", its caption " << *errors[i] << " s from there";
        }
        printErrors(qPrintable(name), errors);
    }
}

// The offline recogniser used to show its part notes alone, with no time left as Whisper's
// listening does.
TEST_F(TranscriptionJob, TheOfflineRecogniserShowsTheTimeLeft) {
    const Assembled recording = assemble(fixtures.file(QStringLiteral("five.wav")), 1, {2.0});
    services.elevenLabs.setEngine(ELSettings::Engine::apple);
    openAndWait(recording.path);
    QStringList texts;
    const QObject listening; // ends the connection before `texts` goes
    for (auto signal : {&LWStore::busyChanged, &LWStore::timeLeftChanged})
        QObject::connect(store.get(), signal, &listening, [&] { texts.append(store->busyLine()); });
    store->transcribe();
    waitForEnd(300000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    ASSERT_FALSE(store->captions().isEmpty());
    const QRegularExpression withTimeLeft(
        QStringLiteral("^Listening to part \\d+ of \\d+ \\(on this computer\\)… about \\d+ "
                       "(s|min) left$"));
    QStringList estimated = texts.filter(withTimeLeft);
    EXPECT_FALSE(estimated.isEmpty()) << texts.join(u'\n').toStdString();
    // Never while the sound is still being read.
    for (const QString& text : texts) {
        if (text.startsWith(QStringLiteral("Reading"))) {
            EXPECT_FALSE(text.contains(QStringLiteral("left"))) << text.toStdString();
        }
    }
}

// On a computer without network the first transcription used to fail at the model download and
// offer nothing, though the offline recogniser was there. Here the model host answers 404 to
// everything: the failure offers the offline recogniser, and one click transcribes the same file
// with it, in the chosen language.
TEST_F(TranscriptionJob, AModelThatCantBeHadOffersTheOfflineRecogniser) {
    FakeModelServer nothingThere;
    store->setLanguage(QStringLiteral("en-US"));
    openAndWait(kLibrivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav"));
    hooks.questionAnswers = {0, 0}; // Download, then Transcribe with the Offline Recogniser
    store->transcribe();
    waitForEnd(120000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    ASSERT_EQ(hooks.questions.size(), 2);
    const ScriptedHooks::Question& offer = hooks.questions[1];
    EXPECT_EQ(offer.title, QStringLiteral("Transcription didn't finish"));
    EXPECT_TRUE(offer.message.startsWith(QStringLiteral("The model server answered 404.")))
        << offer.message.toStdString();
    EXPECT_TRUE(offer.message.contains(QStringLiteral("in English now")))
        << offer.message.toStdString();
    EXPECT_EQ(offer.buttons, (QStringList{QStringLiteral("Transcribe with the Offline Recogniser"),
                                          QStringLiteral("Cancel")}));
    ASSERT_FALSE(store->captions().isEmpty());
    EXPECT_TRUE(store->captions().first().text.contains(QStringLiteral("man"), Qt::CaseInsensitive))
        << store->captions().first().text.toStdString();
    EXPECT_EQ(store->note(), QStringLiteral("Made %1 captions on this computer. Check names and "
                                            "spellings before exporting.")
                                 .arg(store->captions().size()));
    EXPECT_FALSE(WhisperModels::isInstalled(chosen(), WhisperModels::folder()));

    // Cancel leaves the failure as it was said, and the captions alone.
    const Captions before = store->captions();
    hooks.questionAnswers = {0, 0, 1}; // Replace, Download, Cancel
    store->transcribe();
    waitForEnd(60000);
    EXPECT_EQ(hooks.questions.size(), 5);
    EXPECT_EQ(store->captions(), before);

    // A language it has no model for gets the failure alone.
    store->setLanguage(QStringLiteral("fr-FR"));
    hooks.questionAnswers = {0, 0}; // Replace, Download
    store->transcribe();
    waitForEnd(60000);
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts.first().title, QStringLiteral("Transcription didn't finish"));
    EXPECT_TRUE(
        hooks.alerts.first().message.startsWith(QStringLiteral("The model server answered 404.")));
    EXPECT_EQ(hooks.questions.size(), 7);
}

// The engines score words on scales of their own, so one threshold either marked every word of
// one engine or none of another's. Each engine's captions are marked with its own threshold,
// whichever engine is chosen afterwards.
TEST_F(TranscriptionJob, EachEnginesCaptionsAreMarkedWithItsOwnThreshold) {
    const auto scoredBelow = [&](double threshold) {
        qsizetype count = 0;
        for (const Caption& c : store->captions())
            for (const WordConfidence& w : c.confidence)
                count += w.value < threshold ? 1 : 0;
        return count;
    };
    EXPECT_DOUBLE_EQ(store->unsureThreshold(LWEngine::whisper),
                     LWTranscription::defaultUnsureThreshold(LWEngine::whisper));
    EXPECT_DOUBLE_EQ(store->unsureThreshold(LWEngine::offline),
                     LWTranscription::defaultUnsureThreshold(LWEngine::offline));

    // Whisper (the stand-in's words with token probabilities 0.9, 0.45 and 0.2).
    engine.write("json", R"({"transcription": [
        {"offsets": {"from": 100, "to": 400}, "text": " Clear",
         "tokens": [{"text": " Clear", "p": 0.9}]},
        {"offsets": {"from": 400, "to": 700}, "text": " maybe",
         "tokens": [{"text": " maybe", "p": 0.45}]},
        {"offsets": {"from": 700, "to": 1000}, "text": " mumble",
         "tokens": [{"text": " mumble", "p": 0.2}]}]})");
    installModel(chosen());
    store->setUnsureThreshold(LWEngine::whisper, 0.3);
    store->setUnsureThreshold(LWEngine::offline, 0.95);
    openAndWait(kLibrivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav"));
    store->transcribe();
    waitForEnd(60000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_EQ(store->captionsEngine(), LWEngine::whisper);
    EXPECT_EQ(store->checkLimits().minConfidence, 0.3);
    EXPECT_EQ(store->unsureCount(), 1); // "mumble" alone

    // The offline recogniser's captions: its own threshold, even with Whisper chosen after.
    services.elevenLabs.setEngine(ELSettings::Engine::apple);
    hooks.questionAnswers = {0}; // Replace
    store->transcribe();
    waitForEnd(120000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_EQ(store->captionsEngine(), LWEngine::offline);
    services.elevenLabs.setEngine(ELSettings::Engine::whisper);
    EXPECT_EQ(store->checkLimits().minConfidence, 0.95);
    ASSERT_GT(scoredBelow(0.95), 0);
    EXPECT_EQ(store->unsureCount(), scoredBelow(0.95));
    store->setUnsureThreshold(LWEngine::offline, 0.0);
    EXPECT_EQ(store->unsureCount(), 0);

    // Thresholds are remembered per engine.
    LWStore again{hooks, services.get(), QStringLiteral("en_US")};
    EXPECT_DOUBLE_EQ(again.unsureThreshold(LWEngine::whisper), 0.3);
    EXPECT_DOUBLE_EQ(again.unsureThreshold(LWEngine::offline), 0.0);
    EXPECT_DOUBLE_EQ(again.unsureThreshold(LWEngine::scribe),
                     LWTranscription::defaultUnsureThreshold(LWEngine::scribe));
}

TEST_F(TranscriptionJob, TheOfflineRecogniserNeverClaimsASpeechService) {
    services.elevenLabs.setEngine(ELSettings::Engine::apple);
    store->setPreferOnDevice(false);
    openAndWait(kLibrivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav"));
    store->transcribe();
    waitForEnd(120000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_EQ(store->note(), QStringLiteral("Made %1 captions on this computer. Check names and "
                                            "spellings before exporting.")
                                 .arg(store->captions().size()));
}

// The worker used to wait for the download on a condition only the main thread could signal;
// once the window had closed nothing did, and quitting hung on the global thread pool.
TEST_F(TranscriptionJob, QuittingDuringAModelDownloadEndsTheJobAtOnce) {
    FakeModelServer server;
    transcribeNeedingTheDetector(server, 300);
    ASSERT_TRUE(
        spinUntil([&] { return store->busy().startsWith(QStringLiteral("Downloading")); }, 30000));
    QElapsedTimer clock;
    clock.start();
    store.reset(); // as the window closing does, with no event loop running after it
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(2000)) << "a job held the pool";
    EXPECT_FALSE(
        WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
}

// With one thread in Qt's pool, the job used to take it, and the model check it then waited for
// could never run.
TEST_F(TranscriptionJob, AOneThreadPoolStillChecksTheModelAndStopStillWorks) {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    {
        FakeModelServer server;
        transcribeNeedingTheDetector(server, 0);
        waitForEnd(60000);
        ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
        EXPECT_TRUE(
            WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
        EXPECT_FALSE(store->captions().isEmpty());
    }
    QDir(WhisperModels::folder()).removeRecursively();
    FakeModelServer slow;
    transcribeNeedingTheDetector(slow, 300);
    ASSERT_TRUE(
        spinUntil([&] { return store->busy().startsWith(QStringLiteral("Downloading")); }, 30000));
    store->cancelWork();
    waitForEnd(5000);
    EXPECT_EQ(store->note(), QStringLiteral("Transcription stopped."));
}

// The Stop of the settings window's model row used to leave a download that a transcription
// had started running on.
TEST_F(TranscriptionJob, TheSettingsStopEndsTheDownloadATranscriptionStarted) {
    FakeModelServer slow;
    transcribeNeedingTheDetector(slow, 300);
    ASSERT_TRUE(
        spinUntil([&] { return store->busy().startsWith(QStringLiteral("Downloading")); }, 30000));
    ASSERT_TRUE(services.models.downloading().has_value());
    services.models.stopDownload(); // what the row's Stop calls
    waitForEnd(5000);
    EXPECT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_EQ(store->note(), QStringLiteral("Transcription stopped."));
    EXPECT_EQ(services.models.status(), QStringLiteral("Download stopped."));
    EXPECT_FALSE(
        WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
}

// Quitting ends the running job before the store goes: whisper-cli is ended and its private
// folder with the speech removed, whatever the job was doing.
TEST_F(TranscriptionJob, QuittingWhileWhisperListensLeavesNoChildAndNoFiles) {
    installModel(chosen());
    qputenv("FAKE_MODE", "hang");
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    store->transcribe();
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(engine.path(QStringLiteral("args"))); }, 30000));
    const pid_t child = engine.read(QStringLiteral("pid")).trimmed().toInt();
    ASSERT_GT(child, 0);
    QElapsedTimer clock;
    clock.start();
    store.reset();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(::kill(child, 0), -1) << "whisper-cli outlived the window";
    EXPECT_TRUE(QDir::temp()
                    .entryList({QStringLiteral("brct-lw-whisper-*")},
                               QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(JobRunner, LogsEachFailureWithItsDetailAndNeverTheSentenceAlone) {
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& m) {
            if (QByteArray(context.category) == "lorowen.job")
                logged.append(m);
        });
    QLoggingCategory::setFilterRules(QStringLiteral("lorowen.job.warning=true"));
    LWJobRunner runner;
    const LWJobRunner::Outcome failed = runner.runAndWait(
        QStringLiteral("Export"), {}, [](std::stop_token) -> std::function<void()> {
            throw BCError(QStringLiteral("The disk is full."), QStringLiteral("ENOSPC on /out"));
        });
    const LWJobRunner::Outcome stopped =
        runner.runAndWait(QStringLiteral("Open"), {},
                          [](std::stop_token) -> std::function<void()> { throw BCCancelled{}; });
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});
    EXPECT_EQ(failed.error, QStringLiteral("The disk is full."));
    EXPECT_TRUE(stopped.stopped());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("ENOSPC on /out"))) << logged[0].toStdString();
}

using Reply = FakeElevenLabs::Reply;

// A store whose keyring has not answered yet when Transcribe is clicked.
class LateKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        clearPreferences();
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.root().toUtf8());
        services.elevenLabs.setEngine(ELSettings::Engine::elevenlabs);
        store = std::make_unique<LWStore>(hooks, services.get(), QStringLiteral("en_US"));
        store->setPlayer(std::make_unique<FakePlayer>());
        store->open(fixtures.tone(QStringLiteral("talk.wav"), 1.0));
        ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
        ASSERT_FALSE(services.elevenLabs.keyChecked());
    }
    void TearDown() override {
        store.reset();
        qputenv("TMPDIR", previousTmp);
    }

    TestFolder tmp;
    QByteArray previousTmp;
    MediaFixtures fixtures;
    FakeElevenLabs server;
    TestServices services{true};
    ScriptedHooks hooks;
    std::unique_ptr<LWStore> store;
};

// The job used to decide before the keyring answered, and went to Whisper saying no key was set.
TEST_F(LateKeyring, TheCloudEngineWaitsForTheKeyAndKeepsTheSoundPrivate) {
    QStringList modes;
    server.on("POST", "/v1/speech-to-text", [&](const FakeElevenLabs::Request&, int) {
        // The sound being uploaded sits in a folder only this user may enter.
        for (const QFileInfo& entry :
             QDir(tmp.root())
                 .entryInfoList({QStringLiteral("brct-lw-scribe-*")},
                                QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot))
            modes.append(QString::number(int(entry.permissions() & 0x7777), 16));
        return Reply{200, R"({"words":[{"text":"Hello","start":0.1,"end":0.5,"type":"word"}]})"};
    });
    services.keys().item = QByteArrayLiteral("sk_late_key");
    store->transcribe();
    EXPECT_EQ(store->busy(), QStringLiteral("Reading the API key from the keyring…"));
    QThread::msleep(300);
    services.keys().release();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
    ASSERT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts.first().message.toStdString();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(store->note(), QStringLiteral("Made 1 captions with ElevenLabs Scribe. Check names "
                                            "and spellings before exporting."));
    // Owner read, write and enter only (QFile permissions: user and owner bits).
    EXPECT_EQ(modes, QStringList{QStringLiteral("7700")});
}

TEST_F(LateKeyring, NoKeyAfterTheWaitMeansWhisperAndSaysSo) {
    installModel(WhisperModel::byID(services.models.modelID()));
    qputenv("BRCT_WHISPER_CLI", LOROWEN_FAKE_CLI);
    TestFolder engine;
    qputenv("FAKE_DIR", engine.root().toUtf8());
    engine.write("json", R"({"transcription": []})");
    QStringList notes;
    QObject::connect(store.get(), &LWStore::noteChanged, [&] { notes.append(store->note()); });
    store->transcribe();
    services.keys().release();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
    qunsetenv("BRCT_WHISPER_CLI");
    EXPECT_TRUE(notes.contains(LWTranscription::noKeySentence())) << notes.join(u'|').toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QFile::exists(engine.path(QStringLiteral("args")))) << "Whisper ran";
}

} // namespace
