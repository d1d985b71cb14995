/*
 * Exercises how LWStore edits its caption list, runs problem checks over it and finds and replaces
 * text in it, driving it only through its public calls. Each fixture builds one store on
 * ScriptedHooks, which counts beeps, and TestServices, with a test clock fed into the undo
 * history. Helpers open fake media and load a list as the undo baseline. After each action a test
 * reads back the captions, the selection, the playhead, the note, the history and the beep count.
 * Problems and FindReplace reuse the Editing fixture unchanged.
 */
#include "FakePlayer.h"
#include "LWStore.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <gtest/gtest.h>

namespace {

// Shared fixture; preferences are cleared first so limits saved by one test cannot leak into the
// next.
class Editing : public ::testing::Test {
protected:
    void SetUp() override {
        clearPreferences();
        // The history reads its time from the fixture's clock, so a test decides how far apart two
        // edits are by moving clock by hand.
        store.history().now = [this] { return clock; };
    }

    // Only the duration matters to these tests; the file path is never opened.
    void openMedia(double duration) {
        BCOpenedMedia media;
        media.original = QUrl::fromLocalFile(QStringLiteral("/media/clip.mp4"));
        media.duration = duration;
        store.setMedia(media);
    }

    // Sets the list without leaving an undo step behind.
    void load(const Captions& captions) {
        store.setCaptions(captions);
        // Without this reset the first undo in a test would step back to the empty list instead of
        // beeping.
        store.resetHistory();
    }

    const Caption& at(qsizetype i) { return store.captions()[i]; }

