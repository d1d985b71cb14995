// The helpers killed mid-run, the media file deleted while it is open, and a damaged preference
// file: the captions and their project file come through, and the person reads a plain sentence.
#include "BCMediaOpener.h"
#include "CaptionStyle.h"
#include "ELSettings.h"
#include "FakePlayer.h"
#include "InstalledModel.h"
#include "LWFormats.h"
#include "LWProject.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"
#include "WhisperModels.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Returns the whole file, or an empty array when it can't be opened.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Temporary folders matching the Whisper pattern; a test compares the list before and after a run
// to show that a killed run left none behind.
QStringList whisperFolders() {
    return QDir::temp().entryList({QStringLiteral("brct-lw-whisper-*")}, QDir::Dirs);
}

// The same for the voice detector's temporary folders.
QStringList detectorFolders() {
    return QDir::temp().entryList({QStringLiteral("brct-lw-voice-*")}, QDir::Dirs);
}

class Faults : public ::testing::Test {
protected:
    // Each test starts from cleared preferences, no key, the Whisper engine and emptied project,
    // model and cache folders, so nothing carries over from an earlier test.
    void SetUp() override {
        clearPreferences();
        services.elevenLabs.setEngine(ELSettings::Engine::whisper);
        ASSERT_TRUE(services.useKey(std::nullopt));
        QDir(LWProject::folder()).removeRecursively();
        QDir(WhisperModels::folder()).removeRecursively();
        QDir(BCMediaOpener::cacheFolder()).removeRecursively();
        // Whisper on the whole file; the voice detector's own fault turns it back on.
        services.models.setSkipSilence(false);
        store = makeStore();
    }
    // Unsets the command overrides that some tests set, so they don't reach later tests.
    void TearDown() override {
        store.reset();
        qunsetenv("BRCT_WHISPER_CLI");
        qunsetenv("BRCT_WHISPER_VAD");
    }
    // Each store gets its own FakePlayer; the damaged-preference test makes several stores in
    // turn.
    std::unique_ptr<LWStore> makeStore() {
        auto s = std::make_unique<LWStore>(hooks, services.get(), QStringLiteral("en_US"));
        s->setPlayer(std::make_unique<FakePlayer>());
        return s;
    }

    void openAndWait(const QString& path) {
        store->open(path);
        // Waits up to 60 s for the open to finish and stops the test if it doesn't.
        ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));
    }
    // Opens `path` with two captions already autosaved.
    void openWithSavedCaptions(const QString& path) {
        openAndWait(path);
        ASSERT_TRUE(store->media().has_value());
        store->setCaptions({Caption::make(0.1, 0.5, QStringLiteral("Kept words")),
                            Caption::make(0.6, 0.9, QStringLiteral("More kept words"))});
        // Flushed so the project file holds both captions before any fault; kept and saved are
        // what the tests later check stayed unchanged.
        store->flushAutosave();
        kept = store->captions();
        project = LWProject::fileFor(path);
        saved = readAll(project);
        ASSERT_EQ(LWProject::decode(saved), kept);
    }

    MediaFixtures fixtures;
    TestServices services; // outlives the store
    ScriptedHooks hooks;
    std::unique_ptr<LWStore> store;
    Captions kept;
    QString project;
    QByteArray saved;
};

TEST_F(Faults, WhisperKilledMidRunKeepsTheCaptionsAndSaysSo) {
    installModel(WhisperModel::byID(services.models.modelID()));
    // The script used as the Whisper command kills itself 0.2 s in. After a Replace answer, the
    // run must end with one alert and keep the captions and project file. It must also clear the
    // progress and leave no new temporary folder.
    const QString killer =
        fixtures.script(QStringLiteral("killed-whisper-cli"), "sleep 0.2\nkill -KILL $$\n");
    qputenv("BRCT_WHISPER_CLI", killer.toUtf8());
    const QStringList before = whisperFolders();
    openWithSavedCaptions(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    hooks.questionAnswers = {0}; // Replace
    store->transcribe();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));

    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts[0].message,
              QStringLiteral("The Whisper engine stopped with an error (-1)."));
    EXPECT_EQ(store->captions(), kept);
    EXPECT_FALSE(store->progress().has_value());
    store->flushAutosave();
    EXPECT_EQ(readAll(project), saved);
    EXPECT_EQ(whisperFolders(), before);
}

TEST_F(Faults, VoiceDetectorKilledMidRunKeepsTheCaptionsAndSaysSo) {
    // Skipping silence makes the voice detector run, and the detector is the command that gets
    // killed; Whisper itself is the fake command.
    services.models.setSkipSilence(true);
    installModel(WhisperModel::byID(services.models.modelID()));
    installModel(WhisperModel::voiceDetector());
    const QString killer =
        fixtures.script(QStringLiteral("killed-whisper-vad"), "sleep 0.2\nkill -KILL $$\n");
    qputenv("BRCT_WHISPER_VAD", killer.toUtf8());
    qputenv("BRCT_WHISPER_CLI", LOROWEN_FAKE_CLI);
    const QStringList before = detectorFolders();
    openWithSavedCaptions(fixtures.tone(QStringLiteral("talk.wav"), 2.0));
    hooks.questionAnswers = {0}; // Replace
    store->transcribe();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));

    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts[0].message,
              QStringLiteral("The Whisper engine stopped with an error (-1)."));
    EXPECT_EQ(store->captions(), kept);
    store->flushAutosave();
    EXPECT_EQ(readAll(project), saved);
    EXPECT_EQ(detectorFolders(), before);
}

