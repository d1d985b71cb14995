// The settings window offscreen, with the key in memory, the ElevenLabs service and the model
// repository played by local stand-ins.
#include "../elevenlabs/FakeElevenLabs.h"
#include "../transcribe/FakeModelServer.h"
#include "BCError.h"
#include "ELMemoryKeyStore.h"
#include "ELPreviewPlayer.h"
#include "ELSettings.h"
#include "InstalledModel.h"
#include "LWSettingsWindow.h"
#include "LWSpelling.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"
#include "WhisperModels.h"

#include "BCTheme.h"
#include "BCUI.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Reply = FakeElevenLabs::Reply;

// Each test starts from cleared preferences and a fake server that answers the voice and model
// listings. It also gets a settings object whose key lives in memory and an emptied Whisper model
// folder. The window itself is built only when a test calls makeWindow.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first so that engine, voice and model choices stored by an earlier test don't
        // show through.
        clearPreferences();
        // Two voices are listed, so a test can see that the first one, Aria, becomes the choice
        // after loading.
        server.reply("GET", "/v2/voices", Reply{200, R"({"voices":[{"voice_id":"v-1","name":"Aria"},
                                              {"voice_id":"v-2","name":"Brian"}],
                                   "has_more":false})"});
        server.reply("GET", "/v1/models",
                     Reply{200, R"([{"model_id":"eleven_multilingual_v2","name":"Multilingual v2",
                                     "can_do_text_to_speech":true}])"});
        // The key store is handed over by ownership. `keys` below keeps a raw pointer into it,
        // which is valid only while `el` lives.
        el = std::make_unique<ELSettings>(std::make_unique<ELMemoryKeyStore>(), testPreferences());
        // The cast holds because the store passed just above is an ELMemoryKeyStore. Tests set
        // keys->item to plant a key, or read it to see what was saved.
        keys = static_cast<ELMemoryKeyStore*>(&el->keys());
        // Waits for the startup key check to finish, so later checks of hasKey, busy or status
        // don't race it.
        ASSERT_TRUE(spinUntil([&] { return el->keyChecked(); }));
        // Removing the folder makes every Whisper model start as not installed, so download rows
        // and readiness lines are predictable.
        QDir(WhisperModels::folder()).removeRecursively();
    }
    // The window holds references to el and models, so it is destroyed before them.
    void TearDown() override {
        window.reset();
        el.reset();
        models.reset();
    }
    // Window creation is kept out of SetUp so that a test can first arrange state the window reads
    // when it is built. Examples are a planted key, a chosen voice or a model server. The models
    // object is made here with the window for the same reason.
    void makeWindow() {
        models = std::make_unique<WhisperModels>(testPreferences());
        window = std::make_unique<LWSettingsWindow>(*el, *models);
    }

    FakeElevenLabs server;
    std::unique_ptr<ELSettings> el;
    ELMemoryKeyStore* keys = nullptr;
    std::unique_ptr<WhisperModels> models;
    std::unique_ptr<LWSettingsWindow> window;
};

TEST_F(SettingsWindow, SavingAKeyNeedsTextAndEmptiesTheField) {
    makeWindow();
    // With no key, the status shows the no-key text, Remove is hidden and voices can't be loaded.
    EXPECT_EQ(window->keyStatusLabel()->text(), LWSettingsWindow::keyStatusText(false));
    EXPECT_EQ(window->keyField()->placeholderText(), QStringLiteral("Paste your API key"));
    EXPECT_TRUE(window->removeKeyButton()->isHidden());
    EXPECT_FALSE(window->loadVoicesButton()->isEnabled()) << "no key";

    // Empty and whitespace-only text must leave Save disabled. The last case leaves a padded key
    // in the field for the click below.
    const struct {
        QString typed;
        bool enabled;
    } cases[] = {{"", false}, {"   ", false}, {"\t \n", false}, {"  sk_ui_key  ", true}};
    for (const auto& c : cases) {
        window->keyField()->setText(c.typed);
        EXPECT_EQ(window->saveKeyButton()->isEnabled(), c.enabled) << c.typed.toStdString();
    }
    // The field empties at once, but the key shows as saved only after el has finished working,
    // hence the wait.
    window->saveKeyButton()->click();
    EXPECT_TRUE(window->keyField()->text().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return el->hasKey() && !el->busy(); }));
    EXPECT_EQ(keys->item, QByteArray("sk_ui_key")); // stored without the spaces
    EXPECT_EQ(window->keyStatusLabel()->text(),
              QStringLiteral("A key is saved in this computer's keyring."));
    EXPECT_EQ(window->keyField()->placeholderText(),
              QStringLiteral("Paste a new key to replace it"));
    EXPECT_FALSE(window->removeKeyButton()->isHidden());
    // The window's status line mirrors el's status and is not blank after a save.
    EXPECT_FALSE(window->statusLabel()->text().isEmpty());
    EXPECT_EQ(window->statusLabel()->text(), el->status());

    // The saved key loaded the voices: the first one became the choice.
    EXPECT_EQ(window->voicePicker()->count(), 2);
    EXPECT_EQ(window->voicePicker()->currentText(), QStringLiteral("Aria"));
    EXPECT_EQ(window->loadVoicesButton()->text(), QStringLiteral("Reload"));
    // The saved key is never left readable in the field.
    EXPECT_FALSE(window->keyField()->text().contains(QStringLiteral("sk_")));
}

