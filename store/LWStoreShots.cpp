// The shot changes of the open video: found in the background when it opens, kept beside its
// project so that opening it again has them at once, and the timing rules that use them.
#include "BCError.h"
#include "BCPreferences.h"
#include "CaptionMath.h"
#include "CaptionTiming.h"
#include "LWFormats.h"
#include "LWProject.h"
#include "LWStore.h"
#include "ShotChanges.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

namespace {

// {"threshold": 0.08, "frameRate": [24000, 1001], "cuts": [seconds…]}
QByteArray encodeShots(const ShotChanges::Detection& found, double threshold) {
    QJsonArray cuts;
    for (const double t : found.cuts)
        cuts.append(t);
    return QJsonDocument(
               QJsonObject{{QStringLiteral("threshold"), threshold},
                           {QStringLiteral("frameRate"),
                            QJsonArray{found.frameRateNumerator, found.frameRateDenominator}},
                           {QStringLiteral("cuts"), cuts}})
        .toJson(QJsonDocument::Compact);
}

// The shots kept for that threshold, or nothing (none kept, another threshold, unreadable).
std::optional<ShotChanges::Detection> decodeShots(const QByteArray& bytes, double threshold) {
    // A missing or non-numeric threshold reads as −1, which never equals a valid threshold, since
    // thresholds lie strictly between 0 and 1. The comparison is exact, so any changed threshold
    // means the shots are found again.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value(QStringLiteral("threshold")).toDouble(-1) != threshold)
        return std::nullopt;
    const QJsonArray rate = object.value(QStringLiteral("frameRate")).toArray();
    const QJsonValue cuts = object.value(QStringLiteral("cuts"));
    // The frame rate must be a pair. Its entries go through toInt, so a non-integer entry reads as
    // 0.
    if (rate.size() != 2 || !cuts.isArray())
        return std::nullopt;
    ShotChanges::Detection found;
    found.frameRateNumerator = rate[0].toInt();
    found.frameRateDenominator = rate[1].toInt();
    for (const QJsonValue& t : cuts.toArray()) {
        // One non-number, non-finite or negative cut rejects the whole file instead of keeping
        // part of it.
        if (!t.isDouble() || !std::isfinite(t.toDouble()) || t.toDouble() < 0)
            return std::nullopt;
        found.cuts.push_back(t.toDouble());
    }
    return found;
}

} // namespace

double LWStore::shotThreshold() const {
    bool ok = false;
    const double stored = m_services.preferences.value(BCPref::shotThreshold).toDouble(&ok);
    // A stored value is used only when it parses and lies strictly between 0 and 1. Otherwise the
    // detector's default applies.
    return ok && stored > 0 && stored < 1 ? stored : ShotChanges::defaultThreshold;
}

void LWStore::setShotThreshold(double threshold) {
    // Out-of-range and unchanged thresholds are ignored. Any other value is stored, announced, and
    // starts a fresh search for shot changes.
    if (!(threshold > 0 && threshold < 1) || threshold == shotThreshold())
        return;
    m_services.preferences.setValue(BCPref::shotThreshold, threshold);
    emit timingRulesChanged();
    findShotChanges();
}

// The media's own frame rate wins when it is known. Otherwise the one the shot search reported is
// used, which is 0 until one is found.
double LWStore::frameRate() const {
    if (m_media && m_media->hasVideo && m_media->frameRate.known())
        return m_media->frameRate.value();
    return m_shotFrameRate;
}

void LWStore::setShotChanges(std::vector<double> cuts, double frameRate) {
    m_shots = std::move(cuts);
    m_shotFrameRate = frameRate;
    emit shotChangesChanged();
    // The problem list is refreshed, because the timing checks depend on where the shots change.
    refreshProblems(true);
}

void LWStore::setShotProgress(std::optional<double> fraction) {
    // Returns early when unchanged, so shotProgressChanged fires only on a real change.
    if (m_shotProgress == fraction)
        return;
    m_shotProgress = fraction;
    emit shotProgressChanged();
}