    // Starts at 100 rather than 0, so no edit time in these tests is zero.
    double clock = 100;
    ScriptedHooks hooks;
    TestServices services;
    // Declared after hooks and services, so both exist before the store that refers to them is
    // built.
    LWStore store{hooks, services.get(), QStringLiteral("en_US")};
};

// Each undo and redo raises historyTick by one. A redo with nothing left to redo beeps and changes
// nothing.
TEST_F(Editing, UndoAndRedoStepTheListAndTick) {
    const Captions a{Caption::make(0, 1, QStringLiteral("a"))};
    load(a);
    const int tick = store.historyTick();
    store.setText(a[0].id, QStringLiteral("b"));
    store.undo();
    EXPECT_EQ(store.captions(), a);
    EXPECT_EQ(store.note(), QStringLiteral("Undone."));
    EXPECT_EQ(store.historyTick(), tick + 1);
    store.redo();
    EXPECT_EQ(at(0).text, QStringLiteral("b"));
    EXPECT_EQ(store.note(), QStringLiteral("Redone."));
    EXPECT_EQ(store.historyTick(), tick + 2);
    EXPECT_EQ(hooks.beeps, 0);
    // The redo stack is empty here, so this one beeps.
    store.redo();
    EXPECT_EQ(hooks.beeps, 1);
}

// The history keeps at most 200 steps. Loading an empty list and then appending one caption at a
// time makes 201 steps. Undoing 200 of them leaves the list after the first append, with one
// caption, and the 201st undo beeps because the oldest step was dropped.
TEST_F(Editing, TwoHundredUndosThenABeep) {
    load({});
    for (int i = 0; i < 201; ++i) {
        Captions next = store.captions();
        next.append(Caption::make(i, i + 1, QStringLiteral("c")));
        store.setCaptions(next);
    }
    for (int i = 0; i < 200; ++i)
        store.undo();
    EXPECT_EQ(hooks.beeps, 0);
    EXPECT_EQ(store.captions().size(), 1);
    store.undo();
    EXPECT_EQ(hooks.beeps, 1);
}

// addCaption selects the caption it adds. Undo removes it, so the selection must be cleared rather
// than left naming a missing identifier.
TEST_F(Editing, UndoDropsASelectionThatNoLongerExists) {
    openMedia(60);
    load({});
    store.setTime(5);
    store.addCaption();
    ASSERT_TRUE(store.selected().has_value());
    store.undo();
    EXPECT_FALSE(store.selected().has_value());
}

// A new caption once broke the app's own checks (0.98 s long, 0.04 s before the next one). It
// keeps the shortest time (1 s) and the two-frame gap (0.083 s) where there is room, says so
// where there is not, and never covers the caption at the playhead.
TEST_F(Editing, AddCaptionKeepsTheRulesWhereThereIsRoom) {
    struct Case {
        double at;
        Captions existing;
        double duration;
        double start; // of the new caption; below 0: none added
        double end;
        QString note;
    };
    const auto one = [](double from, double to) {
        return Captions{Caption::make(from, to, QStringLiteral("there"))};
    };
    // Worked cases, with a 3 s default length and a 0.083 s gap. (1) The next caption is at 20, so
    // the new one runs 10 to 13. (2) The next is at 11.5, so 11.5 − 0.083 = 11.417. (3) The media
    // ends at 11, which caps the end. (4) The next is at 10.3, so 10.217, only 0.217 s, and the
    // note says so. (5) The media ends at 10.2. (6) The playhead is inside 9–10.5, so the new one
    // starts at 10.5 + 0.083 = 10.583 and ends at 13.583. (7) The next is at 10.05, leaving less
    // than the gap, so nothing is added and it beeps.
    const QList<Case> cases = {
        {10, one(20, 21), 60, 10, 13, QStringLiteral("Added a caption at 00:00:10.000.")},
        {10, one(11.5, 12), 60, 10, 11.417, QStringLiteral("Added a caption at 00:00:10.000.")},
        {10, {}, 11, 10, 11, QStringLiteral("Added a caption at 00:00:10.000.")},
        {10, one(10.3, 11), 60, 10, 10.217,
         QStringLiteral("Added a 0.2 s caption: there's no room for the 1.0 s a caption should "
                        "last.")},
        {10,
         {},
         10.2,
         10,
         10.2,
         QStringLiteral("Added a 0.2 s caption: there's no room for the 1.0 s a caption should "
                        "last.")},
        {10, one(9, 10.5), 60, 10.583, 13.583,
         QStringLiteral("Added a caption after the one at the playhead.")},
        {10, one(10.05, 11), 60, -1, 0,
         QStringLiteral("There's no room for a new caption at the playhead.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.toStdString() + " at " + std::to_string(c.at));
        openMedia(c.duration);
        load(c.existing);
        // The note and selection are cleared so each case's note and selection come from its own
        // addCaption alone.
        store.setNote({});
        store.setSelected(std::nullopt);
        store.setTime(c.at);
        const int beeps = hooks.beeps;
        store.addCaption();
        EXPECT_EQ(store.note(), c.note);
        if (c.start < 0) {
            EXPECT_EQ(store.captions(), c.existing);
            EXPECT_EQ(hooks.beeps, beeps + 1);
            continue;
        }
        // The new caption is found through the selection, because its index depends on where
        // sorting puts it.
        const auto i = store.indexOf(store.selected());
        ASSERT_TRUE(i.has_value());
        EXPECT_EQ(at(*i).text, QStringLiteral("New caption"));
        EXPECT_NEAR(at(*i).start, c.start, 1e-9);
        EXPECT_NEAR(at(*i).end, c.end, 1e-9);
        // Sorted by start; with room, the checks find nothing wrong with it.
        for (qsizetype k = 1; k < store.captions().size(); ++k)
            EXPECT_LE(at(k - 1).start, at(k).start);
        // Short cases are skipped here, because a caption under the 1 s minimum is expected to be
        // flagged.
        if (c.end - c.start >= 1) {
            EXPECT_TRUE(store.problemsOf(at(*i).id).isEmpty());
        }
    }
}

// With no media opened, addCaption does nothing and records no undo step.
TEST_F(Editing, AddCaptionNeedsOpenMedia) {
    load({});
    store.addCaption();
    EXPECT_TRUE(store.captions().isEmpty());
    EXPECT_TRUE(store.history().undoStack.isEmpty());
}

TEST_F(Editing, EdgeAndNudgeClamps) {
    openMedia(30);
    const Caption c = Caption::make(2, 4, QStringLiteral("x"));
    struct Case {
        const char* name;
        std::function<void()> act;
        double start;
        double end;
    };
    // Each case starts from 2–4 with 30 s of media. A start past the end stops 0.1 s before it
    // (3.9). An end before the start stops 0.1 s after it (2.1). An end past the media clamps to
    // 30. A nudge moves both edges and keeps the 2 s length, so −5 stops at 0–2.
    const QList<Case> cases = {
        {"start after end", [&] { store.setStart(c.id, 9); }, 3.9, 4},
        {"negative start", [&] { store.setStart(c.id, -2); }, 0, 4},
        {"end before start", [&] { store.setEnd(c.id, 1); }, 2, 2.1},
        {"end past the media", [&] { store.setEnd(c.id, 99); }, 2, 30},
        {"nudge before zero", [&] { store.nudgeCaption(c.id, -5); }, 0, 2},
        {"nudge later", [&] { store.nudgeCaption(c.id, 0.5); }, 2.5, 4.5},
    };
    for (const Case& k : cases) {
        load({c});
        k.act();
        EXPECT_NEAR(at(0).start, k.start, 1e-9) << k.name;
        EXPECT_NEAR(at(0).end, k.end, 1e-9) << k.name;
    }
    // Unknown identifiers change nothing and record nothing.
    load({c});
    store.setStart(QUuid::createUuid(), 1);
    store.nudgeCaption(QUuid::createUuid(), 1);
    store.deleteCaption(QUuid::createUuid());
    EXPECT_EQ(store.captions(), Captions{c});
    EXPECT_TRUE(store.history().undoStack.isEmpty());
    EXPECT_EQ(hooks.beeps, 0);
}

// With no media opened, the expected end for 50 is start + 0.1, the same as an end placed before
// the start.
TEST_F(Editing, SetEndWithoutMediaKeepsATenth) {
    const Caption c = Caption::make(2, 4, QStringLiteral("x"));
    load({c});
    store.setEnd(c.id, 50);
    EXPECT_NEAR(at(0).end, 2.1, 1e-9);
}

// The split at 1 s of a 4 s, four-word caption gives one word to the first part. The first part
// keeps the original identifier, and the new second part becomes the selection.
TEST_F(Editing, SplitAtPlayheadKeepsTheFirstIdentityAndSelectsTheSecond) {
    const Caption c = Caption::make(0, 4, QStringLiteral("one two three four"));
    const Caption after = Caption::make(5, 6, QStringLiteral("after"));
    load({c, after});
    store.setTime(1);
    store.splitAtPlayhead(c.id);
    ASSERT_EQ(store.captions().size(), 3);
    EXPECT_EQ(at(0).id, c.id);
    EXPECT_EQ(at(0).text, QStringLiteral("one"));
    EXPECT_EQ(at(1).text, QStringLiteral("two three four"));
    EXPECT_EQ(at(2), after);
    EXPECT_EQ(store.selected(), at(1).id);

    // Both calls are expected to beep and leave the three captions as they are: a split 0.05 s
    // before the end of the second caption, and a split of an unknown identifier.
    store.setTime(3.95);
    store.splitAtPlayhead(at(1).id);
    store.splitAtPlayhead(QUuid::createUuid());
    EXPECT_EQ(hooks.beeps, 2);
    EXPECT_EQ(store.captions().size(), 3);
}

TEST_F(Editing, MergeJoinsIntoOneLineAndBeepsAtTheEnd) {
    const Caption a = Caption::make(0, 2, QStringLiteral("first line\nsecond line"));
    const Caption b = Caption::make(2, 3, QStringLiteral(" next\n"));
    load({a, b});
    store.setSelected(b.id);
    store.mergeWithNext(a.id);
    ASSERT_EQ(store.captions().size(), 1);
    EXPECT_EQ(at(0).id, a.id);
    EXPECT_EQ(at(0).start, 0.0);
    EXPECT_EQ(at(0).end, 3.0);
    // Line breaks become spaces and the trailing newline of the second text is gone, but its
    // leading space stays, which gives two spaces before "next". The merged caption spans from the
    // first start to the second end.
    EXPECT_EQ(at(0).text, QStringLiteral("first line second line  next"));
    EXPECT_EQ(store.selected(), b.id); // the selection does not change
    // Now a is the last caption, so there is nothing after it to merge with, hence the beep.
    store.mergeWithNext(a.id);
    EXPECT_EQ(hooks.beeps, 1);
}

// Deleting another caption leaves the selection alone; deleting the selected one clears it.
TEST_F(Editing, DeleteClearsItsSelection) {
    const Caption a = Caption::make(0, 1, QStringLiteral("a"));
    const Caption b = Caption::make(1, 2, QStringLiteral("b"));
    load({a, b});
    store.setSelected(a.id);
    store.deleteCaption(b.id);
    EXPECT_EQ(store.selected(), a.id);
    store.deleteCaption(a.id);
    EXPECT_FALSE(store.selected().has_value());
    EXPECT_TRUE(store.captions().isEmpty());
}

TEST_F(Editing, ShiftAllIsOneStepAndKeepsATenth) {
    load({Caption::make(0.5, 0.6, QStringLiteral("a")), Caption::make(3, 4, QStringLiteral("b"))});
    // Shifting by −1 would move 0.5–0.6 to −0.5–−0.4. The start clamps at 0 and the end becomes
    // start + 0.1. The whole shift is one undo step.
    store.shiftAll(-1);
    EXPECT_EQ(at(0).start, 0.0);
    EXPECT_NEAR(at(0).end, 0.1, 1e-9);
    EXPECT_EQ(at(1).start, 2.0);
    EXPECT_EQ(at(1).end, 3.0);
    EXPECT_EQ(store.history().undoStack.size(), 1);
}

TEST_F(Editing, RewrapUsesTheRulesAsStored) {
    load({Caption::make(0, 2, QStringLiteral("aaaa bbbb cccc dddd"))});
    CaptionMath::Rules rules;
    rules.maxCharsPerLine = 9;
    store.setRules(rules);
    // rewrap reads the rules set on the store: with 9 characters per line, "aaaa bbbb" is exactly
    // 9, so the break falls after it.
    store.rewrap();
    EXPECT_EQ(at(0).text, QStringLiteral("aaaa bbbb\ncccc dddd"));
}

TEST_F(Editing, RestoreTwiceSwapsBack) {
    const Captions mine{Caption::make(0, 1, QStringLiteral("mine"))};
    const Captions older{Caption::make(0, 1, QStringLiteral("old")),
                         Caption::make(1, 2, QStringLiteral("er"))};
    // No previous set exists in a freshly cleared store, so restoring only beeps.
    store.restorePrevious();
    EXPECT_EQ(hooks.beeps, 1);

    load(mine);
    store.setPreviousCaptions(older);
    store.restorePrevious();
    EXPECT_EQ(store.captions(), older);
    EXPECT_EQ(store.previousCaptions(), mine);
    EXPECT_EQ(store.note(), QStringLiteral("Restored the previous 2 captions."));
    store.restorePrevious();
    EXPECT_EQ(store.captions(), mine);
    EXPECT_EQ(store.previousCaptions(), older);
    // Each restore swaps the current list with the previous set and records one undo step.
    EXPECT_EQ(store.history().undoStack.size(), 2);

    // Restoring over an empty list leaves no previous set.
    load({});
    store.setPreviousCaptions(older);
    store.restorePrevious();
    // The list being replaced was empty, so it is not kept as a previous set.
    EXPECT_FALSE(store.previousCaptions().has_value());
}

TEST_F(Editing, TypingIntoOneCaptionIsOneUndoStep) {
    const Caption c = Caption::make(0, 1, QStringLiteral("Hello"));
    load({c});
    for (const char* text : {"Hello,", "Hello, w", "Hello, wo", "Hello, wor", "Hello, world"}) {
        store.setText(c.id, QString::fromUtf8(text));
        // 0.8 s between keystrokes on the test clock keeps all five setText calls inside one undo
        // step.
        clock += 0.8;
    }
    store.undo();
    EXPECT_EQ(at(0).text, QStringLiteral("Hello"));
    // A second undo beeps, which shows the five edits were stored as one step.
    store.undo();
    EXPECT_EQ(hooks.beeps, 1);
}

} // namespace

namespace {

// Same fixture, grouped apart for the problem-check tests.
class Problems : public Editing {};

} // namespace

// Only the 0.5 s caption breaks a rule at first, twice: it reads too fast and is too short. Edits,
// undo, limit changes and rule changes must each refresh its problems at once.
TEST_F(Problems, FollowEditsAndTheLimitsAndWalkRoundTheList) {
    openMedia(60);
    load({Caption::make(1, 2, QStringLiteral("fine")),
          Caption::make(3, 3.5, QStringLiteral("too many words for half a second")),
          Caption::make(5, 6, QStringLiteral("fine")),
          Caption::make(8, 9, QStringLiteral("fine"))});
    int notices = 0;
    // Counts problemsChanged signals, to show that edits announce new results.
    QObject::connect(&store, &LWStore::problemsChanged, [&] { ++notices; });
    EXPECT_EQ(store.problemCount(), 1);
    const QUuid slow = at(1).id;
    EXPECT_EQ(store.problemsOf(slow).size(), 2); // reading speed, too short
    EXPECT_TRUE(store.problemsOf(at(0).id).isEmpty());

    // An edit that mends one and breaks another.
    store.setText(slow, QStringLiteral("short"));
    EXPECT_EQ(store.problemsOf(slow).size(), 1); // still too short
    store.setEnd(slow, 4.6);
    EXPECT_TRUE(store.problemsOf(slow).isEmpty());
    // The slow caption now ends at 4.6, so a start of 4.65 leaves a 0.05 s gap. That is under the
    // two-frame gap, and the problem is charged to the caption before the gap.
    store.setStart(at(2).id, 4.65); // 0.05 s after the one before
    ASSERT_EQ(store.problemsOf(slow).size(), 1);
    EXPECT_EQ(store.problemsOf(slow)[0].kind, CaptionChecks::Kind::tooClose);
    EXPECT_EQ(store.problemCount(), 1);
    EXPECT_GT(notices, 0);

    // Undo brings the first problems back.
    store.undo();
    store.undo();
    store.undo();
    EXPECT_EQ(store.problemsOf(slow).size(), 2);

    // Looser limits, remembered for the next start.
    CaptionChecks::Limits loose = store.checkLimits();
    loose.maxCharsPerSecond = 200;
    store.setCheckLimits(loose);
    EXPECT_EQ(store.problemsOf(slow).size(), 1);
    // A second store built on the same services reads the saved limits back.
    LWStore again{hooks, services.get(), QStringLiteral("en_US")};
    EXPECT_EQ(again.checkLimits().maxCharsPerSecond, 200);
    // The rules' line length and shortest time take part.
    CaptionMath::Rules rules = store.rules();
    // With 200 characters per second allowed, the 0.5 s caption is flagged only for being too
    // short. A 0.4 s minimum clears that too.
    rules.minDuration = 0.4;
    store.setRules(rules);
    EXPECT_EQ(store.problemCount(), 0);
}

// The fast text is 43 characters over 1 s. That is above the limit of 17 given in the note, so the
// first and third captions are flagged.
TEST_F(Problems, NextAndPreviousProblemGoRoundFromTheSelectionOrThePlayhead) {
    store.setPlayer(std::make_unique<FakePlayer>());
    openMedia(60);
    const QString fast = QStringLiteral("far too many characters for one second here");
    load({Caption::make(1, 2, fast), Caption::make(3, 4, QStringLiteral("fine")),
          Caption::make(5, 6, fast), Caption::make(7, 8, QStringLiteral("fine"))});
    const QUuid first = at(0).id;
    const QUuid third = at(2).id;
    // With nothing selected, the search starts from the playhead: from 2.5 forward the next
    // flagged caption is the third, and selecting it seeks to its start, 5.
    store.seek(2.5);
    store.selectProblem(true);
    EXPECT_EQ(store.selected(), third);
    EXPECT_DOUBLE_EQ(store.time(), 5);
    // The note says what is wrong: the first reason and how many more the row lists.
    EXPECT_EQ(store.note().toStdString(),
              QStringLiteral("Caption 3: 43.0 characters per second; the limit is "
                             "17. 1 more is listed under the caption.")
                  .toStdString());
    store.selectProblem(true); // round to the first
    EXPECT_EQ(store.selected(), first);
    store.selectProblem(false); // and back round to the third
    EXPECT_EQ(store.selected(), third);
    store.setSelected(std::nullopt);
    store.seek(4);
    // From the playhead at 4 going back, the flagged caption before it is the first.
    store.selectProblem(false);
    EXPECT_EQ(store.selected(), first);

    const int beeps = hooks.beeps;
    // A list with no problems left makes selectProblem beep.
    load({Caption::make(1, 2, QStringLiteral("fine"))});
    store.selectProblem(true);
    EXPECT_EQ(hooks.beeps, beeps + 1);
}

// Words the recogniser was unsure of are marked until they are edited; undo brings the mark
// back with the word, and the threshold is remembered.
TEST_F(Problems, UnsureWordsCountUntilEditedAndTheThresholdIsKept) {
    store.setPlayer(std::make_unique<FakePlayer>());
    openMedia(60);
    Caption unsure = Caption::make(1.5, 3.5, QStringLiteral("meet me in Ardenne tonight"));
    // Each entry gives the character offset of a word, the word and the recogniser's score. Only
    // Ardenne (0.21) and tonight (0.45) fall below the default threshold; meet (0.97) does not.
    unsure.confidence = {{0, QStringLiteral("meet"), 0.97f},
                         {11, QStringLiteral("Ardenne"), 0.21f},
                         {19, QStringLiteral("tonight"), 0.45f}};
    load({Caption::make(0, 1.2, QStringLiteral("hello")), unsure,
          Caption::make(4, 5.5, QStringLiteral("fine"))});
    const QUuid id = at(1).id;
    ASSERT_EQ(store.problemsOf(id).size(), 1);
    EXPECT_EQ(store.problemsOf(id)[0].kind, CaptionChecks::Kind::unsure);
    EXPECT_EQ(store.problemsOf(id)[0].words.size(), 2);
    // They are counted and walked apart from the delivery problems, word by word.
    EXPECT_EQ(store.problemCount(), 0);
    EXPECT_EQ(store.unsureCount(), 2);
    store.seek(0.5);
    const int beeps = hooks.beeps;
    store.selectProblem(true);
    EXPECT_EQ(hooks.beeps, beeps + 1);
    const QString ardenne =
        QStringLiteral("Caption 2: the recogniser was unsure of “Ardenne” (21 %).");
    const QString tonight =
        QStringLiteral("Caption 2: the recogniser was unsure of “tonight” (45 %).");
    // Walks word by word, selecting the caption, seeking to its start (1.5) and naming the word
    // and its score in the note.
    store.selectUnsureWord(true);
    EXPECT_EQ(store.selected(), id);
    EXPECT_DOUBLE_EQ(store.time(), 1.5);
    EXPECT_EQ(store.note(), ardenne);
    store.selectUnsureWord(true);
    EXPECT_EQ(store.note(), tonight);
    store.selectUnsureWord(true); // round to the first
    EXPECT_EQ(store.note(), ardenne);
    store.selectUnsureWord(false); // and back round to the last
    EXPECT_EQ(store.note(), tonight);

    // Typing over one unsure word clears its mark only; the other word keeps its own.
    store.setText(id, QStringLiteral("meet me in Arden tonight"));
    ASSERT_EQ(store.problemsOf(id).size(), 1);
    ASSERT_EQ(store.problemsOf(id)[0].words.size(), 1);
    EXPECT_EQ(store.problemsOf(id)[0].words[0].word, QStringLiteral("tonight"));
    EXPECT_EQ(at(1).confidence.size(), 2); // "meet" and "tonight", moved to where it is now
    EXPECT_EQ(at(1).confidence[1].at, 17);
    // Changing "tonight" itself clears the last mark.
    store.setText(id, QStringLiteral("meet me in Arden tonight!"));
    EXPECT_TRUE(store.problemsOf(id).isEmpty());
    EXPECT_EQ(store.problemCount(), 0);
    // Two undos restore both texts and, with them, both marks.
    store.undo();
    store.undo();
    EXPECT_EQ(store.problemsOf(id)[0].words.size(), 2);

    CaptionChecks::Limits limits = store.checkLimits();
    // With the threshold at 0.3, only Ardenne (0.21) is still below it.
    limits.minConfidence = 0.3;
    store.setCheckLimits(limits);
    EXPECT_EQ(store.problemsOf(id)[0].words.size(), 1);
    LWStore again{hooks, services.get(), QStringLiteral("en_US")};
    EXPECT_DOUBLE_EQ(again.checkLimits().minConfidence, 0.3);
}

namespace {
// Same fixture, grouped apart for find and replace.
class FindReplace : public Editing {};
} // namespace

TEST_F(FindReplace, FindsWithEachOptionAndGoesRound) {
    store.setPlayer(std::make_unique<FakePlayer>());
    openMedia(60);
    load({Caption::make(1, 2, QStringLiteral("The cat sat")),
          Caption::make(3, 4, QStringLiteral("Category: cats")),
          Caption::make(5, 6, QStringLiteral("no match here"))});
    struct Case {
        const char* what;
        QString pattern;
        CaptionFind::Options options;
        QList<std::pair<qsizetype, qsizetype>> expected; // caption and place of each match
    };
    // Each expected pair is a caption index and a character offset. Without matchCase, "Category"
    // matches at 0. Whole words reject "Category" and "cats". Without regularExpression, "." is a
    // literal dot, which no caption contains.
    const Case cases[] = {
        {"any case", QStringLiteral("cat"), {}, {{0, 4}, {1, 0}, {1, 10}}},
        {"match case", QStringLiteral("cat"), {.matchCase = true}, {{0, 4}, {1, 10}}},
        {"whole words", QStringLiteral("cat"), {.wholeWords = true}, {{0, 4}}},
        {"regular expression", QStringLiteral("c\\w+s"), {.regularExpression = true}, {{1, 10}}},
        {"a dot is a dot", QStringLiteral("."), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pattern here must build an expression; a broken one is checked later through
        // findNext.
        const auto expression = CaptionFind::expression(c.pattern, c.options);
        ASSERT_TRUE(expression.has_value());
        QList<std::pair<qsizetype, qsizetype>> found;
        for (const CaptionFind::Match& m : CaptionFind::matches(store.captions(), *expression))
            found.append({m.caption, m.from});
        EXPECT_EQ(found, c.expected);
    }

    // F3 walks the matches from the selection and round; Shift+F3 back.
    store.setSelected(std::nullopt);
    const CaptionFind::Options any;
    QList<std::pair<qsizetype, qsizetype>> walked;
    // From no selection, four finds forward pass the three matches and wrap to the first. Each
    // find selects its caption and seeks to its start, so the playhead ends at 1.
    for (int i = 0; i < 4; ++i) {
        const auto m = store.findNext(QStringLiteral("cat"), any, true);
        ASSERT_TRUE(m.has_value());
        walked.append({m->caption, m->from});
        EXPECT_EQ(store.selected(), at(m->caption).id);
    }
    EXPECT_EQ(walked, (QList<std::pair<qsizetype, qsizetype>>{{0, 4}, {1, 0}, {1, 10}, {0, 4}}));
    EXPECT_DOUBLE_EQ(store.time(), 1);
    // Going back from the first match wraps round to the last.
    const auto back = store.findNext(QStringLiteral("cat"), any, false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::make_pair(back->caption, back->from),
              std::make_pair(qsizetype(1), qsizetype(10)));

    // Nothing to find, or a broken expression: a beep and a sentence.
    const int beeps = hooks.beeps;
    EXPECT_FALSE(store.findNext(QStringLiteral("dog"), any, true).has_value());
    EXPECT_EQ(store.note(), QStringLiteral("“dog” isn't in any caption."));
    // An unbalanced parenthesis makes the expression invalid; findNext reports that in the note
    // and beeps instead of searching.
    EXPECT_FALSE(store.findNext(QStringLiteral("(cat"), {.regularExpression = true}, true));
    EXPECT_TRUE(store.note().startsWith(QStringLiteral("The regular expression is not valid")));
    EXPECT_EQ(hooks.beeps, beeps + 2);
}

TEST_F(FindReplace, ReplaceAllAndReplaceAreEachOneUndoStep) {
    store.setPlayer(std::make_unique<FakePlayer>());
    openMedia(60);
    const Captions original = {Caption::make(1, 2, QStringLiteral("colour and Colour")),
                               Caption::make(3, 4, QStringLiteral("no change")),
                               Caption::make(5, 6, QStringLiteral("a colour"))};
    load(original);
    // Without matchCase, "Colour" is replaced as well: three matches over two captions, and one
    // undo brings all of them back.
    store.replaceAll(QStringLiteral("colour"), QStringLiteral("color"), {});
    EXPECT_EQ(at(0).text, QStringLiteral("color and color"));
    EXPECT_EQ(at(2).text, QStringLiteral("a color"));
    EXPECT_EQ(store.note(), QStringLiteral("Replaced 3 matches in 2 captions."));
    store.undo();
    EXPECT_EQ(store.captions(), original);

    // Groups in a regular expression; a replacement with a backslash taken as it stands.
    store.replaceAll(QStringLiteral("(\\w+) and (\\w+)"), QStringLiteral("\\2 & \\1"),
                     {.regularExpression = true});
    EXPECT_EQ(at(0).text, QStringLiteral("Colour & colour"));
    EXPECT_EQ(store.note(), QStringLiteral("Replaced 1 match in 1 caption."));
    store.undo();
    // Without regularExpression, "\\1" is written as the literal text.
    store.replaceAll(QStringLiteral("a colour"), QStringLiteral("a \\1"), {});
    EXPECT_EQ(at(2).text, QStringLiteral("a \\1"));
    store.undo();

    // Replace: the match found, then on to the next; each replacement one step.
    store.setSelected(std::nullopt);
    // The find selects the first match, at offset 0, and replaceCurrent replaces that match.
    ASSERT_TRUE(store.findNext(QStringLiteral("colour"), {}, true));
    store.replaceCurrent(QStringLiteral("colour"), QStringLiteral("hue"), {});
    EXPECT_EQ(at(0).text, QStringLiteral("hue and Colour"));
    ASSERT_TRUE(store.lastFound().has_value());
    // "hue and " is 8 characters, so after the replacement the next match, "Colour", is found at
    // 8.
    EXPECT_EQ(store.lastFound()->from, 8); // "Colour", after what was put in
    store.replaceCurrent(QStringLiteral("colour"), QStringLiteral("hue"), {});
    EXPECT_EQ(at(0).text, QStringLiteral("hue and hue"));
    // Each replaceCurrent is its own undo step, so two undos bring back the original list.
    store.undo();
    EXPECT_EQ(at(0).text, QStringLiteral("hue and Colour"));
    store.undo();
    EXPECT_EQ(store.captions(), original);
}