// Before any load the picker shows a placeholder. A saved voice ID that isn't among the loaded
// voices gets its own "Saved voice" entry instead of an empty picker.
TEST_F(SettingsWindow, TheVoicePickerShowsAnEntryForAVoiceNotLoaded) {
    makeWindow();
    EXPECT_EQ(window->voicePicker()->currentText(), QStringLiteral("— load your voices —"));
    el->setVoiceID(QStringLiteral("v-gone"));
    EXPECT_EQ(window->voicePicker()->currentText(), QStringLiteral("Saved voice"));
    EXPECT_EQ(window->loadVoicesButton()->text(), QStringLiteral("Load Voices"));
    EXPECT_EQ(window->previewButton()->text(), QStringLiteral("Preview Voice"));
}

TEST_F(SettingsWindow, TheEngineChoiceIsStoredAndDescribed) {
    makeWindow();
    // The click stores the engine at once under el.engine2, with no separate apply step.
    window->engineButton(ELSettings::Engine::elevenlabs)->click();
    EXPECT_EQ(el->engine(), ELSettings::Engine::elevenlabs);
    EXPECT_EQ(storedPreference(QStringLiteral("el.engine2")).toString(),
              QStringLiteral("elevenlabs"));
    // Without a key, the ElevenLabs description ends with the sentence saying Whisper is used
    // until a key is added.
    EXPECT_TRUE(window->engineDescriptionLabel()->text().endsWith(
        QStringLiteral("No key saved: the free Whisper engine is used until you add one.")));
    // The Scribe picker is shown only for the ElevenLabs engine, and the model download buttons
    // only for Whisper.
    EXPECT_TRUE(window->scribePicker()->isVisibleTo(window.get()));
    const QString first = window->modelRowIds().first();
    EXPECT_FALSE(window->downloadButton(first)->isVisibleTo(window.get())) << "Whisper rows only";

    // Both calls are made because `activated` is the signal a person's pick emits and
    // setCurrentIndex alone doesn't emit it; the stored value is checked after the signal.
    window->scribePicker()->setCurrentIndex(1);
    emit window->scribePicker()->activated(1);
    EXPECT_EQ(storedPreference(QStringLiteral("el.scribe")).toString(),
              QStringLiteral("scribe_v1"));

    window->engineButton(ELSettings::Engine::apple)->click();
    EXPECT_EQ(storedPreference(QStringLiteral("el.engine2")).toString(), QStringLiteral("apple"));
    EXPECT_EQ(window->engineDescriptionLabel()->text(),
              LWSettingsWindow::engineDescription(ELSettings::Engine::apple, false));

    // A new window over the same settings shows the stored choice.
    window->engineButton(ELSettings::Engine::whisper)->click();
    // A second settings object over the same preferences acts as a restart; it gets a fresh, empty
    // key store.
    ELSettings restarted(std::make_unique<ELMemoryKeyStore>(), testPreferences());
    EXPECT_EQ(restarted.engine(), ELSettings::Engine::whisper);
    // The second window takes its checked engine and which controls are visible from the stored
    // choice alone.
    LWSettingsWindow second(restarted, *models);
    EXPECT_TRUE(second.engineButton(ELSettings::Engine::whisper)->isChecked());
    EXPECT_FALSE(second.scribePicker()->isVisibleTo(&second));
    EXPECT_TRUE(second.downloadButton(first)->isVisibleTo(&second));
}

