// Frame rates kept exact: the judgement from header rates and frame times, and the rates found
// in clips that ffmpeg makes at film, NTSC and PAL rates in the containers people bring.
#include "BCAsset.h"
#include "BCFrameRate.h"
#include "MediaFixtures.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Frame times of `count` frames `gap` ticks apart, then `later` more `laterGap` apart.
std::vector<int64_t> steady(int count, double gap, int later = 0, double laterGap = 0) {
    // Positions are accumulated in a double and each one is rounded, so the rounding error never
    // builds up. With a gap of 1001/24 (about 41.708), the times are 0, 42, 83, 125, 167, and the
    // gaps are 42, 41, 42, 42.
    std::vector<int64_t> times;
    double at = 0;
    for (int i = 0; i < count; ++i, at += gap)
        times.push_back(int64_t(std::llround(at)));
    for (int i = 0; i < later; ++i, at += laterGap)
        times.push_back(int64_t(std::llround(at)));
    return times;
}

// judge takes a header rate num/den, which may be 0/0 for none, and frame times in ticks of
// tickNum/tickDen seconds. It returns a reduced exact rate and whether the pace varies.
TEST(FrameRate, JudgedFromHeadersAndFrameTimes) {
    // The header 19001/317 (about 59.94) is expected to come back as 60000/1001. With no header
    // rate, gaps of 40 ms give 25. A clip that goes from about 33 ms gaps to 100 ms keeps its
    // header 30 but is marked variable. Times given out of order at 1/3000 s are sorted first,
    // leaving steps of 120, which is 25 a second. 1500/100 reduces to 15/1, while 2997/200 has no
    // nearer common rate and stays as given.
    const struct {
        const char* what;
        int64_t num, den;
        std::vector<int64_t> times;
        int64_t tickNum, tickDen;
        BCFrameRate expected;
    } cases[] = {
        {"23.976 in milliseconds (41, 42, 42, 41 …)",
         24000,
         1001,
         steady(100, 1001.0 / 24),
         1,
         1000,
         {24000, 1001, false}},
        {"29.97 in 1/90000 (3003 each)",
         30000,
         1001,
         steady(100, 3003),
         1,
         90000,
         {30000, 1001, false}},
        {"Matroska's 60000/1001 written as 19001/317",
         19001,
         317,
         steady(100, 1001.0 / 60),
         1,
         1000,
         {60000, 1001, false}},
        {"25, no header rate: from the gaps", 0, 0, steady(50, 40), 1, 1000, {25, 1, false}},
        {"a phone's 30 dropping to 10 frames a second",
         30,
         1,
         steady(40, 33.333, 60, 100),
         1,
         1000,
         {30, 1, true}},
        {"B-frames in decoding order are sorted first",
         25,
         1,
         {0, 120, 40, 80, 240, 160, 200, 360, 280, 320, 480, 400, 440, 600, 520, 560},
         1,
         3000,
         {25, 1, false}},
        {"an odd rate stays as given, reduced",
         1500,
         100,
         steady(50, 66.667),
         1,
         1000,
         {15, 1, false}},
        {"an uncommon average keeps its fraction",
         2997,
         200,
         steady(50, 66.7),
         1,
         1000,
         {2997, 200, false}},
        {"nothing known", 0, 0, {}, 1, 1000, {0, 1, false}},
    };
    // Each case's description goes into the trace, since all of them share these EXPECTs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BCFrameRate got = BCFrameRate::judge(c.num, c.den, c.times, c.tickNum, c.tickDen);
        EXPECT_EQ(got.num, c.expected.num);
        EXPECT_EQ(got.den, c.expected.den);
        EXPECT_EQ(got.variable, c.expected.variable);
    }
    // text() writes num/den, writes the numerator alone when den is 1, and gives an empty string
    // for a default rate.
    EXPECT_EQ((BCFrameRate{24000, 1001, false}.text()), QStringLiteral("24000/1001"));
    EXPECT_EQ((BCFrameRate{25, 1, false}.text()), QStringLiteral("25"));
    EXPECT_EQ(BCFrameRate{}.text(), QString());
}

// Clips are generated with ffmpeg at each rate in each container. The exact rate must survive
// every container's way of storing time.
TEST(FrameRate, ClipsAtFilmNtscAndPalRates) {
    MediaFixtures fixtures;
    const struct {
        const char* rate;
        BCFrameRate expected;
    } rates[] = {{"24000/1001", {24000, 1001, false}},
                 {"30000/1001", {30000, 1001, false}},
                 {"25", {25, 1, false}}};
    const QStringList containers = {QStringLiteral("mp4"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("ts")};
    // The counter gives each clip its own file name, so no run reads an earlier clip.
    int n = 0;
    for (const auto& r : rates) {
        for (const QString& container : containers) {
            SCOPED_TRACE(std::string(r.rate) + " in " + container.toStdString());
            const QString clip = fixtures.file(QStringLiteral("clip%1.%2").arg(++n).arg(container));
            QStringList codec = {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                 QStringLiteral("-preset"), QStringLiteral("ultrafast")};
            // WebM takes VP8, VP9 or AV1 video rather than H.264, so its clips are encoded with
            // libvpx-vp9.
            if (container == QStringLiteral("webm"))
                codec = {QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"),
                         QStringLiteral("-deadline"), QStringLiteral("realtime"),
                         QStringLiteral("-cpu-used"), QStringLiteral("8")};
            ASSERT_TRUE(MediaFixtures::ffmpeg(
                QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=64x48:rate=%1:duration=3").arg(r.rate)} +
                codec + QStringList{clip}));
            const BCAsset asset = BCAsset::load(clip);
            ASSERT_EQ(asset.videoTracks.size(), 1u);
            // The rational is compared exactly, and frameRate must equal its double value.
            EXPECT_EQ(asset.videoTracks[0].rate, r.expected);
            EXPECT_DOUBLE_EQ(asset.videoTracks[0].frameRate, r.expected.value());
        }
    }
}

// A screen or phone recording whose pace changes: 30 frames a second for one second, then every
// third frame kept.
TEST(FrameRate, AVariableRateClipIsToldApart) {
    // The select filter keeps frames 0 to 29 and every third frame after them. `-fps_mode vfr`
    // keeps the gaps as gaps instead of duplicating frames.
    MediaFixtures fixtures;
    const QString clip = fixtures.file(QStringLiteral("phone.mkv"));
    ASSERT_TRUE(MediaFixtures::ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=64x48:rate=30:duration=4"), QStringLiteral("-vf"),
         QStringLiteral("select='lt(n\\,30)+not(mod(n\\,3))'"), QStringLiteral("-fps_mode"),
         QStringLiteral("vfr"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), clip}));
    const BCAsset asset = BCAsset::load(clip);
    ASSERT_EQ(asset.videoTracks.size(), 1u);
    // The clip is marked variable while its rate still counts as known.
    EXPECT_TRUE(asset.videoTracks[0].rate.variable);
    EXPECT_TRUE(asset.videoTracks[0].rate.known());
}

} // namespace
