// lorowen-cli translate with the real Apertium English→Spanish pair.
#include "../translate/FakeLibreTranslate.h"
#include "CaptionMath.h"
#include "CliRunner.h"
#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Three cues, each testing one thing: italics markup in cue 1, a ">>" speaker mark in cue 2, and a
// bracketed sound tag in cue 3 that is left as it is.
const QByteArray kTalk = "1\n00:00:01,000 --> 00:00:03,500\nI have a <i>big</i> dog.\n\n"
                         "2\n00:00:03,500 --> 00:00:06,000\n>> The house is old.\n\n"
                         "3\n00:00:06,000 --> 00:00:08,000\n[music]\n\n";

// Lists the installed Apertium pairs. Returns false if the program is missing, does not finish
// within 10 s, or does not list "eng-spa", so the test can skip.
bool hasEnglishSpanish() {
    QProcess list;
    list.start(QStringLiteral("apertium"), {QStringLiteral("-l")});
    return list.waitForFinished(10000) && list.readAllStandardOutput().contains("eng-spa");
}

// Each output format must keep the three cue times. The named formats are compared byte for byte;
// the others are parsed back.
TEST(CliTranslate, WritesTheTranslationTheOriginalOrBothWithTheSameTimes) {
    if (!hasEnglishSpanish())
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("talk.srt"), kTalk);
    struct Case {
        QString out;
        QStringList extra;
        QByteArray expected; // empty: read back and compared by cue below
    };
    const QList<Case> cases = {
        {QStringLiteral("talk.es.srt"),
         {},
         // The importer drops markup, as convert does.
         "1\n00:00:01,000 --> 00:00:03,500\nTengo un perro grande.\n\n"
         "2\n00:00:03,500 --> 00:00:06,000\n>> La casa es vieja.\n\n"
         "3\n00:00:06,000 --> 00:00:08,000\n[music]\n\n"},
        {QStringLiteral("both.vtt"),
         {QStringLiteral("--text"), QStringLiteral("both")},
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.500\nI have a big dog.\n"
         "Tengo un perro grande.\n\n"
         "2\n00:00:03.500 --> 00:00:06.000\n>> The house is old.\n>> La casa es vieja.\n\n"
         "3\n00:00:06.000 --> 00:00:08.000\n[music]\n\n"},
        {QStringLiteral("original.txt"),
         {QStringLiteral("--text"), QStringLiteral("original")},
         "I have a big dog. >> The house is old. [music]\n"},
        {QStringLiteral("talk.es.ass"), {}, {}},
        {QStringLiteral("talk.es.ttml"), {}, {}},
        {QStringLiteral("talk.es.sbv"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        // The case's extra options go after the fixed "translate IN OUT --to es" arguments.
        const CliRun run = cli(QStringList{QStringLiteral("translate"), in, folder.path(c.out),
                                           QStringLiteral("--to"), QStringLiteral("es")}
                               << c.extra);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(folder.read(c.out), c.expected);
            continue;
        }
        // For .ass, .ttml and .sbv, the output is parsed back to check that cue 1 starts at 1.0 s,
        // cue 2 ends at 6.0 s, and cue 2 was translated ("casa").
        const Captions back = CaptionMath::parseAnyCaptions(QString::fromUtf8(folder.read(c.out)));
        ASSERT_EQ(back.size(), 3);
        EXPECT_EQ(back[0].start, 1.0);
        EXPECT_EQ(back[1].end, 6.0);
        EXPECT_TRUE(back[1].text.contains(QStringLiteral("casa"))) << back[1].text.toStdString();
    }
}

// The LibreTranslate stand-in: one batch, with both texts written as two lines; a server that
// refuses leaves no file behind.
TEST(CliTranslate, UsesALibreTranslateServer) {
    qputenv("BRCT_ELEVENLABS_KEYSTORE", "memory"); // no keyring: no key
    FakeLibreTranslate server;
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("talk.srt"), kTalk);
    const QString out = folder.path(QStringLiteral("both.srt"));
    const QStringList args{QStringLiteral("translate"),
                           in,
                           out,
                           QStringLiteral("--to"),
                           QStringLiteral("es"),
                           QStringLiteral("--engine"),
                           QStringLiteral("libretranslate"),
                           QStringLiteral("--server"),
                           server.url().toString(),
                           QStringLiteral("--text"),
                           QStringLiteral("both")};
    // The same argument list is used for both runs, so only the server's fault setting changes
    // between them.
    const CliRun run = cli(args);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("both.srt")),
              "1\n00:00:01,000 --> 00:00:03,500\nI have a big dog.\nes:I have a big dog.\n\n"
              "2\n00:00:03,500 --> 00:00:06,000\n>> The house is old.\n>> es:The house is old.\n\n"
              "3\n00:00:06,000 --> 00:00:08,000\n[music]\n\n");
    // All the captions go in one request with 2 texts, not 3, and no key is sent.
    ASSERT_EQ(server.seen().size(), 1);
    EXPECT_EQ(server.seen()[0].texts, 2); // "[music]" is not sent
    EXPECT_EQ(server.seen()[0].key, QString());

    // Removed first, so the check at the end shows that the failing run wrote nothing.
    QFile::remove(out);
    // The server answers with one text for two captions. The whole translation must be thrown away
    // with status 3 and the message that gives both counts.
    server.fault = FakeLibreTranslate::Fault::wrongCount;
    const CliRun wrong = cli(args);
    EXPECT_EQ(wrong.status, 3);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral(
        "The translation came back with 1 texts for 2 captions, so none of it was used.")))
        << wrong.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CliTranslate, RefusesWhatItCannotDoAndWritesNothing) {
    TestFolder folder;
    const QString in = folder.write(QStringLiteral("talk.srt"), kTalk);
    const QString out = folder.path(QStringLiteral("out.srt"));
    // A pair that is not installed names its package.
    const CliRun missing =
        cli({QStringLiteral("translate"), in, out, QStringLiteral("--to"), QStringLiteral("xh")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("install the package apertium-eng-xho.")))
        << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // Four usage errors, each expecting status 2: no --to, an unknown --text value, an unknown
    // --engine, and an output extension the CLI cannot write.
    for (const QStringList& args :
         {QStringList{QStringLiteral("translate"), in, out},
          QStringList{QStringLiteral("translate"), in, out, QStringLiteral("--to"),
                      QStringLiteral("es"), QStringLiteral("--text"), QStringLiteral("all")},
          QStringList{QStringLiteral("translate"), in, out, QStringLiteral("--to"),
                      QStringLiteral("es"), QStringLiteral("--engine"), QStringLiteral("babel")},
          QStringList{QStringLiteral("translate"), in, folder.path("out.doc"),
                      QStringLiteral("--to"), QStringLiteral("es")}}) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, 2) << args.join(u' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