// Settings used to name the engines without saying which of them could run: a first user was
// sent to a 574 MB download with the offline recogniser installed and no network.
TEST_F(SettingsWindow, TheEnginesThatCanRunNowAreNamed) {
    // The readiness label is expected to hold four lines: a heading, then Whisper, PocketSphinx
    // and ElevenLabs Scribe, in that order.
    makeWindow();
    // The model in use; with the folder emptied in SetUp it isn't installed, so the Whisper line
    // asks for its download with name and size.
    const WhisperModel model = WhisperModel::byID(models->modelID());
    const QLabel* ready = window->engineReadinessLabel();
    EXPECT_TRUE(ready->isVisibleTo(window.get()));
    const QStringList lines = ready->text().split(u'\n');
    ASSERT_EQ(lines.size(), 4) << ready->text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Can run now:"));
    EXPECT_EQ(lines[1], QStringLiteral("Whisper: needs a one-time download of %1 (%2) first.")
                            .arg(model.name, WhisperModels::byteCount(model.bytes)));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("PocketSphinx: ready for English")))
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("ElevenLabs Scribe: no key saved: the free Whisper engine "
                                       "is used until you add one."));

    // With the model in place, saving a key shows both ready.
    installModel(model);
    // The key is saved through the field and button, as in the saving test, after the model has
    // been put in place.
    window->keyField()->setText(QStringLiteral("sk_ready"));
    window->saveKeyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return el->hasKey() && !el->busy(); }));
    // The Scribe line changes only after the key has been checked, so the test waits for the text
    // itself rather than a fixed time.
    ASSERT_TRUE(spinUntil([&] {
        return ready->text().contains(QStringLiteral("ElevenLabs Scribe: ready with your key"));
    }));
    // The Whisper line now names the installed model. The static engineReadiness with an empty
    // third argument is then checked for the PocketSphinx wording when no offline language model
    // is present.
    EXPECT_TRUE(ready->text().contains(
        QStringLiteral("Whisper: ready (%1 is on this computer).").arg(model.name)))
        << ready->text().toStdString();

    // Without any offline model it says so.
    EXPECT_TRUE(LWSettingsWindow::engineReadiness(model, true, {}, true)
                    .contains(QStringLiteral("PocketSphinx: no language model is installed.")));
}

// The model rows are exactly WhisperModel::choices() in catalog order, and the voice detector
// model never gets a row.
TEST_F(SettingsWindow, ModelRowsDownloadStopAndNeverListTheVoiceDetector) {
    FakeModelServer repository; // before the window, so the catalog points at it
    makeWindow();
    QStringList choices;
    for (const WhisperModel& model : WhisperModel::choices())
        choices.append(model.id);
    EXPECT_EQ(window->modelRowIds(), choices);
    EXPECT_FALSE(window->modelRowIds().contains(WhisperModel::voiceDetector().id));

    // A slow download of the Small model: clicking Download makes it the choice at once.
    const WhisperModel small = WhisperModel::choices().first();
    // 2 MiB served in chunks 200 ms apart keeps the download running long enough to see its
    // progress row and stop it.
    FakeModelServer::File slow{QByteArray(2 * 1024 * 1024, 'm')};
    slow.chunkDelayMs = 200;
    repository.serve(QUrl(small.urlString).path(), slow);
    // Starting from the default model, so the choice checked after the click comes from the
    // Download button and not from earlier state.
    models->setModelID(WhisperModel::defaultID());
    // Download both makes the model the choice and starts the fetch; the choice is checked before
    // the download is seen running.
    window->downloadButton(small.id)->click();
    EXPECT_EQ(models->modelID(), small.id);
    ASSERT_TRUE(spinUntil([&] { return models->downloading() == small.id; }));
    EXPECT_FALSE(window->progressBar(small.id)->isHidden());
    EXPECT_FALSE(window->stopButton(small.id)->isHidden());
    EXPECT_TRUE(window->downloadButton(small.id)->isHidden());

    // Stop cancels the fetch; the 20 s allowance covers the worker noticing between the slow
    // chunks.
    window->stopButton(small.id)->click();
    ASSERT_TRUE(spinUntil([&] { return !models->taskRunning(); }, 20000));
    EXPECT_EQ(models->modelID(), small.id); // stopping keeps the choice
    EXPECT_TRUE(window->progressBar(small.id)->isHidden());
    EXPECT_FALSE(window->downloadButton(small.id)->isHidden());
}

