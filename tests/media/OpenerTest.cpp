// Opening media files: the open sequence for each kind, the cache, every error
// sentence, the stream copy and its fall-backs, and stopping the converter.
#include "BCAsset.h"
#include "BCCacheTidy.h"
#include "BCError.h"
#include "BCMediaOpener.h"
#include "ErrorMessage.h"
#include "MediaFixtures.h"
#include "MediaPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using F = MediaFixtures;

// An empty array is returned when the file can't be opened, so a log that was never written reads
// as no runs.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A converter that writes each command line to `log` and then runs the real ffmpeg.
QString loggingConverter(MediaFixtures& fixtures, const QString& log,
                         const QByteArray& extra = {}) {
    // The script appends its whole argument line to `log` and runs `extra`, which can end a run
    // early by itself. Only then does it exec the real ffmpeg with the same arguments.
    return fixtures.script(QStringLiteral("logging-ffmpeg"),
                           "printf '%s\\n' \"$*\" >> '" + log.toUtf8() + "'\n" + extra + "exec '" +
                               F::ffmpegProgram().toUtf8() + "' \"$@\"\n");
}

// Only lines with " -y " count, that is, runs that overwrite an output file. Calls without that
// flag, such as duration probes, are not counted.
QStringList conversions(const QString& log) {
    QStringList runs;
    for (const QString& line : QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.contains(QStringLiteral(" -y ")))
            runs.append(line);
    }
    return runs;
}

// Hidden files are included in the listing. Each test that converts expects the list to be empty
// afterwards.
QStringList partialFiles() {
    return QDir(BCMediaOpener::cacheFolder())
        .entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden);
}

