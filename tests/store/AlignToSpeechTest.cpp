// Align to Speech and Import Transcript through the store: shifted captions put back over
// their sentences and a plain transcript made into captions on a room-tone recording with the
// offline recogniser; Whisper for other languages; one undo step; refusals, Stop and edits made
// while the job runs leaving the captions alone.
#include "ELSettings.h"
#include "ReadSentences.h"
#include "RecognitionFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <random>

namespace {

using namespace ReadSentences;

// One caption a sentence, each moved by its own random amount of up to ±2 s.
Captions shiftedCaptions(const Assembled& recording, unsigned seed) {
    // The generator is seeded by the caller, so a given seed always gives the same shifts.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shift(-2.0, 2.0);
    Captions out;
    for (const Assembled::Sentence& s : recording.sentences) {
        const double by = shift(random);
        // Only the start is clamped at zero. For example, a sentence at 1.0–3.0 s shifted by −1.5
        // becomes 0.0–1.5 s.
        out.append(Caption::make(std::max(0.0, s.start + by), s.end + by, s.text));
    }
    return out;
}

class AlignToSpeech : public RecognitionFixture {
protected:
    void SetUp() override {
        RecognitionFixture::SetUp();
        services.elevenLabs.setEngine(ELSettings::Engine::apple);
    }

