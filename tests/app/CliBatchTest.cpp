// `lorowen-cli batch` over a folder tree of mixed media, with a stand-in whisper-cli; and what the
// command line as a whole owes scripts: no conversion for a job that only reads sound, and no Qt
// warnings where nobody is logged in.
#include "BCMediaFiles.h"
#include "BCMediaOpener.h"
#include "CliRunner.h"
#include "InstalledModel.h"
#include "LWProject.h"
#include "MediaFixtures.h"
#include "TestFiles.h"
#include "WhisperModel.h"
#include "WhisperModels.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// How many files of a report have `status`.
qsizetype count(const QHash<QString, QString>& statuses, const char* status) {
    // Counts the report's values equal to `status`. For example, four "done" and one "failed" give
    // 4 for "done".
    return statuses.values().count(QString::fromUtf8(status));
}

class CliBatch : public ::testing::Test {
protected:
    // The default model and the voice detector are installed beforehand, so no run has to ask
    // about or wait for a download.
    void SetUp() override {
        useFakeEngine(engine.root());
        ::installModel(WhisperModel::byID(WhisperModel::defaultID()));
        ::installModel(WhisperModel::voiceDetector()); // --vad on, the default
        // The library: sound in two folders, a file that is not media at all though named so,
        // and a text file the walk leaves alone.
        const QString tone = fixtures.tone(QStringLiteral("tone.wav"), 1.0);
        for (const char* name :
             {"lib/a.wav", "lib/talks/b.wav", "lib/talks/c.wav", "lib/talks/deep/d.wav"}) {
            // The folders are made first because QFile::copy does not create them.
            QDir().mkpath(QFileInfo(library.path(QString::fromUtf8(name))).path());
            QFile::copy(tone, library.path(QString::fromUtf8(name)));
        }
        // Named as media but unreadable: the walk takes it, and it is reported "failed", which
        // makes a run's status 3 while it is there.
        library.write("lib/talks/broken.mp3", "this is not an mp3");
        library.write("lib/notes.txt", "not media");
        lib = library.path(QStringLiteral("lib"));
    }
    // Clears both variables even when a test ended early, so "hang" mode cannot leak into the next
    // test in the same process.
    void TearDown() override {
        qunsetenv("BRCT_WHISPER_CLI");
        qunsetenv("FAKE_MODE");
    }

    // Waits for the process and gathers its status, standard output and standard error.
    static CliRun finish(QProcess& process) { return finished(process); }
    static void start(QProcess& process, const QStringList& arguments) {
        process.start(cliWithFakeEngine(), QStringList{QStringLiteral("batch")} << arguments);
    }
    static CliRun run(const QStringList& arguments) {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }
    // The --json report: the status of each file by path relative to the library.
    QHash<QString, QString> statuses(const CliRun& r) const {
        QHash<QString, QString> found;
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            EXPECT_FALSE(object.isEmpty()) << line.toStdString();
            const QString path = QDir(lib).relativeFilePath(object.value("path").toString());
            EXPECT_FALSE(found.contains(path)) << "reported twice: " << path.toStdString();
            found.insert(path, object.value("status").toString());
        }
        return found;
    }
    // Every file under the output folder, hidden ones too, relative to it.
    QStringList outputs() const {
        QStringList found;
        // Hidden files are included so the state file (.lorowen-batch.json) and any hidden
        // leftover are seen too.
        QDirIterator it(out.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(out.root()).relativeFilePath(it.next()));
        // Sorted so the comparison with an expected list does not depend on the order the folder
        // is walked.
        found.sort();
        return found;
    }
    QStringList args(const QStringList& more = {}) const {
        // The library, the output folder and the JSON report, followed by the options a test adds.
        return QStringList{lib, QStringLiteral("-o"), out.root(), QStringLiteral("--json")} << more;
    }

    MediaFixtures fixtures;
    TestFolder engine;
    TestFolder library;
    TestFolder out;
    QString lib;
};

