/*
 * Checks each caption of a list against delivery limits and turns every finding into a Problem
 * that holds the measured figure and the limit it broke. `check` looks at one caption on its own
 * and against the caption after it, appending problems in the order of Kind. `checkAll` joins the
 * results of `check` for every index. `charsPerSecond` and `unsureWords` are the measurements
 * `check` relies on, and `kindName` and `describe` turn a Problem into display text. No state is
 * kept between calls.
 */
#include "CaptionChecks.h"

#include "BCText.h"
#include "BCTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CaptionChecks {

namespace {

// A figure as people write it: whole numbers without decimals, others with one or as many as
// the smallest step needs ("0.083").
QString figure(double value) {
    // The 1e-9 tolerance lets 17.0 print as "17". Below 1, two significant digits keep 0.083 as
    // "0.083" instead of the "0.1" that 'f',1 would give. Larger values such as 7.5 get one
    // decimal.
    if (std::abs(value - std::round(value)) < 1e-9)
        return QString::number(qint64(std::round(value)));
    if (std::abs(value) < 1)
        return QString::number(value, 'g', 2);
    return QString::number(value, 'f', 1);
}

} // namespace

double charsPerSecond(const Caption& caption) {
    // Breaks are removed before counting, so "ab\ncd" counts as 4 characters.
    QString text = caption.text;
    text.remove(u'\n');
    text.remove(u'\r');
    const qsizetype characters = BCText::length(text);
    // An empty caption gives 0 even when it has no duration, so it never reads as infinitely fast.
    if (characters == 0)
        return 0;
    const double seconds = caption.end - caption.start;
    // For example, 34 characters over 2 s give 17. A zero or negative duration gives infinity.
    return seconds > 0 ? double(characters) / seconds : std::numeric_limits<double>::infinity();
}

QList<WordConfidence> unsureWords(const Caption& caption, double below) {
    QList<WordConfidence> words;
    if (caption.confidence.isEmpty())
        return words;
    for (const WordConfidence& w : caption.standingConfidence()) {
        // The comparison is strict, so a word scored exactly at `below` is not reported.
        if (double(w.value) < below)
            words.append(w);
    }
    return words;
}

