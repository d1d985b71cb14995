// The tracks inside an opened file: text subtitle tracks offered through the UI hooks and
// imported as one undo step, picture tracks named and never offered, and the sound track the
// waveform and the recognisers hear, remembered in the project.
#include "FakePlayer.h"
#include "LWProject.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using F = MediaFixtures;

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,900\nHello there.\n";
// An ASS file with a style of its own, italics and a forced line break, as a track carries it.
const QByteArray kAss = "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
                        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
                        "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, "
                        "StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
                        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Sign,Arial,20,&H0000FFFF,&H000000FF,&H00000000,&H00000000,1,0,"
                        "0,0,100,100,0,0,1,2,0,8,10,10,10,1\n\n"
                        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
                        "MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:00.20,0:00:00.80,Sign,,0,0,0,,{\\i1}Guten{\\i0} "
                        "Tag\\Nzweite Zeile\n";

// A PGS (Blu-ray) picture subtitle stream as a .sup file: two display sets of an empty
// composition and its end, enough for a demuxer to carry the track.
QByteArray pgsStream() {
    QByteArray out;
    const auto segment = [&out](quint32 pts, char type, const QByteArray& payload) {
        out += "PG";
        for (const int shift : {24, 16, 8, 0})
            out += char((pts >> shift) & 0xFF);
        out += QByteArray(4, '\0'); // DTS
        out += type;
        out += char((payload.size() >> 8) & 0xFF);
        out += char(payload.size() & 0xFF);
        out += payload;
    };
    for (const quint32 pts : {9000u, 81000u}) {
        // 64×48, 25 frames/s, composition 0, epoch start, no palette update, no objects.
        const QByteArray pcs("\x00\x40\x00\x30\x10\x00\x00\x80\x00\x00\x00", 11);
        segment(pts, char(0x16), pcs);
        segment(pts, char(0x80), {});
    }
    return out;
}

class Tracks : public ::testing::Test {
protected:
    void SetUp() override {
        clearPreferences();
        QDir(LWProject::folder()).removeRecursively();
        store = makeStore();
    }

    std::unique_ptr<LWStore> makeStore() {
        auto s = std::make_unique<LWStore>(hooks, services.get(), QStringLiteral("en_US"));
        auto fake = std::make_unique<FakePlayer>();
        player = fake.get();
        s->setPlayer(std::move(fake));
        return s;
    }

    void openAndWait(const QString& path) {
        store->open(path);
        ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));
    }

    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(fixtures.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // A Matroska clip with an English SubRip track, a German ASS track titled "SDH" and a
    // French PGS picture track.
    QString subtitledMkv() {
        const QString srt = write(QStringLiteral("en.srt"), kSrt);
        const QString ass = write(QStringLiteral("de.ass"), kAss);
        const QString sup = write(QStringLiteral("fr.sup"), pgsStream());
        const QString clip = fixtures.file(QStringLiteral("subtitled.mkv"));
        EXPECT_TRUE(F::ffmpeg({"-i",
                               fixtures.path(F::matroska),
                               "-i",
                               srt,
                               "-i",
                               ass,
                               "-f",
                               "sup",
                               "-i",
                               sup,
                               "-map",
                               "0",
                               "-map",
                               "1",
                               "-map",
                               "2",
                               "-map",
                               "3",
                               "-c",
                               "copy",
                               "-c:s:0",
                               "srt",
                               "-metadata:s:s:0",
                               "language=eng",
                               "-metadata:s:s:1",
                               "language=ger",
                               "-metadata:s:s:1",
                               "title=SDH",
                               "-metadata:s:s:2",
                               "language=fre",
                               clip}));
        return clip;
    }

    MediaFixtures fixtures;
    TestServices services;
    ScriptedHooks hooks;
    FakePlayer* player = nullptr;
    std::unique_ptr<LWStore> store;
};

