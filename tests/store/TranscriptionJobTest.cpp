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
#include "ReadSentences.h"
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

using namespace ReadSentences;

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
    services.models.setSkipSilence(false); // Whisper hears the whole file, no detector needed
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
