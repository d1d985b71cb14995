/*
 * Draws LWCliProgress's bar. update feeds every fraction into the time-left estimate and, on a
 * terminal, redraws the current line after a carriage return and an erase-line escape. finish
 * erases that line if anything was drawn, and the destructor calls finish, so no bar is left
 * behind. The mutex keeps updates from different threads from mixing within a line.
 */
#include "LWCliProgress.h"

#include <algorithm>
#include <unistd.h>

LWCliProgress::LWCliProgress(std::FILE* out) : m_out(out), m_terminal(isatty(fileno(out)) == 1) {}

LWCliProgress::~LWCliProgress() {
    finish();
}

QString LWCliProgress::labelWithTimeLeft(const QString& label, double fraction) {
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(fraction >= 0 && fraction <= 1))
        return label;
    if (!m_clock.isValid())
        m_clock.start();
    const double now = double(m_clock.nsecsElapsed()) / 1e9;
    m_timeLeft.add(now, fraction);
    const std::optional<double> left = m_timeLeft.seconds(now);
    return left ? label + QStringLiteral(" · ") + BCTimeLeft::text(*left) : label;
}

void LWCliProgress::update(const QString& label, double fraction) {
    const std::lock_guard hold(m_lock);
    const QString shown = labelWithTimeLeft(label, fraction);
    // The estimate is fed even when nothing is drawn, so labelWithTimeLeft stays correct off a
    // terminal.
    if (!m_terminal)
        return;
    const QByteArray text = shown.toUtf8();
    if (fraction >= 0 && fraction <= 1) {
        constexpr int width = 30;
        // Rounds to the nearest cell: 0.5 fills 15 of 30 cells and shows 50%, and 0.99 fills 30
        // cells and shows 99%.
        const int filled = std::clamp(int(fraction * width + 0.5), 0, width);
        std::fprintf(m_out, "\r\033[K%s [%s%s] %3d%%", text.constData(),
                     QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, '-').constData(), int(fraction * 100 + 0.5));
    } else {
        std::fprintf(m_out, "\r\033[K%s", text.constData());
    }
    std::fflush(m_out);
    m_drawn = true;
}

void LWCliProgress::finish() {
    const std::lock_guard hold(m_lock);
    if (m_terminal && m_drawn) {
        std::fprintf(m_out, "\r\033[K");
        std::fflush(m_out);
    }
    m_drawn = false;
}