QList<Problem> check(const Captions& captions, qsizetype index, const Limits& limits) {
    QList<Problem> found;
    // An index outside the list gives no problems.
    if (index < 0 || index >= captions.size())
        return found;
    const Caption& caption = captions[index];
    // A little room for the rounding of times written in milliseconds.
    constexpr double slack = 1e-6;

    // A caption without time on screen has that one fault; its speed and length say nothing more.
    const double duration = caption.end - caption.start;
    const bool timed = duration > slack;

    const double cps = charsPerSecond(caption);
    // Speed is judged only for timed captions, so the infinite speed of an untimed one never
    // appears here. The slack keeps 17.0000005 from breaking a limit of 17.
    if (timed && cps > limits.maxCharsPerSecond + slack)
        found.append({index, Kind::readingSpeed, cps, limits.maxCharsPerSecond, {}});

    qsizetype longest = 0;
    for (const QString& line : caption.text.split(u'\n'))
        longest = std::max(longest, BCText::length(line));
    if (longest > limits.maxCharsPerLine)
        found.append(
            {index, Kind::lineLength, double(longest), double(limits.maxCharsPerLine), {}});

    // At most one of these three duration problems is reported. The noDuration figure is the raw
    // duration and may be negative, which `describe` relies on.
    if (!timed)
        found.append({index, Kind::noDuration, duration, 0, {}});
    else if (duration < limits.minDuration - slack)
        found.append({index, Kind::tooShort, duration, limits.minDuration, {}});
    else if (duration > limits.maxDuration + slack)
        found.append({index, Kind::tooLong, duration, limits.maxDuration, {}});

    // With the video's frame rate known, the gap is whole frames (0.083 s is two frames at 24
    // a second, and two frames at 25 are 0.080 s).
    const double minGap = limits.frameRate > 0
                              ? std::round(limits.minGap * limits.frameRate) / limits.frameRate
                              : limits.minGap;
    // The last caption has no successor, so it gets no gap check. The order of tests means
    // outOfOrder wins over overlap, and overlap wins over tooClose.
    if (index + 1 < captions.size()) {
        const double next = captions[index + 1].start;
        const double gap = next - caption.end;
        // Here the figure is how much earlier the next caption starts. For tooClose, a gap between
        // -slack and 0 is reported as 0.
        if (next < caption.start - slack)
            found.append({index, Kind::outOfOrder, caption.start - next, 0, {}});
        else if (gap < -slack)
            found.append({index, Kind::overlap, -gap, 0, {}});
        else if (gap < minGap - slack)
            found.append({index, Kind::tooClose, std::max(gap, 0.0), minGap, {}});
    }

    // All shot checks need a frame rate, shot changes and a timed caption. The binary searches
    // rely on `shotChanges` being sorted ascending.
    if (limits.frameRate > 0 && !limits.shotChanges.empty() && timed) {
        const double frame = 1 / limits.frameRate;
        const auto& shots = limits.shotChanges;
        // The first shot change after the start (half a frame of room for rounding).
        const auto inside = std::upper_bound(shots.begin(), shots.end(), caption.start + frame / 2);
        // At 25 fps the frame is 0.04 s. For a caption from 1.0 to 3.0 with a cut at 2.0,
        // crossesShot is reported with the figure 2.0. A cut at 1.01 lies within half a frame of
        // the start and is ignored.
        if (inside != shots.end() && *inside < caption.end - frame / 2)
            found.append({index, Kind::crossesShot, *inside, 0, {}});
        // The shot change nearest the end.
        const auto after = std::lower_bound(shots.begin(), shots.end(), caption.end);
        double nearest = std::numeric_limits<double>::infinity();
        if (after != shots.end())
            nearest = *after;
        // The earlier cut is taken only when it is strictly closer, so on a tie the later cut
        // wins.
        if (after != shots.begin() && caption.end - *(after - 1) < std::abs(nearest - caption.end))
            nearest = *(after - 1);
        const double frames = (caption.end - nearest) * limits.frameRate; // negative: before it
        // For example, an end at 2.0 with a cut at 2.2 at 25 fps gives -5 frames. That is within
        // 12.5 and 3 away from -shotGap, so it is reported. An end exactly 2 frames before a cut
        // is not reported. An end 2 frames after a cut still is, because |2+2| > 0.5.
        if (std::abs(frames) <= limits.shotZone + 0.5 && std::abs(frames + limits.shotGap) > 0.5 &&
            nearest > caption.start + frame / 2)
            found.append({index, Kind::nearShot, frames, double(limits.shotGap), {}});
    }

    if (QList<WordConfidence> unsure = unsureWords(caption, limits.minConfidence);
        !unsure.isEmpty()) {
        // Every unsure word scores below `minConfidence`, so the figure is the lowest of those
        // scores.
        float lowest = 1;
        for (const WordConfidence& w : unsure)
            lowest = std::min(lowest, w.value);
        found.append(
            {index, Kind::unsure, double(lowest), limits.minConfidence, std::move(unsure)});
    }
    return found;
}

QList<Problem> checkAll(const Captions& captions, const Limits& limits) {
    QList<Problem> found;
    // Problems come out grouped by caption index, and within each caption in the order `check`
    // produces them.
    for (qsizetype i = 0; i < captions.size(); ++i)
        found.append(check(captions, i, limits));
    return found;
}

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::readingSpeed:
        return QStringLiteral("reading speed");
    case Kind::lineLength:
        return QStringLiteral("line length");
    case Kind::noDuration:
        return QStringLiteral("no duration");
    case Kind::tooShort:
        return QStringLiteral("too short");
    case Kind::tooLong:
        return QStringLiteral("too long");
    case Kind::tooClose:
        return QStringLiteral("too close");
    case Kind::overlap:
        return QStringLiteral("overlap");
    case Kind::outOfOrder:
        return QStringLiteral("out of order");
    case Kind::crossesShot:
        return QStringLiteral("crosses a shot change");
    case Kind::nearShot:
        return QStringLiteral("ends within 12 frames of a shot change");
    case Kind::unsure:
        return QStringLiteral("unsure words");
    }
    // Reached only for a Kind value outside the listed cases.
    return {};
}