    // Ten sentences with pauses of 1 to 4 s under room tone, 48 kHz stereo Matroska.
    Assembled talk() {
        // The ten values are the pauses between sentences, matching the ten sentences in the
        // comment above.
        const Assembled clean = assemble(fixtures.file(QStringLiteral("clean.wav")), 2,
                                         {1.0, 2.5, 4.0, 1.5, 3.0, 2.0, 3.5, 1.2, 2.8, 3.8});
        return withRoomTone(clean, fixtures.file(QStringLiteral("talk.mkv")), 45);
    }
};

TEST_F(AlignToSpeech, ShiftedCaptionsGoBackOverTheirSentencesAsOneUndoStep) {
    const Assembled recording = talk();
    openAndWait(recording.path);
    // A fixed seed makes this test's shifts the same on every run.
    const Captions shifted = shiftedCaptions(recording, 26);
    store->setCaptions(shifted);
    // Clearing the history makes the later undo go back to the shifted captions, not to whatever
    // came before setCaptions.
    store->resetHistory();
    QStringList texts;
    // `listening` is the context object of the connections. It is destroyed at the end of the
    // test, and with it the lambdas that capture `texts` by reference.
    const QObject listening;
    for (auto signal : {&LWStore::busyChanged, &LWStore::timeLeftChanged})
        QObject::connect(store.get(), signal, &listening, [&] { texts.append(store->busyLine()); });
    store->alignToSpeech();
    // alignToSpeech only starts the job, so the store must be busy right after the call.
    EXPECT_TRUE(store->isBusy());
    // Waits up to 600000 ms, which is ten minutes of recognition.
    waitForEnd(600000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();

    const Captions& aligned = store->captions();
    ASSERT_EQ(aligned.size(), shifted.size());
    for (qsizetype k = 0; k < aligned.size(); ++k) {
        // Aligning may move only the times. Each caption keeps its id and text, in the same order.
        EXPECT_EQ(aligned[k].id, shifted[k].id);
        EXPECT_EQ(aligned[k].text, shifted[k].text);
        const double error = aligned[k].start - recording.sentences[size_t(k)].start;
        // The failure message also prints the shift before aligning, so a bad result can be
        // compared with where the caption started.
        EXPECT_LE(std::fabs(error), 0.4)
            << "sentence " << k << " starts at " << recording.sentences[size_t(k)].start
            << ", its caption " << error << " s from there (was "
            << shifted[k].start - recording.sentences[size_t(k)].start << ")";
        if (k + 1 < aligned.size()) {
            // Aligned captions must not overlap: each ends at or before the next one starts.
            EXPECT_LE(aligned[k].end, aligned[k + 1].start);
        }
    }
    printErrors("aligned", startErrors(recording, aligned));
    EXPECT_TRUE(store->note().startsWith(QStringLiteral("Lined up 10 captions to the speech")))
        << store->note().toStdString();
    // The pattern matches a busy line ending in "about N s left" or "about N min left".
    EXPECT_FALSE(
        texts.filter(QRegularExpression(QStringLiteral("about \\d+ (s|min) left$"))).isEmpty())
        << texts.join(u'\n').toStdString();

    // The whole alignment is one undo step, so a single undo restores the shifted captions and a
    // single redo brings back the aligned ones.
    store->undo();
    EXPECT_EQ(store->captions(), shifted);
    store->redo();
    EXPECT_EQ(store->captions(), aligned);
}

TEST_F(AlignToSpeech, APlainTranscriptBecomesCaptionsStartingWithEachSentence) {
    const Assembled recording = talk();
    openWithCaptions(recording.path);
    QString transcript;
    // A blank line after each sentence separates them in the transcript file.
    for (const Assembled::Sentence& s : recording.sentences)
        transcript += s.text + QStringLiteral("\n\n");
    const QString path = fixtures.file(QStringLiteral("talk.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(transcript.toUtf8());
    }
    // These answers stand in for the user: the open panel returns the transcript's path, and the
    // question is answered with its first choice.
    hooks.openAnswers = {path};
    hooks.questionAnswers = {0}; // Replace
    store->chooseTranscript();
    waitForEnd(600000);
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();

    const Captions& made = store->captions();
    // Each entry matches one sentence. An empty entry means no caption started near that sentence.
    const std::vector<std::optional<double>> errors = startErrors(recording, made);
    for (size_t i = 0; i < errors.size(); ++i) {
        ASSERT_TRUE(errors[i].has_value()) << "sentence " << i << " got no caption";
        EXPECT_LE(std::fabs(*errors[i]), 0.4)
            << "sentence " << i << " is " << recording.sentences[i].text.toStdString();
    }
    printErrors("from the transcript", errors);
    QStringList words;
    for (const Caption& c : made)
        words.append(c.text.simplified());
    // Joined with single spaces, the captions' words must equal the transcript's: no word dropped,
    // added or changed.
    EXPECT_EQ(words.join(u' '), transcript.simplified());
    for (qsizetype k = 0; k + 1 < made.size(); ++k)
        EXPECT_LE(made[k].end, made[k + 1].start);
    // The captions that were open before the import are kept as the previous captions, and undo
    // goes back to them.
    EXPECT_EQ(store->previousCaptions(), old);
    store->undo();
    EXPECT_EQ(store->captions(), old);
}

// Other languages are heard by Whisper (here the stand-in, which hears "Hello there").
class AlignWithWhisper : public RecognitionFixture {
protected:
    void SetUp() override {
        RecognitionFixture::SetUp();
        services.elevenLabs.setEngine(ELSettings::Engine::apple);
        // The canned output gives offsets in milliseconds: "Hello" at 0.3–0.7 s, "there" at
        // 0.7–1.1 s and "Goodbye" at 2.6–3.0 s.
        engine.write("json", R"({"transcription": [
            {"offsets": {"from": 300, "to": 700}, "text": " Hello"},
            {"offsets": {"from": 700, "to": 1100}, "text": " there"},
            {"offsets": {"from": 2600, "to": 3000}, "text": " Goodbye"}]})");
        installModel(chosen());
        // Setting a language other than English is what routes this fixture's alignment to
        // Whisper.
        store->setLanguage(QStringLiteral("fr-FR"));
    }
    // The "[music]" caption in the middle has no words Whisper can hear, so it must be timed
    // between its neighbours.
    Captions start() const {
        return {Caption::make(1.5, 2.5, QStringLiteral("Hello there!")),
                Caption::make(2.6, 3.0, QStringLiteral("[music]")),
                Caption::make(4.0, 4.5, QStringLiteral("Goodbye."))};
    }
};

TEST_F(AlignWithWhisper, OtherLanguagesAreHeardByWhisper) {
    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 5.0, 16000, 1));
    store->setCaptions(start());
    store->alignToSpeech();
    waitForEnd();
    ASSERT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
    // The engine leaves an args file only when it is run, so this shows Whisper was used.
    EXPECT_TRUE(QFile::exists(engine.path("args"))) << "Whisper ran";
    const Captions& aligned = store->captions();
    ASSERT_EQ(aligned.size(), 3);
    // Where Whisper heard "Hello" (0.3 s), or on the onset of the sound before it: the tone
    // sounds from the file's start.
    EXPECT_LE(aligned[0].start, 0.31);
    EXPECT_EQ(aligned[1].text, QStringLiteral("[music]"));
    EXPECT_GE(aligned[1].start, aligned[0].start);
    EXPECT_LE(aligned[1].end, aligned[2].start);
    // "Goodbye" was heard at 2600 ms, so its caption starts at 2.6 s.
    EXPECT_NEAR(aligned[2].start, 2.6, 0.01);
    EXPECT_EQ(store->note(),
              QStringLiteral("Lined up 3 captions to the speech (100% of the words were heard; "
                             "the rest were timed between them). The text is unchanged — nudge "
                             "any timing with [ and ] or the ± buttons."));
}

