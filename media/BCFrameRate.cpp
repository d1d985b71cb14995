#include "BCFrameRate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The rates cameras, films, broadcasts and screens use, the NTSC ones as their exact fractions.
constexpr std::pair<int, int> kStandard[] = {
    {24000, 1001}, {30000, 1001}, {60000, 1001}, {120000, 1001}, {48000, 1001}, {1, 1},  {5, 1},
    {6, 1},        {8, 1},        {10, 1},       {12, 1},        {15, 1},       {20, 1}, {24, 1},
    {25, 1},       {30, 1},       {48, 1},       {50, 1},        {60, 1},       {72, 1}, {90, 1},
    {100, 1},      {120, 1},      {144, 1},      {240, 1}};

// Frames still to come in decoding order sort at most this many places back (B-frame depth).
constexpr std::size_t kReorderDepth = 16;

} // namespace

QString BCFrameRate::text() const {
    if (!known())
        return {};
    return den == 1 ? QString::number(num) : QStringLiteral("%1/%2").arg(num).arg(den);
}

BCFrameRate BCFrameRate::exact(int64_t num, int64_t den) {
    if (num <= 0 || den <= 0)
        return {};
    const double rate = double(num) / double(den);
    for (const auto& [n, d] : kStandard) {
        const double standard = double(n) / d;
        // 2e-4 tells 23.976 from 24 (they differ by 1e-3) and takes in millisecond rounding.
        if (std::fabs(rate - standard) <= standard * 2e-4)
            return {n, d, false};
    }
    const int64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    // Keep the parts in int: a fraction this long is an average, close enough in thousandths.
    while (num > 1000000000 || den > 1000000000) {
        num = (num + 5) / 10;
        den = std::max<int64_t>((den + 5) / 10, 1);
    }
    return {int(num), int(den), false};
}

BCFrameRate BCFrameRate::judge(int64_t num, int64_t den, std::vector<int64_t> times,
                               int64_t tickNum, int64_t tickDen) {
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() > kReorderDepth + 2)
        times.resize(times.size() - kReorderDepth);
    std::vector<int64_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    BCFrameRate rate = exact(num, den);
    if (gaps.size() < 2 || tickNum <= 0 || tickDen <= 0)
        return rate;
    std::vector<int64_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double usual = double(sorted[sorted.size() / 2]);
    if (!rate.known() && usual > 0)
        rate = exact(tickDen * 1000000, int64_t(std::llround(usual * tickNum * 1000000)));
    // Ticks round each time to the nearest one, so neighbouring gaps of a steady rate differ by
    // up to a tick (41 and 42 ms at 23.976 frames per second in Matroska).
    const double allowed = std::max(1.5, usual / 10);
    rate.variable = std::any_of(gaps.begin(), gaps.end(), [&](int64_t gap) {
        return std::fabs(double(gap) - usual) > allowed;
    });
    return rate;
}