QString describe(const Problem& p) {
    switch (p.kind) {
    case Kind::readingSpeed:
        // Covers a readingSpeed problem built from the infinite speed of an untimed caption.
        if (std::isinf(p.figure))
            return QStringLiteral("No time on screen to read it.");
        return QStringLiteral("%1 characters per second; the limit is %2.")
            .arg(QString::number(p.figure, 'f', 1), figure(p.limit));
    case Kind::lineLength:
        return QStringLiteral("A line of %1 characters; the limit is %2.")
            .arg(figure(p.figure), figure(p.limit));
    case Kind::noDuration:
        // A figure above -0.0005 would print as "0.000" at three decimals, so it is worded as
        // zero. For example, -0.0004 gives "Ends where it starts".
        if (p.figure > -0.0005)
            return QStringLiteral("Ends where it starts: no time on screen.");
        return QStringLiteral("Ends %1 s before it starts.")
            .arg(QString::number(-p.figure, 'f', 3));
    case Kind::tooShort:
        return QStringLiteral("On screen for %1 s; the shortest is %2 s.")
            .arg(QString::number(p.figure, 'f', 2), figure(p.limit));
    case Kind::tooLong:
        return QStringLiteral("On screen for %1 s; the longest is %2 s.")
            .arg(QString::number(p.figure, 'f', 1), figure(p.limit));
    case Kind::tooClose:
        return QStringLiteral("%1 s before the next caption; leave at least %2 s.")
            .arg(QString::number(p.figure, 'f', 3), figure(p.limit));
    case Kind::overlap:
        return QStringLiteral("Overlaps the next caption by %1 s.")
            .arg(QString::number(p.figure, 'f', 3));
    case Kind::outOfOrder:
        return QStringLiteral("The next caption starts %1 s before this one.")
            .arg(QString::number(p.figure, 'f', 3));
    case Kind::crossesShot:
        return QStringLiteral("Runs across the shot change at %1.")
            .arg(BCTime::clock(p.figure, true));
    case Kind::nearShot: {
        // `figure` in frames (negative: before it), `limit` the frames to leave before it.
        const qint64 frames = std::llround(std::abs(p.figure));
        const QString leave = QStringLiteral("end %1 frames before it.").arg(std::llround(p.limit));
        // Frames are rounded from the absolute value, so -0.4 counts as 0 and reads as ending on
        // the cut.
        if (frames == 0)
            return QStringLiteral("Ends on a shot change; ") + leave;
        // For a figure of -5 and a limit of 2 this gives "Ends 5 frames before a shot change; end
        // 2 frames before it."
        return QStringLiteral("Ends %1 frame%2 %3 a shot change; %4")
            .arg(frames)
            .arg(frames == 1 ? QString() : QStringLiteral("s"))
            .arg(p.figure < 0 ? QStringLiteral("before") : QStringLiteral("after"), leave);
    }
    case Kind::unsure: {
        QStringList words;
        // Scores become rounded percentages, so 0.374 shows as "37 %".
        for (const WordConfidence& w : p.words)
            words.append(QStringLiteral("“%1” (%2 %)").arg(w.word).arg(std::lround(w.value * 100)));
        if (words.size() == 1)
            return QStringLiteral("The recogniser was unsure of %1.").arg(words.first());
        return QStringLiteral("The recogniser was unsure of %1 words: %2.")
            .arg(words.size())
            .arg(words.join(QStringLiteral(", ")));
    }
    }
    return {};
}

} // namespace CaptionChecks
