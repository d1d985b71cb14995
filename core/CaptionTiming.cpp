#include "CaptionTiming.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace CaptionTiming {

qint64 frameAt(double seconds, double fps) {
    if (!std::isfinite(seconds) || !(fps > 0))
        return 0;
    const double frames = seconds * fps;
    // Far beyond any media length; keeps the conversion defined.
    constexpr double limit = 1e15;
    return qint64(std::llround(std::clamp(frames, -limit, limit)));
}

double timeOfFrame(qint64 frame, double fps) {
    return fps > 0 ? double(frame) / fps : 0.0;
}

double onFrameGrid(double seconds, double fps) {
    if (!std::isfinite(seconds) || !(fps > 0))
        return seconds;
    return timeOfFrame(frameAt(seconds, fps), fps);
}

double onFrameGridWithin(double seconds, double fps, double lowest, double highest) {
    const double kept = std::clamp(seconds, lowest, std::max(lowest, highest));
    if (!std::isfinite(seconds) || !std::isfinite(lowest) || !std::isfinite(highest) || !(fps > 0))
        return kept;
    // A bound a rounding error away from a frame counts as that frame.
    constexpr double slack = 1e-6;
    const auto first = qint64(std::ceil(lowest * fps - slack));
    const auto last = qint64(std::floor(highest * fps + slack));
    if (first > last)
        return kept;
    return timeOfFrame(std::clamp(frameAt(seconds, fps), first, last), fps);
}

namespace {

// The frame counting of timecode at num/den: the whole rate frames are numbered at, and how many
// frame numbers drop-frame skips at each minute but every tenth (0 for non-drop).
struct Counting {
    qint64 nominal = 0;
    qint64 drop = 0;
};

Counting countingOf(int num, int den) {
    if (num <= 0 || den <= 0)
        return {};
    const double fps = double(num) / den;
    Counting c;
    c.nominal = std::max<qint64>(1, std::llround(fps));
    if (den == 1001 && (num == 30000 || num == 60000))
        c.drop = num == 30000 ? 2 : 4;
    return c;
}

} // namespace

QString timecode(double seconds, int num, int den) {
    const Counting c = countingOf(num, den);
    if (c.nominal == 0)
        return {};
    qint64 frame = std::max<qint64>(0, frameAt(seconds, double(num) / den));
    if (c.drop > 0) {
        // Frame numbers as drop-frame writes them: `drop` skipped at the start of every minute
        // but the tenths.
        const qint64 perMinute = c.nominal * 60 - c.drop;
        const qint64 perTenMinutes = perMinute * 10 + c.drop;
        const qint64 tens = frame / perTenMinutes;
        const qint64 rest = frame % perTenMinutes;
        frame += c.drop * 9 * tens;
        if (rest > c.drop)
            frame += c.drop * ((rest - c.drop) / perMinute);
    }
    const qint64 ff = frame % c.nominal;
    const qint64 total = frame / c.nominal;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(total / 3600, 2, 10, QChar(u'0'))
        .arg(total / 60 % 60, 2, 10, QChar(u'0'))
        .arg(total % 60, 2, 10, QChar(u'0'))
        .arg(QChar(c.drop > 0 ? u';' : u':'))
        .arg(ff, 2, 10, QChar(u'0'));
}

std::optional<double> parseTimecode(const QString& text, int num, int den) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,4}):(\\d{1,2}):(\\d{1,2})[:;](\\d{1,3})$"));
    const Counting c = countingOf(num, den);
    const auto m = pattern.match(text.trimmed());
    if (c.nominal == 0 || !m.hasMatch())
        return std::nullopt;
    const qint64 hh = m.captured(1).toLongLong();
    const qint64 mm = m.captured(2).toLongLong();
    const qint64 ss = m.captured(3).toLongLong();
    const qint64 ff = m.captured(4).toLongLong();
    if (mm > 59 || ss > 59 || ff >= c.nominal)
        return std::nullopt;
    // Drop-frame has no frames 0 and 1 (0 to 3 at 59.94) at a minute that isn't a tenth.
    if (c.drop > 0 && ss == 0 && mm % 10 != 0 && ff < c.drop)
        return std::nullopt;
    const qint64 minutes = hh * 60 + mm;
    const qint64 frame =
        (hh * 3600 + mm * 60 + ss) * c.nominal + ff - c.drop * (minutes - minutes / 10);
    return timeOfFrame(frame, double(num) / den);
}

