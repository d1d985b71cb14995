// Runs the real lorowen-cli binary as a person would from a shell.
#include "CaptionMath.h"
#include "CliRunner.h"
#include "LWSpeller.h"
#include "MediaFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Holds a NOTE block, a cue with the id "intro" and a setting, an italic tag, a voice tag, and
// cues in reverse time order. The convert tests expect the cues sorted by start, the tags and the
// NOTE removed, and the cues numbered from 1.
const QByteArray kVtt =
    "WEBVTT\n\nNOTE made by hand\n\nintro\n00:05.000 --> 00:06.000 align:start\n"
    "<i>Second</i>\n\n00:01.000 --> 00:04.000\n<v Ann>First</v> line\n";

TEST(Cli, CheckListsEveryProblemAndSaysSoInItsStatus) {
    TestFolder folder;
    // 1: 31 characters in 1 s; 3 starts 0.04 s after 2 ends and has a line of 44.
    const QString srt = folder.write(
        QStringLiteral("in.srt"),
        "1\n00:00:01,000 --> 00:00:02,000\nThirty characters in one second\n\n"
        "2\n00:00:03,000 --> 00:00:05,000\nFine\n\n"
        "3\n00:00:05,040 --> 00:00:09,000\nA line of forty-five characters that is long\n\n");
    // One cue of 8 characters over 2 s, within every default limit.
    const QString clean =
        folder.write(QStringLiteral("clean.vtt"), "WEBVTT\n\n00:01.000 --> 00:03.000\nAll good\n");
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        QStringList lines; // standard output, line by line
    };
    // Each problem is one tab-separated line: caption number, start as H:MM:SS.mmm, kind,
    // sentence. The defaults show limits of 17 characters per second, 42 characters per line and a
    // 0.083 s gap. The looser row raises each limit above the file's figures (31, 44, 0.040), so
    // nothing is reported and the status is 0.
    const Case cases[] = {
        {"defaults",
         {srt},
         1,
         {"1\t0:00:01.000\treading speed\t31.0 characters per second; the limit is 17.",
          "2\t0:00:03.000\ttoo close\t0.040 s before the next caption; leave at least 0.083 s.",
          "3\t0:00:05.040\tline length\tA line of 44 characters; the limit is 42."}},
        {"looser limits", {srt, "--max-cps", "40", "--max-chars", "50", "--min-gap", "0"}, 0, {}},
        {"a clean file", {clean}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli(QStringList{QStringLiteral("check")} << c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // SkipEmptyParts drops the empty piece after the last newline, so an empty output compares
        // equal to an empty list.
        EXPECT_EQ(run.out.split(u'\n', Qt::SkipEmptyParts), c.lines);
    }

    // --json reports the same three problems as an array of objects. For reading speed, "figure"
    // holds the characters per second (31), and "start" is in seconds (5.04 for caption 3).
    const CliRun json = cli({QStringLiteral("check"), srt, QStringLiteral("--json")});
    EXPECT_EQ(json.status, 1);
    const QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("caption")).toInt(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("reading speed"));
    EXPECT_NEAR(list[0].toObject().value(QStringLiteral("figure")).toDouble(), 31, 1e-9);
    EXPECT_DOUBLE_EQ(list[2].toObject().value(QStringLiteral("start")).toDouble(), 5.04);

    // Bad usage and unreadable input.
    EXPECT_EQ(cli({QStringLiteral("check")}).status, 2);
    // A value for --max-cps that is not a number is bad usage (2); a missing input file is a
    // failure (3).
    EXPECT_EQ(
        cli({QStringLiteral("check"), srt, QStringLiteral("--max-cps"), QStringLiteral("fast")})
            .status,
        2);
    EXPECT_EQ(cli({QStringLiteral("check"), folder.path(QStringLiteral("missing.srt"))}).status, 3);
}

