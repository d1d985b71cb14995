#include "SpeechSpans.h"

#include <algorithm>
#include <cmath>

namespace SpeechSpans {

Spans fromProbabilities(std::span<const float> probabilities, double window, double duration,
                        const Settings& settings) {
    Spans raw;
    bool speaking = false;
    double start = 0;
    for (size_t i = 0; i < probabilities.size(); ++i) {
        const double p = probabilities[i];
        const double at = double(i) * window;
        if (!speaking && p >= settings.threshold) {
            speaking = true;
            start = at;
        } else if (speaking && p < settings.release) {
            speaking = false;
            raw.append({start, at});
        }
    }
    if (speaking)
        raw.append({start, double(probabilities.size()) * window});

    Spans spans;
    for (const Span& s : raw) {
        if (s.length() < settings.shortest)
            continue;
        const Span padded{std::max(0.0, s.start - settings.padding),
                          std::min(duration, s.end + settings.padding)};
        if (padded.end <= padded.start)
            continue;
        if (!spans.isEmpty() && padded.start - spans.last().end < settings.joinBelow)
            spans.last().end = std::max(spans.last().end, padded.end);
        else
            spans.append(padded);
    }
    return spans;
}

Map::Map(Spans spans, double gap) : m_spans(std::move(spans)), m_gap(gap) {
    double at = 0;
    for (const Span& s : m_spans) {
        m_cutStarts.append(at);
        at += s.length() + m_gap;
    }
}

double Map::length() const {
    return m_spans.isEmpty() ? 0.0 : m_cutStarts.last() + m_spans.last().length();
}

double Map::toFile(qsizetype i, double cutTime) const {
    const Span& s = m_spans[i];
    return std::clamp(s.start + (cutTime - m_cutStarts[i]), s.start, s.end);
}

TimedWords Map::toFile(const TimedWords& words) const {
    if (m_spans.isEmpty())
        return words;
    TimedWords mapped;
    mapped.reserve(words.size());
    const qsizetype n = m_spans.size();
    const double end = length();
    for (const TimedWord& word : words) {
        const double a = word.start;
        const double b = std::max(word.end(), a);
        // Past the end of the cut there was no sound: the recogniser made the word up in the
        // silence it pads its last window with.
        if (a >= end)
            continue;
        // The stretch holding most of the word; a word in the silence between two stretches
        // (or past the last) holds nothing of any.
        qsizetype best = -1;
        double most = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double from = m_cutStarts[i];
            const double held = std::min(b, from + m_spans[i].length()) - std::max(a, from);
            if (held >= 0 && (best < 0 || held > most)) {
                best = i;
                most = held;
            }
        }
        TimedWord out = word;
        if (best < 0) {
            // Wholly in a silence between two stretches of the cut: the start of the next one,
            // as long as that stretch allows.
            qsizetype next = 0;
            while (next < n - 1 && m_cutStarts[next] < a)
                ++next;
            out.start = m_spans[next].start;
            out.duration = std::min(word.duration, m_spans[next].length());
        } else {
            out.start = toFile(best, a);
            out.duration = toFile(best, b) - out.start;
        }
        mapped.append(out);
    }
    return mapped;
}

std::vector<float> Map::cut(std::span<const float> samples, int rate) const {
    std::vector<float> out;
    const auto sampleAt = [&](double t) {
        return std::clamp<size_t>(size_t(std::llround(std::max(t, 0.0) * rate)), 0, samples.size());
    };
    // Each stretch starts at its own cut time rounded to a sample, so rounding never adds up.
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        out.resize(std::max(out.size(), size_t(std::llround(m_cutStarts[i] * rate))), 0.0f);
        const size_t from = sampleAt(m_spans[i].start);
        const size_t to = std::max(from, sampleAt(m_spans[i].end));
        out.insert(out.end(), samples.begin() + std::ptrdiff_t(from),
                   samples.begin() + std::ptrdiff_t(to));
    }
    return out;
}

} // namespace SpeechSpans
