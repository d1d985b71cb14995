// The store's delivery checks: every caption's problems kept up to date as the list changes.
#include "BCPreferences.h"
#include "CaptionMath.h"
#include "CaptionTranslation.h"
#include "ELSettings.h"
#include "LWStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

// Starts from the adopted limits and overlays the caption rules and timing rules, so a rule of 5
// characters per line is checked as 8; minConfidence comes from the per-engine threshold map, not
// from m_limits.
CaptionChecks::Limits LWStore::checkLimits() const {
    CaptionChecks::Limits limits = m_limits;
    limits.maxCharsPerLine = std::max(8, m_rules.maxCharsPerLine);
    limits.minDuration = m_rules.minDuration;
    limits.shotChanges = m_shots;
    const CaptionTiming::Rules rules = timingRules();
    limits.frameRate = rules.fps;
    limits.shotZone = rules.endZone;
    limits.shotGap = rules.gap;
    limits.minConfidence = unsureThreshold(markingEngine());
    return limits;
}

// The stored threshold for the engine's key, or that engine's default when none has been stored
// for it.
double LWStore::unsureThreshold(LWEngine engine) const {
    return m_unsure.value(LWTranscription::engineKey(engine),
                          LWTranscription::defaultUnsureThreshold(engine));
}

// Non-finite input is dropped and the rest clamped, so 1.4 is kept as 1.0; the whole map is then
// rewritten to preferences as one compact JSON object.
void LWStore::storeUnsure(LWEngine engine, double threshold) {
    if (!std::isfinite(threshold))
        return;
    m_unsure.insert(LWTranscription::engineKey(engine), std::clamp(threshold, 0.0, 1.0));
    QJsonObject stored;
    for (auto it = m_unsure.cbegin(); it != m_unsure.cend(); ++it)
        stored.insert(it.key(), it.value());
    m_services.preferences.setValue(
        BCPref::unsureThresholds,
        QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}

void LWStore::setUnsureThreshold(LWEngine engine, double threshold) {
    storeUnsure(engine, threshold);
    emit checkLimitsChanged();
    // true makes every caption be checked again, because cached entries are matched on timing and
    // text only, not on the threshold.
    refreshProblems(true);
}

LWEngine LWStore::chosenEngine() const {
    return LWTranscription::engineFromPreference(
        ELSettings::rawValue(m_services.elevenLabs.engine()));
}

// The engine that made the open captions decides the marking threshold; when none is recorded, the
// one chosen in settings does.
LWEngine LWStore::markingEngine() const {
    return m_captionsEngine.value_or(chosenEngine());
}

void LWStore::setCaptionsEngine(std::optional<LWEngine> engine) {
    if (m_captionsEngine == engine)
        return;
    // Only a change in the effective threshold warrants a recheck: switching between two engines
    // with the same threshold emits nothing.
    const double before = checkLimits().minConfidence;
    m_captionsEngine = engine;
    if (checkLimits().minConfidence != before) {
        emit checkLimitsChanged();
        refreshProblems(true);
    }
}

// Rates and durations must be finite and positive, the gap finite and non-negative; any other
// value falls back to the default-constructed limits.
void LWStore::adoptLimits(const CaptionChecks::Limits& limits) {
    const CaptionChecks::Limits defaults;
    const auto positive = [](double value, double fallback) {
        return std::isfinite(value) && value > 0 ? value : fallback;
    };
    m_limits.maxCharsPerSecond = positive(limits.maxCharsPerSecond, defaults.maxCharsPerSecond);
    m_limits.maxDuration = positive(limits.maxDuration, defaults.maxDuration);
    m_limits.minGap =
        std::isfinite(limits.minGap) && limits.minGap >= 0 ? limits.minGap : defaults.minGap;
    // 0 turns the confidence marks off; 1 marks every scored word below certainty.
    m_limits.minConfidence = std::isfinite(limits.minConfidence)
                                 ? std::clamp(limits.minConfidence, 0.0, 1.0)
                                 : defaults.minConfidence;
}

void LWStore::setCheckLimits(const CaptionChecks::Limits& limits) {
    adoptLimits(limits);
    // The confidence goes into the per-engine map under the marking engine, since that map is what
    // checkLimits reads it from.
    storeUnsure(markingEngine(), m_limits.minConfidence);
    const QJsonObject stored{{QStringLiteral("maxCps"), m_limits.maxCharsPerSecond},
                             {QStringLiteral("maxDuration"), m_limits.maxDuration},
                             {QStringLiteral("minGap"), m_limits.minGap},
                             {QStringLiteral("minConfidence"), m_limits.minConfidence}};
    m_services.preferences.setValue(
        BCPref::checkLimits,
        QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    emit checkLimitsChanged();
    refreshProblems(true);
}

QList<CaptionChecks::Problem> LWStore::problemsOf(const QUuid& id) const {
    // An id with no entry yields a default Checked, so an empty list.
    return m_checked.value(id).problems;
}

// An entry is reused when its start, end, text, confidence and next caption's start are unchanged;
// all forces every caption through CaptionChecks::check. problemsChanged is emitted only if some
// problem list, the caption count or a total differs.
void LWStore::refreshProblems(bool all) {
    const CaptionChecks::Limits limits = checkLimits();
    QHash<QUuid, Checked> checked;
    checked.reserve(m_captions.size());
    qsizetype count = 0;
    qsizetype unsure = 0;
    bool changed = all || m_checked.size() != m_captions.size();
    // The checks judge the text the style shows.
    const Captions shown = CaptionTranslation::shownCaptions(m_captions, m_style.shown);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Caption& c = shown[i];
        // The next caption's start is part of the cache key because the gap checks depend on it,
        // and the last caption has none.
        const bool hasNext = i + 1 < m_captions.size();
        const double nextStart = hasNext ? m_captions[i + 1].start : 0;
        const auto old = m_checked.constFind(c.id);
        Checked entry;
        if (!all && old != m_checked.cend() && old->start == c.start && old->end == c.end &&
            old->hasNext == hasNext && old->nextStart == nextStart && old->text == c.text &&
            old->confidence == c.confidence) {
            entry = *old;
        } else {
            entry = {c.start,
                     c.end,
                     c.text,
                     c.confidence,
                     nextStart,
                     hasNext,
                     CaptionChecks::check(shown, i, limits)};
            if (old == m_checked.cend() || old->problems != entry.problems)
                changed = true;
        }
        // The index is where the caption is now.
        for (CaptionChecks::Problem& p : entry.problems)
            p.index = i;
        // count tallies captions with any non-unsure problem; unsure tallies marked words, so one
        // caption with three unsure words adds 3.
        bool delivery = false;
        for (const CaptionChecks::Problem& p : entry.problems) {
            if (p.kind == CaptionChecks::Kind::unsure)
                unsure += p.words.size();
            else
                delivery = true;
        }
        if (delivery)
            ++count;
        checked.insert(c.id, std::move(entry));
    }
    m_checked = std::move(checked);
    // The totals can move even when no single entry changed, for example when a caption is
    // removed.
    if (count != m_problemCount || unsure != m_unsureCount)
        changed = true;
    m_problemCount = count;
    m_unsureCount = unsure;
    if (changed)
        emit problemsChanged();
}

bool LWStore::isDelivery(const CaptionChecks::Problem& problem) {
    return problem.kind != CaptionChecks::Kind::unsure;
}

bool LWStore::hasDeliveryProblem(const QUuid& id) const {
    const QList<CaptionChecks::Problem> problems = problemsOf(id);
    return std::any_of(problems.begin(), problems.end(), isDelivery);
}

// Cycles through unsure words across all captions, wrapping at either end, and remembers the word
// it stopped on in m_unsureAt.
void LWStore::selectUnsureWord(bool forward) {
    // Every unsure word as (caption, place in its text), in reading order.
    struct Mark {
        qsizetype caption;
        WordConfidence word;
    };
    QList<Mark> marks;
    for (qsizetype i = 0; i < m_captions.size(); ++i) {
        for (const CaptionChecks::Problem& p : problemsOf(m_captions[i].id)) {
            if (p.kind == CaptionChecks::Kind::unsure) {
                for (const WordConfidence& w : p.words)
                    marks.append({i, w});
            }
        }
    }
    if (marks.isEmpty()) {
        m_hooks.beep();
        return;
    }
    // The walk goes on from the word it last stood on while that caption is still selected;
    // otherwise from the selected caption (its own words first), or from the playhead.
    std::pair<qsizetype, qsizetype> from;
    const auto selectedIndex = indexOf(m_selected);
    if (selectedIndex && m_unsureAt && m_unsureAt->first == *m_selected) {
        from = {*selectedIndex, m_unsureAt->second};
    } else if (selectedIndex) {
        // -1 or the largest index makes the selected caption's own words come first in either
        // direction.
        from = {*selectedIndex, forward ? -1 : std::numeric_limits<qsizetype>::max()};
    } else {
        // With three captions starting before the playhead, forward starts from (3, -1) and
        // backward from (2, max), so the nearest caption on each side is searched first.
        qsizetype before = 0;
        while (before < m_captions.size() && m_captions[before].start < m_time)
            ++before;
        from = {before, -1};
        if (!forward)
            from = {before - 1, std::numeric_limits<qsizetype>::max()};
    }
    // Marks are ordered by caption, then by the word's position in the text, matching the order
    // they were gathered in.
    const auto key = [](const Mark& m) {
        return std::pair<qsizetype, qsizetype>(m.caption, m.word.at);
    };
    const Mark* chosen = nullptr;
    if (forward) {
        for (const Mark& m : marks) {
            if (key(m) > from) {
                chosen = &m;
                break;
            }
        }
        // Nothing after the start point: wrap to the first word.
        if (!chosen)
            chosen = &marks.front();
    } else {
        for (auto m = marks.crbegin(); m != marks.crend(); ++m) {
            if (key(*m) < from) {
                chosen = &*m;
                break;
            }
        }
        if (!chosen)
            chosen = &marks.back();
    }
    const Caption& caption = m_captions[chosen->caption];
    setSelected(caption.id);
    // Kept so the next call continues from this word while the same caption stays selected.
    m_unsureAt = std::pair(caption.id, qsizetype(chosen->word.at));
    seek(caption.start);
    // The confidence is shown as a rounded percentage: 0.374 becomes 37.
    setNote(QStringLiteral("Caption %1: the recogniser was unsure of “%2” (%3 %).")
                .arg(chosen->caption + 1)
                .arg(chosen->word.word)
                .arg(std::lround(chosen->word.value * 100)));
}

// Cycles to the next caption with a delivery problem, wrapping around; unsure words are ignored
// here.
void LWStore::selectProblem(bool forward) {
    const qsizetype n = m_captions.size();
    // Searching starts after (before) the selected caption, or from the playhead: forward from
    // the first caption that starts at or after it, backward from the last that starts before.
    qsizetype from = -1;
    if (const auto index = indexOf(m_selected)) {
        from = *index;
    } else {
        qsizetype before = 0; // captions that start before the playhead
        while (before < n && m_captions[before].start < m_time)
            ++before;
        // before - 1 forward and before backward put the first step on the caption nearest the
        // playhead in that direction.
        from = forward ? before - 1 : before;
    }
    // n steps visit each caption once; with a caption selected, the last step lands back on it, so
    // it is found only if it is the only one with problems.
    for (qsizetype step = 1; step <= n; ++step) {
        // The double modulo keeps negatives in range: with n = 5, from 0 stepping back gives (-1 %
        // 5 + 5) % 5 = 4.
        const qsizetype i = ((forward ? from + step : from - step) % n + n) % n;
        QList<CaptionChecks::Problem> problems = problemsOf(m_captions[i].id);
        // Unsure-word marks are not delivery problems and would otherwise stop the search.
        problems.removeIf([](const CaptionChecks::Problem& p) { return !isDelivery(p); });
        if (!problems.isEmpty()) {
            setSelected(m_captions[i].id);
            seek(m_captions[i].start);
            // What is wrong, where the person is looking for it: the first reason, and how many
            // more the selected row lists under its text (the status line has room for one).
            QString note = QStringLiteral("Caption %1: %2")
                               .arg(i + 1)
                               .arg(CaptionChecks::describe(problems.front()));
            if (problems.size() > 1)
                note += problems.size() == 2
                            ? QStringLiteral(" 1 more is listed under the caption.")
                            : QStringLiteral(" %1 more are listed under the caption.")
                                  .arg(problems.size() - 1);
            setNote(note);
            return;
        }
    }
    // No caption has a delivery problem.
    m_hooks.beep();
}