// Opening offers the text tracks by name and lists the picture track apart; the one chosen
// comes in as an imported ASS file would, and undoes in one step.
TEST_F(Tracks, OpeningOffersTheTextTracksAndImportsTheChosenOne) {
    const QString clip = subtitledMkv();
    hooks.questionAnswers.push_back(1); // German (SDH)
    openAndWait(clip);
    ASSERT_TRUE(store->media().has_value());
    ASSERT_EQ(hooks.questions.size(), 1);
    EXPECT_EQ(hooks.questions[0].title, QStringLiteral("Subtitle tracks in “subtitled.mkv”"));
    EXPECT_EQ(hooks.questions[0].message,
              QStringLiteral("This file has 2 subtitle tracks: English, German (SDH). Import one?"
                             "\n\nNot offered: French: picture subtitles (not text)."));
    EXPECT_EQ(hooks.questions[0].buttons, (QStringList{"English", "German (SDH)", "Don't Import"}));
    EXPECT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts.value(0).message.toStdString();

    // The same captions as importing the ASS file itself: the text without its override tags,
    // the forced break kept.
    ASSERT_EQ(store->captions().size(), 1);
    const Caption& imported = store->captions()[0];
    EXPECT_EQ(imported.text, QStringLiteral("Guten Tag\nzweite Zeile"));
    EXPECT_DOUBLE_EQ(imported.start, 0.2);
    EXPECT_DOUBLE_EQ(imported.end, 0.8);
    ScriptedHooks fileHooks;
    LWStore fromFile(fileHooks, services.get(), QStringLiteral("en_US"));
    fromFile.importCaptions(fixtures.file(QStringLiteral("de.ass")));
    ASSERT_EQ(fromFile.captions().size(), 1);
    EXPECT_EQ(fromFile.captions()[0].text, imported.text);
    EXPECT_DOUBLE_EQ(fromFile.captions()[0].start, imported.start);
    EXPECT_DOUBLE_EQ(fromFile.captions()[0].end, imported.end);
    EXPECT_EQ(store->note(), QStringLiteral("Imported 1 captions from subtitle track 2 (German "
                                            "(SDH)) of “subtitled.mkv”."));
    // The waveform follows the offer.
    EXPECT_FALSE(store->peaks().isEmpty());

    // One undo step back to the empty list, one redo to the import.
    ASSERT_EQ(store->history().undoStack.size(), 1);
    store->undo();
    EXPECT_TRUE(store->captions().isEmpty());
    store->redo();
    EXPECT_EQ(store->captions().size(), 1);
}

// Declining keeps the list empty; the File > Import command asks again at any time and replaces
// the captions there are, as one undo step (the replaced list can be restored).
TEST_F(Tracks, DecliningKeepsItEmptyAndTheImportCommandAsksAgain) {
    const QString clip = subtitledMkv();
    hooks.questionAnswers.push_back(2); // Don't Import
    openAndWait(clip);
    ASSERT_EQ(hooks.questions.size(), 1);
    EXPECT_TRUE(store->captions().isEmpty());
    EXPECT_FALSE(store->peaks().isEmpty());

    const Captions typed = {Caption::make(0.1, 0.5, QStringLiteral("typed"))};
    store->setCaptions(typed);
    const auto undoSteps = store->history().undoStack.size();
    hooks.questionAnswers.push_back(0); // English
    store->importFileSubtitles();
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
    ASSERT_EQ(hooks.questions.size(), 2);
    EXPECT_EQ(hooks.questions[1].buttons, (QStringList{"English", "German (SDH)", "Cancel"}));
    ASSERT_EQ(store->captions().size(), 1);
    EXPECT_EQ(store->captions()[0].text, QStringLiteral("Hello there."));
    EXPECT_EQ(store->previousCaptions(), typed);
    EXPECT_EQ(store->history().undoStack.size(), undoSteps + 1);
    store->undo();
    EXPECT_EQ(store->captions(), typed);

    // Cancel changes nothing.
    hooks.questionAnswers.push_back(2);
    store->importFileSubtitles();
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(store->captions(), typed);

    // A file that has captions already is not asked about again on opening.
    store->flushAutosave();
    store = makeStore();
    openAndWait(clip);
    EXPECT_EQ(hooks.questions.size(), 3);
    EXPECT_EQ(store->captions(), typed);
}