// Only a name of the form base.partial-token.ext that is over a day old may go. The rows vary one
// condition at a time: age, the partial marker, the extension, and the token's characters.
TEST(Opener, RemovesOnlyItsOwnPartialCopiesOlderThanADay) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    struct Row {
        const char* name;
        int hoursOld;
        bool removed;
    };
    const Row rows[] = {{"clip-1a2b.partial-k3j9x2.mov", 30, true},
                        {"clip-1a2b.partial-zz01.mov", 2, false}, // a run may still be writing it
                        {"clip-1a2b.mov", 30, false},             // a finished copy
                        {"notes.partial-old.txt", 30, false},     // not ours
                        {"clip.partial-a_b.mov", 30, false}};     // not a name we make
    for (const Row& row : rows) {
        QFile file(folder.filePath(QString::fromLatin1(row.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // before the time is set, so closing does not change it
        ASSERT_TRUE(
            file.setFileTime(now.addSecs(-3600 * row.hoursOld), QFileDevice::FileModificationTime));
    }
    // The return value counts the files removed.
    EXPECT_EQ(BCMediaOpener::removeStalePartials(folder.path(), now), 1);
    for (const Row& row : rows)
        EXPECT_EQ(QFileInfo::exists(folder.filePath(QString::fromLatin1(row.name))), !row.removed)
            << row.name;
}

// A direct kind is played from its own URL, with no copy and no note.
TEST(Opener, OpensDirectKindsAsTheyAre) {
    MediaFixtures fixtures;
    struct Case {
        F::Kind kind;
        bool video;
        bool audio;
        QSize size;
        QTransform transform;
        double frameRate;
    };
    // The rotated clip reports its size already turned to 48x64, together with its quarter-turn
    // matrix. Sound-only files still report a nominal frame rate of 30.
    const QList<Case> cases = {
        {F::mp4, true, true, {64, 48}, {}, 25},
        {F::mov, true, true, {64, 48}, {}, 25},
        {F::videoOnly, true, false, {64, 48}, {}, 25},
        {F::rotated, true, true, {48, 64}, QTransform(0, -1, 1, 0, 0, 0), 25},
        {F::wav, false, true, {0, 0}, {}, 30},
        {F::mp3WithId3, false, true, {0, 0}, {}, 30},
        {F::mp3Plain, false, true, {0, 0}, {}, 30},
        {F::aiff, false, true, {0, 0}, {}, 30},
        {F::audioOnly, false, true, {0, 0}, {}, 30},
    };
    for (const Case& c : cases) {
        const QString path = fixtures.path(c.kind);
        SCOPED_TRACE(path.toStdString());
        const BCOpenedMedia m = BCMediaOpener::open(path);
        EXPECT_EQ(m.original, QUrl::fromLocalFile(path));
        EXPECT_EQ(m.playable, m.original);
        EXPECT_EQ(m.asset.path, path);
        EXPECT_FALSE(m.converted);
        EXPECT_EQ(m.note, QString());
        EXPECT_NEAR(m.duration, 1.0, 0.1);
        EXPECT_EQ(m.hasVideo, c.video);
        EXPECT_EQ(m.hasAudio, c.audio);
        EXPECT_EQ(m.naturalSize, c.size);
        EXPECT_EQ(m.preferredTransform, c.transform);
        EXPECT_FLOAT_EQ(m.nominalFrameRate, c.frameRate);
    }
}

// A kind that needs conversion gets a copy at cacheFolder()/cacheName(path) and a note that names
// the kind. The progress callback first announces the kind with a fraction of 0. Every later
// report says "Converting…" with a fraction from 0 to 1.
TEST(Opener, ConvertsTheKindsThatNeedIt) {
    MediaFixtures fixtures;
    struct Case {
        std::optional<F::Kind> kind; // nothing: a WMV sample
        const char* raw;
        bool audio;
        QSize size;
    };
    const QList<Case> cases = {
        {F::mpegProgram, "MPEG program stream", true, {64, 48}},
        {F::transport188, "MPEG transport stream", true, {64, 48}},
        {F::transport192, "MPEG transport stream", true, {64, 48}},
        {F::mpegVideo, "MPEG video stream", false, {64, 48}},
        {F::oddSize, "MPEG program stream", false, {100, 74}}, // made even by the converter
        // The player has no ASF demuxer (Debian's plugins-ugly, which the setup leaves out).
        {std::nullopt, "Windows Media", true, {64, 48}},
    };
    for (const Case& c : cases) {
        const QString path =
            c.kind ? fixtures.path(*c.kind) : fixtures.sample(QStringLiteral("wmv"));
        SCOPED_TRACE(path.toStdString());
        QList<std::pair<QString, std::optional<double>>> reports;
        const BCOpenedMedia m =
            BCMediaOpener::open(path, [&](const QString& text, std::optional<double> f) {
                reports.append({text, f});
            });
        EXPECT_TRUE(m.converted);
        EXPECT_EQ(m.original, QUrl::fromLocalFile(path));
        EXPECT_EQ(m.playable.toLocalFile(),
                  BCMediaOpener::cacheFolder() + u'/' + BCMediaOpener::cacheName(path));
        EXPECT_TRUE(QFileInfo::exists(m.playable.toLocalFile()));
        EXPECT_EQ(m.note, QStringLiteral("Converted from %1 for playback. Your original file is "
                                         "untouched.")
                              .arg(QString::fromUtf8(c.raw)));
        EXPECT_FALSE(m.playbackReason.isEmpty());
        EXPECT_TRUE(m.hasVideo);
        EXPECT_EQ(m.hasAudio, c.audio);
        EXPECT_EQ(m.naturalSize, c.size);
        EXPECT_NEAR(m.duration, 1.0, 0.15);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.first().first,
                  QStringLiteral("Converting this %1 so the system can play it…")
                      .arg(QString::fromUtf8(c.raw)));
        EXPECT_EQ(reports.first().second, 0.0);
        for (const auto& [text, fraction] : reports.mid(1)) {
            EXPECT_EQ(text, QStringLiteral("Converting…"));
            ASSERT_TRUE(fraction);
            EXPECT_GE(*fraction, 0.0);
            EXPECT_LE(*fraction, 1.0);
        }
    }
    // Once a conversion is done, no partial file stays in the cache.
    EXPECT_EQ(partialFiles(), QStringList());
}

// What the player plays is opened as it is: no copy, no conversion step, nothing in the cache.
TEST(Opener, PlaysWhatThePlayerPlaysAsItIs) {
    MediaFixtures fixtures;
    const QStringList paths = {
        fixtures.path(F::matroska),              // H.264 + AAC
        fixtures.sample(QStringLiteral("webm")), // VP9 + Opus
        fixtures.sample(QStringLiteral("flv")),
        fixtures.sample(QStringLiteral("ogv")),
        fixtures.sample(QStringLiteral("avi")),
        fixtures.sample(QStringLiteral("opus")),
        fixtures.sample(QStringLiteral("flac")),
    };
    QDir(BCMediaOpener::cacheFolder()).removeRecursively();
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        QList<QString> reports;
        const BCOpenedMedia m = BCMediaOpener::open(
            path, [&](const QString& text, std::optional<double>) { reports.append(text); });
        EXPECT_FALSE(m.converted) << m.playbackReason.toStdString();
        EXPECT_EQ(m.playable, m.original);
        EXPECT_EQ(m.playbackReason, QString());
        EXPECT_EQ(m.note, QString());
        // No progress report is made when nothing is converted.
        EXPECT_TRUE(reports.isEmpty()) << reports.value(0).toStdString();
        EXPECT_NEAR(m.duration, 1.0, 0.1);
        EXPECT_TRUE(m.hasAudio);
    }
    EXPECT_TRUE(QDir(BCMediaOpener::cacheFolder())
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// A file named .mp4 that holds an MPEG program stream is converted because of its bytes.
TEST(Opener, SniffsTheBytesNotTheExtension) {
    MediaFixtures fixtures;
    const QString disguised = fixtures.file(QStringLiteral("disguised.mp4"));
    ASSERT_TRUE(QFile::copy(fixtures.path(F::mpegProgram), disguised));
    const BCOpenedMedia m = BCMediaOpener::open(disguised);
    EXPECT_TRUE(m.converted);
    EXPECT_TRUE(m.note.contains(QStringLiteral("MPEG program stream")));
}

// cacheName depends on the file's identity. A second open of an unchanged file therefore finds the
// copy, runs no converter and says "re-used".
TEST(Opener, ReusesTheCachedCopyUntilTheFileChanges) {
    MediaFixtures fixtures;
    const QString path = fixtures.path(F::mpegProgram);
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    ScopedConverter converter(loggingConverter(fixtures, log));

    const BCOpenedMedia first = BCMediaOpener::open(path);
    EXPECT_EQ(conversions(log).size(), 1);
    const BCOpenedMedia again = BCMediaOpener::open(path);
    EXPECT_EQ(conversions(log).size(), 1); // no new conversion
    EXPECT_TRUE(again.converted);
    EXPECT_EQ(again.playable, first.playable);
    EXPECT_EQ(again.note, QStringLiteral("Converted copy (from MPEG program stream) re-used."));

    // Touching the file gives it a new identity, so it is converted again.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set 60 s ahead so it surely differs from the old one, even on file systems that
    // store coarse times.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();
    const BCOpenedMedia touched = BCMediaOpener::open(path);
    // A changed modification time gives a new cache name, so the copy from before is not returned.
    EXPECT_NE(touched.playable, first.playable);
    EXPECT_EQ(conversions(log).size(), 2);
    EXPECT_TRUE(touched.note.startsWith(QStringLiteral("Converted from")));
}

// A file sitting at the cache name is reused only if it opens. Here it is garbage, so open
// converts again and overwrites it.
TEST(Opener, AnUnusableCachedCopyIsMadeAgain) {
    MediaFixtures fixtures;
    const QString path = fixtures.path(F::mpegProgram);
    const QString dest = BCMediaOpener::cacheFolder() + u'/' + BCMediaOpener::cacheName(path);
    QFile broken(dest);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a movie");
    broken.close();
    const BCOpenedMedia m = BCMediaOpener::open(path);
    EXPECT_TRUE(m.note.startsWith(QStringLiteral("Converted from")));
    EXPECT_GT(QFileInfo(dest).size(), 100);
}

// convertWithBuiltIn is called directly, bypassing the open logic that would play Matroska and
// transport streams as they are. H.264 is copied unchanged into the MOV, and MPEG-2 is re-encoded
// with libx264.
TEST(Opener, StreamCopiesWhatCanGoIntoAMovAsItIs) {
    MediaFixtures fixtures;
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    ScopedConverter converter(loggingConverter(fixtures, log));
    struct Case {
        F::Kind kind;
        bool copy;
    };
    const QList<Case> cases = {
        {F::matroska, true},      // H.264 + AAC
        {F::transport192, true},  // H.264 + AC-3
        {F::mpegProgram, false},  // MPEG-2 is re-encoded
        {F::transport188, false}, // MPEG-2 again
    };
    // The converter itself: the player takes Matroska and transport streams as they are.
    for (const Case& c : cases) {
        const QString path = fixtures.path(c.kind);
        SCOPED_TRACE(path.toStdString());
        QFile::remove(log);
        const QString out = fixtures.file(QFileInfo(path).fileName() + QStringLiteral(".mov"));
        BCMediaOpener::convertWithBuiltIn(path, out);
        const QStringList runs = conversions(log);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].contains(QStringLiteral(" -c copy ")), c.copy) << runs[0].toStdString();
        EXPECT_EQ(runs[0].contains(QStringLiteral("libx264 -preset veryfast")), !c.copy);
        EXPECT_TRUE(BCMediaOpener::inspect(out, path, true, {}).hasVideo);
    }
}

