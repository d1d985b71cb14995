// `lorowen-cli align`: shifted SRT captions and a plain transcript lined up with a room-tone
// recording by the offline recogniser, written in other formats; and what it refuses.
#include "../store/ReadSentences.h"
#include "CaptionMath.h"
#include "CliRunner.h"
#include "MediaFixtures.h"
#include "TestFiles.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace ReadSentences;

// Runs the built command line with "align" before the given arguments and waits up to five
// minutes, since the offline recogniser hears the whole recording. A run that does not end
// normally reports status -1, which no row of the tests expects.
CliRun align(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(cliEnvironment());
    process.start(QStringLiteral(LOROWEN_CLI_PATH),
                  QStringList{QStringLiteral("align")} + arguments);
    process.waitForStarted();
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Each test gets its own media fixtures and a fresh output folder, so written files never carry
// over from another test.
class CliAlign : public ::testing::Test {
protected:
    MediaFixtures fixtures;
    TestFolder out;
};

TEST_F(CliAlign, ShiftedCaptionsAndATranscriptLineUpWithTheSpeech) {
    // The recording is sentences of clean speech laid over room tone. `recording.sentences` holds
    // each sentence's true start, end and text, and the assertions below measure against these.
    const Assembled recording = withRoomTone(
        assemble(fixtures.file(QStringLiteral("clean.wav")), 1, {1.5, 2.5, 3.5, 2.0, 1.0}),
        fixtures.file(QStringLiteral("talk.mkv")), 45);
    // A fixed seed gives the same shifts on every run, so a failure can be reproduced. Each
    // caption moves by up to 2 s either way.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> shift(-2.0, 2.0);
    Captions shifted;
    QString transcript;
    for (const Assembled::Sentence& s : recording.sentences) {
        const double by = shift(random);
        // The start is held at 0 so a negative shift never makes a negative time. For example, a
        // sentence at 1.2–3.0 s shifted by -1.7 becomes 0–1.3 s.
        shifted.append(Caption::make(std::max(0.0, s.start + by), s.end + by, s.text));
        // One sentence a line is the plain-transcript form that align turns into new captions.
        transcript += s.text + u'\n';
    }
    const QString srt =
        out.write(QStringLiteral("shifted.srt"), CaptionMath::srt(shifted).toUtf8());
    const QString txt = out.write(QStringLiteral("talk.txt"), transcript.toUtf8());

    const QString vtt = out.path(QStringLiteral("aligned.vtt"));
    // The output format follows the -o name's ending (.vtt here), as the refusal "the output must
    // end in" shows.
    CliRun r = align({recording.path, srt, QStringLiteral("-o"), vtt});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Lined up 5 captions to the speech")))
        << r.out.toStdString();
    const Captions aligned =
        CaptionMath::parseAnyCaptions(QString::fromUtf8(out.read(QStringLiteral("aligned.vtt"))));
    ASSERT_EQ(aligned.size(), shifted.size());
    for (qsizetype k = 0; k < aligned.size(); ++k) {
        // Whitespace is collapsed first, so line breaks the output format adds inside a caption do
        // not count as changed text.
        EXPECT_EQ(aligned[k].text.simplified(), shifted[k].text);
        // Every caption must land within 0.4 s of its sentence's true start, although it was moved
        // by up to 2 s.
        EXPECT_NEAR(aligned[k].start, recording.sentences[size_t(k)].start, 0.4)
            << recording.sentences[size_t(k)].text.toStdString();
    }

    const QString ass = out.path(QStringLiteral("transcript.ass"));
    // The second run makes captions from the plain transcript with the offline engine, which is
    // named "speech" on the command line.
    r = align({recording.path, txt, QStringLiteral("-o"), ass, QStringLiteral("--engine"),
               QStringLiteral("speech")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Made and lined up"))) << r.out.toStdString();
    const Captions made = CaptionMath::parseAnyCaptions(
        QString::fromUtf8(out.read(QStringLiteral("transcript.ass"))));
    // Each sentence must be matched by a made caption (`has_value`), and that caption's start must
    // be off by at most 0.4 s.
    for (const auto& error : startErrors(recording, made)) {
        ASSERT_TRUE(error.has_value());
        EXPECT_LE(std::fabs(*error), 0.4);
    }
}

TEST_F(CliAlign, RefusesWhatItCannotDo) {
    const QString media = fixtures.tone(QStringLiteral("talk.wav"), 2.0);
    // A two-second tone: the last row relies on no caption word being heard in it.
    const QString srt =
        out.write(QStringLiteral("in.srt"), "1\n00:00:00,500 --> 00:00:01,000\nHello\n");
    // A file holding only a bracketed tag, a blank line and a music note, so there are no words to
    // line up.
    const QString tags = out.write(QStringLiteral("tags.txt"), "[music]\n\n♪\n");
    const QString result = out.path(QStringLiteral("out.srt"));
    struct Row {
        const char* what;
        QStringList args;
        int status;
        QString says;
    };
    // Rows expecting 2 are mistakes in the arguments themselves. Rows expecting 3 fail on what the
    // inputs hold or on what is heard.
    const Row rows[] = {
        {"no output", {media, srt}, 2, QStringLiteral("give the output with -o")},
        {"one input", {media, QStringLiteral("-o"), result}, 2, QStringLiteral("align takes")},
        {"an output format nobody writes",
         {media, srt, QStringLiteral("-o"), out.path(QStringLiteral("out.doc"))},
         2,
         QStringLiteral("the output must end in")},
        {"the cloud engine",
         {media, srt, QStringLiteral("-o"), result, QStringLiteral("--engine"),
          QStringLiteral("scribe")},
         2,
         QStringLiteral("unknown engine scribe (align hears with speech or whisper)")},
        {"a transcript without words",
         {media, tags, QStringLiteral("-o"), result},
         3,
         QStringLiteral("“tags.txt” holds no words to line up")},
        {"captions that aren't there",
         {media, out.path(QStringLiteral("missing.srt")), QStringLiteral("-o"), result},
         3,
         QStringLiteral("missing.srt")},
        {"words nobody says",
         {media, srt, QStringLiteral("-o"), result, QStringLiteral("--engine"),
          QStringLiteral("speech")},
         3,
         QStringLiteral("None of the captions' words were heard")},
    };
    for (const Row& row : rows) {
        const CliRun r = align(row.args);
        EXPECT_EQ(r.status, row.status) << row.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.says)) << row.what << ": " << r.err.toStdString();
        // The shared output path must never exist afterwards: a refused run leaves no file behind,
        // not even an empty or partial one.
        EXPECT_FALSE(QFile::exists(result)) << row.what;
    }
}

} // namespace
