// Whisper hearing only the speech: the voice detector (a stand-in that reports speech where the
// test says) runs first, Whisper (the stand-in whisper-cli) gets the stretches laid end to end,
// and the words come back at their places in the file.
#include "../transcribe/FakeModelServer.h"
#include "ELSettings.h"
#include "RecognitionFixture.h"

#include <QFile>

namespace {

// Speech at 2–4 s and 8–9.5 s of a 12-second file. With the detector's 32 ms windows and a
// quarter second of padding the stretches are 1.766–4.25 s and 7.75–9.754 s; in the cut
// Whisper hears they lie at 0–2.484 s and (after 0.2 s of silence) 2.684–4.688 s.
const QByteArray kSpeech = "2 4\n8 9.5\n";
constexpr double kCutSeconds = 4.688;

// Times in the cut: "Hello" in the first stretch, "across" over the join (mostly in the first),
// "world." in the second, and "invented" past the end of the cut, where Whisper heard only the
// silence its window is padded with.
const QByteArray kWords = R"({"transcription": [
    {"offsets": {"from": 300, "to": 700}, "text": " Hello"},
    {"offsets": {"from": 2400, "to": 2750}, "text": " across"},
    {"offsets": {"from": 2800, "to": 3300}, "text": " world."},
    {"offsets": {"from": 4900, "to": 5300}, "text": " invented"}]})";

class SkippingSilence : public RecognitionFixture {
protected:
    void SetUp() override {
        services.elevenLabs.setEngine(ELSettings::Engine::whisper);
        ASSERT_TRUE(services.useKey(std::nullopt));
        RecognitionFixture::SetUp();
        services.models.setSkipSilence(true); // as a new user has it
        engine.write("json", kWords);
        engine.write("speech", kSpeech);
    }

    void installBoth() {
        installModel(chosen());
        installModel(WhisperModel::voiceDetector());
    }
    bool ran(const char* record) const { return QFile::exists(engine.path(record)); }
    // Seconds of sound in the WAV whisper-cli was given (16-bit mono at 16 000 Hz).
    double heardSeconds() const {
        return double(engine.read(QStringLiteral("wavbytes")).trimmed().toLongLong() - 44) / 2 /
               16000;
    }
    const Caption* captionWith(const QString& word) const {
        for (const Caption& c : store->captions())
            if (c.text.contains(word))
                return &c;
        return nullptr;
    }
};

TEST_F(SkippingSilence, WhisperHearsTheSpeechAndTheWordsGoBackToTheirPlaces) {
    installBoth();
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 12.0));
    QList<QString> busy;
    QObject::connect(store.get(), &LWStore::busyChanged, [&] { busy.append(store->busy()); });
    store->transcribe();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    // The detector ran on one thread with the catalog's file, and Whisper heard only the cut.
    const QStringList vadArgs =
        QString::fromUtf8(engine.read(QStringLiteral("vad-args"))).split(u'\n');
    EXPECT_TRUE(vadArgs.contains(
        QDir(WhisperModels::folder()).filePath(WhisperModel::voiceDetector().file)));
    ASSERT_TRUE(vadArgs.contains(QStringLiteral("-t")));
    EXPECT_EQ(vadArgs[vadArgs.indexOf(QStringLiteral("-t")) + 1], QStringLiteral("1"));
    EXPECT_NEAR(heardSeconds(), kCutSeconds, 0.002);
    EXPECT_FALSE(QString::fromUtf8(engine.read(QStringLiteral("args"))).contains(u"--vad"));
    EXPECT_TRUE(busy.contains(QStringLiteral("Finding the speech…")));

    // Each word at its place in the file: cut time + where its stretch starts in the file.
    const Caption* hello = captionWith(QStringLiteral("Hello"));
    const Caption* world = captionWith(QStringLiteral("world."));
    const Caption* across = captionWith(QStringLiteral("across"));
    ASSERT_TRUE(hello && world && across);
    EXPECT_NEAR(hello->start, 1.766 + 0.3, 0.1);
    EXPECT_NEAR(world->start, 7.75 + (2.8 - 2.684), 0.1);
    // The word over the join stays in the stretch that held most of it, not in the silence.
    EXPECT_LT(across->start, 4.25);
    // The word heard past the end of the cut is gone, not piled at the end of the last stretch.
    EXPECT_FALSE(captionWith(QStringLiteral("invented"))) << world->text.toStdString();
    for (const Caption& c : store->captions())
        EXPECT_FALSE(c.start > 4.25 && c.start < 7.75) << c.text.toStdString();
}

TEST_F(SkippingSilence, NoSpeechMeansNoCaptionsAndANoteNotAnError) {
    installBoth();
    engine.write("speech", "");
    openWithCaptions(fixtures.tone(QStringLiteral("quiet.wav"), 6.0));
    hooks.questionAnswers = {0}; // Replace
    store->transcribe();
    waitForEnd();
    EXPECT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_TRUE(ran("vad-args"));
    EXPECT_FALSE(ran("args")); // Whisper never started
    EXPECT_TRUE(store->captions().isEmpty());
    EXPECT_EQ(store->note(), QStringLiteral("No speech was found in this file."));
    EXPECT_EQ(store->previousCaptions(), old);
}

TEST_F(SkippingSilence, TheSwitchOffLetsWhisperHearTheWholeFile) {
    installModel(chosen()); // no detector needed, none asked for
    services.models.setSkipSilence(false);
    EXPECT_FALSE(services.preferences->flag(BCPref::skipSilence, true));
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 12.0));
    store->transcribe();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_FALSE(ran("vad-args"));
    EXPECT_NEAR(heardSeconds(), 12.0, 0.002);
    const Caption* hello = captionWith(QStringLiteral("Hello"));
    ASSERT_TRUE(hello);
    // At its own time (0.3 s, snapped onto the tone's start), not moved to a stretch.
    EXPECT_LT(hello->start, 0.5);
}

TEST_F(SkippingSilence, TheDetectorIsDownloadedWithTheModel) {
    FakeModelServer server; // before any record is made, so their addresses point at it
    const QString detectorPath =
        QStringLiteral("/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
    QFile detector(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"));
    ASSERT_TRUE(detector.open(QIODevice::ReadOnly));
    server.serve(detectorPath, {detector.readAll()});
    installModel(chosen());
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 12.0));
    hooks.questionAnswers = {0}; // Download
    store->transcribe();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    EXPECT_TRUE(hooks.questionAnswers.empty());
    EXPECT_EQ(server.ranges(detectorPath).size(), 1);
    EXPECT_TRUE(WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
    EXPECT_TRUE(ran("vad-args"));
    EXPECT_FALSE(store->captions().isEmpty());
}

TEST_F(SkippingSilence, AFailedDetectorIsAnErrorWithItsLog) {
    installBoth();
    qputenv("FAKE_VAD_EXIT", "4");
    openWithCaptions(fixtures.tone(QStringLiteral("talk.wav"), 4.0));
    hooks.questionAnswers = {0};
    store->transcribe();
    waitForEnd();
    qunsetenv("FAKE_VAD_EXIT");
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_TRUE(hooks.alerts.first().message.startsWith(
        QStringLiteral("The Whisper engine stopped with an error (4). error: the voice detector "
                       "failed")))
        << alertText().toStdString();
    EXPECT_FALSE(ran("args"));
    EXPECT_EQ(store->captions(), old);
}

} // namespace