// A delivered file is judged as it is written; only import (here `convert`) mends it.
TEST(Cli, CheckJudgesTheFileAsWrittenAndImportStillMendsIt) {
    TestFolder folder;
    // Cue 1 (1–4 s) overlaps cue 2 (3 s), cue 2 has zero length, and cue 3 (8 s) comes before cue
    // 4 (5 s) in the file.
    const QString srt = folder.write(QStringLiteral("delivered.srt"),
                                     "1\n00:00:01,000 --> 00:00:04,000\nOverlaps the next\n\n"
                                     "2\n00:00:03,000 --> 00:00:03,000\nNo time\n\n"
                                     "3\n00:00:08,000 --> 00:00:09,500\nToo late here\n\n"
                                     "4\n00:00:05,000 --> 00:00:07,000\nEarlier\n\n");
    // Turns off the gap, minimum-duration and reading-speed checks, so only the faults in the
    // file's structure remain. A zero-length cue is still reported with --min-duration 0.
    const QStringList loose = {QStringLiteral("--min-gap"),      QStringLiteral("0"),
                               QStringLiteral("--min-duration"), QStringLiteral("0"),
                               QStringLiteral("--max-cps"),      QStringLiteral("100")};
    const CliRun run = cli(QStringList{QStringLiteral("check"), srt} << loose);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // The overlap is 4.000 − 3.000 = 1.000 s. The order fault is counted from cue 4's start: 8.000
    // − 5.000 = 3.000 s.
    EXPECT_EQ(run.out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{
                  QStringLiteral("1\t0:00:01.000\toverlap\tOverlaps the next caption by 1.000 s."),
                  QStringLiteral("2\t0:00:03.000\tno duration\tEnds where it starts: no time on "
                                 "screen."),
                  QStringLiteral("3\t0:00:08.000\tout of order\tThe next caption starts 3.000 s "
                                 "before this one."),
              }));

    const QString mended = folder.path(QStringLiteral("mended.srt"));
    // convert imports and rewrites the file. With the same loose limits, check then finds nothing,
    // so the import fixed the order, the overlap and the zero length.
    ASSERT_EQ(cli({QStringLiteral("convert"), srt, mended}).status, 0);
    const CliRun again = cli(QStringList{QStringLiteral("check"), mended} << loose);
    EXPECT_EQ(again.status, 0) << again.out.toStdString();

    // Events that are all blank: the file is ASS, it just has nothing to show.
    const QString blank = folder.write(QStringLiteral("blank.ass"),
                                       "[Script Info]\n[Events]\nFormat: Start, End, Text\n"
                                       "Dialogue: 0:00:01.00,0:00:02.00,{\\b1}\n");
    for (const char* command : {"convert", "check"}) {
        SCOPED_TRACE(command);
        QStringList arguments{QString::fromLatin1(command), blank};
        // convert needs an output path; check takes only the input.
        if (QLatin1String(command) == QLatin1String("convert"))
            arguments << folder.path(QStringLiteral("out.srt"));
        const CliRun refused = cli(arguments);
        EXPECT_EQ(refused.status, 3);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("“blank.ass” has no captions with text.")))
            << refused.err.toStdString();
    }
}

