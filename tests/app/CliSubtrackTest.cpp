// `lorowen-cli subtrack`, run as a person would from a shell on small videos made by ffmpeg.
#include "CliRunner.h"
#include "MediaFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Two SRT cues, 0.2–0.6 s and 0.7–0.9 s, shared by the tests below.
const QByteArray kCaptions = "1\n00:00:00,200 --> 00:00:00,600\nHello\n\n"
                             "2\n00:00:00,700 --> 00:00:00,900\nagain\n";

// Goes through cli(): the built binary, run with the display variables removed.
CliRun subtrack(const QStringList& arguments) {
    return cli(QStringList{QStringLiteral("subtrack")} + arguments);
}

TEST(CliSubtrack, WritesTheMovieAndItsSidecars) {
    MediaFixtures fixtures;
    TestFolder folder;
    const QString srt = folder.write(QStringLiteral("caps.srt"), kCaptions);
    // An upper-case .MOV extension is accepted as a MOV output.
    const QString out = folder.path(QStringLiteral("movie.MOV"));
    // --sidecars also writes .srt and .vtt copies, named after the output file, in the same
    // folder.
    const CliRun run = subtrack({fixtures.path(MediaFixtures::mp4), srt, out, "--sidecars"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Standard output is compared in full, including its closing newline.
    EXPECT_EQ(run.out, QStringLiteral("Saved movie.MOV with a subtitle track (+ .srt and .vtt "
                                      "beside it).\n"));
    EXPECT_TRUE(QFileInfo(out).size() > 0);
    // The SRT sidecar keeps the first cue's timing as given.
    EXPECT_TRUE(folder.read(QStringLiteral("movie.srt")).startsWith("1\n00:00:00,200"));
    EXPECT_TRUE(folder.read(QStringLiteral("movie.vtt")).startsWith("WEBVTT"));
}

// The track says the captions' language: English unless told, a two-letter code is written as
// players read it ("spa"), and a word that is no language is refused before anything is made.
TEST(CliSubtrack, TheTrackSaysTheCaptionsLanguage) {
    MediaFixtures fixtures;
    TestFolder folder;
    const QString srt = folder.write(QStringLiteral("caps.srt"), kCaptions);
    // Prints only the language tag of the subtitle stream (csv with p=0 drops the section name). A
    // failed probe or a file with no subtitle stream gives an empty string.
    const auto languageOf = [](const QString& movie) {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"),
                     QStringLiteral("-select_streams"), QStringLiteral("s"),
                     QStringLiteral("-show_entries"), QStringLiteral("stream_tags=language"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    const QString english = folder.path(QStringLiteral("en.mp4"));
    // With no --language, the track is tagged "eng".
    ASSERT_EQ(subtrack({fixtures.path(MediaFixtures::mp4), srt, english}).status, 0);
    EXPECT_EQ(languageOf(english), QStringLiteral("eng"));
    const QString spanish = folder.path(QStringLiteral("es.mp4"));
    // The two-letter "es" is written as the three-letter "spa".
    const CliRun run = subtrack({fixtures.path(MediaFixtures::mp4), srt, spanish,
                                 QStringLiteral("--language"), QStringLiteral("es")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(languageOf(spanish), QStringLiteral("spa"));
    const QString refused = folder.path(QStringLiteral("no.mp4"));
    // A one-letter language is bad usage (status 2), and the output file must not exist
    // afterwards.
    EXPECT_EQ(subtrack({fixtures.path(MediaFixtures::mp4), srt, refused,
                        QStringLiteral("--language"), QStringLiteral("e")})
                  .status,
              2);
    EXPECT_FALSE(QFileInfo::exists(refused));
}

TEST(CliSubtrack, ExplainsWhatItCannotDo) {
    MediaFixtures fixtures;
    TestFolder folder;
    const QString srt = folder.write(QStringLiteral("caps.srt"), kCaptions);
    // This file has text but no cues, so it is refused as holding no captions at all.
    const QString empty = folder.write(QStringLiteral("empty.srt"), "no captions here\n");
    const QString video = fixtures.path(MediaFixtures::mp4);
    // A clip with H.264 video and PCM audio in MOV, used for the row whose audio an MP4 cannot
    // hold as it is.
    MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f",
                           "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                           fixtures.file("pcm.mov")});
    struct Row {
        QStringList arguments;
        int status;
        QString error; // the first line of standard error
    };
    // The wrong output extension and a missing argument are usage errors (2). Captions with no
    // cues, an audio-only input and audio that an MP4 cannot hold are failures (3).
    const QList<Row> rows = {
        {{video, srt, folder.path(QStringLiteral("out.mkv"))},
         2,
         QStringLiteral("lorowen-cli: the output must end in .mp4 or .mov")},
        {{video, srt},
         2,
         QStringLiteral("lorowen-cli: subtrack takes a media file, a captions file and an output "
                        "file")},
        {{video, empty, folder.path(QStringLiteral("out.mp4"))},
         3,
         QStringLiteral(
             "lorowen-cli: “empty.srt” doesn't contain SRT, VTT, ASS, SSA, TTML or SBV captions.")},
        {{fixtures.path(MediaFixtures::audioOnly), srt, folder.path(QStringLiteral("out.mp4"))},
         3,
         QStringLiteral("lorowen-cli: This is an audio file. Export SRT, VTT or TXT instead.")},
        {{fixtures.file(QStringLiteral("pcm.mov")), srt, folder.path(QStringLiteral("out.mp4"))},
         3,
         QStringLiteral("lorowen-cli: This file's audio format can't go into an MP4 without "
                        "re-encoding. Try the other container (MOV accepts more formats), or "
                        "export a burned-in MP4.")},
    };
    for (const Row& row : rows) {
        const CliRun run = subtrack(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments.join(u' ').toStdString();
        // Only the first line of standard error is compared, so text on later lines, such as a
        // usage line, does not affect the match.
        EXPECT_EQ(run.err.section(u'\n', 0, 0), row.error)
            << row.arguments.join(u' ').toStdString();
    }
    // After every refusal, the folder holds only the two inputs: no run left an output or a hidden
    // temporary file behind.
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"caps.srt", "empty.srt"}));
}

} // namespace