TEST(Opener, FallsBackToTheReEncodeAndThenToTheSoundAlone) {
    MediaFixtures fixtures;
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    // Every attempt that keeps the picture fails as a damaged file would.
    ScopedConverter converter(loggingConverter(fixtures, log,
                                               "case \"$*\" in *\" -c copy \"*|*libx264*) echo "
                                               "'Invalid data found' >&2; exit 1;; esac\n"));
    const QString out = fixtures.file(QStringLiteral("copy.mov"));
    BCMediaOpener::convertWithBuiltIn(fixtures.path(F::matroska), out);
    const BCOpenedMedia m = BCMediaOpener::inspect(out, fixtures.path(F::matroska), true, {});
    const QStringList runs = conversions(log);
    // Exactly three runs are expected, in the order copy, re-encode, then sound alone.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[0].contains(QStringLiteral(" -c copy ")));
    EXPECT_TRUE(runs[1].contains(QStringLiteral("libx264")));
    EXPECT_TRUE(runs[2].contains(QStringLiteral(" -vn ")));
    EXPECT_TRUE(m.converted);
    EXPECT_FALSE(m.hasVideo);
    EXPECT_TRUE(m.hasAudio);
    EXPECT_EQ(partialFiles(), QStringList());
}

TEST(Opener, InterlacedPicturesAreDeinterlacedWhateverTheHeaderSays) {
    MediaFixtures fixtures;
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    ScopedConverter converter(loggingConverter(fixtures, log));
    // Interlaced H.264 (top field first): Matroska's header calls it progressive.
    const QString interlaced = fixtures.file(QStringLiteral("camcorder.mkv"));
    // The `+ilme+ildct` flags and `tff=1` make x264 write interlaced fields. probeScan must detect
    // this from the stream, whatever the container says.
    ASSERT_TRUE(F::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=s=320x240:r=25:d=1"), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-flags"),
                           QStringLiteral("+ilme+ildct"), QStringLiteral("-x264-params"),
                           QStringLiteral("tff=1"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"), interlaced}));
    EXPECT_EQ(BCAsset::probeScan(interlaced), BCVideoTrack::Scan::interlaced);
    EXPECT_EQ(BCAsset::probeScan(fixtures.path(F::matroska)), BCVideoTrack::Scan::progressive);
    // A file without video gives an unknown scan, not progressive.
    EXPECT_EQ(BCAsset::probeScan(fixtures.path(F::wav)), BCVideoTrack::Scan::unknown);

    // The player would show the fields combed: the file is converted, not played as it is.
    const BCOpenedMedia m = BCMediaOpener::open(interlaced);
    EXPECT_TRUE(m.converted);
    EXPECT_EQ(m.playbackReason, QStringLiteral("its picture is interlaced"));
    const QStringList runs = conversions(log);
    ASSERT_EQ(runs.size(), 1);
    // The one conversion deinterlaces with yadif, and its output probes as progressive.
    EXPECT_TRUE(runs[0].contains(QStringLiteral("yadif"))) << runs[0].toStdString();
    EXPECT_EQ(BCAsset::probeScan(m.playable.toLocalFile()), BCVideoTrack::Scan::progressive);
}

TEST(Opener, AnAbandonedCopyDoesNotSendTheProgressBack) {
    MediaFixtures fixtures;
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    // The copy gets most of the way, then fails; the re-encode starts from the beginning.
    ScopedConverter converter(loggingConverter(
        fixtures, log,
        "case \"$*\" in *\" -c copy \"*) echo 'size= 1kB time=00:00:00.80 bitrate=1' >&2; "
        "echo 'Invalid data found' >&2; exit 1;; esac\n"));
    QList<double> fractions;
    BCMediaOpener::convertWithBuiltIn(fixtures.path(F::matroska),
                                      fixtures.file(QStringLiteral("copy.mov")),
                                      [&](const QString&, std::optional<double> f) {
                                          if (f)
                                              fractions << *f;
                                      });
    ASSERT_EQ(conversions(log).size(), 2);
    ASSERT_FALSE(fractions.isEmpty());
    // The fractions must never go down, and the last one must reach at least 0.8. The progress
    // shown from the failed copy is held until the re-encode passes it.
    EXPECT_TRUE(std::is_sorted(fractions.cbegin(), fractions.cend()));
    EXPECT_GE(fractions.last(), 0.8);
}

TEST(Opener, EveryFailureSaysItsSentence) {
    MediaFixtures fixtures;
    const QString thin = fixtures.file(QStringLiteral("thin.avi"));
    // The clip is 1x16 raw grey video: the picture is only one pixel wide, which the sentence for
    // this case, near the end of the list, calls too thin to show.
    ASSERT_TRUE(F::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=size=16x16:rate=25:duration=1,format=gray,"
                                          "scale=1:16,setsar=1"),
                           QStringLiteral("-c:v"), QStringLiteral("rawvideo"), thin}));
    const QString damaged =
        QStringLiteral("Conversion failed: the file's contents are damaged or in a format the "
                       "converter doesn't know.");
    // The kind in brackets when the first bytes tell it (`raw` empty: they don't).
    auto cantOpen = [](const char* name, const char* raw) {
        return QStringLiteral("“%1” couldn't be opened. It may be damaged, protected (DRM) or in a "
                              "format this app can't read%2.")
            .arg(QString::fromUtf8(name),
                 *raw ? QStringLiteral(" (%1)").arg(QString::fromUtf8(raw)) : QString());
    };
    struct Case {
        QString path;
        QString message;
    };
    // A missing path and a folder get the same can't-read sentence, and a zero-byte file gets its
    // own. Random and truncated files append the converter's damaged-data detail after a blank
    // line.
    const QList<Case> cases = {
        {fixtures.file(QStringLiteral("gone.mp4")),
         QStringLiteral("“gone.mp4” can't be read. Check that the drive is connected and that you "
                        "have permission to open it.")},
        {fixtures.folder(),
         QStringLiteral("“%1” can't be read. Check that the drive is connected and that you have "
                        "permission to open it.")
             .arg(QFileInfo(fixtures.folder()).fileName())},
        {fixtures.path(F::empty), QStringLiteral("“empty.mp4” is empty (0 bytes).")},
        {fixtures.path(F::randomBytes),
         cantOpen("random.mp4", "") + QStringLiteral("\n\nDetails: ") + damaged},
        {fixtures.path(F::truncatedMp4),
         cantOpen("truncated.mp4", "MP4/MOV") + QStringLiteral("\n\nDetails: ") + damaged},
        // The export makes a copy, which is still too thin to show: no details.
        {thin, cantOpen("thin.avi", "WAV/AVI")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(messageOf([&] { BCMediaOpener::open(c.path); }), c.message);
    }
    EXPECT_EQ(partialFiles(), QStringList());
    // Failed opens must leave neither partial copies nor finished broken copies under these base
    // names.
    EXPECT_EQ(QDir(BCMediaOpener::cacheFolder())
                  .entryList({QStringLiteral("random-*"), QStringLiteral("truncated-*"),
                              QStringLiteral("thin-*")},
                             QDir::Files),
              QStringList()); // no broken copy stays in the cache
}

