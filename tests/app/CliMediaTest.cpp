// lorowen-cli probe and wav, run as a person would from a shell.
#include "../core/CorePrinters.h"
#include "CliRunner.h"
#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using F = MediaFixtures;

// The per-user cache folder where the CLI puts files converted for playback. The tests check that
// converted paths land inside it and that nothing is left behind there.
QString converted() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Brindlecote/Lorowen Pro/Converted");
}

// The rotated fixture needs no conversion, so original and playable are the same path, substituted
// twice for %1. The six-number transform carries the rotation, while naturalSize stays the stored
// frame size.
TEST(CliMedia, ProbePrintsTheRecord) {
    MediaFixtures fixtures;
    const QString clip = fixtures.path(F::rotated);
    const CliRun run = cli({QStringLiteral("probe"), clip});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // In text form an absent note prints as "note: " with nothing after it, and "(read)" marks the
    // sound track the CLI reads by default.
    EXPECT_EQ(run.out, QStringLiteral("container: MP4/MOV\n"
                                      "original: %1\n"
                                      "playable: %1\n"
                                      "duration: 1\n"
                                      "hasVideo: true\n"
                                      "hasAudio: true\n"
                                      "naturalSize: 48x64\n"
                                      "transform: 0 -1 1 0 0 0\n"
                                      "frameRate: 25\n"
                                      "frameRateExact: 25\n"
                                      "variableFrameRate: false\n"
                                      "converted: false\n"
                                      "playback: direct\n"
                                      "note: \n"
                                      "audioTrack: 1 aac default 1ch 44100Hz (read)\n")
                           .arg(clip));
}

// An MPEG program stream is converted, so playable points into the cache while original remains
// the input path.
TEST(CliMedia, ProbeConvertsAndPrintsJson) {
    MediaFixtures fixtures;
    const QString clip = fixtures.path(F::mpegProgram);
    const CliRun run = cli({QStringLiteral("probe"), clip, QStringLiteral("--json")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("container")).toString(),
              QStringLiteral("MPEG program stream"));
    EXPECT_EQ(o.value(QStringLiteral("original")).toString(), clip);
    // Requiring the trailing slash puts the converted file inside the folder, not in a sibling
    // folder whose name merely starts the same.
    EXPECT_TRUE(o.value(QStringLiteral("playable")).toString().startsWith(converted() + u'/'));
    EXPECT_TRUE(o.value(QStringLiteral("converted")).toBool());
    EXPECT_TRUE(o.value(QStringLiteral("hasVideo")).toBool());
    EXPECT_TRUE(o.value(QStringLiteral("hasAudio")).toBool());
    EXPECT_NEAR(o.value(QStringLiteral("duration")).toDouble(), 1.0, 0.1);
    EXPECT_EQ(o.value(QStringLiteral("naturalSize")).toObject().value(QStringLiteral("width")), 64);
    EXPECT_EQ(o.value(QStringLiteral("transform")).toArray().size(), 6);
    EXPECT_EQ(o.value(QStringLiteral("frameRate")).toDouble(), 25);
    EXPECT_EQ(o.value(QStringLiteral("note")).toString(),
              QStringLiteral("Converted from MPEG program stream for playback. Your original file "
                             "is untouched."));

    // The options may come in either order: here --json comes before the file.
    const CliRun audio =
        cli({QStringLiteral("probe"), QStringLiteral("--json"), fixtures.path(F::wav)});
    const QJsonObject a = QJsonDocument::fromJson(audio.out.toUtf8()).object();
    EXPECT_FALSE(a.value(QStringLiteral("hasVideo")).toBool());
    // A file with sound alone still reports a frameRate of 30 in JSON, while its note is null
    // rather than an empty string.
    EXPECT_EQ(a.value(QStringLiteral("frameRate")).toDouble(), 30);
    EXPECT_TRUE(a.value(QStringLiteral("note")).isNull());
}

