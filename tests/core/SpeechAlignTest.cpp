// Align to Speech: spoken keys, missed words between their heard neighbours, captions moved to
// their words (unheard ones and sound tags with their neighbours), never overlapping, texts
// untouched; captions made from a plain transcript.
#include "SpeechAlign.h"
#include "BCError.h"
#include "BCText.h"
#include "CorePrinters.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// "hello@1.0-1.3 there@1.3-1.6": the recogniser's words with their times.
TimedWords heardWords(const char* text) {
    TimedWords out;
    // The greedy (.+) takes everything up to the last @, then the start and end in seconds.
    static const QRegularExpression item(QStringLiteral("^(.+)@([0-9.]+)-([0-9.]+)$"));
    for (const QString& piece : QString::fromUtf8(text).split(
             QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const auto m = item.match(piece);
        EXPECT_TRUE(m.hasMatch()) << piece.toStdString();
        const double start = m.captured(2).toDouble();
        out.append(TimedWord(m.captured(1), start, m.captured(3).toDouble() - start));
    }
    return out;
}

// Every caption kept with its id and text, in time order, none overlapping the next, each
// lasting a moment, inside the file.
void expectSoundList(const Captions& before, const Captions& after, double duration) {
    // Captions are matched by identifier, not by index, because retime may return them in time
    // order.
    ASSERT_EQ(after.size(), before.size());
    for (const Caption& c : before) {
        const auto same = std::find_if(after.begin(), after.end(),
                                       [&](const Caption& a) { return a.id == c.id; });
        ASSERT_NE(same, after.end()) << c.text.toStdString();
        EXPECT_EQ(same->text, c.text);
        // Confidence data must come through untouched, which the retime test checks by giving the
        // first caption some.
        EXPECT_EQ(same->confidence, c.confidence);
    }
    for (qsizetype k = 0; k < after.size(); ++k) {
        EXPECT_LT(after[k].start, after[k].end) << after[k].text.toStdString();
        EXPECT_GE(after[k].start, 0.0);
        // The 1e-9 slack absorbs floating-point error when an end is clipped to the duration or to
        // the next start.
        EXPECT_LE(after[k].end, duration + 1e-9);
        if (k + 1 < after.size()) {
            EXPECT_LE(after[k].end, after[k + 1].start + 1e-9)
                << after[k].text.toStdString() << " overlaps the next";
        }
    }
}

// Numbers are spelled out: 1999 reads as a year (nineteen ninety nine), but 2005 reads as two
// thousand five. A hyphen splits a word, yet digits mixed with letters, as in R2, are kept, and a
// lone dash gives no keys.
TEST(SpeechAlignKeys, FoldCasePunctuationAndSpellNumbersOut) {
    struct Row {
        const char* word;
        QStringList keys;
    };
    const std::vector<Row> rows = {
        {"Hello,", {QStringLiteral("hello")}},
        {"Don't", {QStringLiteral("dont")}},
        {"Mr.", {QStringLiteral("mister")}},
        {"cold-hearted", {QStringLiteral("cold"), QStringLiteral("hearted")}},
        {"20", {QStringLiteral("twenty")}},
        {"1,250", QStringList{"one", "thousand", "two", "hundred", "fifty"}},
        {"1999", QStringList{"nineteen", "ninety", "nine"}},
        {"2005", QStringList{"two", "thousand", "five"}},
        {"3rd", {QStringLiteral("third")}},
        {"21st", QStringList{"twenty", "first"}},
        {"50%", QStringList{"fifty", "percent"}},
        {"2.5", QStringList{"two", "point", "five"}},
        {"&", {QStringLiteral("and")}},
        {"R2-D2", QStringList{"r2", "d2"}},
        {"—", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SpeechAlign::spokenKeys(QString::fromUtf8(row.word)), row.keys) << row.word;
}

TEST(SpeechAlignKeys, SoundTagsAndSpeakerLabelsAreNotSpoken) {
    const SpeechAlign::Words words = SpeechAlign::writtenWords(
        QStringLiteral("ANNA: [door slams] Who is it? (laughs) ♪ 5 more"), 3);
    QStringList spoken;
    for (const SpeechAlign::Word& w : words) {
        // Every word carries the group number passed in, later used as its caption index.
        EXPECT_EQ(w.group, 3);
        if (!w.keys.isEmpty())
            spoken.append(w.text);
    }
    EXPECT_EQ(spoken, (QStringList{"Who", "is", "it?", "5", "more"}));
    EXPECT_EQ(words.size(), 10);
}

// Words the recogniser missed: within a caption spread over the gap by length; at a caption's
// edge next to their own caption's heard word at a speaking pace, not out in the pause.
TEST(SpeechAlignWords, MissedWordsSitBetweenTheirHeardNeighbours) {
    struct Row {
        const char* name;
        QStringList lines;
        const char* heard;
        std::vector<double> starts;
    };
    // In "inside a caption", are and you fill the gap between 4.3 and 4.8 by length, so are takes
    // 3 of 6 letters and you starts at 4.55. In "misheard but close", ill disposed takes the 0.7 s
    // heard as illness those, and disposed starts at 1.6 + 0.7 × 3/11. In "numbers written either
    // way", twenty one sits on 21: 6 of 9 letters put one at 3.0 + 0.4 × 6/9.
    const std::vector<Row> rows = {
        {"inside a caption",
         {QStringLiteral("how are you today")},
         "how@4.1-4.3 today@4.8-5.0",
         {4.1, 4.3, 4.55, 4.8}},
        {"first word of a caption",
         {QStringLiteral("hello there"), QStringLiteral("good morning everyone")},
         "hello@1.0-1.3 there@1.3-1.6 morning@5.0-5.4 everyone@5.4-6.0",
         {1.0, 1.3, 5.0 - 0.36, 5.0, 5.4}},
        {"last word of a caption",
         {QStringLiteral("hello there"), QStringLiteral("good morning")},
         "hello@1.0-1.3 good@5.0-5.2 morning@5.2-5.6",
         {1.0, 1.3, 5.0, 5.2}},
        {"misheard but close",
         {QStringLiteral("he was not an ill disposed young man")},
         "he@1.0-1.1 was@1.1-1.3 not@1.3-1.5 an@1.5-1.6 illness@1.6-2.0 those@2.0-2.3 "
         "young@2.3-2.6 man@2.6-2.9",
         {1.0, 1.1, 1.3, 1.5, 1.6, 1.6 + 0.7 * 3 / 11, 2.3, 2.6}},
        {"first words of a caption misheard: on what was heard in their place",
         {QStringLiteral("unless to be rather cold")},
         "hello@2.23-2.5 study@2.5-2.9 rather@2.9-3.2 cold@3.2-3.5",
         {2.23, 2.23 + 0.67 * 6 / 10, 2.23 + 0.67 * 8 / 10, 2.9, 3.2}},
        {"a sound heard long before them is not theirs: their natural pace",
         {QStringLiteral("unless to be rather cold")},
         "hmm@0.2-0.4 rather@2.9-3.2 cold@3.2-3.5",
         {2.9 - 0.96, 2.9 - 0.48, 2.9 - 0.24, 2.9, 3.2}},
        {"numbers written either way",
         {QStringLiteral("it costs 20 dollars"), QStringLiteral("twenty one more")},
         "it@1.0-1.1 costs@1.1-1.5 twenty@1.5-1.8 dollars@1.8-2.2 21@3.0-3.4 more@3.5-3.8",
         {1.0, 1.1, 1.5, 1.8, 3.0, 3.0 + 0.4 * 6 / 9, 3.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpeechAlign::Words words;
        // Each line's index becomes its group, so words in different lines belong to different
        // captions.
        for (qsizetype k = 0; k < row.lines.size(); ++k)
            words += SpeechAlign::writtenWords(row.lines[k], k);
        SpeechAlign::timeWords(words, heardWords(row.heard), 60);
        ASSERT_EQ(size_t(words.size()), row.starts.size());
        for (qsizetype k = 0; k < words.size(); ++k) {
            // A tolerance of 0.011 s covers rounding of the fractional starts above.
            EXPECT_NEAR(words[k].start, row.starts[size_t(k)], 0.011)
                << words[k].text.toStdString();
            EXPECT_LE(words[k].start, words[k].end);
            if (k > 0) {
                // No word may start before the previous word ends.
                EXPECT_GE(words[k].start, words[k - 1].end - 1e-9) << words[k].text.toStdString();
            }
        }
    }
}

TEST(SpeechAlignRetime, CaptionsMoveToTheirWordsAndTheRestMoveWithThem) {
    struct Cue {
        double start;
        double end;
        const char* text;
    };
    struct Row {
        const char* name;
        std::vector<Cue> cues;
        const char* heard;
        std::vector<double> starts; // in time order
        std::vector<double> ends;
    };
    // A heard caption starts at its first word and keeps its length, so 0–2 heard at 1.0 becomes
    // 1.0–3.0. "la di da" moves by +1.25, the mean of its neighbours' +1.0 and +1.5. A caption
    // that would run past the next one is cut at the next start, 2.0 in the overlap row. The
    // output is in time order even when the input is not.
    const std::vector<Row> rows = {
        {"shifted both ways",
         {{0, 2, "Hello there, my friend."},
          {3, 5, "How are you today?"},
          {8, 10, "Fine, thanks."}},
         "hello@1.0-1.3 there@1.3-1.6 my@1.7-1.8 friend@1.8-2.2 how@4.1-4.3 are@4.3-4.4 "
         "you@4.4-4.6 today@4.6-5.0 fine@7.5-7.9 thanks@8.0-8.5",
         {1.0, 4.1, 7.5},
         {3.0, 6.1, 9.5}},
        {"a caption nobody heard keeps its length",
         {{0, 2, "hello there"}, {3, 4.5, "la di da"}, {6, 8, "fine thanks"}},
         "hello@1.0-1.3 there@1.3-1.6 fine@7.5-7.8 thanks@7.8-8.2",
         {1.0, 4.25, 7.5},
         {3.0, 5.75, 9.5}},
        {"a caption misheard whole sits on what was heard in its place",
         {{0, 2, "hello there"}, {3, 4, "ten of clubs"}, {6, 8, "fine thanks"}},
         "hello@1.0-1.3 there@1.3-1.6 with@4.5-4.7 an@4.7-4.8 up@4.8-5.0 close@5.0-5.3 "
         "fine@7.5-7.8 thanks@7.8-8.2",
         {1.0, 4.5, 7.5},
         {3.0, 5.6, 9.5}},
        {"a cough in the gap is not an unheard caption's words",
         {{0, 2, "hello there"}, {3, 4.5, "la di da"}, {6, 8, "fine thanks"}},
         "hello@1.0-1.3 there@1.3-1.6 um@3.0-3.1 fine@7.5-7.8 thanks@7.8-8.2",
         {1.0, 4.25, 7.5},
         {3.0, 5.75, 9.5}},
        {"a sound tag keeps its place between its neighbours",
         {{0, 2, "hello there"}, {2, 3, "[music]"}, {3, 5, "fine thanks"}},
         "hello@2.0-2.3 there@2.3-2.6 fine@3.5-3.8 thanks@3.8-4.2",
         {2.0, 2.6, 3.5},
         {2.6, 3.5, 5.5}},
        {"a music line at the end moves with the caption before",
         {{0, 2, "hello there"}, {2.5, 4, "♪ ♪"}},
         "hello@1.0-1.3 there@1.3-1.6",
         {1.0, 3.5},
         {3.0, 5.0}},
        {"long captions are cut at the next, never overlapping",
         {{0, 5, "hello there"}, {1, 3, "fine thanks"}},
         "hello@1.0-1.3 there@1.3-1.6 fine@2.0-2.3 thanks@2.3-2.6",
         {1.0, 2.0},
         {2.0, 4.0}},
        {"a listed order that is not time order",
         {{6, 8, "fine thanks"}, {0, 2, "hello there"}},
         "hello@0.5-0.8 there@0.8-1.1 fine@6.5-6.8 thanks@6.8-7.2",
         {0.5, 6.5},
         {2.5, 8.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Captions before;
        for (const Cue& cue : row.cues)
            before.append(Caption::make(cue.start, cue.end, QString::fromUtf8(cue.text)));
        // Gives the first caption confidence data so that expectSoundList can check it survives
        // retiming.
        before.first().confidence = {{0, before.first().text.section(u' ', 0, 0), 0.4f}};
        // 20 s is also the bound expectSoundList checks every end against.
        const SpeechAlign::Result result = SpeechAlign::retime(before, heardWords(row.heard), 20);
        expectSoundList(before, result.captions, 20);
        ASSERT_EQ(size_t(result.captions.size()), row.starts.size());
        for (size_t k = 0; k < row.starts.size(); ++k) {
            EXPECT_NEAR(result.captions[qsizetype(k)].start, row.starts[k], 0.011)
                << result.captions[qsizetype(k)].text.toStdString();
            EXPECT_NEAR(result.captions[qsizetype(k)].end, row.ends[k], 0.011)
                << result.captions[qsizetype(k)].text.toStdString();
        }
    }
}

// A caption list with no word heard, an empty recogniser result, and a transcript with only blank
// lines and a tag each throw BCError.
TEST(SpeechAlignRetime, NothingHeardIsAnErrorAndNothingMoves) {
    const Captions before{Caption::make(0, 2, QStringLiteral("hello there"))};
    EXPECT_THROW(SpeechAlign::retime(before, heardWords("goodbye@1.0-1.5"), 10), BCError);
    EXPECT_THROW(SpeechAlign::retime(before, {}, 10), BCError);
    EXPECT_THROW(SpeechAlign::fromTranscript(QStringLiteral("\n  \n[music]\n"),
                                             heardWords("music@1.0-1.5"), 10, {}),
                 BCError);
}

// A plain transcript: one caption or more a line, each line's words in order and unchanged,
// the first caption of a line where its first word is heard, a tag line between its neighbours.
TEST(SpeechAlignTranscript, LinesBecomeCaptionsWhereTheirWordsAre) {
    // This input has CRLF endings, a blank line, a tag-only line, one line long enough to need
    // several captions, and a line with spaces at both ends.
    const QString text = QStringLiteral(
        "Hello there, my friend.\r\n\r\n[music]\nHow are you today? I am fine, thanks, and I "
        "hope that you are well too, after all this time.\n  It costs 20 dollars.  \n");
    const TimedWords heard = heardWords(
        "hello@1.0-1.3 there@1.3-1.6 my@1.7-1.8 friend@1.8-2.2 how@9.1-9.3 are@9.3-9.4 "
        "you@9.4-9.6 today@9.6-10.0 i@10.5-10.6 am@10.6-10.8 fine@10.8-11.2 thanks@11.3-11.7 "
        "and@11.9-12.0 i@12.0-12.1 hope@12.1-12.4 that@12.4-12.6 you@12.6-12.7 are@12.7-12.8 "
        "well@12.8-13.1 too@13.1-13.4 after@13.8-14.1 all@14.1-14.3 this@14.3-14.5 "
        "time@14.5-15.0 it@16.0-16.1 costs@16.1-16.5 twenty@16.5-16.9 dollars@16.9-17.4");
    CaptionMath::Rules rules;
    const SpeechAlign::Result result = SpeechAlign::fromTranscript(text, heard, 30, rules);
    const Captions& made = result.captions;
    // Every transcript word is expected to be matched to a heard word.
    EXPECT_EQ(result.total, result.matched);
    ASSERT_GE(made.size(), 5);
    QStringList words;
    for (const Caption& c : made)
        words += c.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Joining all caption words must equal the cleaned transcript, so no word is dropped, changed
    // or reordered.
    EXPECT_EQ(words.join(u' '), SpeechAlign::transcriptLines(text).join(u' ').simplified());
    EXPECT_NEAR(made[0].start, 1.0, 0.01);
    EXPECT_EQ(made[1].text, QStringLiteral("[music]"));
    // The [music] line must fit between friend ending at 2.2 and how starting at 9.1.
    EXPECT_GE(made[1].start, 2.2 - 1e-9);
    EXPECT_LE(made[1].end, 9.1 + 1e-9);
    EXPECT_NEAR(made[2].start, 9.1, 0.01);
    EXPECT_NEAR(made.last().start, 16.0, 0.01);
    EXPECT_TRUE(made.last().text.startsWith(QStringLiteral("It costs")));
    for (const Caption& c : made)
        EXPECT_LE(BCText::length(c.text.section(u'\n', 0, 0)), rules.maxCharsPerLine);
    // Passing the same list twice makes the identifier check trivial, leaving the order, overlap
    // and duration checks.
    expectSoundList(made, made, 30);
}

} // namespace