// mov_text in an MP4 (as phones and editors write it) is offered and imported too; a file with
// only a picture track is not asked about, and the command says why it has nothing to import.
TEST_F(Tracks, MovTextIsOfferedAndPictureTracksNever) {
    const QString srt = write(QStringLiteral("en.srt"), kSrt);
    const QString mp4 = fixtures.file(QStringLiteral("phone.mp4"));
    ASSERT_TRUE(F::ffmpeg({"-i", fixtures.path(F::mp4), "-i", srt, "-c:v", "copy", "-c:a", "copy",
                           "-c:s", "mov_text", "-metadata:s:s:0", "language=eng", mp4}));
    hooks.questionAnswers.push_back(0);
    openAndWait(mp4);
    ASSERT_EQ(hooks.questions.size(), 1);
    EXPECT_EQ(hooks.questions[0].message,
              QStringLiteral("This file has 1 subtitle track: English. Import it?"));
    ASSERT_EQ(store->captions().size(), 1);
    EXPECT_EQ(store->captions()[0].text, QStringLiteral("Hello there."));
    EXPECT_NEAR(store->captions()[0].start, 0.1, 1e-3);
    EXPECT_NEAR(store->captions()[0].end, 0.9, 1e-3);

    const QString sup = write(QStringLiteral("fr.sup"), pgsStream());
    const QString pictures = fixtures.file(QStringLiteral("pictures.mkv"));
    ASSERT_TRUE(
        F::ffmpeg({"-i", fixtures.path(F::matroska), "-f", "sup", "-i", sup, "-map", "0", "-map",
                   "1", "-c", "copy", "-metadata:s:s:0", "language=fre", pictures}));
    openAndWait(pictures);
    ASSERT_TRUE(store->media().has_value());
    EXPECT_EQ(store->title(), QStringLiteral("pictures.mkv"));
    EXPECT_EQ(hooks.questions.size(), 1); // not asked
    ASSERT_EQ(store->subtitleTracks().size(), 1u);
    EXPECT_EQ(store->subtitleTracks()[0].codec, QStringLiteral("hdmv_pgs_subtitle"));
    EXPECT_FALSE(store->subtitleTracks()[0].text);
    store->importFileSubtitles();
    EXPECT_EQ(hooks.questions.size(), 1);
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts[0].title, QStringLiteral("No text subtitle tracks"));
    EXPECT_EQ(hooks.alerts[0].message,
              QStringLiteral("“pictures.mkv” has only picture subtitles (not text): French. They "
                             "can't be imported as captions."));

    openAndWait(fixtures.path(F::mp4));
    store->importFileSubtitles();
    ASSERT_EQ(hooks.alerts.size(), 2);
    EXPECT_EQ(hooks.alerts[1].message, QStringLiteral("“clip.mp4” has no subtitle tracks."));
}

// Two sound streams: the container's default is heard first; another choice draws the waveform
// of that stream, goes to the player, and comes back with the project.
TEST_F(Tracks, TheChosenSoundTrackIsHeardAndRemembered) {
    const QString tone = fixtures.tone(QStringLiteral("tone.wav"), 1.0);
    const QString clip = fixtures.file(QStringLiteral("two.mkv"));
    // Track 1: silence titled "Music and effects"; track 2 (the default): the tone, in German.
    ASSERT_TRUE(F::ffmpeg({"-f",
                           "lavfi",
                           "-i",
                           "anullsrc=r=44100:cl=mono",
                           "-i",
                           tone,
                           "-t",
                           "1",
                           "-map",
                           "0:a",
                           "-map",
                           "1:a",
                           "-c:a",
                           "pcm_s16le",
                           "-metadata:s:a:0",
                           "title=Music and effects",
                           "-metadata:s:a:1",
                           "language=ger",
                           "-disposition:a:0",
                           "0",
                           "-disposition:a:1",
                           "default",
                           clip}));
    openAndWait(clip);
    ASSERT_TRUE(store->media().has_value()) << hooks.alerts.value(0).message.toStdString();
    ASSERT_EQ(store->sound().audioTracks.size(), 2u);
    EXPECT_EQ(store->sound().soundTrack, 1);
    EXPECT_EQ(store->sound().audioTracks[0].title, QStringLiteral("Music and effects"));
    EXPECT_EQ(store->sound().audioTracks[1].language, QStringLiteral("ger"));
    const auto loudest = [&] {
        const QList<float>& peaks = store->peaks();
        return peaks.isEmpty() ? -1.0f : *std::max_element(peaks.begin(), peaks.end());
    };
    EXPECT_GT(loudest(), 0.1f); // the tone (ffmpeg's sine peaks at 1/8)
    EXPECT_EQ(player->soundTrack, 1);

    store->chooseSoundTrack(0);
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
    EXPECT_EQ(store->sound().soundTrack, 0);
    EXPECT_EQ(player->soundTrack, 0);
    EXPECT_GE(loudest(), 0.0f);
    EXPECT_LT(loudest(), 0.01f); // the silence
    store->flushAutosave();
    QFile project(LWProject::fileFor(clip));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const QByteArray saved = project.readAll();
    EXPECT_EQ(saved, QByteArray("{\"soundTrack\":1,\"captions\":[]}"));
    project.close();

    store = makeStore();
    openAndWait(clip);
    EXPECT_EQ(store->sound().soundTrack, 0);
    EXPECT_EQ(player->soundTrack, 0);
    EXPECT_LT(loudest(), 0.01f);

    // Back to the file's default: the project is a plain caption list again.
    store->chooseSoundTrack(1);
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 30000));
    store->setTime(0.2);
    store->addCaption();
    store->flushAutosave();
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    EXPECT_TRUE(project.readAll().startsWith("[{\"id\":\""));
}