// A video with a cut at 2 s, 25 frames a second: `shots` prints it, `snap` times captions to it.
TEST(Cli, ShotsAndSnapWorkOnTheVideosFrames) {
    MediaFixtures fixtures;
    // Two shots of 50 frames each at 25 frames a second put the cut at 50 / 25 = 2.0 s.
    const QString clip = fixtures.shots(QStringLiteral("cut.mkv"), QStringLiteral("25"), {50, 50});
    const CliRun plain = cli({QStringLiteral("shots"), clip});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    // Each cut is printed on its own line, in seconds with three decimals.
    EXPECT_EQ(plain.out, QStringLiteral("2.000\n"));
    const CliRun json = cli({QStringLiteral("shots"), clip, QStringLiteral("--json")});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).array(), (QJsonArray{2.0}));
    // A threshold of 2 is refused as bad usage (2); a missing video is a failure (3).
    EXPECT_EQ(
        cli({QStringLiteral("shots"), clip, QStringLiteral("--threshold"), QStringLiteral("2")})
            .status,
        2);
    EXPECT_EQ(cli({QStringLiteral("shots"), fixtures.file(QStringLiteral("missing.mkv"))}).status,
              3);

    TestFolder folder;
    // Ends a frame before the cut, starts 2.5 frames after it, and times between frames.
    const QString srt = folder.write(QStringLiteral("in.srt"),
                                     "1\n00:00:00,510 --> 00:00:01,950\nBefore the cut\n\n"
                                     "2\n00:00:02,100 --> 00:00:03,500\nAfter the cut\n\n");
    // Frames fall every 0.040 s. With "none", each time moves up to the next frame: 0.510→0.520,
    // 1.950→1.960, 2.100→2.120 and 3.500→3.520. With "streaming", cue 1's end moves to 1.920, two
    // frames before the 2.000 cut, and cue 2's start moves back onto the cut at 2.000.
    const std::pair<const char*, const char*> cases[] = {
        {"streaming", "1\n00:00:00,520 --> 00:00:01,920\nBefore the cut\n\n"
                      "2\n00:00:02,000 --> 00:00:03,520\nAfter the cut\n\n"},
        {"none", "1\n00:00:00,520 --> 00:00:01,960\nBefore the cut\n\n"
                 "2\n00:00:02,120 --> 00:00:03,520\nAfter the cut\n\n"},
    };
    for (const auto& [rules, expected] : cases) {
        SCOPED_TRACE(rules);
        const QString out = folder.path(QStringLiteral("out-%1.srt").arg(QLatin1String(rules)));
        const CliRun run = cli({QStringLiteral("snap"), srt, clip, QStringLiteral("-o"), out,
                                QStringLiteral("--rules"), QString::fromLatin1(rules)});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The whole written file is compared byte for byte, numbering and blank lines included.
        EXPECT_EQ(written.readAll(), QByteArray(expected));
    }

    // check --media judges the captions against the video's cut and frames: the file as it came
    // ends a frame before the cut, one across it crosses it, and what the rules made passes
    // (its 2-frame gap is 0.080 s at 25, under the 0.083 s limit counted in seconds).
    const QString across = folder.write(QStringLiteral("across.srt"),
                                        "1\n00:00:00,500 --> 00:00:02,800\nAcross the cut\n\n");
    const auto checkWith = [&](const QString& captions) {
        return cli({QStringLiteral("check"), captions, QStringLiteral("--media"), clip,
                    QStringLiteral("--json")});
    };
    // Collects only the "kind" of each reported problem, in order.
    const auto kinds = [](const CliRun& run) {
        QStringList found;
        for (const QJsonValue& p : QJsonDocument::fromJson(run.out.toUtf8()).array())
            found << p.toObject().value(QStringLiteral("kind")).toString();
        return found;
    };
    const CliRun asGiven = checkWith(srt);
    EXPECT_EQ(asGiven.status, 1) << asGiven.err.toStdString();
    // Cue 1 ends at 1.950, 0.05 s (about one frame) before the cut, so exactly one problem is
    // found; cue 2's start after the cut is not reported.
    EXPECT_EQ(kinds(asGiven), QStringList{"ends within 12 frames of a shot change"});
    // A cue from 0.5 to 2.8 s spans the cut at 2.0 s.
    EXPECT_EQ(kinds(checkWith(across)), QStringList{"crosses a shot change"});
    // The "streaming" output from the snap run above must pass: status 0.
    const CliRun ruled = checkWith(folder.path(QStringLiteral("out-streaming.srt")));
    EXPECT_EQ(ruled.status, 0) << ruled.out.toStdString();
    // An unreadable --media file fails with status 3, even though the captions are fine.
    EXPECT_EQ(cli({QStringLiteral("check"), srt, QStringLiteral("--media"),
                   fixtures.file(QStringLiteral("missing.mkv"))})
                  .status,
              3);
}

