#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

// The sound of a whole file as levels by time and pitch, small enough to keep for an hour of
// sound (100 columns a second of 64 bands, one byte each: 23 MB an hour), for the caption lane
// to draw at any zoom.
struct Spectrogram {
    static constexpr int bands = 64;                // from 60 Hz to 7 kHz, evenly in pitch
    static constexpr double columnsPerSecond = 100; // a column every 10 ms
    static constexpr double lowHz = 60;
    static constexpr double highHz = 7000;

    // Column-major: `bands` levels of column 0 (lowest band first), then column 1, …; a level
    // is 0 (−90 dB or less) to 255 (full scale).
    std::vector<std::uint8_t> levels;

    std::size_t columns() const { return levels.size() / bands; }
    // The time in seconds at the middle of column `c`.
    static double timeOf(double column);
    // The column whose middle is at `seconds` (fractional).
    static double columnAt(double seconds);
    const std::uint8_t* column(std::size_t c) const { return levels.data() + c * bands; }

    // Reads sound track `track` (an index into BCAsset::audioTracks) of `path` (mono, 16 000
    // samples a second). Throws what BCAudioReader throws (BCCancelled on a stop). `progress`
    // gets the fraction read, on the calling thread. Any thread.
    static Spectrogram compute(const QString& path, std::stop_token stop = {},
                               const std::function<void(double)>& progress = {}, int track = 0);
};