// The film and broadcast rates come out exact, as fractions, from the window's own opening.
TEST(CliMedia, ProbePrintsTheExactFrameRate) {
    MediaFixtures fixtures;
    // rate is what ffmpeg is asked to encode, exact is the fraction probe must print, and value is
    // the decimal it must come close to.
    const struct {
        const char* rate;
        const char* exact;
        double value;
    } cases[] = {{"24000/1001", "24000/1001", 23.976},
                 {"30000/1001", "30000/1001", 29.97},
                 {"25", "25", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // QString::number gives distinct names per case: r23.976.mp4, r29.97.mp4 and r25.mp4.
        const QString clip = fixtures.file(QStringLiteral("r%1.mp4").arg(QString::number(c.value)));
        // Each clip is two seconds of ffmpeg's lavfi test pattern at the case's rate, encoded with
        // libx264 on the fastest preset to keep the test quick.
        ASSERT_TRUE(MediaFixtures::ffmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=64x48:rate=%1:duration=2").arg(c.rate),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), clip}));
        const CliRun run = cli({QStringLiteral("probe"), clip, QStringLiteral("--json")});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("frameRateExact")).toString(),
                  QString::fromLatin1(c.exact));
        // The tolerance of 0.001 holds for each rounding: 24000/1001 is 23.97602, within 0.00002
        // of 23.976, and 30000/1001 is 29.97003.
        EXPECT_NEAR(o.value(QStringLiteral("frameRate")).toDouble(), c.value, 0.001);
        // Comparing against QJsonValue(false) means a missing key, which reads as undefined,
        // fails. Converting with toBool would have turned it into false.
        EXPECT_EQ(o.value(QStringLiteral("variableFrameRate")), QJsonValue(false));
    }
    // Sound alone has no frame rate to tell.
    const CliRun sound =
        cli({QStringLiteral("probe"), fixtures.path(F::wav), QStringLiteral("--json")});
    const QJsonObject o = QJsonDocument::fromJson(sound.out.toUtf8()).object();
    EXPECT_TRUE(o.value(QStringLiteral("frameRateExact")).isNull());
}

