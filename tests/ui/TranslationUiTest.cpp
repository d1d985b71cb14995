/*
 * Drives the caption translation features through real widgets: the caption list's translation
 * boxes, the Translate dialog with the Apertium and LibreTranslate engines, the Style bay's choice
 * of exported text, and the translation settings panel. Each test sets up captions and settings on
 * the fixture's store, builds one widget on that store, acts on it with Qt Test events or direct
 * widget calls, and then checks the store. The fixture fixes the language to en-US and hides
 * translations before each test, and hides them again afterwards. Waits for jobs and network
 * answers go through spinUntil with a timeout.
 */
#include "../translate/FakeLibreTranslate.h"
#include "CaptionTranslation.h"
#include "ELMemoryKeyStore.h"
#include "LWCaptionRow.h"
#include "LWStack.h"
#include "LWStyleBay.h"
#include "LWTranslateDialog.h"
#include "LWTranslationPanel.h"
#include "TestFiles.h"
#include "UiFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs `apertium -l` and waits up to 10 s for its pair list; a missing program or a timeout gives
// false, so the Apertium test is skipped rather than failed.
bool hasEnglishSpanish() {
    QProcess list;
    list.start(QStringLiteral("apertium"), {QStringLiteral("-l")});
    return list.waitForFinished(10000) && list.readAllStandardOutput().contains("eng-spa");
}

} // namespace

class TranslationUi : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        store->setLanguage(QStringLiteral("en-US"));
        store->setShowTranslation(false);
    }
    // Hides translations again so a test that turned them on does not leave the next test starting
    // with them shown.
    void TearDown() override { store->setShowTranslation(false); }
};

// View > Show Translation: each row gets a box under its text with the whole translation in it,
// typing there is the caption's translation (undoable), and the rows still stand apart.
TEST_F(TranslationUi, TheListShowsEachTranslationUnderItsCaptionReadyToEdit) {
    openMedia(60);
    Captions list{Caption::make(1, 3, QStringLiteral("The house is old.")),
                  Caption::make(4, 6, QStringLiteral("Short."))};
    list[0].translation = QStringLiteral(
        "La casa es vieja, y la calle donde está también lo es, con sus árboles altos y sus "
        "ventanas pequeñas que miran al río.");
    list[1].translation = QStringLiteral("Corto.");
    store->setCaptions(list);
    // Clears the history so the later undo can only reach the typed edit, not the setCaptions
    // call.
    store->resetHistory();
    store->setTranslationLanguage(QStringLiteral("es"));
    LWStack stack(*store);
    stack.resize(380, 700);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    LWCaptionRow* first = stack.list()->rowFor(list[0].id);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->translationField()->isVisible());

    // Turning translations on is followed by a short wait for the layout, and the rows are looked
    // up again rather than reusing the earlier pointer.
    store->setShowTranslation(true);
    QTest::qWait(50);
    first = stack.list()->rowFor(list[0].id);
    LWCaptionRow* second = stack.list()->rowFor(list[1].id);
    ASSERT_TRUE(first && second);
    QPlainTextEdit* field = first->translationField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->toPlainText(), list[0].translation);
    EXPECT_TRUE(field->placeholderText().contains(QStringLiteral("Spanish")));
    // The long translation wraps over several lines, and every one of them shows.
    // (A plain text box measures its document in lines.)
    const double lines = field->document()->size().height();
    // A height over 2 lines proves the long text wrapped. The next check says every line fits the
    // viewport: for example, 3 lines at 17 px need 51 px, and a 50 px viewport still passes
    // because of the 1-pixel tolerance.
    EXPECT_GT(lines, 2);
    EXPECT_LE(lines * field->fontMetrics().lineSpacing(), field->viewport()->height() + 1);
    // The box stays inside its row, and the first row ends above the second, so rows never
    // overlap.
    EXPECT_LE(field->geometry().bottom(), first->height());
    EXPECT_LE(first->geometry().bottom(), second->geometry().top());

    QPlainTextEdit* shortField = second->translationField();
    shortField->setFocus();
    shortField->moveCursor(QTextCursor::End);
    // Appending " Muy" at the end gives "Corto. Muy". Only the translation changes; the caption
    // text stays "Short.".
    QTest::keyClicks(shortField, QStringLiteral(" Muy"));
    EXPECT_EQ(store->captions()[1].translation, QStringLiteral("Corto. Muy"));
    EXPECT_EQ(store->captions()[1].text, QStringLiteral("Short."));
    // A single undo brings back "Corto.", so the four typed keys form one undo step, and the field
    // follows the store.
    store->undo();
    EXPECT_EQ(store->captions()[1].translation, QStringLiteral("Corto."));
    EXPECT_EQ(shortField->toPlainText(), QStringLiteral("Corto."));

    store->setShowTranslation(false);
    QTest::qWait(20);
    EXPECT_FALSE(stack.list()->rowFor(list[0].id)->translationField()->isVisible());
}

