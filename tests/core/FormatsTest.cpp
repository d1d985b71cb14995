/*
 * Checks CaptionMath's export tidying, its srt, vtt and txt writers and its subtitle reader,
 * mostly through parameterized tables whose rows carry a name, an input and the expected result.
 * Results are compared through cuesOf as start and end in milliseconds with text, so identifiers
 * are checked apart in their own tests. caseName turns each row's name into the GoogleTest
 * instance name, and each row type's PrintTo prints only that name. Writer and reader rows tidy
 * the same way the normalized rows do, and the round-trip tests write then read back to confirm
 * cues survive and fresh identifiers are made.
 */
#include "CaptionMath.h"
#include "CorePrinters.h"
#include "Cues.h"

#include <QSet>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Test names for the tables below.
template <typename Row> std::string caseName(const testing::TestParamInfo<Row>& row) {
    // GoogleTest uses this as the instance name, so each row's name must be unique and made of
    // letters, digits and underscores.
    return row.param.name;
}

// Reads the literal as UTF-8 so rows may hold non-ASCII text.
Caption at(double start, double end, const char* text) {
    return Caption::make(start, end, QString::fromUtf8(text));
}

// --- normalized ---

struct NormalizeCase {
    std::string name;
    Captions input;
    std::vector<Cue> expected;
    // Prints only the row's name, so a failing parameter is reported by name instead of by its
    // captions.
    friend void PrintTo(const NormalizeCase& row, std::ostream* os) { *os << row.name; }
};

class Normalized : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalized, TidiesForExport) {
    // Captions are compared after cuesOf, as milliseconds and text, so identifiers take no part
    // here; NormalizedIds checks those.
    EXPECT_EQ(cuesOf(CaptionMath::normalized(GetParam().input)), GetParam().expected);
}

// Stands for a start that is not a number; the last row expects it to read as zero and sort first.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Worked through the rows: A 0–4 followed by B at 2 is cut to end at 2000; when the next starts at
// the same time or 0.02 s later, the cut stops at 50 ms, so A1 ends at 1050 and the 0.02 row keeps
// an overlap; an end not after its start becomes start plus 0.5 s, so 3→2 gives 3000–3500; a start
// of −1 becomes 0. Captions that end up with the same start and end are merged, texts joined by a
// line break in list order.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normalized,
    testing::Values(NormalizeCase{"Empty", {}, {}},
                    NormalizeCase{"BlankTextsDroppedOthersUntouched",
                                  {at(0, 1, " \n\t"), at(1, 2, " B \n"), at(2, 3, "")},
                                  {{1000, 2000, " B \n"}}},
                    NormalizeCase{"SortedByStartStably",
                                  {at(6, 7, "C"), at(1, 2, "A1"), at(1, 3, "A2")},
                                  // A1 and A2 keep their order; A1 is cut to 0.05 s, no shorter.
                                  {{1000, 1050, "A1"}, {1000, 3000, "A2"}, {6000, 7000, "C"}}},
                    // Two captions on screen together are one caption with both texts, not a
                    // 0.05 s flash of the first.
                    NormalizeCase{"ShownTogetherJoinedInListOrder",
                                  {at(4, 6, "C"), at(1, 2, "A"), at(1, 3, "X"), at(1, 2, "B")},
                                  {{1000, 1050, "A\nB"}, {1000, 3000, "X"}, {4000, 6000, "C"}}},
                    // Cut back to the same times, they are shown together too (and tidying
                    // again changes nothing).
                    NormalizeCase{"CutToTheSameTimesJoined",
                                  {at(1, 2, "A"), at(1, 3, "B"), at(1, 4, "C")},
                                  {{1000, 1050, "A\nB"}, {1000, 4000, "C"}}},
                    NormalizeCase{"SameStartOtherEndNotJoined",
                                  {at(1, 2, "A"), at(1, 2.5, "B")},
                                  {{1000, 1050, "A"}, {1000, 2500, "B"}}},
                    NormalizeCase{"OverlapCutWhereNextBegins",
                                  {at(0, 4, "A"), at(2, 5, "B")},
                                  {{0, 2000, "A"}, {2000, 5000, "B"}}},
                    NormalizeCase{"StartsCloserThanMinimumStillOverlap",
                                  {at(0, 1, "A"), at(0.02, 1, "B")},
                                  {{0, 50, "A"}, {20, 1000, "B"}}},
                    NormalizeCase{"NegativeStartClampedToZero", {at(-1, 2, "A")}, {{0, 2000, "A"}}},
                    NormalizeCase{"EndNotAfterStartGetsHalfSecond",
                                  {at(3, 2, "A"), at(5, 5, "B")},
                                  {{3000, 3500, "A"}, {5000, 5500, "B"}}},
                    // The next start is compared as given, before its own clamping to zero.
                    NormalizeCase{"NextStartComparedBeforeClamping",
                                  {at(-2, 1, "A"), at(-1, 3, "B")},
                                  {{0, 50, "A"}, {0, 3000, "B"}}},
                    NormalizeCase{"StartNotANumberReadsAsZero",
                                  {at(1, 2, "B"), at(notANumber, 0.5, "A")},
                                  {{0, 500, "A"}, {1000, 2000, "B"}}}),
    caseName<NormalizeCase>);

