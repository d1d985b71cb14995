#include "BCTimeLeft.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeastFraction = 0.05; // done in the stage before a figure is told
constexpr double kLeastSeconds = 3;     // measured in the stage before a figure is told
constexpr size_t kAgreeing = 3;         // reports whose predicted ends must agree
constexpr double kShortest = 0.2;       // reports closer than this are measured together

} // namespace

void BCTimeLeft::reset() {
    *this = BCTimeLeft();
}

void BCTimeLeft::startStage(const Point& at) {
    m_started = true;
    m_stageStart = at;
    m_last = at;
    m_latest = at;
    m_rate = 0;
    m_interval = 0;
    m_history.assign(1, at);
    m_finishes.clear();
    m_shown = false;
}

double BCTimeLeft::leftAtLast() const {
    return m_rate > 0 ? std::max(0.0, 1.0 - m_last.fraction) / m_rate : 0;
}

void BCTimeLeft::add(double elapsed, double fraction) {
    if (!std::isfinite(elapsed) || !std::isfinite(fraction))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const Point at{elapsed, fraction};
    if (!m_started) {
        startStage(at);
        return;
    }
    if (elapsed < m_latest.time)
        return;
    if (fraction < m_latest.fraction - 1e-3) {
        startStage(at); // the job went back to the start of another stage
        return;
    }
    m_latest = at;
    const double dt = elapsed - m_last.time;
    const double df = fraction - m_last.fraction;
    if (df <= 0 || dt < kShortest)
        return; // no progress yet (measured with the next step), or measured with the next one

    // After a stall the figure has to become steady again before it is told.
    if (m_interval > 0 && dt > std::max(10.0, 4 * m_interval)) {
        m_shown = false;
        m_finishes.clear();
    }

    const bool jumped = m_finishes.size() >= 2 && df > 4 * m_rate * dt + 0.02;
    if (jumped) {
        // Work found done: the remaining work shrinks, the pace stays what it was. The history
        // is moved up by the excess, so the pace measured across the jump leaves it out.
        const double excess = df - m_rate * dt;
        for (Point& p : m_history)
            p.fraction += excess;
        m_finishes.clear();
    }
    m_history.push_back(at);
    // The pace over a window that grows with the stage (three seconds at first, up to two
    // minutes), smoothed again over a span that grows likewise.
    const double stage = elapsed - m_stageStart.time;
    const double window = std::clamp(0.3 * stage, 3.0, 120.0);
    while (m_history.size() > 2 && m_history[1].time <= elapsed - window)
        m_history.pop_front();
    const Point& from = m_history.front();
    const double rate = (fraction - from.fraction) / (elapsed - from.time);
    if (rate > 0) {
        const double weight = 1 - std::exp(-dt / std::clamp(0.1 * stage, 1.0, 20.0));
        m_rate = m_rate > 0 ? m_rate + weight * (rate - m_rate) : rate;
    }
    m_interval = m_interval > 0 ? m_interval + 0.3 * (dt - m_interval) : dt;
    m_last = at;

    const double left = leftAtLast();
    m_finishes.push_back(elapsed + left);
    while (m_finishes.size() > kAgreeing)
        m_finishes.pop_front();

    if (!m_shown) {
        const auto [low, high] = std::minmax_element(m_finishes.begin(), m_finishes.end());
        const bool steady = fraction - m_stageStart.fraction >= kLeastFraction &&
                            stage >= kLeastSeconds && m_finishes.size() >= kAgreeing &&
                            *high - *low <= 0.25 * left + 2;
        if (steady) {
            m_shown = true;
            m_shownLeft = left;
            m_shownAt = elapsed;
            m_countPace = 1;
        }
        return;
    }
    // Shown: it eases down towards a lower figure. Behind a higher one the count slows down (so
    // the figure never goes up) until it meets it, unless the pace has clearly fallen behind the
    // count: then it goes up to the figure at once.
    const double counted = std::max(0.0, m_shownLeft - m_countPace * (elapsed - m_shownAt));
    if (left > 1.2 * counted + 3) {
        m_shownLeft = left;
        m_countPace = 1;
    } else if (left < counted) {
        // After a jump the new figure is taken at once.
        m_shownLeft = jumped ? left : counted + (1 - std::exp(-dt / 2.0)) * (left - counted);
        m_countPace = 1;
    } else {
        m_shownLeft = counted;
        m_countPace = left > 0 ? counted / left : 1;
    }
    m_shownAt = elapsed;
}

std::optional<double> BCTimeLeft::seconds(double now) const {
    if (!m_shown)
        return std::nullopt;
    // A stage that stopped moving: the figure would only mislead.
    if (now - m_last.time > std::max(10.0, 4 * m_interval))
        return std::nullopt;
    return std::max(0.0, m_shownLeft - m_countPace * std::max(0.0, now - m_shownAt));
}

QString BCTimeLeft::text(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (seconds < 55) {
        const int rounded = std::max(5, int(std::ceil(seconds / 5.0)) * 5);
        return QStringLiteral("about %1 s left").arg(rounded);
    }
    const long long minutes = std::max(1LL, std::llround(seconds / 60.0));
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}