// "Preview Voice" without a key or without a voice used to do nothing the person could see.
TEST_F(SettingsWindow, PreviewSaysWhyItCannotSpeakUntilThereIsAKeyAndAVoice) {
    // With no key, pressing Preview shows a note saying what to do and starts nothing.
    makeWindow();
    EXPECT_TRUE(window->previewNote()->isHidden());
    window->previewButton()->click();
    EXPECT_FALSE(window->previewNote()->isHidden());
    EXPECT_EQ(window->previewNote()->text(),
              QStringLiteral("The preview speaks through ElevenLabs: save your API key above, "
                             "click Load Voices and pick a voice, then try again."));
    EXPECT_FALSE(window->previewBusy());

    // Plants a key directly in the memory store and asks el to reread it, bypassing the Save
    // button.
    keys->item = "sk_key";
    el->refreshKey();
    ASSERT_TRUE(spinUntil([&] { return el->hasKey(); }));
    ASSERT_TRUE(el->voiceID().isEmpty());
    // The shown note follows the state without another click: once a key exists it asks for a
    // voice instead.
    EXPECT_EQ(window->previewNote()->text(),
              QStringLiteral("Choose a voice first: click Load Voices and pick one."));
    window->previewButton()->click();
    EXPECT_FALSE(window->previewNote()->isHidden());
    EXPECT_FALSE(window->previewBusy());
    // A 100 ms wait whose condition never holds, giving any request time to reach the fake server
    // before the check.
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing was sent to ElevenLabs";

    // Choosing a voice hides the note at once.
    el->setVoiceID(QStringLiteral("v-1"));
    EXPECT_TRUE(window->previewNote()->isHidden());
}

// A preview went on playing, or started playing later, after the window had been closed.
TEST_F(SettingsWindow, ClosingTheWindowStopsThePreviewPlayingOrBeingMade) {
    // Twenty seconds of tone encoded as MP3 with ffmpeg, long enough to still be playing when the
    // window is closed.
    MediaFixtures media;
    const QString long_ = media.file(QStringLiteral("long.mp3"));
    ASSERT_TRUE(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                       "-c:a", "libmp3lame", "-b:a", "32k", long_}));
    QFile file(long_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray mp3 = file.readAll();
    // Key and voice are set before the window is built, so Preview can speak immediately.
    keys->item = "sk_key";
    el->refreshKey();
    ASSERT_TRUE(spinUntil([&] { return el->hasKey(); }));
    el->setVoiceID(QStringLiteral("v-1"));
    makeWindow();
    // The player is a child object of the window and is found by its type.
    auto* player = window->findChild<ELPreviewPlayer*>();
    ASSERT_NE(player, nullptr);

    // The fake server answers text-to-speech for voice v-1 with the MP3 bytes.
    server.reply("POST", "/v1/text-to-speech/v-1", Reply(200, mp3, "audio/mpeg"));
    window->show();
    window->previewButton()->click();
    ASSERT_TRUE(spinUntil([&] { return player->playing(); }, 20000));
    EXPECT_EQ(window->previewButton()->text(), QStringLiteral("Stop"));
    // Closing stops playback before close() returns, while the busy flag may clear only later,
    // hence the wait after it.
    window->close();
    EXPECT_FALSE(player->playing());
    ASSERT_TRUE(spinUntil([&] { return !window->previewBusy(); }));

    // Closed while ElevenLabs is still answering: the answer is never played.
    server.reply("POST", "/v1/text-to-speech/v-1", Reply(200, mp3, "audio/mpeg").after(600));
    // The reply now comes 600 ms late, so the window can be closed after the request is sent but
    // before any audio arrives.
    window->show();
    window->previewButton()->click();
    EXPECT_TRUE(window->previewBusy());
    // Counts POST requests; the first preview made one, so a count of two means the second request
    // has reached the server.
    const auto spoken = [&] {
        qsizetype count = 0;
        for (const FakeElevenLabs::Request& request : server.requests())
            count += request.method == QStringLiteral("POST");
        return count;
    };
    ASSERT_TRUE(spinUntil([&] { return spoken() == 2; }, 10000));
    window->close();
    bool played = false;
    const QObject listening; // ends the connection before `played` goes
    // Any change of the player's playing state after the close counts as playing.
    QObject::connect(player, &ELPreviewPlayer::playingChanged, &listening, [&] { played = true; });
    // 1.5 s is well past the 600 ms delay, so the late answer has arrived before `played` is
    // checked.
    spinUntil([] { return false; }, 1500);
    EXPECT_FALSE(played);
    EXPECT_FALSE(window->previewBusy());
    EXPECT_EQ(window->previewButton()->text(), QStringLiteral("Preview Voice"));
}

