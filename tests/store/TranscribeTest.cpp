// Transcription through the store, with scripted answers, a stand-in whisper-cli and a model
// that counts as installed.
#include "../transcribe/FakeModelServer.h"
#include "ELSettings.h"
#include "RecognitionFixture.h"
#include "TestServices.h"

#include <QFile>

namespace {

// The note that every stopped job is expected to leave, whether Whisper was listening or a
// download was running when Stop came.
const QString kStopped = QStringLiteral("Transcription stopped.");

// Words of a two-second file; the last one runs past the file's end.
const QByteArray kWords = R"({"transcription": [
    {"offsets": {"from": 100, "to": 500}, "text": " Hello"},
    {"offsets": {"from": 500, "to": 900}, "text": " there."},
    {"offsets": {"from": 1500, "to": 4000}, "text": " Bye."}]})";

class Transcribing : public RecognitionFixture {
protected:
    // An ASSERT_TRUE here returns from SetUp on failure, so the base fixture's setup and the
    // scripted words are skipped too.
    void SetUp() override {
        services.elevenLabs.setEngine(ELSettings::Engine::whisper);
        ASSERT_TRUE(services.useKey(std::nullopt));
        RecognitionFixture::SetUp();
        // Tests that need other words overwrite this file after SetUp, as the translation and
        // empty-speech tests do.
        engine.write("json", kWords);
    }

    bool engineRan() const { return QFile::exists(engine.path("args")); }
};

// Opening with captions makes the store ask before replacing them; answering the question must end
// the job before any engine starts.
TEST_F(Transcribing, DecliningTheReplaceQuestionChangesNothing) {
    installModel(chosen());
    openWithCaptions(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    // Each answer is a button index in the order the question lists them, 0 being the first.
    hooks.questionAnswers = {1}; // Cancel
    store->transcribe();
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(store->captions(), old);
    EXPECT_FALSE(store->previousCaptions().has_value());
    EXPECT_TRUE(store->history().undoStack.isEmpty());
    // The list empties only as answers are taken, so an empty list proves the question was shown.
    EXPECT_TRUE(hooks.questionAnswers.empty()); // the question was asked
    EXPECT_FALSE(engineRan());
}

TEST_F(Transcribing, ReplacesTheCaptionsUndoablyAndKeepsThePreviousOnes) {
    installModel(chosen());
    openWithCaptions(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    // The cloud engine without a key falls back to Whisper and says so first.
    services.elevenLabs.setEngine(ELSettings::Engine::elevenlabs);
    hooks.questionAnswers = {0}; // Replace
    store->transcribe();
    EXPECT_EQ(store->note(),
              QStringLiteral("No ElevenLabs key is set, so the free Whisper engine on this "
                             "computer is used. Add your key in Settings (Ctrl+,)."));
    // Still busy straight after transcribe(): the work runs as a job, and waitForEnd is needed
    // before reading the result.
    EXPECT_TRUE(store->isBusy());
    waitForEnd();
    // The streamed message is built only when the assertion fails, that is when the list is not
    // empty, so first() has an item.
    ASSERT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts.first().message.toStdString();
    ASSERT_FALSE(store->captions().isEmpty());
    EXPECT_EQ(store->note(),
              QStringLiteral("Made %1 captions with Whisper on this computer (processor). Check "
                             "names and spellings before exporting. Previous captions: Captions > "
                             "Restore Previous Captions.")
                  .arg(store->captions().size()));
    EXPECT_EQ(store->previousCaptions(), old);
    EXPECT_FALSE(store->progress().has_value());
    // A finished Whisper run records how fast it went.
    EXPECT_TRUE(store->lastWhisperSpeed().has_value());
    // Every end inside the file, never less than 0.1 s after its start.
    const double duration = store->media()->duration;
    for (const Caption& c : store->captions()) {
        // For " Bye." (1.5 s to 4.0 s) in the 2.0 s file, the end must be at most max(1.6, 2.0) =
        // 2.0 s; the 1e-9 allows for rounding.
        EXPECT_LE(c.end, std::max(c.start + 0.1, duration) + 1e-9);
        // Every caption keeps at least 0.1 s, whatever its words' offsets give.
        EXPECT_GE(c.end, c.start + 0.1 - 1e-9);
    }
    EXPECT_TRUE(store->captions().last().text.contains(QStringLiteral("Bye")));

    // The whole replacement is one undo step, so a single undo brings back the old captions.
    store->undo();
    EXPECT_EQ(store->captions(), old);
}

// Speech that is not English: a second Whisper pass with --translate, its words put on the
// captions of the first by time.
TEST_F(Transcribing, WhisperAlsoTranslatesIntoEnglish) {
    installModel(chosen());
    store->setLanguage(QStringLiteral("es-ES"));
    store->setTranslateToEnglish(true);
    engine.write("json", R"({"transcription": [
        {"offsets": {"from": 100, "to": 500}, "text": " Hola"},
        {"offsets": {"from": 500, "to": 900}, "text": " amigos."},
        {"offsets": {"from": 1500, "to": 1900}, "text": " Adiós."}]})");
    engine.write("json-translate", R"({"transcription": [
        {"offsets": {"from": 120, "to": 480}, "text": " Hello"},
        {"offsets": {"from": 520, "to": 880}, "text": " friends."},
        {"offsets": {"from": 1520, "to": 1880}, "text": " Goodbye."}]})");
    // A file with no captions, so no replace question comes and no answers are scripted.
    openAndWait(fixtures.tone(QStringLiteral("habla.wav"), 2.0));
    store->transcribe();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts.first().message.toStdString();
    ASSERT_FALSE(store->captions().isEmpty());
    QStringList texts;
    QStringList translations;
    for (const Caption& c : store->captions()) {
        // Captions may break lines; newlines become spaces so the joined text compares as one
        // sentence.
        texts.append(QString(c.text).replace(u'\n', u' '));
        translations.append(QString(c.translation).replace(u'\n', u' '));
        EXPECT_FALSE(c.translation.isEmpty()) << c.text.toStdString();
    }
    EXPECT_EQ(texts.join(u' '), QStringLiteral("Hola amigos. Adiós."));
    EXPECT_EQ(translations.join(u' '), QStringLiteral("Hello friends. Goodbye."));
    EXPECT_EQ(store->translationLanguage(), QStringLiteral("en"));
    // Only the second pass gets --translate; the first keeps the spoken language.
    EXPECT_FALSE(engine.read("args").contains("--translate"));
    EXPECT_TRUE(engine.read("args-translate").contains("--translate"));
}

