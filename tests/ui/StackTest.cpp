/*
 * Drives the caption stack widget against the store, player and media helpers of UiFixture. Each
 * test opens media, sets captions and builds an LWStack over the store. It shows the stack at a
 * fixed size so rows get laid out, then edits or clicks rows and checks the store, the undo
 * history and the text shown. Rows are looked up by caption ID through shownRow, because the list
 * builds widgets only for rows in view.
 */
#include "BCIcons.h"
#include "LWCaptionRow.h"
#include "LWStack.h"
#include "UiFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

class Stack : public UiFixture {
protected:
    // Looks the row up by the caption's ID and returns null when the list has no widget built for
    // it at that moment.
    LWCaptionRow* shownRow(LWStack& stack, int index) {
        return stack.list()->rowFor(store->captions()[index].id);
    }
};

TEST_F(Stack, EmptyStatesAndCount) {
    LWStack stack(*store);
    // The empty text differs between no media, and media with no captions.
    EXPECT_EQ(stack.emptyLabel()->text(), QStringLiteral("Open a file to begin."));
    openMedia(60);
    EXPECT_EQ(stack.emptyLabel()->text(),
              QStringLiteral(
                  "No captions yet. Click Transcribe, import an SRT, or add captions by hand."));
    // Each pair is a start and end in seconds; the fixture names the captions c0, c1 and so on.
    setCaptions({{1, 2}, {3, 4}});
    EXPECT_TRUE(stack.list()->isVisibleTo(&stack));
    // The first QLabel child found is the one expected to show the caption count.
    EXPECT_EQ(stack.findChild<QLabel*>()->text(), QStringLiteral("2 captions"));
}

TEST_F(Stack, TimeFieldsParseOnReturnAndShowTheStoredTime) {
    openMedia(120);
    setCaptions({{70, 72}});
    LWStack stack(*store);
    stack.resize(400, 600);
    stack.show();
    LWCaptionRow* row = shownRow(stack, 0);
    ASSERT_TRUE(row);
    // 70 s is shown as 00:01:10.000.
    EXPECT_EQ(row->startField()->text(), QStringLiteral("00:01:10.000"));
    // A time that can't be taken changes nothing and says why (it once became a 0.1 s caption).
    struct Case {
        bool start;
        QString typed;
        double expectedStart;
        double expectedEnd;
        QString refused; // the note; empty: taken
    };
    // The cases run in order on the same caption, so each starts from the last. End 1:05 (65 s) is
    // before the start at 70 and is refused, and end 1:15.5 is taken as 75.5. Start 1:15.45 would
    // leave 0.05 s, under the 0.1 s minimum, while start 1:11 is taken as 71.
    const Case cases[] = {
        {false, QStringLiteral("1:05"), 70, 72,
         QStringLiteral("A caption can't end before it starts.")},
        {false, QStringLiteral("1:15.5"), 70, 75.5, {}},
        {false, QStringLiteral("soon"), 70, 75.5,
         QStringLiteral("“soon” isn't a time. Type one like 00:01:02.500.")},
        {true, QStringLiteral("00:01:20"), 70, 75.5,
         QStringLiteral("A caption can't start after it ends.")},
        {true, QStringLiteral("1:15.45"), 70, 75.5,
         QStringLiteral("A caption must last at least 0.1 s.")},
        {true, QStringLiteral("1:11"), 71, 75.5, {}},
    };
    for (const Case& c : cases) {
        QLineEdit* field = c.start ? row->startField() : row->endField();
        field->setText(c.typed);
        // Marked as modified, as typing would leave it, before Return commits it.
        field->setModified(true);
        // The note is cleared so each case sees only its own refusal.
        store->setNote({});
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_NEAR(store->captions()[0].start, c.expectedStart, 1e-9) << c.typed.toStdString();
        EXPECT_NEAR(store->captions()[0].end, c.expectedEnd, 1e-9) << c.typed.toStdString();
        EXPECT_EQ(store->note(), c.refused) << c.typed.toStdString();
        // A time taken shows as stored; one refused stays as typed, to be mended.
        EXPECT_EQ(field->text(),
                  c.refused.isEmpty()
                      ? LWCaptionRow::timeText(c.start ? c.expectedStart : c.expectedEnd)
                      : c.typed);
    }
}