// Every model row shows its catalog note and the note is visible.
TEST_F(SettingsWindow, EachModelShowsItsNoteAndTheFolderIsTheRealOne) {
    makeWindow();
    window->show();
    for (const WhisperModel& model : WhisperModel::choices()) {
        SCOPED_TRACE(model.id.toStdString());
        QLabel* note = window->noteLabel(model.id);
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(model.note.isEmpty());
        EXPECT_EQ(note->text(), model.note);
        EXPECT_TRUE(note->isVisibleTo(window.get()));
    }
    // The tests' data folder is a temporary one (XDG_DATA_HOME), never ~/.local/share.
    const QString folder = WhisperModels::folder();
    // Guards that these tests never write into the real data folder under the home directory.
    ASSERT_FALSE(folder.startsWith(QDir::homePath() + u'/'));
    EXPECT_EQ(window->folderLabel()->text(),
              QStringLiteral("Models are downloaded once from Hugging Face, checked with a "
                             "SHA-256 safety checksum, and kept in “%1”.")
                  .arg(folder));
    EXPECT_FALSE(window->folderLabel()->text().contains(QStringLiteral(".local/share")));
    // folderText writes a folder under the home directory with ~ in place of the home path.
    EXPECT_TRUE(LWSettingsWindow::folderText(QDir::homePath() +
                                             QStringLiteral("/.local/share/Brindlecote/Lorowen "
                                                            "Pro/Whisper Models"))
                    .endsWith(QStringLiteral(" kept in “~/.local/share/Brindlecote/Lorowen "
                                             "Pro/Whisper Models”.")));
}

// The row's Stop used to reach only a download the window itself had started, not one a
// transcription had asked for.
TEST_F(SettingsWindow, TheRowStopEndsADownloadATranscriptionStarted) {
    // The same slow file as in the download test, but here the download is started by ensure, as a
    // transcription would start it, not by the window.
    FakeModelServer repository;
    makeWindow();
    const WhisperModel small = WhisperModel::choices().first();
    FakeModelServer::File slow{QByteArray(2 * 1024 * 1024, 'm')};
    slow.chunkDelayMs = 200;
    repository.serve(QUrl(small.urlString).path(), slow);
    std::stop_source job; // the transcription's own token, which nobody stops
    // Stays empty until the completion callback runs. It is then true only if the failure was
    // BCCancelled, and false on success or any other failure.
    std::optional<bool> cancelled;
    // ensure gets the model to fetch, an empty second argument, a completion callback that
    // receives the failure or null, and a stop token.
    models->ensure(
        {small}, {},
        [&](std::exception_ptr error) {
            cancelled = false;
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const BCCancelled&) {
                cancelled = true;
            } catch (...) {
            }
        },
        job.get_token());
    ASSERT_TRUE(spinUntil([&] { return models->downloading() == small.id; }));
    ASSERT_FALSE(window->stopButton(small.id)->isHidden());
    // The row's Stop must cancel this download even though `job` is never stopped, so the
    // cancellation has to come through the models object.
    window->stopButton(small.id)->click();
    ASSERT_TRUE(spinUntil([&] { return cancelled.has_value(); }, 20000));
    EXPECT_TRUE(*cancelled);
    EXPECT_TRUE(window->stopButton(small.id)->isHidden());
    EXPECT_FALSE(window->downloadButton(small.id)->isHidden());
    // A cancelled download leaves the model not installed.
    EXPECT_FALSE(models->installed(small));
}