TEST_F(AlignWithWhisper, RefusalsStopAndEditsLeaveTheCaptionsAlone) {
    store->alignToSpeech();
    // With no recording open, Align to Speech offers the open panel instead of raising an alert.
    EXPECT_EQ(hooks.openPanels.size(), 1) << "without a file it offers the open panel";
    store->chooseTranscript();
    // Alerts are recorded as title and body joined by a slash.
    EXPECT_EQ(alertText(), QStringLiteral("No recording open/Open the recording the transcript "
                                          "belongs to first."));
    // Clearing the alerts after each check means each check sees only its own alert.
    hooks.alerts.clear();

    openAndWait(fixtures.path(MediaFixtures::videoOnly));
    store->setCaptions(start());
    store->alignToSpeech();
    EXPECT_EQ(alertText(),
              QStringLiteral("No sound track/This file has no audio to align the captions to."));
    hooks.alerts.clear();

    openAndWait(fixtures.tone(QStringLiteral("talk.wav"), 5.0, 16000, 1));
    store->setCaptions({});
    store->alignToSpeech();
    EXPECT_TRUE(alertText().startsWith(QStringLiteral("No captions to align/")));
    hooks.alerts.clear();
    const QString empty = fixtures.file(QStringLiteral("empty.txt"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file holds only a blank line, a bracketed cue and a note sign, so there are no words
        // to import.
        file.write("\n[music]\n  ♪  \n");
    }
    store->importTranscript(empty);
    EXPECT_TRUE(alertText().startsWith(QStringLiteral("No words found/")))
        << alertText().toStdString();
    hooks.alerts.clear();

    // Stopped: nothing changes.
    store->setCaptions(start());
    const Captions before = store->captions();
    // "hang" keeps the fake engine from finishing, so the job stays busy until it is stopped.
    qputenv("FAKE_MODE", "hang");
    store->alignToSpeech();
    ASSERT_TRUE(store->isBusy());
    // A second request while busy starts nothing and beeps once.
    store->alignToSpeech();
    EXPECT_EQ(hooks.beeps, 1);
    store->cancelWork();
    waitForEnd();
    EXPECT_EQ(store->note(),
              QStringLiteral("Align to Speech stopped. The captions are unchanged."));
    EXPECT_EQ(store->captions(), before);
    // The variable is cleared so the next alignment can finish.
    qunsetenv("FAKE_MODE");

    // An edit made while the words are heard is kept; the alignment's times are not applied.
    store->alignToSpeech();
    Captions edited = before;
    edited[0].text = QStringLiteral("Hello there, friend!");
    store->setCaptions(edited);
    waitForEnd();
    EXPECT_EQ(store->captions(), edited);
    EXPECT_TRUE(store->note().startsWith(QStringLiteral("The captions were edited")))
        << store->note().toStdString();
    EXPECT_TRUE(hooks.alerts.isEmpty()) << alertText().toStdString();
}

} // namespace