TEST(Cli, CheckSpellListsUnknownWordsAndRefusesALanguageWithoutADictionary) {
    // The test needs the en_US hunspell dictionary at this path, so it stops at once without it.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/hunspell/en_US.aff")))
        << "Debian's hunspell-en-us is missing (scripts/setup installs it)";
    TestFolder folder;
    // Holds a ">>" speaker mark, an all-capital word, a number, a contraction, a misspelling and
    // an unknown proper name. Only the misspelling and the name are expected as problems.
    const QString srt =
        folder.write(QStringLiteral("in.srt"),
                     "1\n00:00:01,000 --> 00:00:04,000\n>> NASA said teh plan\n\n"
                     "2\n00:00:05,000 --> 00:00:09,000\nIn 2024 we go to Brindlecote\n\n"
                     "3\n00:00:10,000 --> 00:00:14,000\nAll fine, don't worry\n\n");
    const QString spell = QStringLiteral("--spell");
    const CliRun run = cli({QStringLiteral("check"), srt, spell, QStringLiteral("en-US")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_EQ(run.out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"1\t0:00:01.000\tspelling\t“teh” is not in the dictionary.",
                           "2\t0:00:05.000\tspelling\t“Brindlecote” is not in the dictionary."}));
    // "en" is accepted as well as "en-US", and the JSON form adds the unknown word under "word".
    const CliRun json =
        cli({QStringLiteral("check"), srt, spell, QStringLiteral("en"), QStringLiteral("--json")});
    const QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("kind")).toString(), u"spelling");
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("word")).toString(), u"Brindlecote");
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("caption")).toInt(), 2);

    // Words added in the window count as known (the list in this program's private data folder).
    folder.write(QStringLiteral("words.txt"), "teh\nbrindlecote\n");
    // The CLI reads the personal word list from this path. The lower-case entry in words.txt is
    // expected to also cover the capitalised name in caption 2, since the run below reports
    // nothing.
    const QString personal = LWPersonalWords::defaultPath();
    QDir().mkpath(QFileInfo(personal).absolutePath());
    // QFile::copy does not overwrite an existing file, so any earlier list is removed first.
    QFile::remove(personal);
    ASSERT_TRUE(QFile::copy(folder.path(QStringLiteral("words.txt")), personal));
    EXPECT_EQ(cli({QStringLiteral("check"), srt, spell, QStringLiteral("en-US")}).status, 0);
    // Removed again so that later runs do not pick up these words.
    QFile::remove(personal);

    // A language without an installed dictionary says which package adds it; no language at all
    // is bad usage.
    const CliRun missing = cli({QStringLiteral("check"), srt, spell, QStringLiteral("kmr")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Install the hunspell-kmr package")))
        << missing.err.toStdString();
    // An empty language after --spell is bad usage (2).
    EXPECT_EQ(cli({QStringLiteral("check"), srt, spell, QString()}).status, 2);
}

TEST(Cli, ConvertWritesEachFormatByExtension) {
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("in.vtt"), kVtt);
    struct Case {
        QString out;
        QStringList extra;
        QByteArray expected;
    };
    // The output format comes from the extension, whatever its case (".VTT"). The VTT output
    // replaces the "intro" id with a number. Plain .txt joins all the cues onto one line with
    // spaces, and --timestamps puts each cue on its own line after [m:ss].
    const QList<Case> cases = {
        {QStringLiteral("out.srt"),
         {},
         "1\n00:00:01,000 --> 00:00:04,000\nFirst line\n\n"
         "2\n00:00:05,000 --> 00:00:06,000\nSecond\n\n"},
        {QStringLiteral("out.VTT"),
         {},
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nFirst line\n\n"
         "2\n00:00:05.000 --> 00:00:06.000\nSecond\n\n"},
        {QStringLiteral("plain.txt"), {}, "First line Second\n"},
        {QStringLiteral("stamped.txt"),
         {QStringLiteral("--timestamps")},
         "[0:01] First line\n[0:05] Second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        const CliRun run =
            cli(QStringList{QStringLiteral("convert"), in, folder.path(c.out)} << c.extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(folder.read(c.out), c.expected);
    }
}

// The styled and delivery formats, checked by an independent reader: FFmpeg reads our ASS back
// to the same cues; it has no TTML reader, so instead our importer reads FFmpeg's TTML.
TEST(Cli, ConvertedFormatsAgreeWithFfmpeg) {
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("in.vtt"), kVtt);
    const QString expected = QStringLiteral("1\n00:00:01,000 --> 00:00:04,000\nFirst line\n\n"
                                            "2\n00:00:05,000 --> 00:00:06,000\nSecond\n\n");
    // Fails the test through EXPECT but carries on, so one failed conversion does not hide the
    // later ones.
    const auto convert = [&](const QString& from, const QString& to, QStringList extra = {}) {
        const CliRun run = cli(
            QStringList{QStringLiteral("convert"), folder.path(from), folder.path(to)} << extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    };
    // The "social pop" style is expected to write the text in capitals and to place it in the
    // middle.
    convert(QStringLiteral("in.vtt"), QStringLiteral("out.ass"),
            {QStringLiteral("--style"), QStringLiteral("social pop")});
    ASSERT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"), folder.path(QStringLiteral("out.ass")),
                                       folder.path(QStringLiteral("ffmpeg.srt"))}));
    // FFmpeg's SRT keeps the style as <font> tags and the middle position as {\an5}.
    QString fromFfmpeg = QString::fromUtf8(folder.read(QStringLiteral("ffmpeg.srt")));
    // The middle position must survive in FFmpeg's SRT. It is then removed so that only the cues
    // are compared.
    EXPECT_TRUE(fromFfmpeg.contains(QStringLiteral("{\\an5}")));
    fromFfmpeg.remove(QStringLiteral("{\\an5}"));
    // The expected text has no tags, so the captions read back must come out without FFmpeg's
    // <font> tags. toUpper changes only the letters of the expected SRT.
    EXPECT_EQ(CaptionMath::srt(CaptionMath::parseSubtitles(fromFfmpeg)), expected.toUpper())
        << "the Social Pop look writes capitals";

    convert(QStringLiteral("in.vtt"), QStringLiteral("plain.srt"));
    // FFmpeg writes TTML from a plain SRT, using its ttml encoder and ttml muxer.
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-i"), folder.path(QStringLiteral("plain.srt")), QStringLiteral("-c:s"),
         QStringLiteral("ttml"), QStringLiteral("-f"), QStringLiteral("ttml"),
         folder.path(QStringLiteral("ffmpeg.ttml"))}));
    // Our importer reads FFmpeg's TTML, which must give back the original two cues.
    convert(QStringLiteral("ffmpeg.ttml"), QStringLiteral("from-ffmpeg.srt"));
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("from-ffmpeg.srt"))), expected);

    // Each written format comes back as the same captions.
    for (const char* name : {"out.ttml", "out.xml", "out.dfxp", "out.sbv", "out.ssa"}) {
        SCOPED_TRACE(name);
        // Each format is written with a language, read back into SRT, and must match the same two
        // cues.
        const QString file = QString::fromUtf8(name);
        convert(QStringLiteral("in.vtt"), file,
                {QStringLiteral("--language"), QStringLiteral("en")});
        convert(file, file + QStringLiteral(".srt"));
        EXPECT_EQ(QString::fromUtf8(folder.read(file + QStringLiteral(".srt"))), expected);
    }
    // The language given with --language ends up as xml:lang in the TTML.
    EXPECT_TRUE(folder.read(QStringLiteral("out.ttml")).contains("xml:lang=\"en\""));
}