// "Use the graphics card for Whisper": shown with the card's name and on by default when one can
// be used, stored when turned off, and disabled with the reason when there is none.
TEST_F(SettingsWindow, TheGraphicsCardChoiceNamesTheCardOrSaysWhyNot) {
    makeWindow();
    using WhisperDevices::Device;
    using WhisperDevices::Kind;
    // A usable discrete card and a software renderer of kind cpu; only the first should count as a
    // graphics card.
    const Device card{1, "AMD Radeon RX 7600", Kind::discreteGpu, true};
    const Device software{0, "llvmpipe (LLVM 15.0.6, 256 bits)", Kind::cpu, true};
    QCheckBox* box = window->gpuBox();
    EXPECT_EQ(box->text(), "Use the graphics card for Whisper");

    // With a usable card and the third argument true, the box is enabled and on, and the label
    // names the card and its kind.
    window->showDevices({software, card}, false, true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window->gpuLabel()->text().startsWith("Found: AMD Radeon RX 7600 — discrete GPU."));
    // Unticking writes the preference: a fresh WhisperModels over the same preferences reads it
    // back as off.
    box->click();
    EXPECT_FALSE(models->useGPU());
    EXPECT_FALSE(WhisperModels(testPreferences()).useGPU()); // remembered
    box->click();
    EXPECT_TRUE(models->useGPU());

    // Each case must leave the box disabled and unchecked with its reason, while the stored
    // preference stays on.
    struct Case {
        const char* what;
        QList<Device> devices;
        bool installed;
        QString sentence;
    };
    const QList<Case> cases = {
        {"none",
         {},
         true,
         "No graphics card that Whisper can use was found (a Vulkan driver is needed), so "
         "Whisper runs on the processor."},
        {"the software driver only",
         {software},
         true,
         "No graphics card that Whisper can use was found (a Vulkan driver is needed), so "
         "Whisper runs on the processor."},
        {"no Vulkan variant",
         {card},
         false,
         "The graphics-card version of the Whisper engine isn't installed, so Whisper runs on "
         "the processor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->showDevices(c.devices, false, c.installed);
        EXPECT_FALSE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(window->gpuLabel()->text(), c.sentence);
        EXPECT_TRUE(models->useGPU()); // the preference itself is kept
    }
}

// "Skip silence and music (recommended)": on for a new user, remembered when turned off, and
// following the preference when it changes elsewhere.
TEST_F(SettingsWindow, TheSkipSilenceSwitchIsOnByDefaultAndRemembered) {
    // A new user sees the box ticked, matching the models' own default.
    makeWindow();
    QCheckBox* box = window->skipSilenceBox();
    ASSERT_NE(box, static_cast<QCheckBox*>(nullptr));
    EXPECT_EQ(box->text(), "Skip silence and music (recommended)");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(models->skipSilence());
    // The click turns skipping off, and a fresh WhisperModels reads it back as off.
    box->click();
    EXPECT_FALSE(models->skipSilence());
    EXPECT_FALSE(WhisperModels(testPreferences()).skipSilence()); // remembered
    // A change made on the models object is reflected in the box without touching the window.
    models->setSkipSilence(true);
    EXPECT_TRUE(box->isChecked());
}

} // namespace