namespace {

// The median and worst of the absolute values.
std::pair<double, double> spread(std::vector<double> errors) {
    // `errors` is taken by value, so sorting it leaves the caller's vector as it was.
    for (double& e : errors)
        e = std::fabs(e);
    std::sort(errors.begin(), errors.end());
    // For an even count this picks the upper middle value. For example, {0.1, 0.2, 0.3, 0.4} gives
    // a median of 0.3 and a worst of 0.4. An empty vector gives zeros.
    return errors.empty() ? std::pair{0.0, 0.0}
                          : std::pair{errors[errors.size() / 2], errors.back()};
}

// The figures of a three-and-a-half-minute talk of thirty sentences under room tone: start
// errors before and after aligning shifted captions, the transcript's sentence starts, and the
// time against one plain transcription. Minutes of recognition, so only when asked for with
// LOROWEN_ALIGN_FIGURES=1.
TEST_F(AlignToSpeech, FiguresOnAThreeMinuteTalk) {
    // This test takes minutes, so it runs only when the variable is exactly 1.
    if (qEnvironmentVariableIntValue("LOROWEN_ALIGN_FIGURES") != 1)
        GTEST_SKIP() << "set LOROWEN_ALIGN_FIGURES=1 to measure";
    const Assembled recording =
        withRoomTone(assemble(fixtures.file(QStringLiteral("clean.wav")), 6,
                              {1.0, 2.5, 4.0, 1.5, 3.0, 2.0, 3.5, 1.2, 2.8, 3.8, 2.2}),
                     fixtures.file(QStringLiteral("talk.mkv")), 45);
    openAndWait(recording.path);
    // The request goes straight to LWTranscription, not through the store, so each run can be
    // timed by itself.
    LWTranscription::Request request;
    request.asset = store->media()->asset;
    request.duration = store->media()->duration;
    request.engine = LWEngine::offline;
    request.language = QStringLiteral("en-US");
    const LWTranscription::Services with{services.models, nullptr};
    // The callbacks do nothing: progress is dropped and the question callback always answers
    // false.
    const auto quiet = [](const QString&, std::optional<double>) {};
    const auto never = [](const QString&, const QString&) { return false; };
    const auto run = [&](const LWTranscription::Request& r, double& seconds) {
        QElapsedTimer clock;
        clock.start();
        const LWTranscription::Result result = LWTranscription::run(r, with, quiet, never, {}, {});
        // Elapsed milliseconds are turned into seconds, measured around the whole run.
        seconds = double(clock.elapsed()) / 1000.0;
        return result.captions;
    };
    double plainSeconds = 0;
    // The plain transcription is the baseline for the time ratios printed below.
    run(request, plainSeconds);

    const Captions shifted = shiftedCaptions(recording, 26);
    LWTranscription::Request aligning = request;
    // The same request, given the shifted captions, asks for alignment instead of new captions.
    aligning.alignCaptions = shifted;
    double alignSeconds = 0;
    const Captions aligned = run(aligning, alignSeconds);
    ASSERT_EQ(aligned.size(), shifted.size());
    std::vector<double> before;
    std::vector<double> after;
    for (qsizetype k = 0; k < shifted.size(); ++k) {
        before.push_back(shifted[k].start - recording.sentences[size_t(k)].start);
        after.push_back(aligned[k].start - recording.sentences[size_t(k)].start);
    }

    LWTranscription::Request fromText = request;
    QString transcript;
    for (const Assembled::Sentence& s : recording.sentences)
        transcript += s.text + u'\n';
    fromText.transcript = transcript;
    double transcriptSeconds = 0;
    const Captions made = run(fromText, transcriptSeconds);
    std::vector<double> firsts;
    for (const auto& e : startErrors(recording, made))
        firsts.push_back(e.value_or(99));

    const auto [beforeMedian, beforeWorst] = spread(before);
    const auto [afterMedian, afterWorst] = spread(after);
    const auto [textMedian, textWorst] = spread(firsts);
    std::printf("talk of %.1f s, %zu sentences\n", recording.duration, recording.sentences.size());
    std::printf("shifted captions: start error median %.3f s, worst %.3f s\n", beforeMedian,
                beforeWorst);
    std::printf("aligned captions: start error median %.3f s, worst %.3f s\n", afterMedian,
                afterWorst);
    std::printf("from the transcript: first caption of each sentence median %.3f s, worst %.3f "
                "s (%lld captions)\n",
                textMedian, textWorst, (long long)made.size());
    std::printf("plain transcription %.1f s, align %.1f s (ratio %.2f), transcript %.1f s (ratio "
                "%.2f)\n",
                plainSeconds, alignSeconds, alignSeconds / plainSeconds, transcriptSeconds,
                transcriptSeconds / plainSeconds);
    // After aligning, the median start error must be within 0.1 s and the worst within 0.4 s.
    EXPECT_LE(afterMedian, 0.1);
    EXPECT_LE(afterWorst, 0.4);
    EXPECT_LE(textWorst, 0.4);
}

} // namespace