TEST(NormalizedIds, KeepsIdentifiers) {
    const Captions input = {at(2, 3, "B"), at(0, 5, "A")};
    const Captions output = CaptionMath::normalized(input);
    ASSERT_EQ(output.size(), 2);
    // Output is sorted by start, so input[1] at 0 s comes first, and each identifier stays with
    // its caption through the sort.
    EXPECT_EQ(output[0].id, input[1].id);
    EXPECT_EQ(output[1].id, input[0].id);
}

// Far out, a fraction of a second added to a start changes nothing; every end must still come
// after its start (a fuzzed ASS event at 7,777,777,777,777,770 s found this).
TEST(NormalizedIds, EndsStayAfterStartsAtTheLargestTimesThatRead) {
    // Above 2^52, about 4.5e15, neighbouring doubles are 1 apart, so adding 0.5 s to this start
    // rounds back to the start itself.
    const double far = 7777777777777770.0;
    // The three inputs take the end-before-start, zero-length and shown-together paths, each at
    // this magnitude.
    for (const Captions& input : {Captions{at(far, 0, "A")}, Captions{at(far, far, "A")},
                                  Captions{at(far, far + 8, "A"), at(far, far + 8, "B")}}) {
        for (const Caption& c : CaptionMath::normalized(input))
            EXPECT_GT(c.end, c.start) << c.text.toStdString();
    }
}

// --- srt, vtt, txt ---

struct WriteCase {
    std::string name;
    Captions input;
    const char* expected;
    friend void PrintTo(const WriteCase& row, std::ostream* os) { *os << row.name; }
};

class SrtWriter : public testing::TestWithParam<WriteCase> {};

TEST_P(SrtWriter, Writes) {
    // Compares the whole file text, so numbering, separators and trailing blank lines are all
    // checked.
    EXPECT_EQ(CaptionMath::srt(GetParam().input), QString::fromUtf8(GetParam().expected));
}

