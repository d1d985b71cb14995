// The lane's spectrogram made from real files: its length, where a tone shows, silence.
#include "Spectrogram.h"
#include "BCError.h"
#include "MediaFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The band that holds `hz`.
int bandOf(double hz) {
    return int(std::floor(std::log(hz / Spectrogram::lowHz) /
                          std::log(Spectrogram::highHz / Spectrogram::lowHz) * Spectrogram::bands));
}

TEST(Spectrogram, AToneLightsItsBandForTheFileLength) {
    MediaFixtures fixtures;
    // 1.5 s of a 1 kHz tone at 48 kHz stereo: the reader mixes and resamples it.
    const QString tone = fixtures.tone(QStringLiteral("tone.wav"), 1.5, 48000, 2, 1000);
    double last = 0;
    const Spectrogram made = Spectrogram::compute(tone, {}, [&](double f) { last = f; });
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_NEAR(double(made.columns()), 1.5 * Spectrogram::columnsPerSecond, 2);
    EXPECT_NEAR(Spectrogram::timeOf(Spectrogram::columnAt(0.75)), 0.75, 1e-9);
    const std::uint8_t* middle = made.column(made.columns() / 2);
    const int lit = bandOf(1000);
    EXPECT_GT(middle[lit], 180); // ffmpeg's sine is at an eighth of full scale: about −20 dB
    EXPECT_LT(middle[2], middle[lit] - 100); // 60-70 Hz, far below the tone
    EXPECT_LT(middle[Spectrogram::bands - 2], middle[lit] - 100);
}

TEST(Spectrogram, SilenceIsDarkAndAFileWithoutSoundSaysSo) {
    MediaFixtures fixtures;
    const QString quiet = fixtures.file(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(
        MediaFixtures::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("anullsrc=r=16000:cl=mono"), QStringLiteral("-t"),
                               QStringLiteral("0.37"), quiet}));
    const Spectrogram made = Spectrogram::compute(quiet);
    EXPECT_NEAR(double(made.columns()), 37, 2);
    EXPECT_EQ(*std::max_element(made.levels.begin(), made.levels.end()), 0);
    EXPECT_THROW(Spectrogram::compute(fixtures.path(MediaFixtures::videoOnly)), BCError);
}

} // namespace