TEST_F(Stack, TypingMergesIntoOneUndoStepAndUndoComesBack) {
    openMedia(60);
    setCaptions({{1, 2}});
    LWStack stack(*store);
    stack.resize(400, 600);
    stack.show();
    LWCaptionRow* row = shownRow(stack, 0);
    ASSERT_TRUE(row);
    QPlainTextEdit* text = row->textField();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // Five keystrokes become one undo step: a single undo goes back to "c0", and the field
    // follows.
    QTest::keyClicks(text, QStringLiteral(" more"));
    EXPECT_EQ(store->captions()[0].text, QStringLiteral("c0 more"));
    store->undo();
    EXPECT_EQ(store->captions()[0].text, QStringLiteral("c0"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("c0"));
}

TEST_F(Stack, OnlyTheRowsInViewExistAndTheListFollowsPlayback) {
    openMedia(7200);
    // 3000 captions 2.4 s apart and 2 s long each, spread over the two-hour media.
    Captions list;
    for (int i = 0; i < 3000; ++i)
        list.append(Caption::make(i * 2.4, i * 2.4 + 2, QStringLiteral("Caption %1").arg(i)));
    store->setCaptions(list);
    LWStack stack(*store);
    stack.resize(400, 700);
    stack.show();
    LWRowList* rows = stack.list();
    // Fewer than 20 row widgets exist, however many captions there are.
    EXPECT_LT(rows->rowWidgets(), 20);
    // Playback reaching caption 1500 brings its row to the middle.
    store->setTime(1500 * 2.4 + 1);
    QTest::qWait(350); // the 0.2 s scroll; longer on a loaded machine
    for (int i = 0; i < 100 && !shownRow(stack, 1500); ++i)
        QTest::qWait(20);
    QTest::qWait(50);
    const int middle = rows->viewport()->height() / 2;
    LWCaptionRow* row = shownRow(stack, 1500);
    ASSERT_TRUE(row);
    // The row's centre must lie within half a row pitch, plus a pixel, of the viewport's middle.
    EXPECT_NEAR(row->geometry().center().y(), middle, rows->pitch() / 2 + 1);
    EXPECT_TRUE(row->property("active").toBool());
    EXPECT_LT(rows->rowWidgets(), 20);
}

TEST_F(Stack, RowButtonsAndDeleteAllAreUndoable) {
    openMedia(60);
    setCaptions({{1, 2}, {3, 4}});
    LWStack stack(*store);
    stack.resize(400, 600);
    stack.show();
    // Clicking a row selects its caption and moves the player to its start, 3 s.
    QTest::mouseClick(shownRow(stack, 1), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(store->selected(), store->captions()[1].id);
    EXPECT_NEAR(player->at, 3, 1e-9);
    const Captions before = store->captions();
    // Clearing all captions is one undo step, and undo brings back every row.
    store->setCaptions({});
    EXPECT_EQ(stack.emptyLabel()->text(),
              QStringLiteral(
                  "No captions yet. Click Transcribe, import an SRT, or add captions by hand."));
    store->undo();
    EXPECT_EQ(store->captions(), before);
    EXPECT_NE(shownRow(stack, 0), nullptr);
}

// The merge button used to show an arrow down to a line, which reads as a download.
TEST_F(Stack, TheMergeButtonShowsTheMergeSymbol) {
    openMedia(60);
    setCaptions({{1, 2}, {3, 4}});
    LWStack stack(*store);
    stack.resize(400, 600);
    stack.show();
    QToolButton* merge = nullptr;
    for (QToolButton* button : shownRow(stack, 0)->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Merge with the next caption"))
            merge = button;
    ASSERT_NE(merge, nullptr);
    // Icons are compared as 32 px images.
    const auto image = [](const QIcon& icon) { return icon.pixmap(32).toImage(); };
    EXPECT_EQ(BCIcons::file(QStringLiteral("arrow.triangle.merge")),
              QStringLiteral(":/icons/merge-down.svg"));
    EXPECT_EQ(image(merge->icon()), image(BCIcons::icon(QStringLiteral("arrow.triangle.merge"))));
    EXPECT_NE(image(merge->icon()), image(BCIcons::icon(QStringLiteral("arrow.down.circle"))));
}