TEST(Opener, AFileWithoutReadPermissionCantBeRead) {
    // Root bypasses file permissions, so the unreadable fixture would open for root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    MediaFixtures fixtures;
    EXPECT_EQ(messageOf([&] { BCMediaOpener::open(fixtures.path(F::unreadable)); }),
              QStringLiteral("“locked.wav” can't be read. Check that the drive is connected and "
                             "that you have permission to open it."));
}

// The log is never created, which proves that the empty-file check comes before any converter run.
TEST(Opener, AnEmptyFileIsNeverConverted) {
    MediaFixtures fixtures;
    const QString log = fixtures.file(QStringLiteral("runs.log"));
    ScopedConverter converter(loggingConverter(fixtures, log));
    EXPECT_EQ(messageOf([&] { BCMediaOpener::open(fixtures.path(F::empty)); }),
              QStringLiteral("“empty.mp4” is empty (0 bytes)."));
    EXPECT_FALSE(QFileInfo::exists(log));
}

TEST(Opener, SaysWhenTheConverterIsMissing) {
    MediaFixtures fixtures;
    const QString mpeg = fixtures.path(F::mpegProgram);
    const QString random = fixtures.path(F::randomBytes);
    // An empty converter path means no converter. FindsTheConverter shows that a path which does
    // not exist falls back to the ffmpeg on PATH instead.
    ScopedConverter none({});
    EXPECT_EQ(BCMediaOpener::converterURL(), std::nullopt);
    // probeDuration needs the converter and gives 0 without it.
    EXPECT_EQ(BCMediaOpener::probeDuration(mpeg), 0.0);
    EXPECT_EQ(messageOf([&] { BCMediaOpener::open(mpeg); }),
              QStringLiteral("“clip.mpg” couldn't be opened. It may be damaged, protected (DRM) or "
                             "in a format this app can't read (MPEG program stream).\n\nDetails: "
                             "The built-in converter is missing from this copy of the app."));
    // A direct kind first tries the export, whose reason stays when there is no converter.
    EXPECT_EQ(messageOf([&] { BCMediaOpener::open(random); }),
              QStringLiteral("“random.mp4” couldn't be opened. It may be damaged, protected (DRM) "
                             "or in a format this app can't read.\n\nDetails: The system can't "
                             "export this file"));
    // Called directly, the converter entry point throws just the missing-converter sentence,
    // without the can't-open wrapper.
    EXPECT_EQ(messageOf([&] {
                  BCMediaOpener::convertWithBuiltIn(mpeg, fixtures.file(QStringLiteral("x.mov")));
              }),
              QStringLiteral("The built-in converter is missing from this copy of the app."));
    // A file the platform plays needs no converter.
    EXPECT_FALSE(BCMediaOpener::open(fixtures.path(F::mp4)).converted);
}