TEST_F(Transcribing, NoWordsLeaveAnEmptyListAndKeepTheOldCaptions) {
    installModel(chosen());
    engine.write("json", R"({"transcription": []})");
    openWithCaptions(fixtures.tone(QStringLiteral("quiet.wav"), 2.0));
    hooks.questionAnswers = {0};
    store->transcribe();
    waitForEnd();
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_TRUE(store->captions().isEmpty());
    EXPECT_EQ(store->note(), QStringLiteral("No speech was found in this file."));
    // The old captions are still kept as the previous ones, so they can be restored even though
    // the new list is empty.
    EXPECT_EQ(store->previousCaptions(), old);
}

TEST_F(Transcribing, StoppingLeavesTheDocumentAsItWas) {
    installModel(chosen());
    qputenv("FAKE_MODE", "hang");
    openWithCaptions(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    hooks.questionAnswers = {0};
    store->transcribe();
    // Waiting first for the Whisper busy line and then for the args file makes the stop reach a
    // whisper-cli that is already running.
    ASSERT_TRUE(
        spinUntil([&] { return store->busy().startsWith(QStringLiteral("Whisper is")); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return engineRan(); }, 10000));
    store->cancelWork();
    waitForEnd();
    EXPECT_EQ(store->note(), kStopped);
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_EQ(store->captions(), old);
    EXPECT_FALSE(store->previousCaptions().has_value());
    // A stopped job leaves nothing to undo and nothing to restore.
    EXPECT_TRUE(store->history().undoStack.isEmpty());
}

TEST_F(Transcribing, DecliningTheDownloadStopsBeforeReading) {
    // No model installed: the download question comes first; Cancel ends the job as stopped.
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    hooks.questionAnswers = {1};
    store->transcribe();
    waitForEnd();
    EXPECT_TRUE(hooks.questionAnswers.empty());
    EXPECT_EQ(store->note(), kStopped);
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_TRUE(store->captions().isEmpty());
    EXPECT_FALSE(engineRan());
}

TEST_F(Transcribing, SongModeAsksOnceAndDownloadsOnlyTheMissingDetector) {
    // The server serves only the detector; the chosen Whisper model is installed locally, so
    // nothing else needs fetching.
    FakeModelServer server; // before any record is made, so their addresses point at it
    const QString detectorPath =
        QStringLiteral("/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
    QFile detector(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"));
    ASSERT_TRUE(detector.open(QIODevice::ReadOnly));
    server.serve(detectorPath, {detector.readAll()});
    installModel(chosen());
    store->setSongMode(true);
    openAndWait(fixtures.tone(QStringLiteral("song.wav"), 2.0, 44100, 2));
    hooks.questionAnswers = {0}; // Download
    store->transcribe();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts.first().message.toStdString();
    EXPECT_TRUE(hooks.questionAnswers.empty());
    // One request for the detector path shows it was fetched once.
    EXPECT_EQ(server.ranges(detectorPath).size(), 1);
    EXPECT_TRUE(WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
    // In song mode the detector reaches whisper-cli as --vad.
    EXPECT_TRUE(QString::fromUtf8(engine.read(QStringLiteral("args"))).contains(u"--vad"));
    ASSERT_FALSE(store->captions().isEmpty());
    EXPECT_EQ(store->note(),
              QStringLiteral("Made %1 captions with Whisper on this computer (Song mode, "
                             "processor). Check names and spellings before exporting.")
                  .arg(store->captions().size()));
}

TEST_F(Transcribing, StoppingTheDownloadLeavesTheDocumentAsItWas) {
    FakeModelServer server;
    const QString detectorPath =
        QStringLiteral("/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
    QFile detector(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"));
    ASSERT_TRUE(detector.open(QIODevice::ReadOnly));
    FakeModelServer::File slow{detector.readAll()};
    // The detector comes in chunks 300 ms apart, so the download is still running when the busy
    // line starts with "Downloading".
    slow.chunkDelayMs = 300;
    server.serve(detectorPath, slow);
    installModel(chosen());
    store->setSongMode(true);
    openWithCaptions(fixtures.tone(QStringLiteral("song.wav"), 2.0, 44100, 2));
    // Captions are open, so the replace question comes before the download question.
    hooks.questionAnswers = {0, 0}; // Replace, Download
    store->transcribe();
    ASSERT_TRUE(
        spinUntil([&] { return store->busy().startsWith(QStringLiteral("Downloading")); }, 30000));
    store->cancelWork();
    waitForEnd();
    EXPECT_EQ(store->note(), kStopped);
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_EQ(store->captions(), old);
    EXPECT_FALSE(store->previousCaptions().has_value());
    // A stopped download must not leave the detector counted as installed.
    EXPECT_FALSE(
        WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
    EXPECT_FALSE(engineRan());
}

TEST_F(Transcribing, RefusesWhatCannotBeTranscribed) {
    installModel(chosen());
    struct Case {
        const char* name;
        MediaFixtures::Kind kind;
        // Unused for videoOnly, whose file comes from the fixtures.
        double seconds; // a tone of that length when the kind is wav
        QString title;
        QString message;
    };
    const QList<Case> cases = {
        {"a third of a second is too short", MediaFixtures::wav, 0.25,
         QStringLiteral("Transcription didn't finish"),
         QStringLiteral("The sound track is too short to transcribe.")},
        {"a video without sound", MediaFixtures::videoOnly, 0, QStringLiteral("No sound track"),
         QStringLiteral("This file has no audio to transcribe.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the size check below counts only this case's alert.
        hooks.alerts.clear();
        openAndWait(c.kind == MediaFixtures::wav
                        ? fixtures.tone(QStringLiteral("short.wav"), c.seconds)
                        : fixtures.path(c.kind));
        store->transcribe();
        waitForEnd();
        ASSERT_EQ(hooks.alerts.size(), 1);
        EXPECT_EQ(hooks.alerts[0].title, c.title);
        EXPECT_EQ(hooks.alerts[0].message, c.message);
        EXPECT_TRUE(store->captions().isEmpty());
        // Both refusals come before whisper-cli would be launched.
        EXPECT_FALSE(engineRan());
    }
}

// With no file open, transcribe shows the open panel instead of starting a job.
TEST_F(Transcribing, WithoutAFileItOffersTheOpenPanel) {
    store->transcribe();
    EXPECT_EQ(hooks.openPanels.size(), 1);
    EXPECT_FALSE(store->isBusy());
}

} // namespace
