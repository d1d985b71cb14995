/*
 * Runs the Apertium engine through TRTranslate::run in two settings. The real-engine tests skip
 * unless an English-to-Spanish mode is reported; they check that times, source texts and tags
 * survive translation and they time a thousand captions. The FakeApertium fixture replaces the
 * executable with a shell script that prints three modes for -l and logs every other run to a
 * file. This lets batching, rejected answers and missing-pair messages be checked without Apertium
 * installed.
 */
#include "BCError.h"
#include "CaptionMath.h"
#include "TRApertium.h"
#include "TRTranslate.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <iostream>
#include <vector>

namespace {

// Asks a default engine for its installed modes and looks for one that maps en to es, so machines
// without the pair skip the real tests instead of failing them.
bool hasEnglishSpanish() {
    TRApertium engine;
    return TRApertium::modeFor(engine.modes(), "en", "es").has_value();
}

// A five-caption file with the pieces that must survive: markup, a speaker mark, sound tags and
// a caption of two lines.
const char* kTalk =
    "1\n00:00:01,000 --> 00:00:03,500\nI have a <i>big</i> dog.\n\n"
    "2\n00:00:03,500 --> 00:00:06,000\n>> The house is old.\n\n"
    "3\n00:00:06,000 --> 00:00:08,000\n[music]\n\n"
    "4\n00:00:08,000 --> 00:00:11,250\nThe red car is fast\nand the street is long.\n\n"
    "5\n00:00:11,250 --> 00:00:13,000\n{\\an8}[laughs] Thank you very much!\n\n";

TEST(RealApertium, TranslatesACaptionFileIntoSpanishKeepingTimesAndTags) {
    if (!hasEnglishSpanish())
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    const Captions original = CaptionMath::parseAnyCaptions(QString::fromUtf8(kTalk));
    ASSERT_EQ(original.size(), 5);
    // The file's importer drops markup; a caption with it and an empty one are added as the
    // window has them.
    Captions withEmpty = original;
    // Inserting at index 2 puts the empty caption between the speaker mark and [music], so later
    // indexes shift by one: got[3] is [music], got[4] the two-line caption and got[5] the one with
    // the alignment tag.
    withEmpty.insert(2, Caption::make(5.9, 6.0, QString()));
    withEmpty.append(Caption::make(13, 14, QStringLiteral("I have a <i>big</i> dog.")));

    TRApertium engine;
    const auto outcome = TRTranslate::run(engine, withEmpty, {}, "en", "es", CaptionMath::Rules{},
                                          std::stop_token{});
    EXPECT_FALSE(outcome.stopped);
    // All seven count as translated, the empty caption included.
    EXPECT_EQ(outcome.translated, 7);
    ASSERT_EQ(outcome.captions.size(), 7);
    const Captions& got = outcome.captions;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, withEmpty[i].start);
        EXPECT_EQ(got[i].end, withEmpty[i].end);
        // Times and source text must come back unchanged, because only the translation field is
        // written.
        EXPECT_EQ(got[i].text, withEmpty[i].text);
    }
    EXPECT_EQ(got[0].translation, QStringLiteral("Tengo un perro grande."));
    // The importer stripped <i> from caption 0, but the appended copy keeps it, and the tags come
    // back around the translated word.
    EXPECT_EQ(got[6].translation, QStringLiteral("Tengo un perro <i>grande</i>."));
    EXPECT_EQ(got[1].translation, QStringLiteral(">> La casa es vieja."));
    EXPECT_EQ(got[2].translation, QString()); // empty stays empty
    EXPECT_EQ(got[3].translation, QStringLiteral("[music]"));
    // For the two-line caption, only the kept line break and one expected word are checked, not
    // the whole sentence.
    EXPECT_TRUE(got[4].translation.contains(u'\n')) << got[4].translation.toStdString();
    EXPECT_TRUE(got[4].translation.contains(QStringLiteral("coche")))
        << got[4].translation.toStdString();
    // The alignment tag and the sound tag stay in front, untranslated, with the text after them
    // translated.
    EXPECT_TRUE(got[5].translation.startsWith(QStringLiteral("{\\an8}[laughs] ")))
        << got[5].translation.toStdString();
    EXPECT_TRUE(got[5].translation.contains(QStringLiteral("gracias")))
        << got[5].translation.toStdString();
}

// The figure the closing note gives: a thousand captions in one process.
TEST(RealApertium, AThousandCaptionsInOneRun) {
    if (!hasEnglishSpanish())
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    const QStringList sentences = {"The weather is nice today.", ">> Where are you going?",
                                   "I have a <i>big</i> dog\nand a small cat.", "[music]",
                                   "We need to finish the report before Friday."};
    Captions list;
    // The captions cycle through five sentences, so indexes 0, 5, 10 and so on repeat sentence 0,
    // and 3, 8, 13 and so on are [music].
    for (int i = 0; i < 1000; ++i)
        list.append(Caption::make(i * 2.0, i * 2.0 + 1.5, sentences[i % sentences.size()]));
    TRApertium engine;
    // Listing the modes before the timer starts keeps that lookup out of the measured time.
    engine.modes();
    QElapsedTimer timer;
    timer.start();
    const auto outcome =
        TRTranslate::run(engine, list, {}, "en", "es", CaptionMath::Rules{}, std::stop_token{});
    const qint64 ms = timer.elapsed();
    std::cout << "[ figure   ] 1000 captions through Apertium en-es: " << ms << " ms\n";
    ASSERT_EQ(outcome.captions.size(), 1000);
    // i steps 0, 5, …, 995, so i + 3 reaches at most 998 and stays inside the 1000 captions.
    for (qsizetype i = 0; i < 1000; i += sentences.size()) {
        EXPECT_EQ(outcome.captions[i].translation, outcome.captions[0].translation);
        EXPECT_EQ(outcome.captions[i + 3].translation, QStringLiteral("[music]"));
    }
    // Well under a minute even on a busy machine; a process per caption would take minutes.
    EXPECT_LT(ms, 30000);
}

