/*
 * Maps each BCPref to its stored name, then reads or writes that name in one of two places chosen
 * when the object is built: the QSettings store, opened afresh on every call so the object itself
 * caches nothing, or the object's own hash. Only user() and memory() can build an object. A
 * read-only object drops every write and every removal without any sign, while its reads work the
 * same either way.
 */
#include "BCPreferences.h"

#include <QSettings>

namespace {

// A new QSettings on each call under the same organisation and application names, so every read
// sees the store as it stands then.
QSettings stored() {
    return QSettings(QStringLiteral("Brindlecote"), QStringLiteral("Lorowen Pro"));
}

} // namespace

std::unique_ptr<BCPreferences> BCPreferences::user(bool writable) {
    // Persistent; `writable` is passed on as given.
    return std::unique_ptr<BCPreferences>(new BCPreferences(true, writable));
}

std::unique_ptr<BCPreferences> BCPreferences::memory() {
    // Not persistent and always writable, so the hash in m_memory takes every value.
    return std::unique_ptr<BCPreferences>(new BCPreferences(false, true));
}

// The stored name need not match the enumerator (engine is stored as "el.engine2"), so changing a
// string here loses any value already stored under the old name.
QString BCPreferences::key(BCPref pref) {
    switch (pref) {
    case BCPref::language:
        return QStringLiteral("lw.language");
    case BCPref::sidecars:
        return QStringLiteral("lw.sidecars");
    case BCPref::songMode:
        return QStringLiteral("lw.songMode");
    case BCPref::markSpeakers:
        return QStringLiteral("lw.markSpeakers");
    case BCPref::style:
        return QStringLiteral("lw.style");
    case BCPref::lastSaveFolder:
        return QStringLiteral("lw.lastSaveFolder");
    case BCPref::whisperModel:
        return QStringLiteral("lw.whisperModel");
    case BCPref::engine:
        return QStringLiteral("el.engine2");
    case BCPref::voice:
        return QStringLiteral("el.voice");
    case BCPref::speechModel:
        return QStringLiteral("el.model");
    case BCPref::scribeModel:
        return QStringLiteral("el.scribe");
    case BCPref::zoom:
        return QStringLiteral("brct.ui.zoom");
    case BCPref::theme:
        return QStringLiteral("brct.ui.theme");
    case BCPref::recentFiles:
        return QStringLiteral("lw.recentFiles");
    case BCPref::checkLimits:
        return QStringLiteral("lw.checks");
    case BCPref::whisperGPU:
        return QStringLiteral("lw.whisperGPU");
    case BCPref::shotThreshold:
        return QStringLiteral("lw.shotThreshold");
    case BCPref::laneView:
        return QStringLiteral("lw.laneView");
    case BCPref::timeDisplay:
        return QStringLiteral("lw.timeDisplay");
    case BCPref::snapToFrames:
        return QStringLiteral("lw.snapToFrames");
    case BCPref::timingRules:
        return QStringLiteral("lw.timingRules");
    case BCPref::unsureThresholds:
        return QStringLiteral("lw.unsure");
    case BCPref::skipSilence:
        return QStringLiteral("lw.skipSilence");
    case BCPref::libreTranslateURL:
        return QStringLiteral("lw.libreTranslateURL");
    case BCPref::translationEngine:
        return QStringLiteral("lw.translationEngine");
    case BCPref::showTranslation:
        return QStringLiteral("lw.showTranslation");
    case BCPref::whisperTranslate:
        return QStringLiteral("lw.whisperTranslate");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; reads
    // and writes then use an empty name.
    return {};
}

QVariant BCPreferences::value(BCPref pref) const {
    return m_persistent ? stored().value(key(pref)) : m_memory.value(key(pref));
}

bool BCPreferences::contains(BCPref pref) const {
    return m_persistent ? stored().contains(key(pref)) : m_memory.contains(key(pref));
}

bool BCPreferences::flag(BCPref pref, bool fallback) const {
    // Checks presence first, so a stored false stays false: with nothing stored and `fallback`
    // true, whisperGPU reads as true.
    return contains(pref) ? value(pref).toBool() : fallback;
}

void BCPreferences::setValue(BCPref pref, const QVariant& value) {
    // Dropped without any sign; callers can check writable().
    if (!m_writable)
        return;
    if (m_persistent)
        stored().setValue(key(pref), value);
    else
        m_memory.insert(key(pref), value);
}

void BCPreferences::remove(BCPref pref) {
    // Same rule as setValue: a read-only object keeps every stored value.
    if (!m_writable)
        return;
    if (m_persistent)
        stored().remove(key(pref));
    else
        m_memory.remove(key(pref));
}