// The subtitle tracks a Matroska file carries are listed with their language, title and flags,
// numbered from 1 as `convert --track` will take them.
TEST(CliMedia, ProbeListsTheSubtitleTracks) {
    MediaFixtures fixtures;
    const QString srt = fixtures.file(QStringLiteral("en.srt"));
    QFile file(srt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A single SubRip cue runs from 0.1 s to 0.9 s. The same file feeds both subtitle streams
    // below.
    file.write("1\n00:00:00,100 --> 00:00:00,900\nHello there.\n");
    file.close();
    const QString clip = fixtures.file(QStringLiteral("subtitled.mkv"));
    // Input 0 gives every stream of the Matroska fixture, and the SRT is mapped twice. The first
    // copy stays SubRip with English, default; the second becomes ASS with German, a title,
    // forced.
    ASSERT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"),
                                       fixtures.path(F::matroska),
                                       QStringLiteral("-i"),
                                       srt,
                                       QStringLiteral("-i"),
                                       srt,
                                       QStringLiteral("-map"),
                                       QStringLiteral("0"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("1"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("2"),
                                       QStringLiteral("-c:v"),
                                       QStringLiteral("copy"),
                                       QStringLiteral("-c:a"),
                                       QStringLiteral("copy"),
                                       QStringLiteral("-c:s:0"),
                                       QStringLiteral("srt"),
                                       QStringLiteral("-c:s:1"),
                                       QStringLiteral("ass"),
                                       QStringLiteral("-metadata:s:s:0"),
                                       QStringLiteral("language=eng"),
                                       QStringLiteral("-metadata:s:s:1"),
                                       QStringLiteral("language=ger"),
                                       QStringLiteral("-metadata:s:s:1"),
                                       QStringLiteral("title=German (SDH)"),
                                       QStringLiteral("-disposition:s:0"),
                                       QStringLiteral("default"),
                                       QStringLiteral("-disposition:s:1"),
                                       QStringLiteral("forced"),
                                       clip}));
    const CliRun run = cli({QStringLiteral("probe"), clip, QStringLiteral("--json")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonArray tracks = QJsonDocument::fromJson(run.out.toUtf8())
                                  .object()
                                  .value(QStringLiteral("subtitleTracks"))
                                  .toArray();
    // The fixture itself contributes no subtitle tracks; exactly two are expected.
    ASSERT_EQ(tracks.size(), 2) << run.out.toStdString();
    const QJsonObject en = tracks[0].toObject();
    EXPECT_EQ(en.value(QStringLiteral("number")), 1);
    EXPECT_EQ(en.value(QStringLiteral("codec")), QStringLiteral("subrip"));
    EXPECT_EQ(en.value(QStringLiteral("language")), QStringLiteral("eng"));
    // A track with no title reports null, not an empty string.
    EXPECT_TRUE(en.value(QStringLiteral("title")).isNull());
    EXPECT_EQ(en.value(QStringLiteral("default")), true);
    EXPECT_EQ(en.value(QStringLiteral("forced")), false);
    EXPECT_EQ(en.value(QStringLiteral("kind")), QStringLiteral("text"));
    const QJsonObject de = tracks[1].toObject();
    EXPECT_EQ(de.value(QStringLiteral("number")), 2);
    EXPECT_EQ(de.value(QStringLiteral("codec")), QStringLiteral("ass"));
    EXPECT_EQ(de.value(QStringLiteral("language")), QStringLiteral("ger"));
    EXPECT_EQ(de.value(QStringLiteral("title")), QStringLiteral("German (SDH)"));
    EXPECT_EQ(de.value(QStringLiteral("default")), false);
    EXPECT_EQ(de.value(QStringLiteral("forced")), true);

    const CliRun text = cli({QStringLiteral("probe"), clip});
    // The text form prints number, codec, language, the title in curly quotes if any, the flags
    // and the kind. The subtitle lines come last in the output.
    EXPECT_TRUE(text.out.endsWith(QStringLiteral("subtitleTrack: 1 subrip eng default text\n"
                                                 "subtitleTrack: 2 ass ger “German (SDH)” forced "
                                                 "text\n")))
        << text.out.toStdString();

    // `convert --track N` writes that track; ASS comes back with the same times and words.
    const QString out = fixtures.file(QStringLiteral("de.srt"));
    // Track 2 is the ASS copy; writing it as SRT must give back the original cue byte for byte,
    // with a blank line closing the cue.
    const CliRun convert =
        cli({QStringLiteral("convert"), clip, out, QStringLiteral("--track"), QStringLiteral("2")});
    ASSERT_EQ(convert.status, 0) << convert.err.toStdString();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "1\n00:00:00,100 --> 00:00:00,900\nHello there.\n\n");
    // mov_text in an MP4, as phones and editors write it.
    const QString mp4 = fixtures.file(QStringLiteral("subtitled.mp4"));
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-i"), fixtures.path(F::mp4), QStringLiteral("-i"), srt,
         QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"),
         QStringLiteral("copy"), QStringLiteral("-c:s"), QStringLiteral("mov_text"), mp4}));
    const QString fromMp4 = fixtures.file(QStringLiteral("mp4.vtt"));
    // Writing to a .vtt file gives WebVTT, which uses a dot before the milliseconds. The check
    // uses contains because the file also carries a header.
    const CliRun movText = cli(
        {QStringLiteral("convert"), mp4, fromMp4, QStringLiteral("--track"), QStringLiteral("1")});
    ASSERT_EQ(movText.status, 0) << movText.err.toStdString();
    QFile vtt(fromMp4);
    ASSERT_TRUE(vtt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(vtt.readAll().contains("00:00:00.100 --> 00:00:00.900\nHello there."));
    // A track that isn't there is said so.
    const CliRun missing =
        cli({QStringLiteral("convert"), clip, out, QStringLiteral("--track"), QStringLiteral("3")});
    // A track number past the end is exit status 3, and the message names the file and how many
    // tracks it has.
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("“subtitled.mkv” has no subtitle track 3 (it "
                                                    "has 2).")))
        << missing.err.toStdString();
}

