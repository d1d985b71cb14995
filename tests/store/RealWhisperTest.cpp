// The whole transcription pipeline once through the real whisper-cli: the chosen model counts as
// installed (a sparse file of the catalog's size with its marker), and a small wrapper placed as
// the helper swaps the model argument for the tiny random-weight test model before running the
// real program. The wrapper also passes "-nf": random weights never pass the decoder's quality
// checks, and retrying at five more temperatures would only make the test slow.
#include "LWProject.h"
#include "RecognitionFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <iostream>
#include <sys/resource.h>

namespace {

const QString kSentence =
    QStringLiteral(LOROWEN_SPHINX_LIBRIVOX "/sense_and_sensibility_01_austen_64kb-0880.wav");

class RealWhisper : public RecognitionFixture {
protected:
    // The wrapper that runs the real whisper-cli with the test model and `extra` after the
    // application's arguments, or nothing when whisper-cli is not built.
    std::optional<QString> realWrapper(const QString& extra = QStringLiteral("-nf")) {
        const QString real = QStringLiteral(LOROWEN_HELPERS_DIR "/whisper-cli");
        if (!QFileInfo(real).isExecutable())
            return std::nullopt;
        return fixtures.script(
            QStringLiteral("whisper-cli"),
            QStringLiteral("#!/bin/sh\n"
                           "prev=\n"
                           "for a in \"$@\"; do\n"
                           "    shift\n"
                           "    if [ \"$prev\" = -m ]; then set -- \"$@\" '%1'; else set -- \"$@\" "
                           "\"$a\"; fi\n"
                           "    prev=$a\n"
                           "done\n"
                           "exec '%2' \"$@\" %3\n")
                .arg(QStringLiteral(LOROWEN_TEST_MODELS "/test-random-tiny-ggml.bin"), real, extra)
                .toUtf8());
    }

    // Whisper through `wrapper` and the real voice detector (whisper-vad with the real Silero
    // file), the detector switched on; false when whisper-vad is not built.
    bool useRealDetector(const QString& wrapper) {
        const QString detector = QStringLiteral(LOROWEN_HELPERS_DIR "/whisper-vad");
        if (!QFileInfo(detector).isExecutable())
            return false;
        installModel(chosen());
        const QString copy = fixtures.file(QStringLiteral("silero.bin"));
        if (!QFile::copy(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"), copy) ||
            !QDir().mkpath(WhisperModels::folder()))
            return false;
        WhisperModels::install(copy, WhisperModel::voiceDetector(), WhisperModels::folder());
        qputenv("BRCT_WHISPER_CLI", wrapper.toUtf8());
        qputenv("BRCT_WHISPER_VAD", detector.toUtf8());
        services.models.setSkipSilence(true);
        return true;
    }
};

TEST_F(RealWhisper, WordsBecomeCaptionsAndAreAutosaved) {
    const std::optional<QString> wrapper = realWrapper();
    if (!wrapper)
        GTEST_SKIP() << "whisper-cli is not built (scripts/build-whisper-cli)";
    installModel(chosen());
    qputenv("BRCT_WHISPER_CLI", wrapper->toUtf8());

    openAndWait(kSentence);
    store->transcribe();
    waitForEnd(300000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    ASSERT_FALSE(store->captions().isEmpty()) << store->note().toStdString();
    EXPECT_EQ(store->note(), QStringLiteral("Made %1 captions with Whisper on this computer "
                                            "(processor). Check names and spellings before "
                                            "exporting.")
                                 .arg(store->captions().size()));
    EXPECT_TRUE(store->lastWhisperSpeed().has_value());
    for (const Caption& c : store->captions()) {
        EXPECT_FALSE(c.text.trimmed().isEmpty());
        // Ends are cut back to the file's end, but never to less than 0.1 s after the start.
        EXPECT_LE(c.end, std::max(c.start + 0.1, store->media()->duration) + 1e-9);
    }
    // Every word carries the recogniser's confidence, where it stands in its caption.
    qsizetype scored = 0;
    for (const Caption& c : store->captions()) {
        EXPECT_EQ(c.standingConfidence(), c.confidence) << c.text.toStdString();
        scored += c.confidence.size();
    }
    EXPECT_GT(scored, 0);
    // The new list, confidence and all, is saved for the file after the autosave pause.
    const QString project = LWProject::fileFor(kSentence);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(project); }, 5000));
    QFile saved(project);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const auto read = LWProject::decode(saved.readAll());
    ASSERT_TRUE(read.has_value());
    for (qsizetype i = 0; i < read->size(); ++i) {
        EXPECT_EQ((*read)[i].confidence.size(), store->captions()[i].confidence.size());
        for (qsizetype k = 0; k < (*read)[i].confidence.size(); ++k)
            EXPECT_NEAR((*read)[i].confidence[k].value, store->captions()[i].confidence[k].value,
                        0.0005);
    }
}

