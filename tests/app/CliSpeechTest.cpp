// `lorowen-cli transcribe` with the offline recogniser on a recorded sentence, and with pasted
// lyrics timed against a stand-in whisper-cli.
#include "CliRunner.h"
#include "InstalledModel.h"
#include "LWProject.h"
#include "MediaFixtures.h"
#include "TestFiles.h"
#include "WhisperModel.h"
#include "WhisperModels.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the copy made by cliWithFakeEngine with "transcribe" put before the arguments, so its
// helpers folder supplies whisper-cli. Unlike cli(), it sets no environment, so the child inherits
// this process's variables, including the FAKE_DIR that SetUp exports. A crash gives status -1, as
// in finished().
CliRun transcribe(const QStringList& arguments) {
    QProcess process;
    process.start(cliWithFakeEngine(), QStringList{QStringLiteral("transcribe")} << arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Each test starts with no whisper models installed. FAKE_DIR points at the engine folder, and
// that folder holds a JSON answer of two segments, " Hello" (0.1–0.5 s) and " there" (0.5–0.9 s),
// with no final full stop.
class CliSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the models means any test that needs whisper must install the models itself, as
        // LyricsAreTimedAgainstTheSong does.
        QDir(WhisperModels::folder()).removeRecursively();
        // qputenv changes this process's environment, which transcribe's child process then
        // inherits. The engine's folder is also where its "args" record appears, and the tests
        // read or look for that record.
        qputenv("FAKE_DIR", engine.root().toUtf8());
        engine.write("json", R"({"transcription": [
            {"offsets": {"from": 100, "to": 500}, "text": " Hello"},
            {"offsets": {"from": 500, "to": 900}, "text": " there"}]})");
    }

    // fixtures makes the media inputs, engine is the folder named by FAKE_DIR, and out receives
    // the captions each run writes.
    MediaFixtures fixtures;
    TestFolder engine;
    TestFolder out;
};

// With --engine speech, the recording is recognised without whisper-cli, and no project is saved
// beside the media.
TEST_F(CliSpeech, TheOfflineEngineTranscribesARecording) {
    const QString media =
        QStringLiteral(LOROWEN_SPHINX_LIBRIVOX "/sense_and_sensibility_01_austen_64kb-0880.wav");
    const QString srt = out.path(QStringLiteral("sentence.srt"));
    const CliRun r = transcribe({media, QStringLiteral("-o"), srt, QStringLiteral("--engine"),
                                 QStringLiteral("speech"), QStringLiteral("--language"),
                                 QStringLiteral("en-US")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Exactly one caption is expected for the single spoken sentence.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Made 1 captions on this computer.")))
        << r.out.toStdString();
    // "he was not an ill disposed young man"
    const QString text = QString::fromUtf8(out.read(QStringLiteral("sentence.srt")));
    EXPECT_TRUE(text.contains(QStringLiteral("young man"))) << text.toStdString();
    // The file opens with cue number 1 starting within the first second.
    EXPECT_TRUE(text.startsWith(QStringLiteral("1\n00:00:00,"))) << text.toStdString();
    // No "args" record in the engine folder shows that whisper-cli was never started.
    EXPECT_FALSE(QFile::exists(engine.path(QStringLiteral("args")))); // Whisper never ran
    EXPECT_FALSE(QFile::exists(LWProject::fileFor(media)));
}

// A file with two sound streams holding different sentences: each is transcribed on its own
// with --audio-track, by transcribe and by batch.
TEST_F(CliSpeech, EachSoundTrackIsTranscribedOnItsOwn) {
    const QString data = QStringLiteral(LOROWEN_SPHINX_LIBRIVOX);
    // fixtures.file only names a path; the ffmpeg call below creates it by putting the two
    // recordings in as two FLAC sound streams, the second one titled Commentary.
    const QString two = fixtures.file(QStringLiteral("two.mkv"));
    // "he was not an ill disposed young man"; "he might even have been made amiable himself"
    // (heard as "he might even have been made a real boy …").
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-i"),
         data + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav"),
         QStringLiteral("-i"),
         data + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0930.wav"),
         QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-c:a"), QStringLiteral("flac"),
         QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
         QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=eng"),
         QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=Commentary"), two}));
    // Transcribes one track and returns the written SRT. Track numbers start at 1: "1" and "2"
    // choose the first and second streams. EXPECT rather than ASSERT lets both tracks run even if
    // one fails.
    const auto heard = [&](const QString& track) {
        const QString srt = out.path(QStringLiteral("track%1.srt").arg(track));
        const CliRun r =
            transcribe({two, QStringLiteral("-o"), srt, QStringLiteral("--engine"),
                        QStringLiteral("speech"), QStringLiteral("--language"),
                        QStringLiteral("en-US"), QStringLiteral("--audio-track"), track});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QString::fromUtf8(out.read(QStringLiteral("track%1.srt").arg(track)));
    };
    const QString first = heard(QStringLiteral("1"));
    const QString second = heard(QStringLiteral("2"));
    // Each track must hold its own sentence and not the other's, which shows the streams were not
    // mixed.
    EXPECT_TRUE(first.contains(QStringLiteral("young man"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("might even"))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("might even have been made")))
        << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("young man"))) << second.toStdString();

    // Asks for track 3 of a two-track file; no --language is given because the track check fails
    // first.
    const CliRun missing = transcribe({two, QStringLiteral("-o"), out.path(QStringLiteral("x.srt")),
                                       QStringLiteral("--engine"), QStringLiteral("speech"),
                                       QStringLiteral("--audio-track"), QStringLiteral("3")});
    // The missing track is a failure (status 3), not bad usage, and the message gives the real
    // number of tracks.
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("“two.mkv” has no sound track 3 (it has 2).")))
        << missing.err.toStdString();

    // batch takes the same option for every file.
    QProcess batch;
    // batch takes an output folder with -o; each result is named after its input with .srt, here
    // b/two.srt.
    batch.start(cliWithFakeEngine(),
                {QStringLiteral("batch"), two, QStringLiteral("-o"), out.path(QStringLiteral("b")),
                 QStringLiteral("--engine"), QStringLiteral("speech"), QStringLiteral("--language"),
                 QStringLiteral("en-US"), QStringLiteral("--audio-track"), QStringLiteral("2")});
    // batch bypasses transcribe's wrapper, so whether it finished is asserted directly.
    ASSERT_TRUE(batch.waitForFinished(120000));
    EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    const QString batched = QString::fromUtf8(out.read(QStringLiteral("b/two.srt")));
    EXPECT_TRUE(batched.contains(QStringLiteral("might even"))) << batched.toStdString();
}

