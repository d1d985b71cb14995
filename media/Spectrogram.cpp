/*
 * Builds a spectrogram of one sound track. Mono samples at VocalIsolator's rate are gathered into
 * overlapping frames a hop of 160 samples apart, and each frame is transformed. Each of the 64
 * pitch bands is reduced to the power of its loudest bin, turned into decibels and stored as a
 * byte. timeOf and columnAt convert between column and time, placing each column at the middle of
 * its frame.
 */
#include "Spectrogram.h"

#include "BCAudioReader.h"
#include "VocalFrames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

namespace frames = VocalIsolator::frames;

constexpr int kRate = VocalIsolator::rate;
constexpr std::size_t kHop = std::size_t(kRate / Spectrogram::columnsPerSecond); // 160 samples

// For each band, the first bin and the bin past its last (at least one bin each).
std::array<std::pair<std::size_t, std::size_t>, Spectrogram::bands> bandBins() {
    std::array<std::pair<std::size_t, std::size_t>, Spectrogram::bands> out{};
    // Bands are spaced geometrically: band b runs from lowHz·ratio^(b/64) to
    // lowHz·ratio^((b+1)/64), with ratio 7000/60, so each band covers the same pitch interval.
    const double ratio = Spectrogram::highHz / Spectrogram::lowHz;
    for (int b = 0; b < Spectrogram::bands; ++b) {
        const double from = Spectrogram::lowHz * std::pow(ratio, double(b) / Spectrogram::bands);
        const double to = Spectrogram::lowHz * std::pow(ratio, double(b + 1) / Spectrogram::bands);
        const auto first = std::size_t(std::floor(from / frames::binHz));
        // Bin edges are rounded outward, and each band is at least one bin wide, so narrow low
        // bands can share a bin.
        const auto last = std::max(first + 1, std::size_t(std::ceil(to / frames::binHz)));
        // Clamped so every range stays within the spectrum's bins.
        out[size_t(b)] = {std::min(first, frames::bins - 1), std::min(last, frames::bins)};
    }
    return out;
}

} // namespace

double Spectrogram::timeOf(double column) {
    // Column c's frame starts at c·160 samples, and its middle is half a frameLength later;
    // columnAt is the exact inverse.
    return (column * double(kHop) + double(frames::frameLength) / 2) / kRate;
}

double Spectrogram::columnAt(double seconds) {
    return (seconds * kRate - double(frames::frameLength) / 2) / double(kHop);
}

Spectrogram Spectrogram::compute(const QString& path, std::stop_token stop,
                                 const std::function<void(double)>& progress, int track) {
    BCAudioReader reader(path, kRate, 1, stop, track);
    const double duration = reader.duration();
    Spectrogram out;
    if (duration > 0)
        out.levels.reserve(std::size_t(duration * columnsPerSecond + 2) * bands);
    const auto ranges = bandBins();
    frames::FrameTransform transform(1);
    // The samples not yet wholly used: the next frame starts at the front.
    std::vector<float> pending;
    std::size_t read = 0;
    double reported = 0;
    // Full scale: a sine of amplitude 1 under the Hann window gives a peak bin of 1024 / 4.
    const double reference = double(frames::frameLength) / 4;

    const auto emitColumns = [&](bool flush) {
        std::size_t at = 0;
        // Whole frames only, and at the end the last ones padded with silence.
        while (at < pending.size() && (pending.size() - at >= frames::frameLength || flush)) {
            transform.load(0, std::span<const float>(pending).subspan(at), 0);
            transform.forward();
            const frames::Complex* spectrum = transform.spectrum(0);
            for (const auto& [first, last] : ranges) {
                double power = 0;
                for (std::size_t k = first; k < last; ++k)
                    power = std::max(power, double(std::norm(spectrum[k])));
                // Power relative to full scale squared gives decibels; the 1e-12 keeps log10
                // finite on silence (−120 dB, which clamps to 0).
                const double db = 10 * std::log10(power / (reference * reference) + 1e-12);
                // −90 dB maps to 0 and 0 dB to 255, so −45 dB gives 127.5, stored as 127.
                out.levels.push_back(std::uint8_t(std::clamp((db + 90) / 90 * 255, 0.0, 255.0)));
            }
            at += kHop;
        }
        // Only the samples already consumed are dropped; the overlap beyond the last hop stays for
        // the next call.
        pending.erase(pending.begin(),
                      pending.begin() + std::ptrdiff_t(std::min(at, pending.size())));
    };

    reader.read([&](std::span<const float> samples) {
        pending.insert(pending.end(), samples.begin(), samples.end());
        read += samples.size();
        emitColumns(false);
        const double fraction = duration > 0 ? double(read) / kRate / duration : 0;
        // Progress is reported at most once per 1% of the duration.
        if (progress && fraction - reported >= 0.01) {
            reported = fraction;
            progress(std::min(fraction, 1.0));
        }
        return true;
    });
    // The flush emits the columns whose frames run past the last samples.
    emitColumns(true);
    out.levels.shrink_to_fit();
    if (progress)
        progress(1.0);
    return out;
}