// The four sound files that transcribe successfully, as relative paths in the report.
const QStringList kGood = {QStringLiteral("a.wav"), QStringLiteral("talks/b.wav"),
                           QStringLiteral("talks/c.wav"), QStringLiteral("talks/deep/d.wav")};

TEST_F(CliBatch, MirrorsTheTreeReportsFailuresAndSkipsWhatIsFinished) {
    const CliRun first = run(args({QStringLiteral("--format"), QStringLiteral("srt,vtt")}));
    // Status 3 because broken.mp3 failed while the others succeeded.
    EXPECT_EQ(first.status, 3) << first.err.toStdString();
    const QHash<QString, QString> firstStatus = statuses(first);
    // Five: the four WAV files and broken.mp3. notes.txt is not reported at all.
    EXPECT_EQ(firstStatus.size(), 5);
    for (const QString& good : kGood)
        EXPECT_EQ(firstStatus.value(good), QStringLiteral("done")) << good.toStdString();
    EXPECT_EQ(firstStatus.value(QStringLiteral("talks/broken.mp3")), QStringLiteral("failed"));
    EXPECT_TRUE(first.out.contains(QStringLiteral("couldn't be opened")));
    // Whole outputs only, mirroring the folders, and the state file: nothing half-written.
    EXPECT_EQ(outputs(),
              QStringList({".lorowen-batch.json", "a.srt", "a.vtt", "talks/b.srt", "talks/b.vtt",
                           "talks/c.srt", "talks/c.vtt", "talks/deep/d.srt", "talks/deep/d.vtt"}));
    EXPECT_TRUE(out.read(QStringLiteral("talks/deep/d.srt")).contains("Hello there."));
    EXPECT_TRUE(out.read(QStringLiteral("a.vtt")).startsWith("WEBVTT"));

    // A rerun skips the finished files and tries the failed one again.
    QFile::remove(engine.path(QStringLiteral("args")));
    const CliRun again = run(args({QStringLiteral("--format"), QStringLiteral("srt,vtt")}));
    EXPECT_EQ(again.status, 3);
    const QHash<QString, QString> againStatus = statuses(again);
    for (const QString& good : kGood)
        EXPECT_EQ(againStatus.value(good), QStringLiteral("skipped")) << good.toStdString();
    EXPECT_EQ(againStatus.value(QStringLiteral("talks/broken.mp3")), QStringLiteral("failed"));
    EXPECT_FALSE(QFile::exists(engine.path(QStringLiteral("args"))));

    // A changed medium, a deleted output, other options and --force each bring files back.
    QFile::remove(library.path(QStringLiteral("lib/talks/broken.mp3")));
    QFile media(library.path(QStringLiteral("lib/a.wav")));
    ASSERT_TRUE(media.open(QIODevice::ReadWrite));
    // Moving a.wav's modification time 60 s ahead makes it count as changed, so it is transcribed
    // again.
    media.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    media.close();
    // c.vtt is deleted while c.srt remains: one missing output is enough to redo the file.
    QFile::remove(out.path(QStringLiteral("talks/c.vtt")));
    const CliRun changed = run(args({QStringLiteral("--format"), QStringLiteral("srt,vtt")}));
    // Status 0 now that broken.mp3 is gone, and only a.wav and c.wav are redone.
    EXPECT_EQ(changed.status, 0) << changed.err.toStdString();
    EXPECT_EQ(statuses(changed), (QHash<QString, QString>{{"a.wav", "done"},
                                                          {"talks/b.wav", "skipped"},
                                                          {"talks/c.wav", "done"},
                                                          {"talks/deep/d.wav", "skipped"}}));
    // The state was recorded for srt,vtt, so asking for txt redoes every file.
    const CliRun otherFormat = run(args({QStringLiteral("--format"), QStringLiteral("txt")}));
    EXPECT_EQ(otherFormat.status, 0);
    for (const QString& status : statuses(otherFormat))
        EXPECT_EQ(status, QStringLiteral("done"));
    // --force redoes all four files even though txt outputs from the previous run are there.
    const CliRun forced =
        run(args({QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--force")}));
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(count(statuses(forced), "done"), 4);
}

// --translate adds the Apertium translation beside each output; a finished run with it is
// skipped only while the translated files are there too.
TEST_F(CliBatch, TranslateAddsTheTranslatedFilesBesideTheOriginals) {
    // The test is skipped when Apertium lacks the English–Spanish pair, since the translation runs
    // through it.
    QProcess list;
    list.start(QStringLiteral("apertium"), {QStringLiteral("-l")});
    if (!list.waitForFinished(10000) || !list.readAllStandardOutput().contains("eng-spa"))
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    // Removed so that every file succeeds and the run's status can be 0.
    QFile::remove(library.path(QStringLiteral("lib/talks/broken.mp3")));
    const QStringList more{QStringLiteral("--language"), QStringLiteral("en"),
                           QStringLiteral("--translate"), QStringLiteral("es")};
    const CliRun first = run(args(more));
    EXPECT_EQ(first.status, 0) << first.err.toStdString() << first.out.toStdString();
    EXPECT_TRUE(outputs().contains(QStringLiteral("talks/deep/d.es.srt")));
    EXPECT_TRUE(out.read(QStringLiteral("talks/deep/d.srt")).contains("Hello there."));
    const QByteArray translated = out.read(QStringLiteral("talks/deep/d.es.srt"));
    EXPECT_TRUE(translated.contains("Hola")) << translated.toStdString();
    // The same captions at the same times, only the text translated.
    const auto timeLines = [](const QByteArray& srt) {
        QList<QByteArray> found;
        for (const QByteArray& line : srt.split('\n')) {
            if (line.contains(" --> "))
                found << line;
        }
        return found;
    };
    const QList<QByteArray> times = timeLines(out.read(QStringLiteral("talks/deep/d.srt")));
    EXPECT_FALSE(times.isEmpty());
    EXPECT_EQ(timeLines(translated), times) << translated.toStdString();

    // Only a.es.srt is deleted: a.wav is redone because its translation is missing, while the
    // others stay skipped.
    QFile::remove(out.path(QStringLiteral("a.es.srt")));
    const CliRun again = run(args(more));
    EXPECT_EQ(statuses(again), (QHash<QString, QString>{{"a.wav", "done"},
                                                        {"talks/b.wav", "skipped"},
                                                        {"talks/c.wav", "skipped"},
                                                        {"talks/deep/d.wav", "skipped"}}));
    EXPECT_TRUE(QFile::exists(out.path(QStringLiteral("a.es.srt"))));
    // A target language with a space in it is refused as a usage error, status 2.
    EXPECT_EQ(run(args({QStringLiteral("--translate"), QStringLiteral("e s")})).status, 2);
}

// Shards 0/3, 1/3 and 2/3 share the five files, one or two each. A shard's status is 3 only when
// broken.mp3 falls in it.
TEST_F(CliBatch, ShardsCoverEveryFileExactlyOnce) {
    QHash<QString, int> seen;
    for (int shard = 0; shard < 3; ++shard) {
        const CliRun r = run(args({QStringLiteral("--shard"), QStringLiteral("%1/3").arg(shard),
                                   QStringLiteral("--jobs"), QStringLiteral("2")}));
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err.toStdString();
        const QHash<QString, QString> s = statuses(r);
        EXPECT_GE(s.size(), 1);
        EXPECT_LE(s.size(), 2);
        for (auto it = s.begin(); it != s.end(); ++it)
            ++seen[it.key()];
    }
    // Together the shards reported all five files, and the loop below checks that each was
    // reported exactly once.
    EXPECT_EQ(seen.size(), 5);
    for (auto it = seen.begin(); it != seen.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // Each share kept its own state; together they make a whole rerun skip every good file.
    const CliRun whole = run(args());
    EXPECT_EQ(whole.status, 3);
    const QHash<QString, QString> s = statuses(whole);
    for (const QString& good : kGood)
        EXPECT_EQ(s.value(good), QStringLiteral("skipped")) << good.toStdString();
}

// Shard 1/2 finishing with status 0 shows broken.mp3 is not in that half. Its files are then done
// before the interrupted run starts.
TEST_F(CliBatch, CtrlCStopsCleanlyAndTheNextRunFinishesTheRest) {
    // Half of the library is done first; then every recognition hangs until Ctrl+C.
    ASSERT_EQ(run(args({QStringLiteral("--shard"), QStringLiteral("1/2")})).status, 0);
    qputenv("FAKE_MODE", "hang");
    QFile::remove(engine.path(QStringLiteral("args")));
    QProcess process;
    start(process, args({QStringLiteral("--jobs"), QStringLiteral("1")}));
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(engine.path(QStringLiteral("args"))); }, 60000));
    const QByteArray pid = engine.read(QStringLiteral("pid")).trimmed();
    ::kill(pid_t(process.processId()), SIGINT);
    const CliRun stopped = finish(process);
    // 130 is the status for ending on SIGINT (128 + 2), and no file was finished during the
    // interrupted run.
    EXPECT_EQ(stopped.status, 130) << stopped.err.toStdString();
    EXPECT_EQ(count(statuses(stopped), "done"), 0);
    // kill with signal 0 only tests whether the process exists; success would mean whisper-cli was
    // left running.
    EXPECT_NE(::kill(pid_t(pid.toInt()), 0), 0) << "whisper-cli left running";
    const QStringList afterStop = outputs();
    // Only the earlier run's .srt outputs and hidden files may remain: the interrupted recognition
    // left no output of its own.
    for (const QString& file : afterStop)
        EXPECT_TRUE(file.endsWith(QStringLiteral(".srt")) || file.startsWith(u'.'))
            << file.toStdString();

    qunsetenv("FAKE_MODE");
    const CliRun rest = run(args());
    EXPECT_EQ(rest.status, 3);
    const QHash<QString, QString> s = statuses(rest);
    // The four good files are all accounted for; at least two were skipped because the first half
    // was already done.
    EXPECT_EQ(count(s, "skipped") + count(s, "done"), 4);
    EXPECT_GE(count(s, "skipped"), 2);
    for (const QString& good : kGood) {
        QString srt = good;
        srt.replace(QStringLiteral(".wav"), QStringLiteral(".srt"));
        EXPECT_TRUE(QFile::exists(out.path(srt))) << srt.toStdString();
    }
}

// Each of these is a usage error, refused with status 2 and a sentence naming the problem on
// standard error.
TEST_F(CliBatch, RefusesBadUsageAndPrintsASlurmScript) {
    const struct {
        const char* name;
        QStringList arguments;
        const char* problem;
    } cases[] = {
        {"no output folder", {"x.wav"}, "give the output folder with -o"},
        {"bad shard", {"x.wav", "-o", "o", "--shard", "3/3"}, "--shard takes I/N"},
        {"bad format", {"x.wav", "-o", "o", "--format", "doc"}, "unknown format doc"},
        {"bad jobs", {"x.wav", "-o", "o", "--jobs", "0"}, "--jobs takes"},
        {"unknown engine", {"x.wav", "-o", "o", "--engine", "ears"}, "unknown engine ears"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.problem))) << r.err.toStdString();
    }
    // A folder with no media in it is a failure of the work, status 3, rather than a usage error.
    const CliRun empty = run({engine.root(), QStringLiteral("-o"), out.root()});
    EXPECT_EQ(empty.status, 3);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("No media files found")))
        << empty.err.toStdString();

    // With --slurm-script, the batch is printed as a job array script instead of being run.
    // --tasks 3 gives array indices 0–2 and shards "$SLURM_ARRAY_TASK_ID/3". Each argument is
    // single-quoted.
    const CliRun script = run({lib, QStringLiteral("-o"), out.root(), QStringLiteral("--engine"),
                               QStringLiteral("speech"), QStringLiteral("--slurm-script"),
                               QStringLiteral("--tasks"), QStringLiteral("3")});
    ASSERT_EQ(script.status, 0) << script.err.toStdString();
    EXPECT_TRUE(script.out.startsWith(QStringLiteral("#!/bin/sh\n")));
    EXPECT_TRUE(script.out.contains(QStringLiteral("#SBATCH --array=0-2\n")));
    EXPECT_TRUE(script.out.contains(QStringLiteral("--shard \"$SLURM_ARRAY_TASK_ID/3\"")));
    EXPECT_TRUE(script.out.contains(u'\'' + lib + u'\''));
    EXPECT_TRUE(script.out.contains(QStringLiteral("'--engine' 'speech'")));
    // Printing the script must not transcribe anything, so the output folder stays empty.
    EXPECT_TRUE(outputs().isEmpty()) << "the script ran nothing";
}