// The rows show srt writing tidies first: −1 becomes 0 and a cue 5→4 becomes 5.000–5.500; numbers
// count only written cues, so C is 2; hours are not capped at two digits, 100 h writing as
// 100:00:00,000; outer blanks are trimmed, and blank inner lines, including ones of spaces, tabs
// or \r\n, are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrtWriter,
    testing::Values(
        WriteCase{"Empty", {}, ""},
        WriteCase{"OverlapCut",
                  {at(0, 4, "A"), at(2, 5, "B")},
                  "1\n00:00:00,000 --> 00:00:02,000\nA\n\n"
                  "2\n00:00:02,000 --> 00:00:05,000\nB\n\n"},
        WriteCase{"BadTimesTidied",
                  {at(-1, 2, "A"), at(5, 4, "B")},
                  "1\n00:00:00,000 --> 00:00:02,000\nA\n\n"
                  "2\n00:00:05,000 --> 00:00:05,500\nB\n\n"},
        WriteCase{"BlankCaptionLeftOutNumbersCountWrittenCues",
                  {at(0, 1, "A"), at(1, 2, "  \n "), at(2, 3, "C")},
                  "1\n00:00:00,000 --> 00:00:01,000\nA\n\n"
                  "2\n00:00:02,000 --> 00:00:03,000\nC\n\n"},
        WriteCase{"TwoLinesKeptOuterBlanksTrimmed",
                  {at(1.0005, 100 * 3600, "  first\nsecond \n")},
                  "1\n00:00:01,001 --> 100:00:00,000\nfirst\nsecond\n\n"},
        // Regression: a blank line inside a caption's text was written as is, and the empty
        // line ended the cue, so everything after it was lost when the file was read back.
        WriteCase{
            "BlankLinesInsideTextDropped",
            {at(0, 1, "one\n\ntwo"), at(1, 2, "three\n \t\nfour"), at(2, 3, "five\r\n\r\nsix")},
            "1\n00:00:00,000 --> 00:00:01,000\none\ntwo\n\n"
            "2\n00:00:01,000 --> 00:00:02,000\nthree\nfour\n\n"
            "3\n00:00:02,000 --> 00:00:03,000\nfive\nsix\n\n"}),
    caseName<WriteCase>);

TEST(VttWriter, WritesHeaderAndPointStamps) {
    // Even with no captions the header and its blank line are written.
    EXPECT_EQ(CaptionMath::vtt({}), QStringLiteral("WEBVTT\n\n"));
    EXPECT_EQ(CaptionMath::vtt({at(1.0, 3.25, "Hello")}),
              QStringLiteral("WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.250\nHello\n\n"));
    // B is listed first but A starts earlier, so A is numbered 1; the blank line inside A's text
    // is dropped as in srt.
    EXPECT_EQ(CaptionMath::vtt({at(4, 5, "B"), at(0, 4, "A\n\nA2")}),
              QStringLiteral("WEBVTT\n\n"
                             "1\n00:00:00.000 --> 00:00:04.000\nA\nA2\n\n"
                             "2\n00:00:04.000 --> 00:00:05.000\nB\n\n"));
}

TEST(TxtWriter, WritesParagraphOrTimedLines) {
    const Captions captions = {at(65, 66, " there\t"), at(3, 4, "   "), at(0, 1, "Hello\nworld")};
    // Without stamps the texts are trimmed and joined in start order by single spaces, inner line
    // breaks becoming spaces, and the blank caption is left out.
    EXPECT_EQ(CaptionMath::txt(captions, false), QStringLiteral("Hello world there\n"));
    // With stamps each caption gets its own line; 65 s shows as [1:05].
    EXPECT_EQ(CaptionMath::txt(captions, true),
              QStringLiteral("[0:00] Hello world\n[1:05] there\n"));
    // From an hour on, hours are shown: 3725.9 s is 1 h 2 min 5.9 s, and the seconds are cut, not
    // rounded, giving [1:02:05].
    EXPECT_EQ(CaptionMath::txt({at(3725.9, 3726, "Late")}, true),
              QStringLiteral("[1:02:05] Late\n"));
    // An empty list still ends with a line break.
    EXPECT_EQ(CaptionMath::txt({}, false), QStringLiteral("\n"));
}

// --- parseSubtitles ---

struct ImportCase {
    std::string name;
    const char* file;
    std::vector<Cue> expected;
    friend void PrintTo(const ImportCase& row, std::ostream* os) { *os << row.name; }
};

class ParseSubtitles : public testing::TestWithParam<ImportCase> {};

TEST_P(ParseSubtitles, Imports) {
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(QString::fromUtf8(GetParam().file))),
              GetParam().expected);
}

