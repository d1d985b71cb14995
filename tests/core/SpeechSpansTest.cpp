// Speech stretches from a voice detector's probabilities, and the map between a recording and the
// cut of its speech that the recogniser hears.
#include "SpeechSpans.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using SpeechSpans::Map;
using SpeechSpans::Span;
using SpeechSpans::Spans;

namespace {

// Probabilities for 0.1 s windows from runs of (value, count).
std::vector<float> windows(std::initializer_list<std::pair<float, int>> runs) {
    // Each run appends count copies of value, so {{0.1f, 20}, {0.9f, 10}} gives twenty windows of
    // 0.1 then ten of 0.9, covering 0–2 s and 2–3 s.
    std::vector<float> out;
    for (const auto& [value, count] : runs)
        out.insert(out.end(), size_t(count), value);
    return out;
}

// Compares span by span within 1e-9 s; if the counts differ, the ASSERT returns from this helper
// before any index is read.
void expectSpans(const Spans& got, const Spans& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].start, want[i].start, 1e-9) << name << " #" << i;
        EXPECT_NEAR(got[i].end, want[i].end, 1e-9) << name << " #" << i;
    }
}

TEST(SpeechSpans, StretchesArePaddedJoinedAndKeptInsideTheFile) {
    struct Case {
        std::string name;
        std::vector<float> probs; // 0.1 s windows
        double duration;
        Spans want;
    };
    // In "one burst" the speech runs 2.0–3.0 s and is widened by 0.25 s each side to 1.75–3.25. In
    // "a dip below it does", 1.0–1.5 and 3.1–3.6 pad to 0.75–1.75 and 2.85–3.85, still 1.1 s
    // apart, so they stay two. In the joining case they pad to 0.75–1.75 and 2.45–3.45, only 0.7 s
    // apart, so they become one.
    const std::vector<Case> cases = {
        {"silence only", windows({{0.02f, 50}}), 5.0, {}},
        {"one burst", windows({{0.1f, 20}, {0.9f, 10}, {0.1f, 30}}), 6.0, {{1.75, 3.25}}},
        {"a burst shorter than a quarter second is dropped",
         windows({{0.1f, 20}, {0.9f, 2}, {0.1f, 30}}),
         5.2,
         {}},
        {"a dip above the release level does not end the speech",
         windows({{0.0f, 10}, {0.8f, 5}, {0.4f, 5}, {0.8f, 5}, {0.0f, 20}}),
         4.5,
         {{0.75, 2.75}}},
        {"a dip below it does",
         windows({{0.0f, 10}, {0.8f, 5}, {0.2f, 16}, {0.8f, 5}, {0.0f, 20}}),
         5.6,
         {{0.75, 1.75}, {2.85, 3.85}}},
        {"stretches less than a second apart after padding become one",
         windows({{0.0f, 10}, {0.8f, 5}, {0.0f, 12}, {0.8f, 5}, {0.0f, 20}}),
         5.2,
         {{0.75, 3.45}}},
        {"padding stops at both ends of the file",
         windows({{0.9f, 10}, {0.0f, 30}, {0.9f, 10}}),
         4.95,
         {{0.0, 1.25}, {3.75, 4.95}}},
    };
    // Every case uses 0.1 s windows, the width windows() assumes.
    for (const Case& c : cases)
        expectSpans(SpeechSpans::fromProbabilities(c.probs, 0.1, c.duration), c.want, c.name);
}