// Captions > Translate…: Apertium offers the pairs installed here, and Translate runs it over
// every caption as one undo step; the network engines say what they need first.
TEST_F(TranslationUi, TheDialogOffersTheInstalledPairsAndTranslatesWithApertium) {
    if (!hasEnglishSpanish())
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    openMedia(60);
    const Captions before{Caption::make(0, 2, QStringLiteral("The house is old.")),
                          Caption::make(2, 4, QStringLiteral("[music]")),
                          Caption::make(4, 6, QStringLiteral(">> I have a dog."))};
    store->setCaptions(before);
    store->resetHistory();
    // An empty server address makes the LibreTranslate hint point the user to Settings.
    store->setLibreTranslateServer(QString());

    LWTranslateDialog dialog(*store);
    dialog.show();
    QComboBox* engine = dialog.engineBox();
    engine->setCurrentIndex(engine->findData(QStringLiteral("libretranslate")));
    EXPECT_TRUE(dialog.hint().contains(QStringLiteral("Settings")));
    engine->setCurrentIndex(engine->findData(QStringLiteral("apertium")));
    QComboBox* language = dialog.languageBox();
    EXPECT_GE(language->findData(QStringLiteral("es")), 0);
    EXPECT_GE(language->findData(QStringLiteral("ca")), 0);
    // English is never offered as a target, since the captions are taken as English.
    for (int i = 0; i < language->count(); ++i)
        EXPECT_NE(language->itemData(i).toString(), QStringLiteral("en"));
    // The Apertium hint names installed packages by their apertium-eng- prefix.
    EXPECT_TRUE(dialog.hint().contains(QStringLiteral("apertium-eng-")));
    language->setCurrentIndex(language->findData(QStringLiteral("es")));
    EXPECT_EQ(language->currentText(), QStringLiteral("Spanish"));

    QTest::mouseClick(dialog.translateButton(), Qt::LeftButton);
    // Translation runs as a busy job; the test waits up to 60 s for it to end.
    ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));
    const Captions& after = store->captions();
    ASSERT_EQ(after.size(), 3);
    EXPECT_TRUE(after[0].translation.contains(QStringLiteral("casa")));
    // "[music]" passes through unchanged, and the ">> " speaker marker stays at the front of its
    // line.
    EXPECT_EQ(after[1].translation, QStringLiteral("[music]"));
    EXPECT_TRUE(after[2].translation.startsWith(QStringLiteral(">> ")));
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].start, before[i].start);
    }
    EXPECT_EQ(store->translationLanguage(), QStringLiteral("es"));
    EXPECT_TRUE(store->showTranslation()); // the list shows what was made
    // One undo empties every translation, so the whole run was one step.
    store->undo();
    EXPECT_TRUE(store->captions()[0].translation.isEmpty());
}

// With a LibreTranslate server, the dialog offers what the server says it translates, without
// the window waiting for it; a server that doesn't answer leaves the usual languages and says so.
TEST_F(TranslationUi, TheDialogAsksTheLibreTranslateServerForItsLanguages) {
    openMedia(60);
    setCaptions({{0, 2}});
    // The fake server answers that it translates exactly ca and es, which is the list the dialog
    // must end up offering.
    FakeLibreTranslate server;
    store->setLibreTranslateServer(server.url().toString());
    LWTranslateDialog dialog(*store);
    dialog.show();
    QComboBox* engine = dialog.engineBox();
    engine->setCurrentIndex(engine->findData(QStringLiteral("libretranslate")));
    // The hint reads "Asking " straight after the engine is chosen, showing the window did not
    // wait for the server.
    EXPECT_TRUE(dialog.hint().startsWith(QStringLiteral("Asking ")));
    ASSERT_TRUE(
        spinUntil([&] { return dialog.hint().startsWith(QStringLiteral("The captions")); }));
    QStringList offered;
    for (int i = 0; i < dialog.languageBox()->count(); ++i)
        offered << dialog.languageBox()->itemData(i).toString();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("ca"), QStringLiteral("es")}));

    // Nothing listens here any more: the usual languages stay, with the reason.
    QUrl gone = server.url();
    gone.setPort(1);
    store->setLibreTranslateServer(gone.toString());
    // Switching away and back makes the dialog ask the new, unreachable server.
    engine->setCurrentIndex(engine->findData(QStringLiteral("apertium")));
    engine->setCurrentIndex(engine->findData(QStringLiteral("libretranslate")));
    ASSERT_TRUE(spinUntil(
        [&] { return dialog.hint().endsWith(QStringLiteral("The usual languages are offered.")); },
        30000));
    // More than 10 languages means the usual list was kept as the fallback.
    EXPECT_GT(dialog.languageBox()->count(), 10);
    // Translate stays enabled, so the fallback languages are still usable.
    EXPECT_TRUE(dialog.translateButton()->isEnabled());
}

