/*
 * Reads stereo sound and processes it with short-time spectra from VocalFrames. isolate keeps what
 * is common to both channels within a band, and denoise estimates each bin's noise floor and gates
 * the sound against it. Both work frame by frame, one hop apart, and overlap-add each inverse
 * transform into a buffer frameLength longer than the input. finish then trims that buffer to the
 * input length and normalises its peak. stereoSamples splits the reader's interleaved output into
 * left and right channels, up to a time limit.
 */
#include "VocalIsolator.h"

#include "BCAudioReader.h"
#include "BCError.h"
#include "VocalFrames.h"

#include <algorithm>
#include <cmath>

namespace VocalIsolator {

using namespace frames;

namespace {

// Cuts the overlap-add buffer to `n` samples and scales it to the target peak unless silent.
std::vector<float> finish(std::vector<float> y, std::size_t n) {
    // Drops the overlap-add tail past the input length.
    y.resize(n);
    float peak = 0;
    for (const float v : y)
        peak = std::max(peak, std::abs(v));
    // At or below silentPeak the samples are returned unscaled.
    if (peak > silentPeak) {
        const float scale = peakScale(peak);
        for (float& v : y)
            v *= scale;
    }
    return y;
}

} // namespace

Channels stereoSamples(const QString& path, const Progress& progress, std::stop_token stop,
                       double maxSeconds, int track) {
    BCAudioReader reader(path, rate, 2, stop, track);
    const double duration = reader.duration();
    // The limit in frames; a negative maxSeconds counts as 0.
    const double limit = std::floor(rate * std::max(maxSeconds, 0.0)); // frames

    Channels out;
    // Room for the whole read up front, so the arrays are never copied while growing.
    const double expected = std::min(duration > 0 ? duration : 0.0, std::max(maxSeconds, 0.0));
    if (expected > 0) {
        const auto frames = std::size_t(std::ceil(expected * rate)) + std::size_t(rate);
        out.left.reserve(frames);
        out.right.reserve(frames);
    }

    ReadProgress report(progress, duration);
    reader.read([&](std::span<const float> interleaved) {
        if (stop.stop_requested())
            throw BCCancelled();
        // Samples are taken in pairs; a trailing odd sample is ignored.
        for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
            out.left.push_back(interleaved[i]);
            out.right.push_back(interleaved[i + 1]);
        }
        const auto frames = double(out.left.size());
        // Returning false ends the read once past the limit; the last block is kept whole, so out
        // can exceed limit by up to one block.
        if (frames > limit)
            return false;
        report.at(frames / rate);
        return true;
    });
    // A stop that comes after the last block still reports BCCancelled.
    if (stop.stop_requested())
        throw BCCancelled();
    return out;
}

Channels stereoSamples(const BCAsset& asset, const Progress& progress, std::stop_token stop,
                       double maxSeconds) {
    // Reads the asset's chosen sound track.
    return stereoSamples(asset.path, progress, std::move(stop), maxSeconds, asset.soundTrack);
}

std::vector<float> isolate(std::span<const float> left, std::span<const float> right, double lowHz,
                           double highHz, float sharpness, const Progress& progress,
                           std::stop_token stop) {
    // Channels of unequal length are cut to the shorter one; empty input gives an empty result.
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0)
        return {};
    left = left.first(n);
    right = right.first(n);

    const Band band(lowHz, highHz);
    FrameTransform transform(2);
    // The extra frameLength gives room for the last frame's inverse transform.
    std::vector<float> y(n + frameLength, 0.0f);
    const std::size_t frames = frameCount(n);
    // Maps frame f of frames onto progress 0..1.
    const FrameProgress report(progress, std::move(stop), 0, 1, frames);
    for (std::size_t f = 0; f < frames; ++f) {
        report.at(f);
        const std::size_t start = f * hop;
        transform.load(0, left, start);
        transform.load(1, right, start);
        transform.forward();
        mixCentre(transform.spectrum(0), transform.spectrum(1), band, sharpness, transform.mix());
        transform.addInverse(y.data() + start);
    }
    if (progress)
        progress(1);
    return finish(std::move(y), n);
}

std::vector<float> denoise(std::span<const float> samples, float strength, float floorGain,
                           const Progress& progress, std::stop_token stop) {
    const std::size_t n = samples.size();
    // Input this short is returned unchanged, with no normalising.
    if (n <= passThroughLength)
        return {samples.begin(), samples.end()};

    FrameTransform transform(1);
    const std::size_t frames = frameCount(n);

    // The lower quartile of each bin's magnitudes over all frames. Kept bin by bin so that each
    // bin's frames are contiguous for nth_element; the table is freed before the second pass.
    float noise[bins];
    {
        // frames × bins magnitudes; bin k's run starts at k·frames.
        std::vector<float> magnitudes(bins * frames);
        const FrameProgress report(progress, stop, 0, 0.5, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            report.at(f);
            transform.load(0, samples, f * hop);
            transform.forward();
            const Complex* x = transform.spectrum(0);
            for (std::size_t k = 0; k < bins; ++k)
                magnitudes[k * frames + f] = std::sqrt(std::norm(x[k]));
        }
        const std::size_t quartile = (n + 255) / 1024; // == frames / 4
        for (std::size_t k = 0; k < bins; ++k) {
            const auto first = magnitudes.begin() + std::ptrdiff_t(k * frames);
            const auto nth = first + std::ptrdiff_t(quartile);
            // nth_element moves into position quartile the value that a full sort would put there,
            // without sorting the rest of the run.
            std::nth_element(first, nth, first + std::ptrdiff_t(frames));
            noise[k] = *nth;
        }
    }

    std::vector<float> y(n + frameLength, 0.0f);
    // The second pass reports progress over 0.5..1, after the first pass's 0..0.5.
    const FrameProgress report(progress, std::move(stop), 0.5, 1, frames);
    for (std::size_t f = 0; f < frames; ++f) {
        report.at(f);
        const std::size_t start = f * hop;
        transform.load(0, samples, start);
        transform.forward();
        // Each bin is gated against its noise estimate with the given strength and floor gain.
        gate(transform.spectrum(0), noise, strength, floorGain, transform.mix());
        transform.addInverse(y.data() + start);
    }
    if (progress)
        progress(1);
    return finish(std::move(y), n);
}

} // namespace VocalIsolator