// Each case writes a WAV and reads its header fields at the canonical 44-byte layout offsets.
TEST(CliMedia, WavWritesTheMonoSoundTrack) {
    MediaFixtures fixtures;
    struct Case {
        QStringList extra;
        quint32 rate;
    };
    // With no --rate, the output is 16000 Hz.
    const QList<Case> cases = {
        {{}, 16000},
        {{QStringLiteral("--rate"), QStringLiteral("8000")}, 8000},
    };
    for (const Case& c : cases) {
        const QString out = fixtures.file(QStringLiteral("out-%1.wav").arg(c.rate));
        const CliRun run =
            cli(QStringList{QStringLiteral("wav"), fixtures.path(F::mp4), out} + c.extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray b = file.readAll();
        // 44 bytes is the canonical RIFF/WAVE header: 12 bytes of RIFF chunk, 24 of fmt, 8 of data
        // chunk header.
        ASSERT_GE(b.size(), 44);
        EXPECT_EQ(b.left(4), QByteArray("RIFF"));
        // Offset 22 holds the channel count, offset 24 the sample rate, and offset 40 the data
        // size in bytes. That size is halved to count 16-bit samples.
        EXPECT_EQ(qFromLittleEndian<quint16>(b.constData() + 22), 1u); // mono
        EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 24), c.rate);
        const quint32 samples = qFromLittleEndian<quint32>(b.constData() + 40) / 2;
        // Roughly one second of sound is expected, so samples should be near the rate: at 16000 Hz
        // the window is 16000 ± 1280.
        EXPECT_NEAR(double(samples), double(c.rate), c.rate * 0.08);
        // The file must be exactly header plus sample data, with no extra chunks after it.
        EXPECT_EQ(b.size(), 44 + 2 * qsizetype(samples));
    }
}