void LWStore::findShotChanges() {
    // The running search is stopped and a new stop source is made before anything else. The old
    // shots are cleared, so a previous file's cuts never stay on screen.
    m_shotStop.request_stop();
    m_shotStop = std::stop_source();
    setShotProgress(std::nullopt);
    setShotChanges({}, 0);
    if (!m_media || !m_media->hasVideo)
        return;
    const QString media = m_media->original.toLocalFile();
    const QString kept = LWProject::shotsFileFor(media);
    const double threshold = shotThreshold();
    // A kept file is used only when decodeShots accepts it for the current threshold. Otherwise
    // detection runs again.
    if (QFile file(kept); file.open(QIODevice::ReadOnly)) {
        if (const auto found = decodeShots(file.readAll(), threshold)) {
            setShotChanges(found->cuts, found->frameRate());
            return;
        }
    }

    // The worker runs detect with the new stop token and writes the result beside the project. It
    // returns a callback that hands the cuts and frame rate to the store.
    startBackground(
        QStringLiteral("shots"), m_shotStop,
        [this](std::optional<double> fraction) { setShotProgress(fraction); },
        [media, kept, threshold](std::stop_token stop, const BackgroundProgress& progress) {
            const ShotChanges::Detection found =
                ShotChanges::detect(media, threshold, stop, progress);
            try {
                LWFormats::writeAtomically(kept, encodeShots(found, threshold));
            } catch (const BCError& e) {
                // Found again at the next opening; nothing is lost.
                qCWarning(lorowenJob) << "shot changes not kept:" << e.detail();
            }
            return [found](LWStore& store) { store.setShotChanges(found.cuts, found.frameRate()); };
        });
}

// Each entry ties a Rules member to its JSON key and to its lowest and highest allowed value, in
// frames. The table is built once and shared by reading and writing.
const std::vector<LWStore::RuleRange>& LWStore::ruleRanges() {
    using R = CaptionTiming::Rules;
    static const std::vector<RuleRange> ranges = {
        {&R::startZone, "startZone", 0, 24},
        {&R::startLead, "startLead", 0, 48},
        {&R::endZone, "endZone", 0, 24},
        {&R::gap, "gap", 0, 12},
        {&R::closeGapsUpTo, "closeGapsUpTo", 0, 48},
        {&R::maxMove, "maxMove", 1, 48},
    };
    return ranges;
}

CaptionTiming::Rules LWStore::timingRules() const {
    CaptionTiming::Rules rules;
    rules.fps = frameRate();
    rules.minDuration = m_rules.minDuration;
    const QJsonObject stored =
        QJsonDocument::fromJson(m_services.preferences.value(BCPref::timingRules).toByteArray())
            .object();
    for (const RuleRange& range : ruleRanges()) {
        const QJsonValue value = stored.value(QLatin1String(range.name));
        const double frames = value.toDouble(-1);
        // A stored value counts only if it is a whole number within its range; any other value
        // leaves the Rules default in place. Example: gap 2.5 or gap 30 (above 12) are both
        // ignored.
        if (value.isDouble() && frames == std::floor(frames) && frames >= range.lowest &&
            frames <= range.highest)
            rules.*range.value = int(frames);
    }
    return rules;
}

void LWStore::setTimingRules(const CaptionTiming::Rules& rules) {
    QJsonObject stored;
    for (const RuleRange& range : ruleRanges())
        stored.insert(QLatin1String(range.name),
                      std::clamp(rules.*range.value, range.lowest, range.highest));
    const QByteArray json = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    if (json == m_services.preferences.value(BCPref::timingRules).toByteArray())
        return;
    m_services.preferences.setValue(BCPref::timingRules, json);
    emit timingRulesChanged();
    refreshProblems(true);
}

