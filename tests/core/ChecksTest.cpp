// The delivery checks, each at, just inside and just past its limit.
#include "CaptionChecks.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using CaptionChecks::Kind;

// Keeps only each problem's kind, in the order check returned them, so the cases compare which
// checks fired and in what order while ignoring figures, limits and indexes.
QList<Kind> kinds(const QList<CaptionChecks::Problem>& problems) {
    QList<Kind> list;
    for (const auto& p : problems)
        list << p.kind;
    return list;
}

} // namespace

// Each case is checked at index 0 with the default limits, so only the first caption and its
// relation to the second are judged; the expected kinds are compared as an ordered list.
TEST(Checks, EachLimitHoldsAtItsValueAndBreaksJustPastIt) {
    // The millisecond row relies on gaps being judged to the millisecond: 1.183 − 1.1 in doubles
    // is 0.083 only up to rounding, yet the row expects no tooClose.
    const CaptionChecks::Limits limits; // 17 cps, 42 characters, 1–7 s, 0.083 s apart
    // At 1 s on screen this is exactly 17 characters per second, the limit, so appending one more
    // letter is the smallest step past it.
    const QString seventeen = QStringLiteral("abcdefgh ijklmnop"); // 17 characters
    struct Case {
        const char* what;
        Captions captions; // the first is checked
        QList<Kind> expected;
    };
    // The line-break row has 18 code units but 17 letters, and the accented row has 34 code units
    // making 17 letters, so both sit at the limit only if breaks and combining marks go uncounted.
    // In the last row 50 characters in 0.5 s is 100 per second, the line of 50 passes 42, 0.5 s is
    // under 1 s, and the next start at 0.4 falls before the end at 0.5.
    const Case cases[] = {
        {"17 characters in 1 s", {Caption::make(0, 1, seventeen)}, {}},
        {"18 characters in 1 s", {Caption::make(0, 1, seventeen + u'x')}, {Kind::readingSpeed}},
        {"line breaks don't count",
         {Caption::make(0, 1, QStringLiteral("abcdefgh\nijklmnopq"))},
         {}},
        {"accented letters count once",
         {Caption::make(0, 1,
                        QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e"
                                       "\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e"
                                       "\u0301e\u0301e\u0301"))},
         {}},
        {"a line of 42", {Caption::make(0, 3, QString(42, u'a'))}, {}},
        {"a line of 43", {Caption::make(0, 3, QString(43, u'a'))}, {Kind::lineLength}},
        {"the second line too long",
         {Caption::make(0, 4, QStringLiteral("short\n") + QString(43, u'b'))},
         {Kind::lineLength}},
        {"exactly 1 s", {Caption::make(2, 3, QStringLiteral("ok"))}, {}},
        {"0.99 s", {Caption::make(2, 2.99, QStringLiteral("ok"))}, {Kind::tooShort}},
        {"exactly 7 s", {Caption::make(0, 7, QStringLiteral("ok"))}, {}},
        {"7.01 s", {Caption::make(0, 7.01, QStringLiteral("ok"))}, {Kind::tooLong}},
        {"0.083 s apart",
         {Caption::make(0, 1, QStringLiteral("a")), Caption::make(1.083, 2.1, QStringLiteral("b"))},
         {}},
        {"0.04 s apart",
         {Caption::make(0, 1, QStringLiteral("a")), Caption::make(1.04, 2.1, QStringLiteral("b"))},
         {Kind::tooClose}},
        {"touching",
         {Caption::make(0, 1, QStringLiteral("a")), Caption::make(1, 2, QStringLiteral("b"))},
         {Kind::tooClose}},
        {"overlapping",
         {Caption::make(0, 1.5, QStringLiteral("a")), Caption::make(1, 2, QStringLiteral("b"))},
         {Kind::overlap}},
        {"times written in milliseconds",
         {Caption::make(0.1, 1.1, QStringLiteral("ok")),
          Caption::make(1.183, 2.2, QStringLiteral("ok"))},
         {}},
        // A file as written may hold captions without time and captions out of order.
        {"no time on screen",
         {Caption::make(2, 2, QString(50, u'a'))},
         {Kind::lineLength, Kind::noDuration}},
        {"ends before it starts", {Caption::make(3, 2, QStringLiteral("ok"))}, {Kind::noDuration}},
        {"the next starts earlier",
         {Caption::make(5, 6, QStringLiteral("a")), Caption::make(1, 2, QStringLiteral("b"))},
         {Kind::outOfOrder}},
        {"the next starts at the same time",
         {Caption::make(1, 2, QStringLiteral("a")), Caption::make(1, 3, QStringLiteral("b"))},
         {Kind::overlap}},
        {"several at once",
         {Caption::make(0, 0.5, QString(50, u'a')), Caption::make(0.4, 1, QStringLiteral("b"))},
         {Kind::readingSpeed, Kind::lineLength, Kind::tooShort, Kind::overlap}},
    };
    // SCOPED_TRACE puts the case's name into any failure from the shared comparison below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Across the rows kinds come back as reading speed, line length, duration, then the
        // relation to the next caption; a caption with no duration gets noDuration without
        // readingSpeed or tooShort.
        EXPECT_EQ(kinds(CaptionChecks::check(c.captions, 0, limits)), c.expected);
    }
    // The last caption has no next one; an index outside the list has nothing.
    EXPECT_TRUE(
        CaptionChecks::check({Caption::make(0, 1, QStringLiteral("a"))}, 1, limits).isEmpty());
}

