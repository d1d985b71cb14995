// Shot changes found in clips made with known cuts, a fade and motion without a cut.
#include "ShotChanges.h"
#include "BCError.h"
#include "ErrorMessage.h"
#include "MediaFixtures.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <stop_token>

namespace {

// Each shot length in `frames` ends in a cut, so the clip has four cuts. At 25 fps they fall at
// frames 50, 87, 148 and 188, which is 2.0, 3.48, 5.92 and 7.52 s. At 24000/1001 the first is at
// 50·1001/24000 ≈ 2.085 s.
TEST(ShotChanges, FindsEachCutWithinAFrameAtFilmAndPalRates) {
    MediaFixtures fixtures;
    const QList<int> frames = {50, 37, 61, 40, 45};
    struct Case {
        const char* name;
        const char* rate;
        double fps;
    };
    // The two PAL cases share a rate but use different containers. The film case passes the rate
    // as a ratio, so the exact rational rate can be checked.
    for (const Case& c : {Case{"film.mp4", "24000/1001", 24000.0 / 1001},
                          Case{"pal.mp4", "25", 25.0}, Case{"pal.webm", "25", 25.0}}) {
        SCOPED_TRACE(c.name);
        const QString clip =
            fixtures.shots(QString::fromLatin1(c.name), QString::fromLatin1(c.rate), frames);
        const ShotChanges::Detection detection = ShotChanges::detect(clip);
        const std::vector<double>& found = detection.cuts;
        // A tolerance of 1e-9 passes only if the rational rate comes through. A rounded 23.976
        // would be off by about 2.4e-5.
        EXPECT_NEAR(detection.frameRate(), c.fps, 1e-9);
        std::vector<double> expected;
        int at = 0;
        // The loop stops before the last length, because the end of the final shot is the end of
        // the clip, not a cut.
        for (qsizetype i = 0; i + 1 < frames.size(); ++i)
            expected.push_back((at += frames[i]) / c.fps);
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(found[i], expected[i], 1.0 / c.fps + 1e-6) << "cut " << i;
    }
}

TEST(ShotChanges, AFadeIsOneChangeOrNoneAndMotionIsNone) {
    MediaFixtures fixtures;
    // Two seconds of testsrc2 fading over two seconds into a zooming Mandelbrot set.
    const QString fade = fixtures.file(QStringLiteral("fade.mp4"));
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x180:rate=25:duration=4"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("mandelbrot=size=320x180:rate=25"), QStringLiteral("-filter_complex"),
         QStringLiteral("[1:v]trim=duration=4,setpts=PTS-STARTPTS,format=yuv420p[b];"
                        "[0:v]format=yuv420p[a];[a][b]xfade=transition=fade:duration=2:offset=2"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), fade}));
    const std::vector<double> inFade = ShotChanges::detect(fade).cuts;
    // A fade is a gradual change, so it may be reported once at most, or not at all.
    EXPECT_LE(inFade.size(), 1u);
    for (const double t : inFade) {
        // The xfade starts at offset 2 and lasts 2 s, so any change reported must lie within 2–4
        // s, with 0.1 s of slack on each side.
        EXPECT_GE(t, 1.9);
        EXPECT_LE(t, 4.1);
    }

    // A fast pan across a wide moving picture, and a moving test picture: one shot each.
    const QString pan = fixtures.file(QStringLiteral("pan.mkv"));
    // The 320-wide window moves 320 px a second across the 1600-wide picture. That is 12.8 px a
    // frame at 25 fps, and it stops at x = 1280, the right edge, at 4 s. The comma inside min() is
    // escaped because a bare comma would split the ffmpeg filter.
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1600x180:rate=25:duration=4"), QStringLiteral("-vf"),
         QStringLiteral("crop=320:180:x='min(t*320\\,1280)':y=0,format=yuv420p"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), pan}));
    EXPECT_EQ(ShotChanges::detect(pan).cuts, std::vector<double>{});
}

TEST(ShotChanges, ReportsAFileWithoutPictureAndStops) {
    MediaFixtures fixtures;
    EXPECT_EQ(messageOf([&] { ShotChanges::detect(fixtures.path(MediaFixtures::wav)); }),
              QStringLiteral("This file has no picture."));
    EXPECT_EQ(messageOf([&] { ShotChanges::detect(fixtures.path(MediaFixtures::randomBytes)); }),
              QStringLiteral("The picture can't be decoded."));
    // The stop is requested before detect is called, so detect must throw BCCancelled rather than
    // return a result.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ShotChanges::detect(fixtures.path(MediaFixtures::mp4), 0.3, stop.get_token()),
                 BCCancelled);
}

// The scorer on plain grey pictures: a cut is a spike in the change from frame to frame.
TEST(ShotChanges, TheScorerTakesSpikesOnly) {
    struct Case {
        const char* what;
        std::function<int(int frame)> grey; // the grey level of each of 60 frames
        std::vector<double> cuts;
    };
    // Each case runs 60 frames at 25 fps. The flash jumps up and back within one frame. The fade
    // climbs 8 grey levels a frame from frame 20 to frame 45. The two cuts are 5 frames, or 0.2 s,
    // apart, and only the first is expected.
    const Case cases[] = {
        {"a cut", [](int f) { return f < 20 ? 20 : 200; }, {20 / 25.0}},
        {"a flash of one frame", [](int f) { return f == 20 ? 250 : 20; }, {}},
        {"a fade over a second",
         [](int f) { return 20 + 200 * std::clamp(f - 20, 0, 25) / 25; },
         {}},
        {"two cuts closer than half a second",
         [](int f) { return f < 20   ? 20
                            : f < 25 ? 200
                                     : 100; },
         {20 / 25.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotChanges::Scorer scorer;
        std::vector<double> cuts;
        for (int frame = 0; frame < 60; ++frame) {
            // Each picture is one byte per pixel at the scorer's fixed size, with every byte set
            // to the same grey.
            const std::vector<std::uint8_t> picture(ShotChanges::pictureWidth *
                                                        ShotChanges::pictureHeight,
                                                    std::uint8_t(c.grey(frame)));
            if (const auto cut = scorer.add(picture, frame / 25.0))
                cuts.push_back(*cut);
        }
        // Exact equality of doubles holds only if the scorer returns the timestamp it was given
        // for the frame, unchanged.
        EXPECT_EQ(cuts, c.cuts);
    }
}

} // namespace