TEST_F(CliSpeech, RefusesWhatItCannotDo) {
    const QString media = fixtures.tone(QStringLiteral("talk.wav"), 2.0);
    const QString srt = out.path(QStringLiteral("talk.srt"));
    // The file holds only a section label and a repeat mark, and the row expects these to count as
    // no lyrics.
    const QString labels = out.write(QStringLiteral("labels.txt"), "[Chorus]\n(x2)\n");
    struct Row {
        const char* what;
        QStringList extra;
        int status;
        QString says;
    };
    // Usage errors (unknown engine, lyrics with speech) exit 2; problems found only when the input
    // or a model is examined exit 3. Each "says" only needs to appear somewhere in standard error.
    const Row rows[] = {
        {"an unknown engine",
         {QStringLiteral("--engine"), QStringLiteral("cloud")},
         2,
         QStringLiteral("unknown engine cloud (known: whisper, speech, scribe)")},
        {"lyrics with the offline engine",
         {QStringLiteral("--engine"), QStringLiteral("speech"), QStringLiteral("--lyrics"), labels},
         2,
         QStringLiteral("leave out --engine speech")},
        {"a language without a model",
         {QStringLiteral("--engine"), QStringLiteral("speech"), QStringLiteral("--language"),
          QStringLiteral("fr-FR")},
         3,
         QStringLiteral("Speech recognition doesn't support fr-FR on this computer.")},
        {"lyrics that are only labels",
         {QStringLiteral("--lyrics"), labels},
         3,
         QStringLiteral("“labels.txt” holds no lyrics")},
        {"a lyrics file that isn't there",
         {QStringLiteral("--lyrics"), out.path(QStringLiteral("missing.txt"))},
         3,
         QStringLiteral("missing.txt")},
    };
    for (const Row& row : rows) {
        // Every row writes to the same srt path, so the check below that nothing was written also
        // keeps a leftover from one row from hiding a later one.
        const CliRun r = transcribe(QStringList{media, QStringLiteral("-o"), srt} + row.extra);
        EXPECT_EQ(r.status, row.status) << row.what;
        EXPECT_TRUE(r.err.contains(row.says)) << row.what << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(srt)) << row.what;
    }
}

TEST_F(CliSpeech, LyricsAreTimedAgainstTheSong) {
    // SetUp removed all models, so lyric timing needs the default model and the voice detector
    // installed first.
    installModel(WhisperModel::byID(WhisperModel::defaultID()));
    installModel(WhisperModel::voiceDetector());
    const QString media = fixtures.tone(QStringLiteral("song.wav"), 2.0, 44100, 2);
    // The "[Verse]" label is expected to drop out, leaving two lyric lines that become two
    // captions.
    const QString lyrics =
        out.write(QStringLiteral("lyrics.txt"), "[Verse]\nHello, there!\nGoodbye now\n");
    const QString srt = out.path(QStringLiteral("song.srt"));
    const CliRun r =
        transcribe({media, QStringLiteral("-o"), srt, QStringLiteral("--lyrics"), lyrics});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The engine answers "Hello" and "there", which are 2 of the 4 lyric words (Hello, there,
    // Goodbye, now), so the count is 50%.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Lined up 2 lyric captions (50% of the words")))
        << r.out.toStdString();
    const QString text = QString::fromUtf8(out.read(QStringLiteral("song.srt")));
    // The caption keeps the lyric's own punctuation ("there!"), not the engine's, and cue 2
    // follows directly after.
    EXPECT_TRUE(text.contains(QStringLiteral("Hello, there!\n\n2\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Goodbye now"))) << text.toStdString();
    const QString args = QString::fromUtf8(engine.read(QStringLiteral("args")));
    // The lyrics reach whisper-cli's arguments without the label, with their lines joined by a
    // space.
    EXPECT_TRUE(args.contains(QStringLiteral("Hello, there! Goodbye now"))) << args.toStdString();
}

} // namespace