// A file of a kind the first bytes don't tell used to be named "unknown" in what the person
// reads: "Converted from unknown for playback." and "… can't read (unknown)."
TEST(Opener, AFileOfNoKnownKindIsNeverCalledUnknown) {
    MediaFixtures fixtures;
    const QString random = fixtures.path(F::randomBytes);
    const QString mp4 = fixtures.path(F::mp4);
    // A converter that "converts" by copying a good movie to its output.
    ScopedConverter converter(
        fixtures.script(QStringLiteral("copying-ffmpeg"),
                        "case \" $* \" in *\" -y \"*) for last; do :; done; cp '" + mp4.toUtf8() +
                            "' \"$last\" ;; esac\nexit 0\n"));
    const BCOpenedMedia converted = BCMediaOpener::open(random);
    EXPECT_EQ(converted.note,
              QStringLiteral("Converted for playback. Your original file is untouched."));
    // The second open finds that copy in the cache, and its note also leaves the kind out.
    EXPECT_EQ(BCMediaOpener::open(random).note, QStringLiteral("Converted copy re-used."));
}

// An override path is used only when it names an executable file. A missing path, or a plain file
// without execute permission, falls back to the ffmpeg on PATH.
TEST(Opener, FindsTheConverter) {
    MediaFixtures fixtures;
    const QString fake = fixtures.script(QStringLiteral("my-ffmpeg"), "exit 0\n");
    {
        ScopedConverter converter(fake);
        EXPECT_EQ(BCMediaOpener::converterURL(), fake);
    }
    {
        ScopedConverter converter(fixtures.file(QStringLiteral("not-there")));
        EXPECT_EQ(BCMediaOpener::converterURL(), F::ffmpegProgram()); // PATH's
    }
    const QString plain = fixtures.file(QStringLiteral("plain-file"));
    QFile(plain).open(QIODevice::WriteOnly);
    ScopedConverter notExecutable(plain);
    EXPECT_EQ(BCMediaOpener::converterURL(), F::ffmpegProgram());
}