namespace {

// A minimal dictionary pair in a temporary folder: an .aff file holding only its encoding line and
// a .dic file with a count of zero.
TEST_F(SettingsWindow, TheSpellingLineNamesTheDictionaryOrThePackageThatAddsIt) {
    makeWindow();
    TestFolder folder;
    folder.write(QStringLiteral("de_DE.aff"), "SET UTF-8\n");
    folder.write(QStringLiteral("de_DE.dic"), "0\n");
    auto spelling = std::make_unique<LWSpelling>(QStringList{folder.root()},
                                                 folder.path(QStringLiteral("words.txt")));
    spelling->setLanguage(QStringLiteral("de"));
    // The window is given a pointer it doesn't own; the reset below tests what happens when the
    // spelling object goes first.
    window->setSpelling(spelling.get());
    EXPECT_TRUE(window->spellingLabel()->text().startsWith(
        QStringLiteral("Spelling is checked with the German (Germany) dictionary")));
    // The line follows the transcription language.
    spelling->setLanguage(QStringLiteral("fr-FR"));
    EXPECT_EQ(window->spellingLabel()->text(),
              QStringLiteral("No spelling dictionary for French is installed. Install the "
                             "hunspell-fr package to check spelling."));
    // The store's spelling going away (the window outlives it) takes its line along.
    spelling.reset();
    // With the spelling object destroyed, the line is emptied rather than left stale.
    EXPECT_TRUE(window->spellingLabel()->text().isEmpty());
}

// The delivery checks' limits: shown from the store, set in it, and following it.
TEST_F(SettingsWindow, TheDeliveryLimitsAreSetHereAndFollowTheStore) {
    // The limit fields stay disabled until a store is attached.
    makeWindow();
    EXPECT_FALSE(window->speedField()->isEnabled()); // no document yet
    ScriptedHooks hooks;
    TestServices services;
    LWStore store{hooks, services.get(), QStringLiteral("en_US")};
    window->setChecks(&store);
    EXPECT_TRUE(window->speedField()->isEnabled());
    // The store's defaults: 17 characters per second, and 50 in the unsure field.
    EXPECT_EQ(window->speedField()->value(), 17);
    EXPECT_EQ(window->unsureField()->value(), 50);

    // The unsure field is in percent: 35 becomes minConfidence 0.35 in the store.
    window->speedField()->setValue(20);
    window->unsureField()->setValue(35);
    EXPECT_EQ(store.checkLimits().maxCharsPerSecond, 20);
    EXPECT_DOUBLE_EQ(store.checkLimits().minConfidence, 0.35);

    // A change made in the store shows in the field without touching the window.
    CaptionChecks::Limits limits = store.checkLimits();
    limits.maxCharsPerSecond = 15;
    store.setCheckLimits(limits);
    EXPECT_EQ(window->speedField()->value(), 15);
    // Detaching the store disables the fields again.
    window->setChecks(nullptr);
    EXPECT_FALSE(window->unsureField()->isEnabled());
}

// Closing as a person does: the Close button, or Escape wherever the focus is. After a zoom the
// window opens again within the screen's free area on a full-HD and a laptop screen (it once came
// back 1120 x 1200 at 200 %).
TEST_F(SettingsWindow, ClosesWithItsButtonOrEscapeAndOpensWithinTheScreen) {
    makeWindow();
    // Shows and activates the window and waits for it to become active, so key clicks go to it;
    // returns false if it never does.
    const auto open = [this] {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    };
    ASSERT_TRUE(open());
    ASSERT_NE(window->closeButton(), nullptr);
    EXPECT_TRUE(window->closeButton()->isVisible());
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // Escape must close the window whichever field has focus; the key goes to the focused widget,
    // as a person's press would.
    for (QWidget* focus :
         {static_cast<QWidget*>(window->keyField()), static_cast<QWidget*>(window->speedField())}) {
        ASSERT_TRUE(open());
        focus->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << focus->metaObject()->className();
    }

    // At 200 % zoom, on each screen: opened near the top-left of the free area, the frame must fit
    // inside it and the minimum height must not exceed it.
    BCUI::shared().setZoom(2.0);
    for (QScreen* screen : QGuiApplication::screens()) {
        SCOPED_TRACE(screen->name().toStdString());
        window->setScreen(screen);
        window->move(screen->availableGeometry().topLeft() + QPoint(50, 50));
        ASSERT_TRUE(open());
        const QRect free = screen->availableGeometry();
        EXPECT_TRUE(free.contains(window->frameGeometry()))
            << window->frameGeometry().width() << " x " << window->frameGeometry().height()
            << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y();
        EXPECT_LE(window->minimumHeight(), free.height());
        // The Close button stays in view below the scrolling panels.
        const QRect close(window->closeButton()->mapTo(window.get(), QPoint()),
                          window->closeButton()->size());
        // The Close button's rectangle is mapped into window coordinates and must lie inside the
        // window.
        EXPECT_TRUE(window->rect().contains(close));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
    }
    // Zoom is put back for the tests that follow.
    BCUI::shared().setZoom(1.0);
}

double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The model choices' round marks stand out from the panel behind them in every theme: some pixel
// of the mark reaches 3:1 against the panel (they were nearly invisible in the dark themes).
TEST_F(SettingsWindow, TheModelChoicesAreClearlyVisibleInEveryTheme) {
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The current theme is kept so it can be restored after cycling through all of them.
    const BCTheme kept = BCUI::shared().theme();
    for (const BCTheme& theme : BCTheme::all()) {
        BCUI::shared().setTheme(theme);
        QApplication::processEvents();
        const QList<QRadioButton*> marks = window->findChildren<QRadioButton*>();
        ASSERT_FALSE(marks.isEmpty());
        for (QRadioButton* mark : marks) {
            if (!mark->isVisible())
                continue;
            // Scrolled into view, as a person sees it.
            for (QWidget* up = mark->parentWidget(); up; up = up->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(mark);
                    break;
                }
            }
            QApplication::processEvents();
            // A fresh grab after each scroll, so the pixels match what is on screen.
            const QImage shot = window->grab().toImage();
            QStyleOptionButton option;
            option.initFrom(mark);
            // The indicator's rectangle from the style, moved into window coordinates to match the
            // grab.
            const QRect box = mark->style()
                                  ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, mark)
                                  .translated(mark->mapTo(window.get(), QPoint()));
            // The panel behind: the far end of the button, past its words.
            const QPoint behind = mark->mapTo(window.get(), QPoint(mark->width() - 3, 2));
            const double back = luminance(shot.pixel(behind));
            // Starts at 1, the ratio of two equal colours, and keeps the highest ratio over the
            // indicator's pixels. For example, ink 0.2 against a panel of 0.9 gives 0.95 / 0.25 =
            // 3.8, which passes.
            double best = 1;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const double ink = luminance(shot.pixel(x, y));
                    best =
                        std::max(best, (std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05));
                }
            }
            EXPECT_GE(best, 3.0) << theme.id.toStdString() << ", " << mark->text().toStdString();
        }
    }
    // The theme in use before the test is restored.
    BCUI::shared().setTheme(kept);
}