// Project files with and without the sound track read back; a bad track number is ignored and a
// list of something else is no project.
TEST(ProjectFile, KeepsTheSoundTrackBesideTheCaptions) {
    const Captions captions = {Caption::make(1, 2, QStringLiteral("one"))};
    const auto plain = LWProject::decodeProject(LWProject::encode(captions));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->captions, captions);
    EXPECT_FALSE(plain->soundTrack.has_value());
    const QByteArray withTrack = LWProject::encode(captions, 3);
    const auto chosen = LWProject::decodeProject(withTrack);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->captions, captions);
    EXPECT_EQ(chosen->soundTrack, 3);
    EXPECT_EQ(LWProject::decode(withTrack), captions);
    struct Row {
        const char* bytes;
        bool project;
        std::optional<int> track;
    };
    const Row rows[] = {
        {R"({"soundTrack":0,"captions":[]})", true, std::nullopt},
        {R"({"soundTrack":1.5,"captions":[]})", true, std::nullopt},
        {R"({"soundTrack":"2","captions":[]})", true, std::nullopt},
        {R"({"soundTrack":2})", false, std::nullopt},
        {R"({"captions":[1]})", false, std::nullopt},
        {R"({"captions":[],"later":true,"soundTrack":4})", true, 4},
    };
    for (const Row& row : rows) {
        const auto read = LWProject::decodeProject(row.bytes);
        EXPECT_EQ(read.has_value(), row.project) << row.bytes;
        if (read) {
            EXPECT_EQ(read->soundTrack, row.track) << row.bytes;
        }
    }
}

// The target language and the recogniser that made the captions ride on the first caption in
// either shape of the file, so a plain array stays readable by earlier versions.
TEST(ProjectFile, KeepsTheTargetLanguageAndTheEngineOnTheFirstCaption) {
    const Captions captions = {Caption::make(1, 2, QStringLiteral("one")),
                               Caption::make(3, 4, QStringLiteral("two"))};
    for (const std::optional<int> track : {std::optional<int>(), std::optional<int>(2)}) {
        const QByteArray bytes =
            LWProject::encode(LWProject::Project{.captions = captions,
                                                 .soundTrack = track,
                                                 .translationLanguage = QStringLiteral("es"),
                                                 .engine = QStringLiteral("offline")});
        EXPECT_EQ(bytes.startsWith('['), !track.has_value());
        EXPECT_EQ(bytes.count("\"engine\""), 1);
        const auto read = LWProject::decodeProject(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->captions, captions);
        EXPECT_EQ(read->translationLanguage, QStringLiteral("es"));
        EXPECT_EQ(read->engine, QStringLiteral("offline"));
        EXPECT_EQ(read->soundTrack, track);
    }
    // A name that is not one is dropped, and an unknown engine is no engine.
    const auto odd = LWProject::decodeProject(
        R"([{"id":"6F1B2A3C-0000-4000-8000-000000000001","start":1,"end":2,"text":"x",)"
        R"("engine":"../x","translationLanguage":"e s"}])");
    ASSERT_TRUE(odd.has_value());
    EXPECT_TRUE(odd->engine.isEmpty());
    EXPECT_TRUE(odd->translationLanguage.isEmpty());
    EXPECT_EQ(LWTranscription::engineFromKey(QStringLiteral("whisper")), LWEngine::whisper);
    EXPECT_EQ(LWTranscription::engineFromKey(QStringLiteral("apple")), std::nullopt);
}

} // namespace