bool LWStore::snapToFramesChosen() const {
    // Snapping is on unless it has been turned off.
    return m_services.preferences.flag(BCPref::snapToFrames, true);
}

void LWStore::setSnapToFramesChosen(bool on) {
    if (on == snapToFramesChosen())
        return;
    m_services.preferences.setValue(BCPref::snapToFrames, on);
    emit timingRulesChanged();
}

bool LWStore::snapsToFrames() const {
    // Snapping also needs a video with a known, constant frame rate. A variable frame rate turns
    // it off even when it is chosen.
    return snapToFramesChosen() && m_media && m_media->hasVideo && m_media->frameRate.known() &&
           !m_media->frameRate.variable;
}

double LWStore::editTime(double t) const {
    return snapsToFrames() ? CaptionTiming::onFrameGrid(t, frameRate()) : t;
}

double LWStore::nudgeStep() const {
    // Example: at 25 fps one nudge is one frame, 0.04 s. Without snapping a nudge is 0.1 s.
    return snapsToFrames() ? 1 / frameRate() : 0.1;
}

Captions LWStore::withTimingRules(bool selectedOnly) const {
    const CaptionTiming::Rules rules = timingRules();
    // Without a frame rate the list comes back unchanged.
    if (!(rules.fps > 0))
        return m_captions;
    QSet<QUuid> only;
    // When only the selection is asked for and nothing is selected, apply gets an empty set.
    if (selectedOnly && m_selected)
        only.insert(*m_selected);
    return CaptionTiming::apply(m_captions, m_shots, rules, selectedOnly ? &only : nullptr);
}

void LWStore::applyTimingRules(bool selectedOnly) {
    // This checks frameRate() rather than snapsToFrames(), so a frame rate found by the shot
    // search is enough.
    if (!(frameRate() > 0)) {
        setNote(QStringLiteral("The timing rules need a video with a known frame rate."));
        m_hooks.beep();
        return;
    }
    const Captions timed = withTimingRules(selectedOnly);
    const qsizetype moved = CaptionTiming::changedCount(m_captions, timed);
    // An undo step is made only when at least one caption moved.
    if (moved > 0)
        setCaptionsAsOneStep(timed);
    setNote(moved == 0   ? QStringLiteral("The captions already follow the timing rules.")
            : moved == 1 ? QStringLiteral("The timing rules moved 1 caption.")
                         : QStringLiteral("The timing rules moved %1 captions.").arg(moved));
}

bool LWStore::timecodeChosen() const {
    // Any stored value other than "timecode", or none at all, means seconds.
    return m_services.preferences.value(BCPref::timeDisplay).toString() ==
           QStringLiteral("timecode");
}

void LWStore::setTimecodeChosen(bool on) {
    if (on == timecodeChosen())
        return;
    m_services.preferences.setValue(BCPref::timeDisplay,
                                    on ? QStringLiteral("timecode") : QStringLiteral("seconds"));
    emit timeDisplayChanged();
}

bool LWStore::showsTimecode() const {
    // Unlike snapping, a timecode display allows a variable frame rate. It only needs a video
    // whose frame rate is known.
    return timecodeChosen() && m_media && m_media->hasVideo && m_media->frameRate.known();
}

QString LWStore::timeText(double seconds) const {
    if (showsTimecode())
        return CaptionTiming::timecode(seconds, m_media->frameRate.num, m_media->frameRate.den);
    return CaptionMath::stamp(seconds, u'.');
}

std::optional<double> LWStore::readTime(const QString& typed) const {
    const QString text = typed.trimmed();
    // Typed text is read as timecode only when it has three colons or a semicolon, as in
    // "00:01:02:12". Text such as "00:01:02.5" is read as seconds.
    if (showsTimecode() && (text.count(u':') == 3 || text.contains(u';')))
        return CaptionTiming::parseTimecode(text, m_media->frameRate.num, m_media->frameRate.den);
    return CaptionMath::parse(text);
}