// A file with two sound streams: probe lists them with language, title and the default (the one
// read unless another is asked for); `wav --audio-track N` reads stream N, numbered as probe
// numbers them; a number the file hasn't is a sentence and exit status 3.
TEST(CliMedia, SoundTracksAreListedAndReadByNumber) {
    // A one-second tone at 16000 Hz becomes sound stream 1 of the two-stream file built below.
    MediaFixtures fixtures;
    const QString tone = fixtures.tone(QStringLiteral("tone.wav"), 1.0, 16000);
    const QString two = fixtures.file(QStringLiteral("two.mkv"));
    // Stream 1: the tone in English (the default); stream 2: silence titled "Commentary".
    ASSERT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"),
                                       tone,
                                       QStringLiteral("-f"),
                                       QStringLiteral("lavfi"),
                                       QStringLiteral("-i"),
                                       QStringLiteral("anullsrc=r=16000:cl=mono"),
                                       QStringLiteral("-t"),
                                       QStringLiteral("1"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("0:a"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("1:a"),
                                       QStringLiteral("-c:a"),
                                       QStringLiteral("pcm_s16le"),
                                       QStringLiteral("-metadata:s:a:0"),
                                       QStringLiteral("language=eng"),
                                       QStringLiteral("-metadata:s:a:1"),
                                       QStringLiteral("title=Commentary"),
                                       QStringLiteral("-disposition:a:0"),
                                       QStringLiteral("default"),
                                       QStringLiteral("-disposition:a:1"),
                                       QStringLiteral("0"),
                                       two}));
    const CliRun probe = cli({QStringLiteral("probe"), two, QStringLiteral("--json")});
    ASSERT_EQ(probe.status, 0) << probe.err.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(probe.out.toUtf8()).object();
    const QJsonArray tracks = record.value(QStringLiteral("audioTracks")).toArray();
    ASSERT_EQ(tracks.size(), 2) << probe.out.toStdString();
    EXPECT_EQ(tracks[0].toObject().value(QStringLiteral("number")), 1);
    EXPECT_EQ(tracks[0].toObject().value(QStringLiteral("language")), QStringLiteral("eng"));
    EXPECT_TRUE(tracks[0].toObject().value(QStringLiteral("title")).isNull());
    EXPECT_EQ(tracks[0].toObject().value(QStringLiteral("default")), true);
    EXPECT_EQ(tracks[1].toObject().value(QStringLiteral("number")), 2);
    // The stream given no language metadata reports null for language.
    EXPECT_TRUE(tracks[1].toObject().value(QStringLiteral("language")).isNull());
    EXPECT_EQ(tracks[1].toObject().value(QStringLiteral("title")), QStringLiteral("Commentary"));
    EXPECT_EQ(tracks[1].toObject().value(QStringLiteral("default")), false);
    EXPECT_EQ(tracks[1].toObject().value(QStringLiteral("codec")), QStringLiteral("pcm_s16le"));
    // The top-level audioTrack is the number of the stream read by default.
    EXPECT_EQ(record.value(QStringLiteral("audioTrack")), 1);
    const CliRun text = cli({QStringLiteral("probe"), two});
    // In text form the missing language is left out rather than printed empty, and only the
    // default stream carries "(read)".
    EXPECT_TRUE(text.out.contains(QStringLiteral("audioTrack: 1 pcm_s16le eng default 1ch "
                                                 "16000Hz (read)\n"
                                                 "audioTrack: 2 pcm_s16le “Commentary” 1ch "
                                                 "16000Hz\n")))
        << text.out.toStdString();

    // The loudest sample of each read.
    const auto loudest = [&](const QStringList& extra) -> int {
        // Any earlier output is removed first, so a failed run cannot leave a previous read's file
        // to be measured; -1 signals that no file was written.
        const QString out = fixtures.file(QStringLiteral("read.wav"));
        QFile::remove(out);
        const CliRun run = cli(QStringList{QStringLiteral("wav"), two, out} + extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray b = file.readAll();
        int peak = 0;
        // Scanning starts after the 44-byte header and steps over little-endian 16-bit samples; at
        // + 1 < size stops before a trailing half sample.
        for (qsizetype at = 44; at + 1 < b.size(); at += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(b.constData() + at))));
        return peak;
    };
    EXPECT_GT(loudest({}), 3000); // the default: the tone (1/8 of full scale)
    // An eighth of full scale is about 32767 / 8 = 4096, so 3000 is passed by the tone and never
    // by silence.
    EXPECT_GT(loudest({QStringLiteral("--audio-track"), QStringLiteral("1")}), 3000);
    // The commentary stream is generated silence, so its peak must be exactly 0.
    EXPECT_EQ(loudest({QStringLiteral("--audio-track"), QStringLiteral("2")}), 0);

    const QString out = fixtures.file(QStringLiteral("none.wav"));
    const CliRun missing = cli(
        {QStringLiteral("wav"), two, out, QStringLiteral("--audio-track"), QStringLiteral("3")});
    // Asking for stream 3 of a two-stream file is a runtime failure, exit status 3.
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("“two.mkv” has no sound track 3 (it has 2).")))
        << missing.err.toStdString();
    const CliRun zero = cli(
        {QStringLiteral("wav"), two, out, QStringLiteral("--audio-track"), QStringLiteral("0")});
    // Track 0 is bad usage, exit status 2, because numbering starts at 1.
    EXPECT_EQ(zero.status, 2);
    EXPECT_TRUE(
        zero.err.contains(QStringLiteral("--audio-track takes a sound track number from 1")))
        << zero.err.toStdString();
    // Neither failed read may leave an output file behind.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CliMedia, FailuresSayTheSentenceAndExitThree) {
    MediaFixtures fixtures;
    const QString out = fixtures.file(QStringLiteral("o.wav"));
    struct Case {
        QStringList args;
        int status;
        QString says;
    };
    // "Can't be read" is for a path that does not exist, while "couldn't be opened" is for a file
    // that exists but is not usable media. Wrong arguments, a wrong output extension and a --rate
    // that is not a positive whole number are usage errors, exit status 2.
    const QList<Case> cases = {
        {{QStringLiteral("probe"), fixtures.path(F::empty)},
         3,
         QStringLiteral("lorowen-cli: “empty.mp4” is empty (0 bytes).")},
        {{QStringLiteral("probe"), fixtures.path(F::randomBytes)},
         3,
         QStringLiteral("“random.mp4” couldn't be opened.")},
        {{QStringLiteral("probe"), fixtures.file(QStringLiteral("gone.mov"))},
         3,
         QStringLiteral("“gone.mov” can't be read.")},
        {{QStringLiteral("wav"), fixtures.path(F::videoOnly), out},
         3,
         QStringLiteral("This file has no sound track.")},
        {{QStringLiteral("wav"), fixtures.path(F::truncatedMp4), out},
         3,
         QStringLiteral("“truncated.mp4” couldn't be opened.")},
        {{QStringLiteral("probe")}, 2, QStringLiteral("usage:")},
        {{QStringLiteral("wav"), fixtures.path(F::wav)}, 2, QStringLiteral("usage:")},
        {{QStringLiteral("wav"), fixtures.path(F::wav), fixtures.file(QStringLiteral("o.txt"))},
         2,
         QStringLiteral("the output must end in .wav")},
        {{QStringLiteral("wav"), fixtures.path(F::wav), out, QStringLiteral("--rate"),
          QStringLiteral("fast")},
         2,
         QStringLiteral("--rate needs a whole number")},
        {{QStringLiteral("wav"), fixtures.path(F::wav), out, QStringLiteral("--rate"),
          QStringLiteral("0")},
         2,
         QStringLiteral("--rate needs a whole number")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    // None of the failing wav runs may create the output file.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CliMedia, CtrlCStopsTheConversionAndLeavesNothing) {
    MediaFixtures fixtures;
    // The fake converter exits 1 unless " -y " is among its arguments. Otherwise the for loop
    // leaves $last set to the final argument, the output path, and writes partial data there. exec
    // makes sleep replace the shell, so the process stays alive long enough to be interrupted.
    const QString slow = fixtures.script(QStringLiteral("slow-ffmpeg"),
                                         "case \"$*\" in *\" -y \"*) ;; *) exit 1;; esac\n"
                                         "for last; do :; done\n"
                                         "echo partial > \"$last\"\n"
                                         "exec sleep 30\n");
    const QString out = fixtures.file(QStringLiteral("o.wav"));
    const QDir cache(converted());
    // The cache folder is shared by every run for this user, so only what this run adds is judged,
    // against this snapshot.
    const QStringList before = cache.entryList(QDir::Files);
    QProcess process;
    QProcessEnvironment env = cliEnvironment();
    // BRCT_FFMPEG points the CLI at the slow script instead of the real converter.
    env.insert(QStringLiteral("BRCT_FFMPEG"), slow);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LOROWEN_CLI_PATH),
                  {QStringLiteral("wav"), fixtures.path(F::mpegProgram), out});
    ASSERT_TRUE(process.waitForStarted());
    // Wait until the converter has made its partial file, then press Ctrl+C.
    for (int i = 0; i < 200 && cache.entryList({QStringLiteral("*.partial-*")}).isEmpty(); ++i)
        QThread::msleep(25);
    // The polling above waits at most 200 × 25 ms = 5 s for a *.partial-* file in the cache, so
    // Ctrl+C arrives mid-conversion.
    EXPECT_FALSE(cache.entryList({QStringLiteral("*.partial-*")}).isEmpty());
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10000));
    // 130 is 128 plus SIGINT's number 2, the shell convention for a command stopped by Ctrl+C.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_FALSE(QFile::exists(out));
    // The partial conversion must be cleaned out of the cache, and no output WAV may exist.
    EXPECT_EQ(cache.entryList(QDir::Files), before);
}

// Help goes to standard output and shows each command with its arguments.
TEST(CliMedia, HelpListsTheCommands) {
    const CliRun run = cli({QStringLiteral("--help")});
    EXPECT_TRUE(run.out.contains(QStringLiteral("probe MEDIA [--json]")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("wav MEDIA OUT.wav [--rate 16000]")));
}

} // namespace
