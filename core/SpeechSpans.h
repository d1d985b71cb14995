#pragma once

#include "Caption.h"

#include <QList>
#include <span>
#include <vector>

// The stretches of a recording that hold speech, and the map between the recording and the
// "cut": those stretches laid end to end with a short silence between them, which is all the
// recogniser hears. Times are seconds. Pure functions; any thread.
namespace SpeechSpans {

struct Span {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
    friend bool operator==(const Span&, const Span&) = default;
};
using Spans = QList<Span>;

struct Settings {
    double threshold = 0.5; // a window is speech from this probability on…
    double release = 0.35;  // …and speech goes on until the probability falls below this
    double shortest = 0.25; // shorter bursts of speech are dropped
    double padding = 0.25;  // kept before and after each stretch
    double joinBelow = 1.0; // stretches closer than this (after padding) become one
};

// The speech stretches from a voice detector's probabilities, one per `window` seconds from the
// start, inside 0…`duration`: the windows above the threshold (with hysteresis), short bursts
// dropped, padded, and joined when close. No speech gives no stretches.
Spans fromProbabilities(std::span<const float> probabilities, double window, double duration,
                        const Settings& settings = {});

// Where the stretches of a recording lie in the cut and back.
class Map {
public:
    // `spans` in order and apart; `gap`: the silence between two stretches in the cut.
    explicit Map(Spans spans, double gap = 0.2);

    const Spans& spans() const { return m_spans; }
    bool isEmpty() const { return m_spans.isEmpty(); }
    // The length of the cut.
    double length() const;
    // The cut time where stretch `i` starts.
    double cutStart(qsizetype i) const { return m_cutStarts[i]; }

    // The recording's time of a moment of the cut inside stretch `i` (clamped to it).
    double toFile(qsizetype i, double cutTime) const;
    // Every word's time in the recording. A word stays inside one stretch: one that straddles
    // the silence between two (or more) stretches is kept in the stretch holding most of it and
    // cut back to its edge, never spread over the silence between them; a word wholly in the
    // silence of the cut goes to the start of the next stretch. A word that starts at or past
    // the end of the cut is dropped: nothing was heard there. An empty map keeps the words.
    TimedWords toFile(const TimedWords& words) const;

    // The cut itself: the samples of each stretch (at `rate` per second) with `gap` of silence
    // between them.
    std::vector<float> cut(std::span<const float> samples, int rate) const;

private:
    Spans m_spans;
    QList<double> m_cutStarts;
    double m_gap;
};

} // namespace SpeechSpans