// Show Folder with no file manager to open it (none answers on this platform) says where the
// folder is instead of doing nothing.
TEST_F(SettingsWindow, ShowFolderSaysWhereTheFolderIsWhenNothingOpensIt) {
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QPushButton* show = nullptr;
    // The button is found by its text.
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Show Folder"))
            show = button;
    }
    ASSERT_NE(show, nullptr);
    QTest::mouseClick(show, Qt::LeftButton);
    QLabel* said = window->modelStatusLabel();
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->text(),
              QStringLiteral("No file manager could open the models folder. It is “%1”.")
                  .arg(WhisperModels::folder()));
    // SetUp removed the folder, yet it exists by the end of the test.
    EXPECT_TRUE(QDir(WhisperModels::folder()).exists());
}

// Frame snapping and the shot change threshold: clicked and typed as a person does, kept in
// the store's preferences, and shown again when the store changes them.
TEST_F(SettingsWindow, FrameSnappingAndTheShotThresholdAreSetHere) {
    makeWindow();
    // Like the limit fields, these controls wait for a store.
    EXPECT_FALSE(window->snapBox()->isEnabled()); // no document yet
    ScriptedHooks hooks;
    TestServices services;
    LWStore store{hooks, services.get(), QStringLiteral("en_US")};
    window->setChecks(&store);
    window->show();
    ASSERT_TRUE(window->snapBox()->isEnabled());
    EXPECT_TRUE(window->snapBox()->isChecked());
    // The store's defaults: snapping on, and 8 in the threshold field.
    EXPECT_EQ(window->shotField()->value(), 8);

    // On the switch at the box's left, where a person clicks.
    QTest::mouseClick(window->snapBox(), Qt::LeftButton, {},
                      QPoint(8, window->snapBox()->height() / 2));
    // The click at x = 8, half-way down, lands on the switch and turns snapping off in the store.
    EXPECT_FALSE(store.snapToFramesChosen());
    window->shotField()->setFocus();
    window->shotField()->selectAll();
    // The threshold field is in percent: typing 15 and pressing Return stores 0.15.
    QTest::keyClicks(window->shotField(), QStringLiteral("15"));
    QTest::keyClick(window->shotField(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store.shotThreshold(), 0.15);

    // A change made in the store ticks the box again, and detaching the store disables the fields.
    store.setSnapToFramesChosen(true);
    EXPECT_TRUE(window->snapBox()->isChecked());
    window->setChecks(nullptr);
    EXPECT_FALSE(window->shotField()->isEnabled());
}

} // namespace