TEST_F(Faults, ConverterKilledMidRunLeavesNoHalfCopy) {
    // Writes part of the copy where it was told to, then dies.
    const QString killer = fixtures.script(
        QStringLiteral("killed-ffmpeg"),
        "for last; do :; done\nhead -c 20000 /dev/urandom > \"$last\"\nkill -KILL $$\n");
    ScopedConverter converter(killer);
    openAndWait(fixtures.path(MediaFixtures::mpegProgram));

    EXPECT_FALSE(store->media().has_value());
    ASSERT_EQ(hooks.alerts.size(), 1);
    const QString message = hooks.alerts[0].message;
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(message.endsWith(u'.')) << message.toStdString();
    // The cache folder must hold no file, hidden ones included, so the partial copy was removed.
    EXPECT_EQ(QDir(BCMediaOpener::cacheFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(Faults, MediaDeletedWhileOpenKeepsEditingSavingAndExporting) {
    installModel(WhisperModel::byID(services.models.modelID()));
    qputenv("BRCT_WHISPER_CLI", LOROWEN_FAKE_CLI);
    TestFolder engine;
    // FAKE_DIR points the fake Whisper command at its own folder for this test.
    qputenv("FAKE_DIR", engine.root().toUtf8());
    const QString clip = fixtures.tone(QStringLiteral("gone.wav"), 2.0);
    openWithSavedCaptions(clip);
    // The media is deleted only after it was opened and its captions saved.
    ASSERT_TRUE(QFile::remove(clip));

    // Transcribing what is no longer there says so and changes nothing.
    hooks.questionAnswers = {0};
    store->transcribe();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_FALSE(hooks.alerts[0].message.isEmpty());
    EXPECT_TRUE(hooks.alerts[0].message.endsWith(u'.')) << hooks.alerts[0].message.toStdString();
    EXPECT_EQ(store->captions(), kept);

    // Edits still reach the project file, and the text export still works.
    store->setText(kept.first().id, QStringLiteral("Edited after the file went"));
    store->flushAutosave();
    EXPECT_EQ(LWProject::decode(readAll(project)), store->captions());
    TestFolder out;
    hooks.alerts.clear();
    // The save answer gives the path for the text export; no alert may follow.
    hooks.saveAnswers = {out.path(QStringLiteral("gone.srt"))};
    store->exportText(LWFormats::TextKind::srt, true);
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_EQ(QString::fromUtf8(out.read(QStringLiteral("gone.srt"))),
              LWFormats::text(LWFormats::TextKind::srt, store->captions(), true));
    // Unset here because TearDown doesn't clear FAKE_DIR.
    qunsetenv("FAKE_DIR");
}

TEST_F(Faults, DamagedPreferenceFileFallsBackToDefaults) {
    // The preference file is found through QSettings so the test overwrites the same file the
    // store reads.
    QSettings settings(QStringLiteral("Brindlecote"), QStringLiteral("Lorowen Pro"));
    const QString path = settings.fileName();
    // The style of a store made from cleared preferences is the default that each damaged file
    // must fall back to.
    const CaptionStyle plainStyle = store->style();
    store.reset();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"noise", QByteArray("\x00\xff\xfe[General\x01\n=\n\xc3\x28=\xa0\xa1\n", 16)},
        {"wrong values", "[General]\n"
                         "lw.language=@ByteArray(\\xff\\xfe)\n"
                         "lw.style=\"{\\\"fontSize\\\": \\\"huge\\\", \"\n"
                         "lw.sidecars=banana\n"
                         "lw.songMode=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1f)\n"
                         "lw.markSpeakers=@Invalid()\n"
                         "lw.whisperModel=no-such-model\n"
                         "lw.lastSaveFolder=/no/such/folder\n"
                         "el.engine2=99\n"
                         "el.voice=@Rect(1 2 3 4)\n"},
        {"cut short", "[General]\nlw.style=\"{\\\"fontSize\\\": 4"},
    };
    // Each case writes its bytes over the preference file, builds a new store and checks that the
    // defaults and a known model come back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.sync();
        QDir().mkpath(QFileInfo(path).path());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
        }
        store = makeStore();
        EXPECT_EQ(store->style(), plainStyle);
        // The chosen model id still resolves to a model with a non-empty id.
        EXPECT_FALSE(WhisperModel::byID(services.models.modelID()).id.isEmpty());
        // A new choice is remembered in a file that reads back.
        const bool flipped = !store->sidecars();
        store->setSidecars(flipped);
        // Dropping the store after the change, then reading with a new QSettings, shows the
        // damaged file was replaced by one that reads back with no error and holds the new value.
        store.reset();
        QSettings reread(QStringLiteral("Brindlecote"), QStringLiteral("Lorowen Pro"));
        EXPECT_EQ(reread.status(), QSettings::NoError);
        EXPECT_EQ(reread.value(QStringLiteral("lw.sidecars")).toBool(), flipped);
    }
}

} // namespace