// The Style bay's "Text shown" decides what an exported file carries.
TEST_F(TranslationUi, TheStyleChoosesTheTextTheExportsCarry) {
    openMedia(60);
    Captions list{Caption::make(1, 2, QStringLiteral("Hello."))};
    list[0].translation = QStringLiteral("Hola.");
    store->setCaptions(list);
    store->setTranslationLanguage(QStringLiteral("es"));
    LWStyleBay bay(*store);
    bay.show();
    QComboBox* shown = nullptr;
    // The combo box is found by its accessible name, not by its position in the bay.
    for (auto* box : bay.findChildren<QComboBox*>()) {
        if (box->accessibleName() == QStringLiteral("Text shown"))
            shown = box;
    }
    ASSERT_TRUE(shown);
    QTemporaryDir dir;
    const struct {
        CaptionStyle::Shown choice;
        QByteArray text;
    } rows[] = {{CaptionStyle::Shown::original, "Hello."},
                {CaptionStyle::Shown::translation, "Hola."},
                {CaptionStyle::Shown::both, "Hello.\nHola."}};
    int n = 0;
    for (const auto& row : rows) {
        const int index = shown->findData(int(row.choice));
        shown->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt emits only for user picks, so it is
        // emitted by hand to act like one.
        emit shown->activated(index);
        EXPECT_EQ(store->style().shown, row.choice);
        const QString path = dir.filePath(QStringLiteral("out%1.srt").arg(n++));
        // Each queued path answers the next save panel, giving files out0.srt, out1.srt and
        // out2.srt.
        hooks.saveAnswers.push_back(path);
        store->exportText(LWFormats::TextKind::srt, false);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        const QByteArray other = row.choice == CaptionStyle::Shown::original ? "Hola" : "Hello";
        // Newlines on both sides make the expected text a whole line; for "both" it is the two
        // lines "Hello." and "Hola.".
        EXPECT_TRUE(written.contains("\n" + row.text + "\n")) << written.toStdString();
        // The "both" export holds both languages, so the absence check applies only to the
        // single-language choices.
        if (row.choice != CaptionStyle::Shown::both) {
            EXPECT_FALSE(written.contains(other)) << written.toStdString();
        }
    }
}

// Settings: the server as typed is remembered; a key goes to the keyring, never stays in the
// field, and the panel says that one is saved.
TEST_F(TranslationUi, SettingsKeepTheServerAndPutTheKeysInTheKeyring) {
    auto deepL = std::make_unique<ELMemoryKeyStore>();
    // A raw pointer is kept before ownership moves to the store, so the saved key can be read back
    // later.
    ELMemoryKeyStore* deepLKeys = deepL.get();
    store->setDeepLKeys(std::move(deepL));
    store->setLibreTranslateKeys(std::make_unique<ELMemoryKeyStore>());
    LWTranslationPanel panel;
    panel.setStore(store.get());
    panel.show();
    // The key status appears asynchronously, so the test polls until the panel reports that no key
    // is saved.
    ASSERT_TRUE(spinUntil([&] { return panel.deepLKeyStatus() == u"No key is saved."; }));

    panel.serverField()->clear();
    QTest::keyClicks(panel.serverField(), QStringLiteral("http://127.0.0.1:5000"));
    // Return commits the typed server address to the store.
    QTest::keyClick(panel.serverField(), Qt::Key_Return);
    EXPECT_EQ(store->libreTranslateServer(), QStringLiteral("http://127.0.0.1:5000"));

    // Save stays disabled while the key field is empty.
    EXPECT_FALSE(panel.saveDeepLKeyButton()->isEnabled());
    // The key is typed with spaces on both sides; the check below shows it is stored trimmed, as
    // "abc-123:fx".
    QTest::keyClicks(panel.deepLKeyField(), QStringLiteral(" abc-123:fx "));
    ASSERT_TRUE(panel.saveDeepLKeyButton()->isEnabled());
    QTest::mouseClick(panel.saveDeepLKeyButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.deepLKeyField()->text().isEmpty());
    ASSERT_TRUE(spinUntil(
        [&] { return panel.deepLKeyStatus() == u"A key is saved in this computer's keyring."; }));
    EXPECT_EQ(deepLKeys->item, QByteArray("abc-123:fx"));
    // The LibreTranslate key store is separate and still empty.
    EXPECT_EQ(panel.libreKeyStatus(), QStringLiteral("No key is saved."));
}
