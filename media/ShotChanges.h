#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

// Shot changes (cuts) in the picture of a video: the times at which a new shot begins.
namespace ShotChanges {

// Width and height of the small colour picture (RGB, a byte a channel) each frame is reduced to
// before it is compared: small enough to be quick, large and coloured enough that two shots of
// much the same brightness still differ.
constexpr int pictureWidth = 96;
constexpr int pictureHeight = 54;
constexpr int pictureBytes = pictureWidth * pictureHeight * 3;

// A cut scores from 0 to 1: how much the picture changed from one frame to the next (as a
// fraction of the scale of a channel), less the larger of the changes just before and just after
// it. A cut is a spike; motion and fades change every frame alike, and a flash changes it twice.
constexpr double defaultThreshold = 0.08;

// Judges frames one after another, one frame behind (a spike is known by the frame after it).
// Pure; one thread at a time.
class Scorer {
public:
    // `threshold` in 0..1; `shortestShot` in seconds: a change sooner than this after the last
    // one is taken as part of it.
    explicit Scorer(double threshold = defaultThreshold, double shortestShot = 0.5);

    // The next frame, `pixels` the pictureBytes of its small picture, shown at `seconds`.
    // Returns the time of the frame before it when that frame began a new shot.
    std::optional<double> add(std::span<const std::uint8_t> pixels, double seconds);

private:
    double m_threshold;
    double m_shortestShot;
    std::vector<std::uint8_t> m_previous;
    // The changes into the last two frames (the older first) and the last frame's time.
    double m_before = 0;
    double m_change = 0;
    double m_changeAt = 0;
    int m_frames = 0;
    double m_lastCut = -1e300;
};

// Progress of a detection: the fraction of the video read, 0..1.
using Progress = std::function<void(double fraction)>;

// What a detection found in a video.
struct Detection {
    // The times in seconds (from the start of the media, as the player counts them; ascending) at
    // which a new shot begins.
    std::vector<double> cuts;
    // The video's frame rate as a fraction (24000/1001, 25, …), 0/0 when the file doesn't say.
    int frameRateNumerator = 0;
    int frameRateDenominator = 0;

    double frameRate() const {
        return frameRateDenominator > 0 ? double(frameRateNumerator) / frameRateDenominator : 0;
    }
};

// Only the frame rate of the first video stream of `path` (no cuts), without decoding. Throws as
// `detect` does.
Detection frameRateOnly(const QString& path, std::stop_token stop = {});

// Finds the shot changes in the first video stream of `path`. Memory does not grow with the
// length of the video. Throws BCError "This file has no picture." when it has no video stream,
// "The picture can't be decoded." when it can't be opened or decoded (FFmpeg's reason in the
// detail), BCCancelled when `stop` fires. Any thread; `progress` is called on it.
Detection detect(const QString& path, double threshold = defaultThreshold,
                 std::stop_token stop = {}, const Progress& progress = {});

} // namespace ShotChanges
