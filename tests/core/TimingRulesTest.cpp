// The timing rules, each as a table in frames at 25 per second, and their idempotence.
#include "CaptionTiming.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every frame table below is at this rate, so one frame is 0.04 s and 25 frames are a second.
constexpr double fps = 25;

// Accepts fractional frames so that bounds can sit between grid points.
double at(double frame) {
    return frame / fps;
}

// Captions from (start, end) frame pairs.
Captions framed(const std::vector<std::pair<double, double>>& pairs) {
    // Every caption gets the same text, so only timing can differ between input and result.
    Captions list;
    for (const auto& [start, end] : pairs)
        list.append(Caption::make(at(start), at(end), QStringLiteral("x")));
    return list;
}

// Converts back through frameAt so that tables compare whole frame numbers rather than floating
// seconds.
std::vector<std::pair<qint64, qint64>> framesOf(const Captions& captions) {
    std::vector<std::pair<qint64, qint64>> frames;
    for (const Caption& c : captions)
        frames.emplace_back(CaptionTiming::frameAt(c.start, fps),
                            CaptionTiming::frameAt(c.end, fps));
    return frames;
}

// Default-constructed rules with only the rate set, so the tables test the default limits.
CaptionTiming::Rules streaming() {
    CaptionTiming::Rules rules;
    rules.fps = fps;
    return rules;
}

struct RuleCase {
    const char* what;
    std::vector<std::pair<double, double>> captions; // frames
    std::vector<std::pair<qint64, qint64>> expected;
};

// Each case is applied once and checked against its table, then applied again to that result,
// which must come back unchanged.
void expectRules(const std::vector<RuleCase>& cases, const std::vector<double>& shots) {
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Captions once = CaptionTiming::apply(framed(c.captions), shots, streaming());
        EXPECT_EQ(framesOf(once), c.expected);
        EXPECT_EQ(CaptionTiming::apply(once, shots, streaming()), once) << "applied twice";
    }
}

// One shot change at frame 100, which is 4.0 s.
const std::vector<double> shotAt100 = {at(100)};

TEST(TimingRules, TimesLandOnTheFrameGrid) {
    // 1.013 s is frame 25.325 and 2.029 s is frame 50.725, which round to 25 and 51, giving 1.0
    // and 2.04 s.
    const Captions once =
        CaptionTiming::apply({Caption::make(1.013, 2.029, QStringLiteral("x"))}, {}, streaming());
    EXPECT_DOUBLE_EQ(once[0].start, 1.0);
    EXPECT_DOUBLE_EQ(once[0].end, 2.04);
    // At 23.976 frames per second the grid is 1001/24000 s.
    CaptionTiming::Rules film = streaming();
    film.fps = 24000.0 / 1001;
    // 10 s is 239.76 frames and 12 s is 287.7 frames, which round to frames 240 and 288.
    const Captions ntsc =
        CaptionTiming::apply({Caption::make(10.0, 12.0, QStringLiteral("x"))}, {}, film);
    EXPECT_DOUBLE_EQ(ntsc[0].start, 240 * 1001 / 24000.0);
    EXPECT_DOUBLE_EQ(ntsc[0].end, 288 * 1001 / 24000.0);
}