// Two cues, the last without a trailing blank line; the mark and identifier tests below reuse it.
const char* const plainSrt = "1\n"
                             "00:00:01,000 --> 00:00:02,500\n"
                             "Hello\n"
                             "world\n"
                             "\n"
                             "2\n"
                             "00:00:03,000 --> 00:00:04,000\n"
                             "Bye\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSubtitles,
    testing::Values(
        ImportCase{"Empty", "", {}}, ImportCase{"NoTimingLines", "WEBVTT\n\njust some text\n", {}},
        ImportCase{"Srt", plainSrt, {{1000, 2500, "Hello\nworld"}, {3000, 4000, "Bye"}}},
        ImportCase{"SrtWithExtraBlankLinesAndNoFinalBreak",
                   "\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n\n2\n00:00:02,000 --> "
                   "00:00:03,000\nB",
                   {{1000, 2000, "A"}, {2000, 3000, "B"}}},
        ImportCase{
            "Vtt",
            "WEBVTT - Interview\n"
            "Kind: captions\n"
            "\n"
            "NOTE written by hand\n"
            "over two lines\n"
            "\n"
            "STYLE\n"
            "::cue { color: yellow }\n"
            "\n"
            "intro\n"
            "00:01.000 --> 00:04.000 align:start position:10%\n"
            "Hello there\n"
            "\n"
            "00:00:05.000 --> 00:00:06.500\tline:0\n"
            "Second\n"
            "\n"
            "outro\n"
            "01:02:03.004 -->   01:02:04.000   size:50%\n"
            "Last\n",
            {{1000, 4000, "Hello there"}, {5000, 6500, "Second"}, {3723004, 3724000, "Last"}}},
        ImportCase{"TagsRemovedEntitiesKept",
                   "00:00:01.000 --> 00:00:02.000\n"
                   "<v.loud Esme>Hi <i>there</i>,</v>\n"
                   "<b>big</b> <c.yellow.bg_blue>world</c> <00:00:01.500>now &amp; then\n",
                   {{1000, 2000, "Hi there,\nbig world now &amp; then"}}},
        ImportCase{"MalformedBlocksSkippedOthersImport",
                   "1\n00:00:01,000 --> 00:00:02,000\nGood one\n\n"
                   "2\n00:00:03,000 -->\nMissing end\n\n"
                   "3\n00:00:04,000 --> 00:00:05,000 --> 00:00:06,000\nThree arrows\n\n"
                   "4\n00:00:07,000 --> soon\nBad end\n\n"
                   "5\n00:00:61,000 --> 00:00:62,000\nBad start\n\n"
                   "6\n00:00:08,000 --> 00:00:09,000\nGood two\n",
                   {{1000, 2000, "Good one"}, {8000, 9000, "Good two"}}},
        ImportCase{"OutOfOrderSortedAndOverlapsCut",
                   "2\n00:00:05,000 --> 00:00:06,000\nB\n\n"
                   "1\n00:00:01,000 --> 00:00:07,000\nA\n\n",
                   {{1000, 5000, "A"}, {5000, 6000, "B"}}},
        ImportCase{"BlankCuesDropped",
                   "1\n00:00:01,000 --> 00:00:02,000\n<i> </i>\n\n"
                   "2\n00:00:02,000 --> 00:00:03,000\n\n"
                   "3\n00:00:03,000 --> 00:00:04,000\nKept\n",
                   {{3000, 4000, "Kept"}}},
        ImportCase{"SecondsOnlyStampsAndLinesBeforeTimingIgnored",
                   "stray\n7\n1.5 --> 2\nText\n",
                   {{1500, 2000, "Text"}}}),
    caseName<ImportCase>);