// Stopping the open job used to let the converter run to the end in the background; now the
// converter is stopped at once and its partial copy removed.
TEST(Opener, AStopEndsTheConverterAndRemovesThePartialCopy) {
    MediaFixtures fixtures;
    const QString path = fixtures.path(F::mpegProgram);
    // The script fails every call without -y. A converting call writes "partial" to its output
    // path and then behaves as each case says.
    const QByteArray start = "case \"$*\" in *\" -y \"*) ;; *) exit 1;; esac\n"
                             "for last; do :; done\n"
                             "echo partial > \"$last\"\n";
    struct Case {
        const char* name;
        QByteArray body;
        double atLeast;
        double atMost;
    };
    // A converter that obeys terminate must be gone within 1.5 s of the stop. One that ignores it
    // must still be ended, no sooner than 1.9 s and no later than 4 s.
    const QList<Case> cases = {
        {"obeys terminate", start + "exec sleep 30\n", 0.0, 1.5},
        {"ignores terminate", start + "trap '' TERM\nwhile :; do sleep 0.1; done\n", 1.9, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConverter converter(
            fixtures.script(QString::fromUtf8(c.name).replace(u' ', u'-'), c.body));
        std::stop_source source;
        // The flag is set from the progress callback on the opening thread and read on the stopper
        // thread, so it is atomic.
        std::atomic<bool> converting{false};
        QElapsedTimer stopped;
        // The stopper waits for the first progress report and then 500 ms more. Only then does it
        // start the clock and request the stop, so the converter is surely running.
        std::jthread stopper([&] {
            while (!converting)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stopped.start();
            source.request_stop();
        });
        bool cancelled = false;
        try {
            BCMediaOpener::open(
                path, [&](const QString&, std::optional<double>) { converting = true; },
                source.get_token());
        } catch (const BCCancelled&) {
            cancelled = true;
        }
        converting = true; // lets the stopper end even when the open failed early
        stopper.join();
        // The elapsed time covers the span from the stop request to open returning, after the
        // join.
        const double seconds = stopped.elapsed() / 1000.0;
        EXPECT_TRUE(cancelled);
        EXPECT_GE(seconds, c.atLeast);
        EXPECT_LE(seconds, c.atMost);
        // A stopped run leaves neither a partial copy nor a finished file under the cache name.
        EXPECT_EQ(partialFiles(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(BCMediaOpener::cacheFolder() + u'/' +
                                       BCMediaOpener::cacheName(path)));
    }
}

TEST(Opener, AStopBeforeOpeningThrowsCancelled) {
    MediaFixtures fixtures;
    std::stop_source source;
    source.request_stop();
    // A token that is already stopped makes both open and load throw BCCancelled before any work
    // is done.
    EXPECT_THROW(BCMediaOpener::open(fixtures.path(F::mp4), {}, source.get_token()), BCCancelled);
    EXPECT_THROW(BCAsset::load(fixtures.path(F::mp4), source.get_token()), BCCancelled);
}

TEST(Opener, ExportsPassthroughKeepingTheDisplayMatrix) {
    MediaFixtures fixtures;
    const QString out = fixtures.file(QStringLiteral("copy.mov"));
    // A passthrough export of the rotated clip keeps its quarter-turn matrix and its turned size
    // in the output.
    BCMediaOpener::exportPassthrough(fixtures.path(F::rotated), out);
    const BCOpenedMedia m = BCMediaOpener::inspect(out, out, true, {});
    EXPECT_EQ(m.naturalSize, QSize(48, 64));
    EXPECT_EQ(m.preferredTransform, QTransform(0, -1, 1, 0, 0, 0));
    EXPECT_TRUE(m.hasAudio);
    // The export leaves no partial file next to its output.
    EXPECT_EQ(QDir(fixtures.folder()).entryList({QStringLiteral("*.partial-*")}), QStringList());
    EXPECT_EQ(messageOf([&] {
                  BCMediaOpener::exportPassthrough(fixtures.path(F::randomBytes),
                                                   fixtures.file(QStringLiteral("r.mov")));
              }),
              QStringLiteral("The system can't export this file"));
    // A failed export leaves no output file behind.
    EXPECT_FALSE(QFileInfo::exists(fixtures.file(QStringLiteral("r.mov"))));
}

TEST(Opener, ProbesTheDurationWithTheConverter) {
    MediaFixtures fixtures;
    EXPECT_NEAR(BCMediaOpener::probeDuration(fixtures.path(F::mpegProgram)), 1.0, 0.1);
    EXPECT_EQ(BCMediaOpener::probeDuration(fixtures.path(F::randomBytes)), 0.0);
}

} // namespace

TEST(Opener, DurationsFFmpegOnlyEstimatesAreMeasured) {
    // Ten seconds of silence then ten of loud noise, at a variable bit rate and without a
    // header that gives the length: FFmpeg's estimate from the first bit rate is far off.
    MediaFixtures fixtures;
    // The first ten seconds are silence and the last ten loud noise. A rate-based length estimate
    // that relies on the opening bit rate therefore misses the true 20 s.
    const QStringList input = {QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("anullsrc=r=44100:cl=mono:d=10"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("anoisesrc=r=44100:d=10:a=0.5"),
                               QStringLiteral("-filter_complex"),
                               QStringLiteral("[0][1]concat=n=2:v=0:a=1")};
    struct Case {
        const char* name;
        QStringList codec;
    };
    // ADTS AAC has no header giving the length, and `-write_xing 0` leaves the length header out
    // of the VBR MP3.
    const Case cases[] = {
        {"adts.aac",
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-q:a"),
          QStringLiteral("2")}},
        {"vbr.mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
          QStringLiteral("4"), QStringLiteral("-write_xing"), QStringLiteral("0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = fixtures.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(MediaFixtures::ffmpeg(input + c.codec + QStringList{path}));
        // The fixture shows the fault: the converter's own probe believes the estimate.
        const double estimated = BCMediaOpener::probeDuration(path);
        // An error of more than 5% from the converter's probe confirms that each fixture really
        // shows the wrong estimate.
        EXPECT_GT(std::abs(estimated - 20.0) / 20.0, 0.05) << estimated;

        // Loading the asset, opening the original and the full open must all measure close to 20
        // s.
        EXPECT_NEAR(BCAsset::load(path).duration, 20.0, 0.1);
        EXPECT_NEAR(BCMediaOpener::openOriginal(path).duration, 20.0, 0.1);
        EXPECT_NEAR(BCMediaOpener::open(path).duration, 20.0, 0.1);
    }
}