TEST(TimingRules, AFrameWithinBoundsIsTheNearestOneInside) {
    struct Case {
        const char* what;
        double seconds, lowest, highest, expected;
    };
    const Case cases[] = {
        {"inside: the nearest frame", at(10.4), 0, 100, at(10)},
        {"a bound off the grid: the first frame inside it", at(3.2), at(3.1), 100, at(4)},
        {"the upper bound rounds down", at(9.9), 0, at(9.5), at(9)},
        {"a bound a rounding error off a frame is that frame", at(5), at(5) + 1e-9, 100, at(5)},
        {"no frame between the bounds: kept within them", at(7.7), at(7.2), at(7.6), at(7.6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(CaptionTiming::onFrameGridWithin(c.seconds, fps, c.lowest, c.highest),
                    c.expected, 1e-12);
    }
    // Without a frame rate only the bounds apply.
    EXPECT_DOUBLE_EQ(CaptionTiming::onFrameGridWithin(1.234, 0, 0, 1), 1.0);
}

TEST(Timecode, FramesAndDropFrameBothWays) {
    struct Case {
        qint64 frame;
        int num, den;
        const char* text;
    };
    // 93087 frames at 25 are 3723 s and 12 frames, that is 1 h 2 min 3 s. At 29.97, frame 1800
    // reads ;02 because minute 1 skips numbers 0 and 1, while frame 17982 lands on exactly ten
    // minutes.
    const Case cases[] = {
        {93087, 25, 1, "01:02:03:12"},
        {24, 24000, 1001, "00:00:01:00"}, // 23.976 counts 24 frames a second, without drops
        {1799, 30000, 1001, "00:00:59;29"},
        {1800, 30000, 1001, "00:01:00;02"},  // frames 0 and 1 of the minute are skipped
        {17982, 30000, 1001, "00:10:00;00"}, // but not at the tenth minute
        {107892, 30000, 1001, "01:00:00;00"},
        {3600, 60000, 1001, "00:01:00;04"},
        {0, 30, 1, "00:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case goes frame to seconds to text and back to seconds, so both directions are
        // checked from the same time.
        const double t = CaptionTiming::timeOfFrame(c.frame, double(c.num) / c.den);
        EXPECT_EQ(CaptionTiming::timecode(t, c.num, c.den), QString::fromLatin1(c.text));
        const auto back = CaptionTiming::parseTimecode(QString::fromLatin1(c.text), c.num, c.den);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(*back, t, 1e-9);
    }
    // Every frame of twelve minutes at 29.97 reads back to itself.
    for (qint64 frame = 0; frame < 21600; ++frame) {
        // 21600 frames are twelve minutes at the nominal 30, passing the ten-minute mark where no
        // numbers drop; comparing frames exactly catches any off-by-one.
        const double t = CaptionTiming::timeOfFrame(frame, 30000.0 / 1001);
        const auto back =
            CaptionTiming::parseTimecode(CaptionTiming::timecode(t, 30000, 1001), 30000, 1001);
        ASSERT_TRUE(back && std::llabs(CaptionTiming::frameAt(*back, 30000.0 / 1001) - frame) == 0)
            << frame;
    }
    // Frames drop-frame skips, frames past the rate, minutes past 59, and seconds are not timecode.
    for (const char* bad : {"00:01:00;00", "00:01:00;01", "00:00:00;30", "00:60:00;00", "1:02:03",
                            "00:00:01.500", ""}) {
        // ;00 and ;01 at minute 1 are numbers drop-frame skips, and ;30 is past the 0–29 frame
        // range.
        EXPECT_FALSE(CaptionTiming::parseTimecode(QString::fromLatin1(bad), 30000, 1001)) << bad;
    }
    // At 25 frames a second the frame field runs 0–24, so 25 is refused.
    EXPECT_FALSE(CaptionTiming::parseTimecode(QStringLiteral("00:00:00:25"), 25, 1));
    // A zero numerator gives no rate, and the text comes back empty.
    EXPECT_EQ(CaptionTiming::timecode(1, 0, 1), QString());
}

TEST(TimingRules, StartsMoveOntoOrClearOfShotChanges) {
    // Starts within 7 frames either side of the cut snap onto frame 100. Starts 8 to 11 frames
    // before it move back to frame 88, twelve before. Starts 12 or more frames before, or 8 after,
    // stay.
    expectRules({{"7 frames after", {{107, 150}}, {{100, 150}}},
                 {"8 frames after", {{108, 150}}, {{108, 150}}},
                 {"7 frames before", {{93, 150}}, {{100, 150}}},
                 {"8 frames before", {{92, 150}}, {{88, 150}}},
                 {"11 frames before", {{89, 150}}, {{88, 150}}},
                 {"12 frames before", {{88, 150}}, {{88, 150}}},
                 {"13 frames before", {{87, 150}}, {{87, 150}}}},
                shotAt100);
}

TEST(TimingRules, EndsStopTwoFramesBeforeAShotChange) {
    // Ends from 12 frames before to 10 after the cut move to frame 98, two before it; 13 before
    // stays, and so does 12 after, since reaching 98 would be a 14-frame move. A start at 99, one
    // before the cut, snaps to 100.
    expectRules({{"10 frames after", {{20, 110}}, {{20, 98}}},
                 {"5 frames before", {{20, 95}}, {{20, 98}}},
                 {"12 frames before", {{20, 88}}, {{20, 98}}},
                 {"13 frames before", {{20, 87}}, {{20, 87}}},
                 // 14 frames back is further than any move may go.
                 {"12 frames after", {{20, 112}}, {{20, 112}}},
                 {"starting after that point", {{99, 140}}, {{100, 140}}}},
                shotAt100);
}

TEST(TimingRules, ShortGapsCloseToTwoFrames) {
    // A gap of 12 frames is closed by moving the earlier end later to leave two frames, 30 to 40.
    // A gap under two pulls the end back: 30 to 29 for a gap of 1, and 30 to 28 when touching.
    // Gaps of 2 and 13 stay.
    expectRules({{"gap of 12", {{0, 30}, {42, 80}}, {{0, 40}, {42, 80}}},
                 {"gap of 13", {{0, 30}, {43, 80}}, {{0, 30}, {43, 80}}},
                 {"gap of 1", {{0, 30}, {31, 80}}, {{0, 29}, {31, 80}}},
                 {"touching", {{0, 30}, {30, 80}}, {{0, 28}, {30, 80}}},
                 {"gap of 2", {{0, 30}, {32, 80}}, {{0, 30}, {32, 80}}}},
                {});
}

TEST(TimingRules, MovesThatBreakTheLimitsAreSkipped) {
    // In "long enough", the end moves 26 to 25, leaving exactly 25 frames. A start at 105, five
    // after the cut, moves to 100, so the end at 104 goes to 98. A start at 95 moving to 100 would
    // leave only 20 frames, so it stays.
    expectRules(
        {// Closing the gap would leave 24 frames, under a second.
         {"too short to pull back", {{0, 25}, {26, 80}}, {{0, 25}, {26, 80}}},
         {"long enough to pull back", {{0, 26}, {27, 80}}, {{0, 25}, {27, 80}}},
         // The second start moves onto the cut and the first end makes room, 2 frames before.
         {"a start onto a cut pulls the end before it back",
          {{40, 104}, {105, 160}},
          {{40, 98}, {100, 160}}},
         // A start moving later may not leave a caption shorter than a second.
         {"a start may not shorten below the minimum", {{95, 120}}, {{95, 120}}},
         // Already short captions do not get shorter.
         {"already short", {{20, 30}, {31, 60}}, {{20, 30}, {31, 60}}}},
        shotAt100);
}

TEST(TimingRules, OnlyTheChosenCaptionsMove) {
    // Applied to all captions, two change: the first end goes from 30 to 29 for the one-frame gap,
    // and the third start goes from 96 to 100, four frames before the cut. The middle one has
    // nothing to change, so choosing only it leaves the list as it was.
    const Captions list = framed({{0, 30}, {31, 80}, {96, 130}});
    const QSet<QUuid> only = {list[1].id};
    const Captions once = CaptionTiming::apply(list, shotAt100, streaming(), &only);
    EXPECT_EQ(once[0], list[0]);
    EXPECT_EQ(once[2], list[2]);
    EXPECT_EQ(framesOf(once)[1], (std::pair<qint64, qint64>{31, 80}));
    EXPECT_EQ(CaptionTiming::changedCount(list, once), 0);
    EXPECT_EQ(CaptionTiming::changedCount(list, CaptionTiming::apply(list, shotAt100, streaming())),
              2);
}

// Lists as transcription makes them, with cuts every few seconds: the rules' promises hold.
TEST(TimingRules, PromisesHoldOnManyLists) {
    // Seed 7 makes the 300 lists the same on every run.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Captions list;
        double t = random.bounded(2.0);
        for (int i = 0; i < 30; ++i) {
            // Lengths are 0.3–4.3 s. Each gap is the product of two draws in [0, 1), which skews
            // gaps toward zero.
            const double length = 0.3 + random.bounded(4.0);
            list.append(Caption::make(t, t + length, QStringLiteral("x")));
            t += length + random.bounded(1.0) * random.bounded(1.0);
        }
        std::vector<double> shots;
        // Shot changes fall 0.5–6.5 s apart, starting within the first 3 s and stopping before the
        // last caption's end.
        for (double s = random.bounded(3.0); s < t; s += 0.5 + random.bounded(6.0))
            shots.push_back(s);
        const Captions once = CaptionTiming::apply(list, shots, streaming());
        ASSERT_EQ(framesOf(CaptionTiming::apply(once, shots, streaming())), framesOf(once))
            << "applied twice";
        for (qsizetype i = 0; i < once.size(); ++i) {
            // Frames from the input list, to bound how far each edge of the result moved.
            const qint64 start = CaptionTiming::frameAt(list[i].start, fps);
            const qint64 end = CaptionTiming::frameAt(list[i].end, fps);
            const auto [newStart, newEnd] = framesOf({once[i]})[0];
            // Neither edge moves more than 12 frames, 0.48 s at this rate.
            EXPECT_LE(std::llabs(newStart - start), 12);
            EXPECT_LE(std::llabs(newEnd - end), 12);
            // A caption keeps at least 25 frames, or, if it was shorter to begin with, does not
            // get shorter.
            EXPECT_GE(newEnd - newStart, std::min<qint64>(25, end - start));
            // Neighbours never overlap after the rules, within 1e-9 s.
            if (i + 1 < once.size()) {
                EXPECT_LE(once[i].end, once[i + 1].start + 1e-9);
            }
        }
    }
}

} // namespace