TEST(Cli, FailuresSayTheSentenceAndExitThree) {
    TestFolder folder;
    const QString notes = folder.write(QStringLiteral("notes.srt"), "no cues here\n");
    const QString good =
        folder.write(QStringLiteral("good.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    struct Case {
        QStringList args;
        QString sentence;
    };
    // The three cases are a missing input, an input with no cues, and an output folder that does
    // not exist; each must exit 3 with its sentence.
    const QList<Case> cases = {
        {{QStringLiteral("convert"), folder.path(QStringLiteral("missing.srt")),
          folder.path(QStringLiteral("a.vtt"))},
         QStringLiteral("Can't read that file")},
        {{QStringLiteral("convert"), notes, folder.path(QStringLiteral("b.vtt"))},
         QStringLiteral("“notes.srt” doesn't contain SRT, VTT, ASS, SSA, TTML or SBV captions.")},
        {{QStringLiteral("convert"), good, folder.path(QStringLiteral("no/such/folder/c.vtt"))},
         QStringLiteral("couldn't be saved")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.err.contains(c.sentence)) << run.err.toStdString();
    }
    // Only the two inputs remain, so none of the failed runs created an output file.
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files), (QStringList{"good.srt", "notes.srt"}));
}

TEST(Cli, BadUsageExitsTwoWithAUsageLine) {
    TestFolder folder;
    const QString in =
        folder.write(QStringLiteral("in.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    // The cases are no arguments, an unknown command, a missing output, an unsupported extension
    // and an unknown option. Each must exit 2 and print a usage line.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("convert"), in},
        {QStringLiteral("convert"), in, folder.path(QStringLiteral("out.doc"))},
        {QStringLiteral("convert"), in, folder.path(QStringLiteral("out.srt")),
         QStringLiteral("--bogus")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage:"))) << run.err.toStdString();
    }
    // Even with a valid input and output, the unknown option stops the run before out.srt is
    // written.
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("out.srt"))));
}