// With the video's shot changes known (25 frames a second, a cut at 10 s).
TEST(Checks, ShotChangesInAndNearACaption) {
    // At 25 frames a second one frame is 0.04 s, so 9.92 is 2 frames before the cut at 10, 9.8 is
    // 5 and 9.48 is 13; ending 2 or 13 frames before passes, while 0 and 5 are flagged.
    CaptionChecks::Limits limits;
    limits.shotChanges = {10.0};
    limits.frameRate = 25;
    struct Case {
        const char* what;
        double start, end;
        QList<Kind> expected;
        QString sentence; // of the first problem
    };
    const Case cases[] = {
        {"across the cut",
         8,
         12,
         {Kind::crossesShot},
         QStringLiteral("Runs across the shot change at 0:10.0.")},
        {"ends 2 frames before it", 8, 9.92, {}, {}},
        {"ends on it",
         8,
         10,
         {Kind::nearShot},
         QStringLiteral("Ends on a shot change; end 2 frames before it.")},
        {"ends 5 frames before it",
         8,
         9.8,
         {Kind::nearShot},
         QStringLiteral("Ends 5 frames before a shot change; end 2 frames before it.")},
        {"ends 13 frames before it", 8, 9.48, {}, {}},
        {"starts on it", 10, 12, {}, {}},
        {"starts just after it", 10.04, 12, {}, {}},
        // Two frames before the next caption is the gap asked for at 25 a second too.
        {"two frames before the next", 1, 2, {}, {}},
    };
    // The second caption starts 0.08 s after the first ends, two frames at 25 a second and just
    // under the default 0.083 s gap, yet no row expects tooClose.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<CaptionChecks::Problem> found =
            CaptionChecks::check({Caption::make(c.start, c.end, QStringLiteral("ok")),
                                  Caption::make(c.end + 0.08, 30, QStringLiteral("next"))},
                                 0, limits);
        EXPECT_EQ(kinds(found), c.expected);
        // Rows without a sentence only check kinds; when nothing was found the guard keeps
        // found[0] from being read.
        if (!c.sentence.isEmpty() && !found.isEmpty()) {
            EXPECT_EQ(CaptionChecks::describe(found[0]), c.sentence);
        }
    }
}

TEST(Checks, OtherLimitsAndTheSentences) {
    CaptionChecks::Limits strict;
    strict.maxCharsPerSecond = 12;
    strict.maxCharsPerLine = 10;
    strict.minGap = 0.2;
    // With these limits 21 characters in 1.25 s is 16.8 per second, over 12; the line of 21 passes
    // 10; 1.35 − 1.25 leaves 0.1 s, under 0.2. The empty last caption raises nothing.
    const Captions captions = {Caption::make(0, 1.25, QStringLiteral("twenty-one characters")),
                               Caption::make(1.35, 3, QStringLiteral("fine")),
                               Caption::make(3.5, 4.5, QString())};
    const QList<CaptionChecks::Problem> all = CaptionChecks::checkAll(captions, strict);
    ASSERT_EQ(kinds(all), (QList<Kind>{Kind::readingSpeed, Kind::lineLength, Kind::tooClose}));
    EXPECT_EQ(all[0].index, 0);
    EXPECT_NEAR(all[0].figure, 16.8, 1e-9);
    const QStringList sentences = {CaptionChecks::describe(all[0]), CaptionChecks::describe(all[1]),
                                   CaptionChecks::describe(all[2])};
    EXPECT_EQ(sentences,
              (QStringList{
                  QStringLiteral("16.8 characters per second; the limit is 12."),
                  QStringLiteral("A line of 21 characters; the limit is 10."),
                  QStringLiteral("0.100 s before the next caption; leave at least 0.2 s."),
              }));
    // A caption lasting 0 s leaves charsPerSecond no time to divide by; describe turns the
    // resulting figure into the no-time sentence rather than a number.
    EXPECT_EQ(CaptionChecks::describe(
                  {0,
                   Kind::readingSpeed,
                   CaptionChecks::charsPerSecond(Caption::make(1, 1, QStringLiteral("x"))),
                   17,
                   {}}),
              QStringLiteral("No time on screen to read it."));
    EXPECT_EQ(CaptionChecks::describe({0, Kind::tooLong, 9.24, 7, {}}),
              QStringLiteral("On screen for 9.2 s; the longest is 7 s."));
    // a has zero length, b ends 0.5 s before it starts, and c starts at 2.75, 3.25 s before b's
    // start of 6, so the out-of-order problem belongs to b.
    const Captions asWritten = {Caption::make(4, 4, QStringLiteral("a")),
                                Caption::make(6, 5.5, QStringLiteral("b")),
                                Caption::make(2.75, 4, QStringLiteral("c"))};
    QStringList written;
    for (const CaptionChecks::Problem& p : CaptionChecks::checkAll(asWritten, {}))
        written << CaptionChecks::kindName(p.kind) + QStringLiteral(": ") +
                       CaptionChecks::describe(p);
    EXPECT_EQ(written,
              (QStringList{
                  QStringLiteral("no duration: Ends where it starts: no time on screen."),
                  QStringLiteral("no duration: Ends 0.500 s before it starts."),
                  QStringLiteral("out of order: The next caption starts 3.250 s before this one."),
              }));
}