namespace {

// One pass of the rules over frame counts.
class Pass {
public:
    Pass(std::vector<qint64> shots, const Rules& rules)
        : m_shots(std::move(shots)), m_rules(rules),
          m_minFrames(qint64(std::ceil(rules.minDuration * rules.fps - 1e-6))) {}

    struct Edges {
        qint64 start = 0;
        qint64 end = 0;
    };

    // `in` the edges this pass starts from, `origin` those the rules were first applied to (no
    // edge ends up further from its origin than the longest move).
    std::vector<Edges> run(const std::vector<Edges>& in, const std::vector<Edges>& origin,
                           const std::vector<bool>& movable) const {
        const size_t n = in.size();
        std::vector<Edges> out = in;
        std::vector<bool> endAtShot(n, false);
        const auto shortest = [&](size_t i) {
            return std::min(m_minFrames, in[i].end - in[i].start);
        };
        const auto startWithin = [&](size_t i, qint64 to) {
            return std::llabs(to - origin[i].start) <= m_rules.maxMove;
        };
        const auto endWithin = [&](size_t i, qint64 to) {
            return std::llabs(to - origin[i].end) <= m_rules.maxMove;
        };
        // Where caption k's end may go when a rule wants it at `to`: not where the shot-change
        // rule would move it again (there it goes where that rule puts it), within reach of its
        // origin and leaving the caption long enough; nothing when it can't move.
        const auto reachable = [&](size_t k, qint64 to) -> std::optional<qint64> {
            if (const auto shot = endShot(to, out[k].start); shot)
                to = *shot - m_rules.gap;
            if (!endWithin(k, to) || to - out[k].start < shortest(k))
                return std::nullopt;
            return to;
        };
        for (size_t i = 0; i < n; ++i) {
            // This caption's start onto or before a shot change, pulling the end of the one
            // before back when they would overlap.
            if (movable[i]) {
                const qint64 to = stableStart(in[i].start);
                if (to != in[i].start && startWithin(i, to) && in[i].end - to >= shortest(i)) {
                    bool clear = i == 0 || out[i - 1].end <= to;
                    if (!clear && movable[i - 1]) {
                        const auto pulled = reachable(i - 1, to - m_rules.gap);
                        if (pulled && *pulled <= to - m_rules.gap) {
                            out[i - 1].end = *pulled;
                            endAtShot[i - 1] = endShot(*pulled, out[i - 1].start).has_value();
                            clear = true;
                        }
                    }
                    if (clear)
                        out[i].start = to;
                }
            }
            // The end before it, now that this start is known: never over it, and a short gap
            // closed unless a shot change lies in it.
            if (i > 0 && movable[i - 1]) {
                Edges& before = out[i - 1];
                if (before.end > out[i].start)
                    before.end = in[i - 1].end; // its own move went too far; this start stays
                const qint64 gap = out[i].start - before.end;
                if (!endAtShot[i - 1] && gap != m_rules.gap && gap <= m_rules.closeGapsUpTo &&
                    !shotIn(before.end, out[i].start)) {
                    const auto to = reachable(i - 1, out[i].start - m_rules.gap);
                    if (to && *to <= out[i].start) {
                        before.end = *to;
                        endAtShot[i - 1] = endShot(*to, before.start).has_value();
                    }
                }
            }
            // This caption's end just before a shot change near it.
            if (movable[i]) {
                const auto shot = endShot(in[i].end, out[i].start);
                if (shot) {
                    const qint64 to = *shot - m_rules.gap;
                    const qint64 next = i + 1 < n ? nextStart(in[i + 1], movable[i + 1]) : to;
                    if (to == in[i].end) {
                        endAtShot[i] = true;
                    } else if (endWithin(i, to) && to - out[i].start >= shortest(i) && to <= next) {
                        out[i].end = to;
                        endAtShot[i] = true;
                    }
                }
            }
        }
        return out;
    }

private:
    std::vector<qint64> m_shots; // sorted, each once
    Rules m_rules;
    qint64 m_minFrames;