// A stand-in apertium: lists two modes and answers with its own script, counting its runs.
class FakeApertium : public ::testing::Test {
protected:
    // With -l the script prints its modes and exits before logging, so listing modes never counts
    // as a run. The bodies below read the document from the fifth argument.
    QString script(const QByteArray& translate) {
        const QString log = folder.path("runs");
        const QString path = folder.write(
            "apertium",
            "#!/bin/sh\n"
            "if [ \"$1\" = -l ]; then printf '  eng-spa\\n  spa-eng\\n  eng-cat_valencia\\n'; "
            "exit 0; fi\n"
            "echo run >> '" +
                log.toUtf8() + "'\n" + translate);
        // The owner's execute bit is added so the engine can start the script as a program.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    // Counts the "run" lines in the log, one for each translation process started.
    int runs() const { return int(folder.read("runs").count("run")); }

    TestFolder folder;
    const Captions list{Caption::make(0, 1, "One."), Caption::make(1, 2, "Two."),
                        Caption::make(2, 3, "Three.")};
};

TEST_F(FakeApertium, TheWholeBatchGoesThroughOneProcess) {
    // Echoes the document: every paragraph comes back under its id.
    TRApertium engine(script("cat \"$5\"\n"));
    const auto outcome =
        TRTranslate::run(engine, list, {}, "en", "es", CaptionMath::Rules{}, std::stop_token{});
    // Three captions but a single process: the batch goes out as one document.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(outcome.captions[2].translation, QStringLiteral("Three."));
}

TEST_F(FakeApertium, AnAnswerThatLostACaptionOrFailedChangesNothing) {
    struct Row {
        const char* name;
        QByteArray body;
        QString sentence;
    };
    // grep drops c1's paragraph, and sed removes a closing tag and c1's opening tag so two
    // paragraphs read as one. In both cases 3 captions get 2 texts, while a nonzero exit gives the
    // general failure sentence.
    const std::vector<Row> rows = {
        {"a paragraph dropped", "grep -v 'id=\"c1\"' \"$5\"\n",
         "The translation came back with 2 texts for 3 captions, so none of it was used."},
        {"two paragraphs joined", "sed 's|</p>||; s|<p id=\"c1\">| |' \"$5\"\n",
         "The translation came back with 2 texts for 3 captions, so none of it was used."},
        {"a failure", "echo broken >&2; exit 3\n", "Apertium could not translate the captions."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRApertium engine(script(row.body));
        try {
            TRTranslate::run(engine, list, {}, "en", "es", CaptionMath::Rules{}, std::stop_token{});
            // This is reached only if run returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const BCError& e) {
            EXPECT_EQ(e.message(), row.sentence);
        }
    }
}

TEST_F(FakeApertium, OnlyInstalledPairsAreOfferedAndAMissingOneNamesItsPackage) {
    TRApertium engine(script("cat \"$5\"\n"));
    const QStringList modes = engine.modes();
    EXPECT_EQ(modes, (QStringList{"eng-spa", "spa-eng", "eng-cat_valencia"}));
    // Targets come back as short codes, with ca_valencia ahead of es although the listing has
    // eng-spa first.
    EXPECT_EQ(TRApertium::targetsFor(modes, "en"), (QStringList{"ca_valencia", "es"}));
    EXPECT_EQ(TRApertium::targetsFor(modes, "es"), (QStringList{"en"}));
    EXPECT_EQ(TRApertium::modeFor(modes, "en", "es"), QStringLiteral("eng-spa"));
    // modeFor also accepts the three-letter source code.
    EXPECT_EQ(TRApertium::modeFor(modes, "eng", "ca_valencia"), QStringLiteral("eng-cat_valencia"));
    // Plain ca does not match the variant mode eng-cat_valencia.
    EXPECT_FALSE(TRApertium::modeFor(modes, "en", "ca").has_value());
    EXPECT_FALSE(TRApertium::modeFor(modes, "en", "fr").has_value());
    EXPECT_EQ(TRApertium::packageFor("en", "fr"), QStringLiteral("apertium-eng-fra"));
    EXPECT_EQ(TRApertium::packageFor("es", "en"), QStringLiteral("apertium-eng-spa"));
    // The package name has a fixed language order whatever the direction: en→es and es→en share
    // apertium-eng-spa, while ca→es names apertium-spa-cat.
    EXPECT_EQ(TRApertium::packageFor("ca", "es"), QStringLiteral("apertium-spa-cat"));
    try {
        TRTranslate::run(engine, list, {}, "en", "fr", CaptionMath::Rules{}, std::stop_token{});
        ADD_FAILURE() << "no error";
    } catch (const BCError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Apertium can't translate English into French on "
                                              "this computer: install the package "
                                              "apertium-eng-fra."));
    }
    // No run is logged: the -l listing exits before logging, and the refused en→fr request starts
    // no translation process.
    EXPECT_EQ(runs(), 0);
    // A missing executable yields an empty mode list rather than an error.
    EXPECT_TRUE(TRApertium(folder.path("no-such-apertium")).modes().isEmpty());
}

} // namespace
