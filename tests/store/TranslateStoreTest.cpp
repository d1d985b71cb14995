/*
 * Checks how the store translates captions: with the local apertium program when its
 * English–Spanish pair is installed, and against a fake LibreTranslate server for stopping part
 * way and for failures. Each test gets a fresh Translating fixture whose SetUp resets preferences,
 * fixes the spoken language and hands the store a key store before any captions are loaded. Tests
 * then load captions, start a translation and wait for the store to stop being busy before
 * checking captions, notes, alerts and the undo stack.
 */
#include "../translate/FakeLibreTranslate.h"
#include "ELMemoryKeyStore.h"
#include "LWStore.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// True only when `apertium -l` finishes within 10 seconds and lists the eng-spa pair; a missing
// program fails to start, so waitForFinished returns false and the test skips.
bool hasEnglishSpanish() {
    QProcess list;
    list.start(QStringLiteral("apertium"), {QStringLiteral("-l")});
    return list.waitForFinished(10000) && list.readAllStandardOutput().contains("eng-spa");
}

class Translating : public ::testing::Test {
protected:
    // Runs before every test, after the store member was built, so each test starts from the same
    // language and keys.
    void SetUp() override {
        clearPreferences();
        // The store was made before the preferences were cleared: an earlier test's spoken
        // language may be in it.
        store.setLanguage(QStringLiteral("en-US"));
        // The in-memory key store holds the key that the stop test's fake server requires, while
        // the failure test makes the server demand a different one so the key is refused.
        auto keys = std::make_unique<ELMemoryKeyStore>();
        keys->item = QByteArray("sekrit");
        store.setLibreTranslateKeys(std::move(keys));
    }

    // History is reset after the captions are set, so loading is not an undo step and the undo
    // stack afterwards holds only what translation adds (one step, or none on failure).
    void load(const Captions& captions) {
        store.setCaptions(captions);
        store.resetHistory();
    }

    // Starts a translation into Spanish and waits up to 60 seconds for the store to finish or give
    // up.
    void translateAndWait(const QString& engine, bool selectedOnly = false) {
        store.translate(engine, QStringLiteral("es"), selectedOnly);
        ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }, 60000));
    }

    // Caption i runs from i to i + 0.9 seconds with the text "Line i"; lines(3) gives 0–0.9, 1–1.9
    // and 2–2.9.
    static Captions lines(int count) {
        Captions list;
        for (int i = 0; i < count; ++i)
            list.append(Caption::make(i, i + 0.9, QStringLiteral("Line %1").arg(i)));
        return list;
    }

    ScriptedHooks hooks;
    TestServices services;
    // Declared after hooks and services because members are built in order and the store is given
    // both when it is built.
    LWStore store{hooks, services.get(), QStringLiteral("en_US")};
};

// The bracketed "[music]" caption comes back unchanged, the whole run is a single undo step, and
// the second pass with selectedOnly touches only the selected third caption.
TEST_F(Translating, ApertiumTranslatesAllAsOneUndoStep) {
    if (!hasEnglishSpanish())
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    const Captions before{Caption::make(0, 1, QStringLiteral("The house is old.")),
                          Caption::make(1, 2, QStringLiteral("[music]")),
                          Caption::make(2, 3, QStringLiteral("I have a dog."))};
    load(before);
    translateAndWait(QStringLiteral("apertium"));
    // The streamed message is only read when the assertion fails, so an empty alert list is never
    // indexed.
    ASSERT_TRUE(hooks.alerts.isEmpty()) << hooks.alerts[0].message.toStdString();
    EXPECT_EQ(store.captions()[0].translation, QStringLiteral("La casa es vieja."));
    EXPECT_EQ(store.captions()[1].translation, QStringLiteral("[music]"));
    EXPECT_EQ(store.captions()[2].translation, QStringLiteral("Tengo un perro."));
    EXPECT_EQ(store.translationLanguage(), QStringLiteral("es"));
    EXPECT_EQ(store.note(), QStringLiteral("Translated 3 captions into Spanish."));
    EXPECT_EQ(store.history().undoStack.size(), 1);
    store.undo();
    EXPECT_EQ(store.captions(), before);

    // Only the selected caption.
    store.setSelected(before[2].id);
    translateAndWait(QStringLiteral("apertium"), true);
    EXPECT_EQ(store.captions()[0].translation, QString());
    EXPECT_EQ(store.captions()[2].translation, QStringLiteral("Tengo un perro."));
}

// With 150 ms per request and 200 captions, cancelling after at least a quarter is done must keep
// only whole batches of 50, note how many, and still leave exactly one undo step.
TEST_F(Translating, LibreTranslateStopKeepsTheFinishedBatches) {
    FakeLibreTranslate server;
    server.requiredKey = QStringLiteral("sekrit");
    server.delayMs = 150;
    store.setLibreTranslateServer(server.url().toString());
    load(lines(200));
    store.translate(QStringLiteral("libretranslate"), QStringLiteral("es"), false);
    // A missing progress value counts as 0; 0.25 of 200 is the first finished batch of 50.
    ASSERT_TRUE(spinUntil([&] { return store.progress().value_or(0) >= 0.25; }, 20000));
    store.cancelWork();
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }, 20000));
    qsizetype done = 0;
    for (const Caption& c : store.captions())
        done += c.translation.isEmpty() ? 0 : 1;
    EXPECT_GE(done, 50);
    EXPECT_LT(done, 200);
    EXPECT_EQ(done % 50, 0); // whole batches only
    EXPECT_EQ(store.captions()[0].translation, QStringLiteral("es:Line 0"));
    EXPECT_EQ(store.note(), QStringLiteral("Stopped: %1 of 200 captions translated into Spanish; "
                                           "the others are as they were.")
                                .arg(done));
    EXPECT_EQ(store.history().undoStack.size(), 1);
}

// A key the server refuses leaves captions, history and translation language untouched and raises
// one alert naming the cause.
TEST_F(Translating, AFailureChangesNothingAndSaysWhy) {
    FakeLibreTranslate server;
    server.requiredKey = QStringLiteral("another key");
    store.setLibreTranslateServer(server.url().toString());
    const Captions before = lines(3);
    load(before);
    translateAndWait(QStringLiteral("libretranslate"));
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts[0].title, QStringLiteral("Translation didn't finish"));
    EXPECT_EQ(hooks.alerts[0].message,
              QStringLiteral("The LibreTranslate server refused the API key: check it in "
                             "Settings."));
    EXPECT_EQ(store.captions(), before);
    EXPECT_TRUE(store.history().undoStack.isEmpty());
    EXPECT_EQ(store.translationLanguage(), QString());

    // No server typed in Settings.
    store.setLibreTranslateServer(QString());
    // No wait is needed: with no server set, the store alerts at once and never becomes busy.
    store.translate(QStringLiteral("libretranslate"), QStringLiteral("es"), false);
    EXPECT_EQ(hooks.alerts.last().title, QStringLiteral("No LibreTranslate server"));
    EXPECT_FALSE(store.isBusy());
}

} // namespace