TEST(Cli, HelpDocumentsTheCommands) {
    const CliRun run = cli({QStringLiteral("--help")});
    EXPECT_EQ(run.status, 0);
    // The top-level help lists the convert syntax, and convert's own help mentions its
    // --timestamps option.
    EXPECT_TRUE(run.out.contains(QStringLiteral("convert IN OUT [--timestamps]")));
    const CliRun sub = cli({QStringLiteral("convert"), QStringLiteral("--help")});
    EXPECT_EQ(sub.status, 0);
    EXPECT_TRUE(sub.out.contains(QStringLiteral("--timestamps")));
}

TEST(Cli, WritesNoPreferences) {
    TestFolder folder;
    const QString in =
        folder.write(QStringLiteral("in.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    ASSERT_EQ(cli({QStringLiteral("convert"), in, folder.path(QStringLiteral("o.vtt"))}).status, 0);
    // The value comes from this test's environment. If XDG_CONFIG_HOME is unset, the folder
    // checked sits at the filesystem root.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_FALSE(QDir(config + QStringLiteral("/Brindlecote")).exists());
}

// A whisper-cli -oj -ml 1 result as whisper.cpp writes it: one word per segment.
const QByteArray kWhisperJson = R"({
  "systeminfo": "AVX = 1 | AVX2 = 1",
  "model": {"type": "tiny", "multilingual": true},
  "params": {"model": "ggml-tiny.bin", "language": "en", "translate": false},
  "result": {"language": "en"},
  "transcription": [
    {"timestamps": {"from": "00:00:00,000", "to": "00:00:00,400"},
     "offsets": {"from": 0, "to": 400}, "text": " Welcome"},
    {"timestamps": {"from": "00:00:00,400", "to": "00:00:00,700"},
     "offsets": {"from": 400, "to": 700}, "text": " back."},
    {"timestamps": {"from": "00:00:00,700", "to": "00:00:03,000"},
     "offsets": {"from": 700, "to": 3000}, "text": " [BLANK_AUDIO]"},
    {"timestamps": {"from": "00:00:03,000", "to": "00:00:03,300"},
     "offsets": {"from": 3000, "to": 3300}, "text": " Today"},
    {"timestamps": {"from": "00:00:03,300", "to": "00:00:03,500"},
     "offsets": {"from": 3300, "to": 3500}, "text": " we"},
    {"timestamps": {"from": "00:00:03,500", "to": "00:00:03,900"},
     "offsets": {"from": 3500, "to": 3900}, "text": " cook."}
  ]
})";