// Two read sentences (2.99 s and 3.29 s) in 28 s of silence and a sustained chord, as the test
// model "hears" words in anything: with the detector first (the real whisper-vad and the real
// Silero file) no caption lies in the silence or the music. Which sentence keeps words is up to
// the random weights: they repeat one word over a sentence, which the loop filter thins to two,
// and they time most of their words past the end of the cut, in the silence Whisper pads its
// window with, where nothing may land.
TEST_F(RealWhisper, NoCaptionLiesInSilenceOrMusic) {
    const std::optional<QString> wrapper = realWrapper();
    if (!wrapper || !useRealDetector(*wrapper))
        GTEST_SKIP() << "whisper-cli or whisper-vad is not built (scripts/build-whisper-cli)";

    // 0–4 s silence, sentence 4–6.99 s, silence, a chord 10.99–17.99 s, silence, sentence
    // 20.99–24.28 s, silence to 27.99 s.
    const QString first =
        QStringLiteral(LOROWEN_SPHINX_LIBRIVOX "/sense_and_sensibility_01_austen_64kb-0880.wav");
    const QString second =
        QStringLiteral(LOROWEN_SPHINX_LIBRIVOX "/sense_and_sensibility_01_austen_64kb-0930.wav");
    const QString media = fixtures.file(QStringLiteral("speech-and-chord.wav"));
    const QString quiet = QStringLiteral("anullsrc=r=16000:cl=mono,atrim=0:%1[%2]");
    const QString graph =
        quiet.arg(4).arg(QStringLiteral("s0")) + u';' + QStringLiteral("[0]aresample=16000[a];") +
        quiet.arg(4).arg(QStringLiteral("s1")) + u';' +
        QStringLiteral("aevalsrc='0.15*sin(2*PI*220*t)+0.15*sin(2*PI*277.18*t)+0.15*sin(2*PI*"
                       "329.63*t)':s=16000:d=7[c];") +
        quiet.arg(3).arg(QStringLiteral("s2")) + u';' + QStringLiteral("[1]aresample=16000[b];") +
        quiet.arg(3.71).arg(QStringLiteral("s3")) + u';' +
        QStringLiteral("[s0][a][s1][c][s2][b][s3]concat=n=7:v=0:a=1");
    ASSERT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"), first, QStringLiteral("-i"), second,
                                       QStringLiteral("-filter_complex"), graph,
                                       QStringLiteral("-ac"), QStringLiteral("1"), media}));
    const QList<std::pair<double, double>> speech = {{4.0, 6.99}, {20.99, 24.28}};

    openAndWait(media);
    store->transcribe();
    waitForEnd(120000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    ASSERT_FALSE(store->captions().isEmpty()) << store->note().toStdString();
    for (const Caption& c : store->captions()) {
        // Each caption starts on a sentence (a little padding either side) and overlaps it.
        bool onSpeech = false;
        for (const auto& [from, to] : speech)
            onSpeech = onSpeech || (c.start >= from - 0.5 && c.start <= to + 0.5 && c.end > from);
        EXPECT_TRUE(onSpeech) << c.start << "–" << c.end << " " << c.text.toStdString();
    }
}

// The processor time of this process and of the programs it ran and waited for, in seconds.
double processorSeconds() {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

// Speech is about a fifth of a two-minute recording (the five read sentences, 24.7 s, among
// silence and three sustained chords): with the detector first, the whole transcription takes at
// most half the processor time it takes with Whisper hearing everything. Whisper runs on one
// thread here, as a second one only spins while it waits on a machine shared with other work,
// which would measure the machine rather than the work.
TEST_F(RealWhisper, TheDetectorAtLeastHalvesTheWork) {
    const std::optional<QString> wrapper = realWrapper(QStringLiteral("-t 1"));
    if (!wrapper || !useRealDetector(*wrapper))
        GTEST_SKIP() << "whisper-cli or whisper-vad is not built (scripts/build-whisper-cli)";
    QStringList args;
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"})
        args << QStringLiteral("-i")
             << QStringLiteral(LOROWEN_SPHINX_LIBRIVOX
                               "/sense_and_sensibility_01_austen_64kb-%1.wav")
                    .arg(QLatin1String(id));
    const auto quiet = [](double seconds, int n) {
        return QStringLiteral("anullsrc=r=16000:cl=mono,atrim=0:%1[z%2];").arg(seconds).arg(n);
    };
    const auto chord = [](double root, double seconds, int n) {
        return QStringLiteral("aevalsrc='0.12*sin(2*PI*%1*t)+0.12*sin(2*PI*%2*t)+0.12*sin(2*PI*%3*"
                              "t)':s=16000:d=%4[c%5];")
            .arg(root)
            .arg(root * 1.26)
            .arg(root * 1.5)
            .arg(seconds)
            .arg(n);
    };
    QString graph;
    for (int i = 0; i < 5; ++i)
        graph += QStringLiteral("[%1]aresample=16000[s%1];").arg(i);
    // Sentences at 6, 38.1, 70.09, 84.39 and 111.44 s; chords at 21.1, 51.09 and 96.44 s.
    graph += quiet(6, 0) + quiet(8, 1) + chord(220, 12, 0) + quiet(5, 2) + quiet(10, 3) +
             chord(196, 15, 1) + quiet(4, 4) + quiet(9, 5) + quiet(6, 6) + chord(261.63, 10, 2) +
             quiet(5, 7) + quiet(5.27, 8) +
             QStringLiteral("[z0][s0][z1][c0][z2][s1][z3][c1][z4][s2][z5][s3][z6][c2][z7][s4][z8]"
                            "concat=n=17:v=0:a=1");
    const QString media = fixtures.file(QStringLiteral("lecture.wav"));
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-ac")
         << QStringLiteral("1") << media;
    ASSERT_TRUE(MediaFixtures::ffmpeg(args));
    openAndWait(media);

    const auto measure = [&](bool skipSilence) {
        services.models.setSkipSilence(skipSilence);
        const double before = processorSeconds();
        QElapsedTimer wall;
        wall.start();
        store->transcribe();
        waitForEnd(600000);
        const double used = processorSeconds() - before;
        std::cout << (skipSilence ? "with" : "without") << " the detector: " << used
                  << " s of processor time, " << wall.elapsed() / 1000.0 << " s\n";
        return used;
    };
    const double everything = measure(false);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    hooks.questionAnswers = {0}; // Replace
    const double speechOnly = measure(true);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    ASSERT_FALSE(store->captions().isEmpty()) << store->note().toStdString();
    EXPECT_LE(speechOnly, 0.5 * everything);
}

} // namespace