TEST(SpeechSpans, WordsGoBackToTheirPlaceAndNeverIntoSilence) {
    // Cut: [0, 2] is 2–4 s, [2.2, 4.2] is 10–12 s, [4.4, 5.4] is 20–21 s.
    const Map map({{2, 4}, {10, 12}, {20, 21}}, 0.2);
    // The cut is 2 + 0.2 + 2 + 0.2 + 1 = 5.4 s: each stretch keeps its length and the 0.2 s gap
    // sits only between stretches, not at either end.
    EXPECT_DOUBLE_EQ(map.length(), 5.4);
    EXPECT_DOUBLE_EQ(map.cutStart(1), 2.2);
    struct Case {
        std::string name;
        double start, duration; // in the cut
        // In the file; nothing when the word is dropped.
        std::optional<std::pair<double, double>> want;
    };
    // In "mostly before", cut 1.8–2.3 overlaps the first stretch for 0.2 s and the second, from
    // 2.2, for 0.1 s, so it maps to 3.8 s and is cut back to end at 4.0. In "mostly after",
    // 1.95–2.45 holds 0.05 s of the first and 0.25 s of the second, so it lands at 10.0 for 0.25
    // s.
    const std::vector<Case> cases = {
        {"inside the first stretch", 0.5, 0.3, {{2.5, 0.3}}},
        {"inside the second", 2.5, 0.4, {{10.3, 0.4}}},
        {"inside the last", 4.6, 0.5, {{20.2, 0.5}}},
        {"across a join, mostly before it: cut back to the stretch's end", 1.8, 0.5, {{3.8, 0.2}}},
        {"across a join, mostly after it: starts where the stretch starts",
         1.95,
         0.5,
         {{10.0, 0.25}}},
        {"wholly in the silence of the cut: the next stretch's start", 2.05, 0.1, {{10.0, 0.1}}},
        {"over the end of the cut: cut back to the last stretch's end", 5.2, 0.6, {{20.8, 0.2}}},
        {"past the end of the cut: dropped", 5.5, 0.3, std::nullopt},
        {"starting right at the end of the cut: dropped", 5.4, 0.2, std::nullopt},
        {"far past it, where the recogniser hears its own padding: dropped", 12.9, 17.1,
         std::nullopt},
        {"over every stretch: the one holding most (the first of equals)", 0.0, 5.4, {{2.0, 2.0}}},
        {"no length, on the first stretch's end", 2.0, 0.0, {{4.0, 0.0}}},
    };
    TimedWords words;
    for (const Case& c : cases)
        words.append(TimedWord(QString::fromStdString(c.name), c.start, c.duration, 0.7));
    const TimedWords mapped = map.toFile(words);
    // The words kept, in their order.
    qsizetype next = 0;
    // Kept words must come out in the cases' order, so next walks mapped in step with the cases
    // that expect a result; dropped words are only checked to be absent by name.
    for (const Case& c : cases) {
        if (!c.want) {
            for (const TimedWord& w : mapped)
                EXPECT_NE(w.text, QString::fromStdString(c.name)) << c.name;
            continue;
        }
        ASSERT_LT(next, mapped.size()) << c.name;
        const TimedWord& got = mapped[next++];
        ASSERT_EQ(got.text, QString::fromStdString(c.name));
        EXPECT_NEAR(got.start, c.want->first, 1e-9) << c.name;
        EXPECT_NEAR(got.duration, c.want->second, 1e-9) << c.name;
        EXPECT_EQ(got.confidence, 0.7);
        // Whole inside one stretch of the file.
        bool inside = false;
        // Each mapped word must lie whole inside at least one of the map's spans, within 1e-9 s.
        for (const Span& s : map.spans())
            inside = inside || (got.start >= s.start - 1e-9 && got.end() <= s.end + 1e-9);
        EXPECT_TRUE(inside) << c.name;
    }
    // No word beyond those expected may appear in the result.
    EXPECT_EQ(next, mapped.size());
    // Without stretches the words stay as they are, wherever they lie.
    EXPECT_EQ(Map({}).toFile(words), words);
}

TEST(SpeechSpans, TheCutHoldsEachStretchAtItsOwnTime) {
    // 10 samples a second, each sample its own index.
    std::vector<float> samples(40);
    // Each sample holds its own index, so the cut shows exactly which file samples were copied.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    const Map map({{0.2, 0.5}, {1.0, 1.3}, {3.5, 4.0}}, 0.2);
    const std::vector<float> cut = map.cut(samples, 10);
    // 0.2–0.5 s gives samples 2, 3, 4; each 0.2 s gap gives two zeros; 3.5–4.0 s gives 35–39. That
    // is fifteen samples, 1.5 s, equal to the map's length.
    EXPECT_EQ(cut, (std::vector<float>{2, 3, 4, 0, 0, 10, 11, 12, 0, 0, 35, 36, 37, 38, 39}));
    EXPECT_NEAR(double(cut.size()) / 10, map.length(), 1e-9);
    // A moment of the cut and its place in the file hold the same sample.
    for (qsizetype i = 0; i < map.spans().size(); ++i) {
        // 0.1 s into each stretch of the cut; for the first this is cut sample 1, which must match
        // file sample 3, since toFile takes 0.1 s to 0.3 s.
        const double cutTime = map.cutStart(i) + 0.1;
        EXPECT_EQ(cut[size_t(std::llround(cutTime * 10))],
                  samples[size_t(std::llround(map.toFile(i, cutTime) * 10))]);
    }
}

} // namespace