TEST(ParseSubtitlesMarks, ByteOrderMarkAndCarriageReturnsReadLikePlainText) {
    const QString plain = QString::fromUtf8(plainSrt);
    // Windows line ends and lone carriage returns, each built from the same text by replacing
    // every line feed.
    QString crlf = plain;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    QString oldMac = plain;
    oldMac.replace(u'\n', u'\r');
    const std::vector<Cue> expected = cuesOf(CaptionMath::parseSubtitles(plain));
    ASSERT_EQ(expected.size(), 2u);
    // A byte order mark at the start with \r\n line ends must still give the same two cues.
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(QChar(0xFEFF) + crlf)), expected);
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(oldMac)), expected);
    // Marks anywhere are removed, as files glued together carry one per part.
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(QChar(0xFEFF) + plain + u'\n' + QChar(0xFEFF))),
              expected);
}

TEST(ParseSubtitlesIds, EveryCueGetsAFreshIdentifier) {
    const Captions captions = CaptionMath::parseSubtitles(QString::fromUtf8(plainSrt));
    ASSERT_EQ(captions.size(), 2);
    EXPECT_FALSE(captions[0].id.isNull());
    EXPECT_FALSE(captions[1].id.isNull());
    // Two distinct, non-null identifiers show each cue gets its own rather than a shared default.
    EXPECT_NE(captions[0].id, captions[1].id);
}

// --- Round trips ---

const Captions roundTripCaptions = {
    Caption::make(0, 1.5, "First"),
    Caption::make(1.5, 4.321, "Two\nlines"),
    Caption::make(62.345, 65.001, "Commas, points. And --> arrows"),
    Caption::make(3599.999, 3601.25, "Über café “quotes” 😀"),
    Caption::make(360000.123, 360001, "Past a hundred hours"),
};

// The captions cover a time crossing the hour, one past a hundred hours, a text with commas and an
// arrow, a two-line text and non-ASCII letters; both formats must bring them back as the same
// cues.
TEST(RoundTrip, WriteThenParseGivesTheSameCaptions) {
    const std::vector<Cue> expected = cuesOf(roundTripCaptions);
    for (const auto& [name, text] : {std::pair{"srt", CaptionMath::srt(roundTripCaptions)},
                                     std::pair{"vtt", CaptionMath::vtt(roundTripCaptions)}}) {
        SCOPED_TRACE(name);
        const Captions back = CaptionMath::parseSubtitles(text);
        EXPECT_EQ(cuesOf(back), expected);
        // Every read caption must have an identifier none of the written ones had, so parsing
        // makes new ones rather than carrying any over.
        QSet<QUuid> oldIds;
        for (const Caption& c : roundTripCaptions)
            oldIds.insert(c.id);
        for (const Caption& c : back)
            EXPECT_FALSE(oldIds.contains(c.id));
    }
}

TEST(RoundTrip, ParseWriteParseGivesTheSameCaptions) {
    const QString file = QStringLiteral("WEBVTT\n\n"
                                        "b\n00:05.000 --> 00:09.000 align:end\n<i>Late</i> one\n\n"
                                        "a\n00:01.000 --> 00:06.000\nEarly\n<b>two</b> lines\n\n"
                                        "00:02.000 --> 00:01.000\nBackwards\n");
    // The file is out of order, overlapping, tagged and holds a cue ending before it starts; after
    // one read it is already tidied, so writing it and reading it again must change nothing.
    const Captions first = CaptionMath::parseSubtitles(file);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(CaptionMath::srt(first))), cuesOf(first));
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(CaptionMath::vtt(first))), cuesOf(first));
}

// Regression: a blank line inside a caption's text ended the written cue early, so the rest of
// the text (and its place in the file) was lost on re-import.
TEST(RoundTrip, BlankLineInsideTextSurvives) {
    // Only the blank line is lost; the lines on either side stay in one cue, and the next cue
    // keeps its place.
    const Captions captions = {at(0, 1, "one\n\ntwo"), at(2, 3, "three")};
    const std::vector<Cue> expected = {{0, 1000, "one\ntwo"}, {2000, 3000, "three"}};
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(CaptionMath::srt(captions))), expected);
    EXPECT_EQ(cuesOf(CaptionMath::parseSubtitles(CaptionMath::vtt(captions))), expected);
}

} // namespace