    std::optional<qint64> nearest(qint64 x) const {
        if (m_shots.empty())
            return std::nullopt;
        const auto after = std::lower_bound(m_shots.begin(), m_shots.end(), x);
        if (after == m_shots.end())
            return m_shots.back();
        if (after == m_shots.begin())
            return *after;
        return x - *(after - 1) <= *after - x ? *(after - 1) : *after;
    }

    bool shotIn(qint64 from, qint64 to) const { // a shot change in (from, to]
        const auto first = std::upper_bound(m_shots.begin(), m_shots.end(), from);
        return first != m_shots.end() && *first <= to;
    }

    qint64 startTarget(qint64 start) const {
        if (!m_rules.shotChanges)
            return start;
        if (const auto c = nearest(start); c && std::llabs(start - *c) <= m_rules.startZone)
            return *c;
        const auto after = std::upper_bound(m_shots.begin(), m_shots.end(), start);
        if (after != m_shots.end() && *after - start > m_rules.startZone &&
            *after - start < m_rules.startLead)
            return *after - m_rules.startLead;
        return start;
    }
    // A start the rule would move again is not moved at all (shot changes close together).
    qint64 stableStart(qint64 start) const {
        const qint64 to = startTarget(start);
        return startTarget(to) == to ? to : start;
    }
    qint64 nextStart(const Edges& next, bool movable) const {
        if (!movable)
            return next.start;
        const qint64 to = stableStart(next.start);
        return std::llabs(to - next.start) <= m_rules.maxMove ? to : next.start;
    }

    // The shot change an end at `end` of a caption starting at `start` keeps `gap` frames
    // before, when the rule holds there and again at its own result.
    std::optional<qint64> endShot(qint64 end, qint64 start) const {
        if (!m_rules.shotChanges)
            return std::nullopt;
        const auto c = nearest(end);
        if (!c || std::llabs(end - *c) > m_rules.endZone || start >= *c - m_rules.gap)
            return std::nullopt;
        if (nearest(*c - m_rules.gap) != c)
            return std::nullopt;
        return c;
    }
};

std::vector<qint64> shotFrames(const std::vector<double>& shots, double fps) {
    std::vector<qint64> frames;
    frames.reserve(shots.size());
    for (const double t : shots) {
        if (std::isfinite(t) && t >= 0)
            frames.push_back(frameAt(t, fps));
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

} // namespace

Captions apply(const Captions& captions, const std::vector<double>& shots, const Rules& rules,
               const QSet<QUuid>* only) {
    if (!(rules.fps > 0) || !std::isfinite(rules.fps))
        return captions;
    const Pass pass(shotFrames(shots, rules.fps), rules);
    std::vector<Pass::Edges> edges;
    std::vector<bool> movable;
    edges.reserve(size_t(captions.size()));
    for (const Caption& c : captions) {
        Pass::Edges e{frameAt(c.start, rules.fps), frameAt(c.end, rules.fps)};
        if (e.end <= e.start)
            e.end = e.start + 1; // at least one frame on screen
        edges.push_back(e);
        movable.push_back(!only || only->contains(c.id));
    }
    // One pass settles almost every list; a move that makes room for another (a start pulling
    // an end back) can leave one more step, taken here so that applying again changes nothing.
    std::vector<Pass::Edges> result = pass.run(edges, edges, movable);
    for (int settle = 0; settle < 4; ++settle) {
        std::vector<Pass::Edges> again = pass.run(result, edges, movable);
        const bool same = std::equal(result.begin(), result.end(), again.begin(),
                                     [](const Pass::Edges& a, const Pass::Edges& b) {
                                         return a.start == b.start && a.end == b.end;
                                     });
        if (same)
            break;
        result = std::move(again);
    }

    Captions out = captions;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!movable[size_t(i)])
            continue;
        out[i].start = timeOfFrame(result[size_t(i)].start, rules.fps);
        out[i].end = timeOfFrame(result[size_t(i)].end, rules.fps);
    }
    return out;
}

qsizetype changedCount(const Captions& before, const Captions& after) {
    qsizetype changed = 0;
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (std::abs(before[i].start - after[i].start) > 1e-9 ||
            std::abs(before[i].end - after[i].end) > 1e-9)
            ++changed;
    }
    return changed;
}

} // namespace CaptionTiming