TEST(Cli, CaptionsGroupsAWhisperResult) {
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("talk.json"), kWhisperJson);
    const CliRun run =
        cli({QStringLiteral("captions"), in, folder.path(QStringLiteral("talk.srt"))});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Two sentences 2.3 s apart; each lingers 0.25 s, or lasts the shortest 1.0 s.
    EXPECT_EQ(folder.read(QStringLiteral("talk.srt")),
              QByteArray("1\n00:00:00,000 --> 00:00:01,000\nWelcome back.\n\n"
                         "2\n00:00:03,000 --> 00:00:04,150\nToday we cook.\n\n"));
}

TEST(Cli, CaptionsTakesPlainWordsAndRules) {
    TestFolder folder;
    // A bare array of words with start and duration in seconds, instead of a whisper result.
    const QString in = folder.write(
        QStringLiteral("words.json"),
        R"([{"text":"one","start":0,"duration":0.3},{"text":"two","start":0.4,"duration":0.3},)"
        R"({"text":"three","start":0.8,"duration":0.3},{"text":"four","start":1.2,"duration":0.3}])");
    const CliRun run = cli({QStringLiteral("captions"), in, folder.path(QStringLiteral("w.txt")),
                            QStringLiteral("--max-chars"), QStringLiteral("8"),
                            QStringLiteral("--max-lines"), QStringLiteral("1")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The .txt output ignores the 8-character, 1-line limits and puts all the words on one line.
    EXPECT_EQ(folder.read(QStringLiteral("w.txt")), QByteArray("one two three four\n"));
    const CliRun srt = cli({QStringLiteral("captions"), in, folder.path(QStringLiteral("w.srt")),
                            QStringLiteral("--max-chars"), QStringLiteral("8"),
                            QStringLiteral("--max-lines"), QStringLiteral("1")});
    EXPECT_EQ(srt.status, 0);
    // With 8 characters on one line, "three four" (10 characters) cannot share a caption, so the
    // SRT holds more than one cue.
    EXPECT_GT(folder.read(QStringLiteral("w.srt")).count("-->"), 1); // split into several captions
}

TEST(Cli, CaptionsRefusesWhatItCannotUse) {
    TestFolder folder;
    const QString empty = folder.write(QStringLiteral("empty.json"), R"({"transcription": []})");
    const QString odd = folder.write(QStringLiteral("odd.json"), R"({"words": 3})");
    const QString bad = folder.write(QStringLiteral("bad.json"), R"([{"text": "x"}])");
    const QString out = folder.path(QStringLiteral("o.srt"));
    struct Case {
        QStringList args;
        int status;
        QString says;
    };
    // An empty transcription has no words. An object with neither layout, and words missing start
    // and duration, are both refused as unreadable. A missing file fails too. Each of these exits
    // 3. A bad option value exits 2, and because those rows use the empty input, the option error
    // wins over "no words".
    const QList<Case> cases = {
        {{QStringLiteral("captions"), empty, out}, 3, QStringLiteral("no words")},
        {{QStringLiteral("captions"), odd, out}, 3, QStringLiteral("“odd.json” is neither")},
        {{QStringLiteral("captions"), bad, out}, 3, QStringLiteral("“bad.json” is neither")},
        {{QStringLiteral("captions"), folder.path(QStringLiteral("none.json")), out},
         3,
         QStringLiteral("Can't read that file")},
        {{QStringLiteral("captions"), empty, out, QStringLiteral("--max-chars"),
          QStringLiteral("x")},
         2,
         QStringLiteral("--max-chars needs a whole number")},
        {{QStringLiteral("captions"), empty, out, QStringLiteral("--pause-split")},
         2,
         QStringLiteral("needs a value")},
        {{QStringLiteral("captions"), empty, out, QStringLiteral("--min-duration"),
          QStringLiteral("-1")},
         2,
         QStringLiteral("non-negative")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    // None of the refused runs created the output file.
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
