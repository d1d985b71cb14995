/*
 * Tests the caption undo history and caption splitting. key() decides whether two successive lists
 * differ in exactly one caption and in what way. record() merges keyed edits that arrive close
 * together into one undo step, and undo and redo move lists between two stacks. A hand-moved clock
 * is put in through the history's now callback, so each merge window is set by the test. The split
 * tests check where words fall and which cut times are refused.
 */
#include "CaptionEditing.h"
#include "CaptionHistory.h"

#include <gtest/gtest.h>

namespace {

// A history whose clock the test moves by hand.
struct ManualHistory {
    // The lambda captures this, so each call reads the clock's current value. A copy of this
    // struct would keep a callable bound to the original object, so each test uses the object
    // where it was built.
    CaptionHistory history;
    // The tests only ever add to this value, so the amount added is the pause between two records.
    double clock = 1000;
    ManualHistory() {
        history.now = [this] { return clock; };
    }
};

// Two adjacent captions, 0–1 s and 1–2 s, each with its own identifier from Caption::make. The
// helpers below keep those identifiers, so the key can name the caption.
Captions two() {
    return {Caption::make(0, 1, QStringLiteral("one")), Caption::make(1, 2, QStringLiteral("two"))};
}

// Takes the list by value, so the caller's list stays unchanged and the copy keeps every
// identifier.
Captions withText(Captions list, qsizetype i, const QString& text) {
    list[i].text = text;
    return list;
}

Captions withStart(Captions list, qsizetype i, double start) {
    list[i].start = start;
    return list;
}

TEST(CaptionHistoryKey, NamesTheOneChangedCaptionAndTheKindOfChange) {
    const Captions a = two();
    // The expected key is the identifier in upper case without braces, then a colon and the kind
    // of change.
    const QString id = a[0].id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(CaptionHistory::key(a, withText(a, 0, "uno")), id + ":text");
    EXPECT_EQ(CaptionHistory::key(a, withStart(a, 0, 0.5)), id + ":time");
    // Text and time together count as a text change.
    EXPECT_EQ(CaptionHistory::key(a, withStart(withText(a, 0, "x"), 0, 0.5)), id + ":text");
    // Typing in the translation merges apart from typing in the text.
    Captions translated = a;
    translated[0].translation = QStringLiteral("uno");
    EXPECT_EQ(CaptionHistory::key(a, translated), id + ":translation");

    Captions replaced = a;
    // Same times and text but a fresh identifier, so the list counts as a replacement rather than
    // an edit.
    replaced[0] = Caption::make(0, 1, QStringLiteral("one"));
    const QList<std::pair<const char*, Captions>> keyless = {
        {"same list", a},
        {"two changed", withText(withText(a, 0, "x"), 1, "y")},
        {"added", a + Captions{Caption::make(3, 4, "three")}},
        {"removed", a.mid(0, 1)},
        {"reordered", Captions{a[1], a[0]}},
        {"other identifier", replaced},
    };
    for (const auto& [name, b] : keyless)
        EXPECT_FALSE(CaptionHistory::key(a, b).has_value()) << name;
    EXPECT_FALSE(CaptionHistory::key({}, {}).has_value());
}

TEST(CaptionHistoryRecord, ABurstOfEditsToOneCaptionIsOneStep) {
    ManualHistory h;
    Captions list = two();
    const Captions original = list;
    // Five edits 1.1 s apart span 4.4 s in all, yet they are expected to make one step. The window
    // is therefore counted from the previous edit, not from the first.
    for (const char* text : {"o", "on", "one!", "one!!", "one!!!"}) {
        const Captions next = withText(list, 0, text);
        h.history.record(list, next);
        list = next;
        h.clock += 1.1; // each edit within 1.2 s of the previous
    }
    EXPECT_EQ(h.history.undoStack.size(), 1);
    // Undoing the merged step returns the list from before the first edit of the burst.
    EXPECT_EQ(h.history.undo(list), original);
}

TEST(CaptionHistoryRecord, DifferentCaptionsKindsOrPausesAreSeparateSteps) {
    struct Case {
        const char* name;
        std::function<Captions(const Captions&)> second;
        double pause;
        qsizetype steps;
    };
    const QList<Case> cases = {
        {"same caption text again", [](const Captions& l) { return withText(l, 0, "uno!"); }, 0.5,
         1},
        {"other caption's text", [](const Captions& l) { return withText(l, 1, "dos"); }, 0.5, 2},
        {"same caption's time", [](const Captions& l) { return withStart(l, 0, 0.2); }, 0.5, 2},
        {"after the window", [](const Captions& l) { return withText(l, 0, "uno!"); }, 1.2, 2},
    };
    for (const Case& c : cases) {
        ManualHistory h;
        const Captions a = two();
        const Captions b = withText(a, 0, "uno");
        h.history.record(a, b);
        // A 0.5 s pause falls inside the merge window and 1.2 s falls outside it.
        h.clock += c.pause;
        h.history.record(b, c.second(b));
        EXPECT_EQ(h.history.undoStack.size(), c.steps) << c.name;
    }
}

TEST(CaptionHistoryRecord, KeepsAtMostTheLimitAndSkipsNoChanges) {
    ManualHistory h;
    Captions list;
    // Each added caption changes the count and so has no key, so 201 records make 201 steps
    // against a limit of 200.
    for (int i = 0; i < 201; ++i) {
        Captions next = list;
        next.append(Caption::make(i, i + 1, QString::number(i)));
        h.history.record(list, next);
        list = next;
    }
    EXPECT_EQ(h.history.undoStack.size(), 200);
    EXPECT_EQ(h.history.undoStack.first().size(), 1); // the empty list is the one dropped
    // An unchanged list records nothing.
    h.history.record(list, list);
    EXPECT_EQ(h.history.undoStack.size(), 200);
    // While suspended, even a real change such as clearing the list records nothing.
    h.history.suspended = true;
    h.history.record(list, {});
    EXPECT_EQ(h.history.undoStack.size(), 200);
}

TEST(CaptionHistoryRecord, UndoRedoAndANewEditEmptiesRedo) {
    ManualHistory h;
    const Captions a = two();
    const Captions b = withText(a, 0, "uno");
    h.history.record(a, b);
    EXPECT_EQ(h.history.undo(b), a);
    // With the only step undone, the undo stack is empty and undo gives no value.
    EXPECT_FALSE(h.history.undo(a).has_value());
    EXPECT_EQ(h.history.redo(a), b);
    EXPECT_FALSE(h.history.redo(b).has_value());

    // Undo clears the merge key: an edit right after it starts a new step.
    EXPECT_EQ(h.history.undo(b), a);
    // This keyed edit comes straight after undo, yet it starts its own step, and recording it
    // empties the redo stack.
    h.history.record(a, withText(a, 0, "u"));
    EXPECT_EQ(h.history.undoStack.size(), 1);
    EXPECT_TRUE(h.history.redoStack.isEmpty());
}

TEST(CaptionSplit, DividesWordsByTimeAndKeepsATenthOnEachSide) {
    const Caption four = Caption::make(0, 4, QStringLiteral("one two\nthree four"));
    struct Case {
        double at;
        std::optional<std::pair<QString, QString>> texts;
    };
    const QList<Case> cases = {
        {1.0, std::pair{QStringLiteral("one"), QStringLiteral("two three four")}},
        {2.0, std::pair{QStringLiteral("one two"), QStringLiteral("three four")}},
        {0.2, std::pair{QStringLiteral("one"), QStringLiteral("two three four")}},  // at least one
        {3.85, std::pair{QStringLiteral("one two three"), QStringLiteral("four")}}, // leaves one
        {0.1, std::nullopt},
        {3.95, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto halves = CaptionMath::split(four, c.at);
        ASSERT_EQ(halves.has_value(), c.texts.has_value()) << c.at;
        if (!halves)
            continue;
        // The line break in the source is not kept: the second half's words are joined by spaces.
        EXPECT_EQ(halves->first.text, c.texts->first) << c.at;
        EXPECT_EQ(halves->second.text, c.texts->second) << c.at;
        // Both halves meet exactly at the cut time and keep the original's outer bounds.
        EXPECT_EQ(halves->first.start, 0.0);
        EXPECT_EQ(halves->first.end, c.at);
        EXPECT_EQ(halves->second.start, c.at);
        EXPECT_EQ(halves->second.end, 4.0);
        // Neither half reuses the source identifier, and the two halves differ from each other.
        EXPECT_NE(halves->first.id, four.id);
        EXPECT_NE(halves->second.id, halves->first.id);
    }
    // A one-word caption still splits: the word stays with the first half and the second half's
    // text is empty.
    const auto single = CaptionMath::split(Caption::make(0, 2, QStringLiteral("Hello")), 1);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->first.text, QStringLiteral("Hello"));
    EXPECT_EQ(single->second.text, QString());
}

} // namespace