TEST_F(CliBatch, ManifestLinesCarryTheirOwnOptions) {
    const QString manifest = library.write(QStringLiteral("list.txt"),
                                           "# one file a line\n"
                                           "lib/a.wav\n"
                                           R"({"path": "lib/talks/b.wav", "language": "de-DE"})"
                                           "\n");
    const CliRun r = run({QStringLiteral("--manifest"), manifest, QStringLiteral("-o"), out.root(),
                          QStringLiteral("--jobs"), QStringLiteral("1"),
                          QStringLiteral("--language"), QStringLiteral("fr-FR")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out.path(QStringLiteral("a.srt"))));
    EXPECT_TRUE(QFile::exists(out.path(QStringLiteral("b.srt"))));
    // Sorted paths: b ran last, in its own language.
    const QStringList engineArgs =
        QString::fromUtf8(engine.read(QStringLiteral("args"))).split(u'\n');
    ASSERT_TRUE(engineArgs.contains(QStringLiteral("-l")));
    // b.wav's own language (de-DE) wins over --language fr-FR and reaches whisper-cli as "de"
    // after -l.
    EXPECT_EQ(engineArgs[engineArgs.indexOf(QStringLiteral("-l")) + 1], QStringLiteral("de"));

    // A JSON line without a "path" is refused as a usage error, and the message names its line.
    const QString bad = library.write(QStringLiteral("bad.txt"), "{\"language\": \"de\"}\n");
    const CliRun refused =
        run({QStringLiteral("--manifest"), bad, QStringLiteral("-o"), out.root()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("line 1 of the manifest")));
}

// The reported fault: a folder of recordings with one Matroska film among them made captions for
// the recordings and never mentioned the film. Now the film is transcribed too, and the file the
// walk leaves out is counted.
TEST_F(CliBatch, AMatroskaFilmAmongRecordingsIsTranscribedAndTheRestCounted) {
    // A Matroska film is added to the recordings. It must be transcribed like them and not
    // skipped.
    ASSERT_TRUE(QFile::copy(fixtures.path(MediaFixtures::matroska),
                            library.path(QStringLiteral("lib/talks/film.mkv"))));
    const CliRun r = run(args());
    EXPECT_EQ(r.status, 3) << r.err.toStdString(); // broken.mp3 still fails
    const QHash<QString, QString> s = statuses(r);
    EXPECT_EQ(s.value(QStringLiteral("talks/film.mkv")), QStringLiteral("done"));
    // Five done: the four WAV files and the film. broken.mp3 still fails.
    EXPECT_EQ(count(s, "done"), 5);
    EXPECT_TRUE(QFile::exists(out.path(QStringLiteral("talks/film.srt"))));
    // The one file left out is notes.txt. broken.mp3 counts as media and is reported, not left
    // out.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Left out 1 file under the folders as not media.")))
        << r.err.toStdString();
}

// Every extension of the list is walked and each file reported; a WAV without an extension is
// taken by its first bytes; the text and picture beside them are counted, never silently dropped.
TEST_F(CliBatch, TheWalkTakesEveryListedExtension) {
    // The folder is outside `lib`, so results are keyed by file name here rather than through
    // statuses().
    const QString every = library.path(QStringLiteral("every"));
    QDir().mkpath(every);
    QStringList expected;
    for (const QString& ext : BCMediaFiles::extensions()) {
        const QString made = fixtures.sample(ext);
        ASSERT_FALSE(made.isEmpty()) << ext.toStdString();
        // Upper case for every other one: names from cameras and Windows.
        const QString name =
            QStringLiteral("take-%1.%2").arg(ext, expected.size() % 2 ? ext.toUpper() : ext);
        ASSERT_TRUE(QFile::copy(made, every + u'/' + name));
        expected.append(name);
    }
    // A WAV with no extension: the walk has to take it as media by its first bytes.
    ASSERT_TRUE(QFile::copy(fixtures.tone(QStringLiteral("tone.wav"), 1.0),
                            every + QStringLiteral("/recording")));
    expected.append(QStringLiteral("recording"));
    library.write(QStringLiteral("every/notes.txt"), "not media");
    library.write(QStringLiteral("every/cover.webp"), QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16));

    const CliRun r = run({every, QStringLiteral("-o"), out.root(), QStringLiteral("--json")});
    // The two left out are notes.txt and cover.webp. The extensionless WAV is reported, not left
    // out.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Left out 2 files under the folders as not media.")))
        << r.err.toStdString();
    QHash<QString, QString> s;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        s.insert(QFileInfo(object.value("path").toString()).fileName(),
                 object.value("status").toString());
    }
    QStringList reported = s.keys();
    reported.sort();
    expected.sort();
    EXPECT_EQ(reported, expected);
    for (const QString& name : expected) {
        // Elementary video has no sound to transcribe: reported as failed, never left out.
        const bool silent = name.endsWith(QStringLiteral("m1v"), Qt::CaseInsensitive) ||
                            name.endsWith(QStringLiteral("m2v"), Qt::CaseInsensitive);
        EXPECT_EQ(s.value(name), silent ? QStringLiteral("failed") : QStringLiteral("done"))
            << name.toStdString();
    }
}

// The command line reads the sound from the original: a Matroska video (which the window plays
// through a converted copy) leaves nothing in the conversion cache.
TEST_F(CliBatch, TranscribeMakesNoPlayableCopy) {
    const QString mkv = fixtures.path(MediaFixtures::matroska);
    // The cache is emptied first, so anything found there afterwards came from this transcription.
    QDir(BCMediaOpener::cacheFolder()).removeRecursively();
    QProcess process;
    process.start(cliWithFakeEngine(), {QStringLiteral("transcribe"), mkv, QStringLiteral("-o"),
                                        out.path(QStringLiteral("clip.srt"))});
    const CliRun r = finish(process);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out.path(QStringLiteral("clip.srt"))));
    EXPECT_TRUE(QDir(BCMediaOpener::cacheFolder())
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Cluster tasks, cron and containers have no XDG_RUNTIME_DIR: standard error stays empty.
TEST_F(CliBatch, NoQtWarningsWithoutARuntimeFolder) {
    // Each command runs without XDG_RUNTIME_DIR, and standard error must be exactly empty, not
    // merely free of errors.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("probe"), fixtures.path(MediaFixtures::wav)},
          QStringList{QStringLiteral("batch"), lib, QStringLiteral("-o"), out.root(),
                      QStringLiteral("--slurm-script")},
          QStringList{QStringLiteral("--version")}}) {
        QProcess process;
        QProcessEnvironment env = cliEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LOROWEN_CLI_PATH), arguments);
        const CliRun r = finish(process);
        EXPECT_EQ(r.status, 0) << arguments.join(u' ').toStdString();
        EXPECT_EQ(r.err, QString()) << arguments.join(u' ').toStdString();
    }
}

} // namespace
