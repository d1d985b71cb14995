/*
 * Holds the document state and the job machinery behind every view. The constructor reads the
 * remembered preferences (spoken language, check limits, per-engine unsure thresholds, flags,
 * style) and wires the signals that keep the delivery checks current. Most setters change one
 * field, emit its signal only when the value differs, and store the preference-backed ones.
 * Caption changes go through setCaptions, which emits, schedules the autosave and records an undo
 * step. A job goes from startJob to LWJobRunner's thread and back to finishJob on the main thread,
 * which clears the status and then applies the result, reports the error or notes the stop.
 */
#include "LWStore.h"

#include "BCError.h"
#include "BCPreferences.h"
#include "BCSavePlace.h"
#include "CaptionEditing.h"
#include "CaptionMath.h"
#include "CaptionTranslation.h"
#include "ELSettings.h"
#include "LWProject.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The last component of the path, as titles, notes and alerts show it.
QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

LWStore::LWStore(LWUiHooks& hooks, LWServices services, QString systemLocale, QObject* parent)
    : QObject(parent), m_hooks(hooks), m_services(services) {
    const BCPreferences& stored = m_services.preferences;
    // The default reporter for failed jobs; since the member is public, it can be replaced after
    // construction.
    showError = [this](const QString& title, const QString& message) {
        m_hooks.alert(title, message);
    };

    // A stored language wins. Otherwise the platform locale decides, so "en_GB" becomes "en-US",
    // while "fr_FR" is kept as given, with its underscore.
    if (stored.contains(BCPref::language)) {
        m_language = stored.value(BCPref::language).toString();
    } else {
        // The underscore is swapped only for the English test below; the non-English value stored
        // is the undashed systemLocale.
        const QString dashed = QString(systemLocale).replace(u'_', u'-');
        // The "C" and "POSIX" locales of servers and containers name no language; they count as
        // English rather than asking the recogniser for a language called "c".
        const bool english = dashed.startsWith(QStringLiteral("en")) || dashed == u'C' ||
                             dashed.startsWith(QStringLiteral("C.")) ||
                             dashed == QStringLiteral("POSIX");
        m_language = english ? QStringLiteral("en-US") : systemLocale;
    }
    if (const QJsonObject limits =
            QJsonDocument::fromJson(stored.value(BCPref::checkLimits).toString().toUtf8()).object();
        !limits.isEmpty()) {
        const CaptionChecks::Limits defaults;
        CaptionChecks::Limits read;
        read.maxCharsPerSecond =
            limits.value(QStringLiteral("maxCps")).toDouble(defaults.maxCharsPerSecond);
        read.maxDuration =
            limits.value(QStringLiteral("maxDuration")).toDouble(defaults.maxDuration);
        read.minGap = limits.value(QStringLiteral("minGap")).toDouble(defaults.minGap);
        read.minConfidence =
            limits.value(QStringLiteral("minConfidence")).toDouble(defaults.minConfidence);
        adoptLimits(read);
    }
    const QJsonObject unsure =
        QJsonDocument::fromJson(stored.value(BCPref::unsureThresholds).toString().toUtf8())
            .object();
    // A missing or non-numeric key reads as -1 and fails the range test. Only thresholds within
    // 0..1 are kept, so the others stay at the engine's default.
    for (const LWEngine engine : {LWEngine::whisper, LWEngine::offline, LWEngine::scribe}) {
        const QString key = LWTranscription::engineKey(engine);
        const double value = unsure.value(key).toDouble(-1);
        if (std::isfinite(value) && value >= 0 && value <= 1)
            m_unsure.insert(key, value);
    }
    // Without captions of this session's transcription the chosen engine's threshold marks.
    connect(&m_services.elevenLabs, &ELSettings::engineChanged, this, [this] {
        // Once this session's transcription set m_captionsEngine, that engine's threshold marks
        // the words, so a Settings change alters nothing.
        if (!m_captionsEngine) {
            emit checkLimitsChanged();
            refreshProblems(true);
        }
    });
    // An edit rechecks only the captions that changed, while a rules change (below) rechecks every
    // caption.
    connect(this, &LWStore::captionsChanged, this, [this] { refreshProblems(false); });
    m_spelling.setLanguage(m_language);
    connect(&m_spelling, &LWSpelling::failed, this, &LWStore::setNote);
    connect(this, &LWStore::rulesChanged, this, [this] { refreshProblems(true); });
    // When nothing is stored, sidecars and speaker marks start on and song mode starts off.
    m_sidecars = stored.flag(BCPref::sidecars, true);
    m_markSpeakers = stored.flag(BCPref::markSpeakers, true);
    m_songMode = stored.flag(BCPref::songMode, false);

    // Integer division gives 33 ms, about 30 ticks a second.
    m_clock.setInterval(1000 / 30);
    connect(&m_clock, &QTimer::timeout, this, &LWStore::tick);
    m_clock.start();

    // Started only by startJob and stopped by finishJob, so the time left counts down between
    // progress reports.
    m_timeLeftClock.setInterval(500);
    connect(&m_timeLeftClock, &QTimer::timeout, this, &LWStore::refreshTimeLeft);
    // Single-shot, so each scheduleAutosave restarts the 800 ms wait and a burst of edits writes
    // once.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(800);
    connect(&m_saveTimer, &QTimer::timeout, this, &LWStore::autosave);

    // An unreadable style keeps the default and writes nothing; a readable one is written back in
    // compact form.
    const QJsonDocument look = QJsonDocument::fromJson(stored.value(BCPref::style).toByteArray());
    if (const auto style = CaptionStyle::fromJson(look.object())) {
        m_style = *style;
        saveStyle();
    }
}

LWStore::~LWStore() {
    flushAutosave(); // an edit made just before quitting is not lost
    // Every wait inside a job hears its stop token, so the jobs end (their child processes
    // terminated, their partial files removed) before the store and its services go.
    m_jobs.stopAll();
}

QString LWStore::defaultLocaleName() {
    return QLocale::system().name();
}

// --- Document ---

void LWStore::setMedia(std::optional<BCOpenedMedia> media) {
    // Another file's sound and subtitle tracks are its own (commitOpen gives the original's for
    // a converted copy); the copy made for the file already open keeps those chosen.
    if (!m_media || !media || m_media->original != media->original) {
        // The sound, default track and subtitle tracks are replaced when either side is empty or
        // the original file differs. With no media they become an empty BCAsset and its empty
        // track list.
        m_sound = media ? media->asset : BCAsset();
        m_soundDefault = m_sound.soundTrack;
        m_subtitleTracks = m_sound.subtitleTracks;
    }
    m_media = std::move(media);
    // Opening clears the captions' engine, so marks follow the engine chosen in Settings until a
    // transcription sets one.
    setCaptionsEngine(std::nullopt);
    // Fixed here, so autosave keeps writing beside the file as it was opened.
    m_projectPath = m_media ? LWProject::fileFor(m_media->original.toLocalFile()) : QString();
    emit mediaChanged();
}

void LWStore::setTime(double seconds) {
    if (m_time == seconds)
        return;
    m_time = seconds;
    emit timeChanged();
}

void LWStore::setPlaying(bool playing) {
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void LWStore::setCaptions(const Captions& captions) {
    // An edit keeps the recogniser's marks on the words it left alone.
    const Captions old =
        std::exchange(m_captions, CaptionMath::carryConfidence(m_captions, captions));
    emit captionsChanged();
    scheduleAutosave();
    m_history.record(old, m_captions);
}

void LWStore::resetHistory() {
    // The tick changes even when the history was already empty, so views bound to historyTick
    // always re-read the undo state.
    m_history.reset();
    ++m_historyTick;
    emit historyTickChanged();
}

void LWStore::setSelected(std::optional<QUuid> id) {
    // A null QUuid counts as no selection, so setSelected(QUuid()) and setSelected(nullopt)
    // compare equal.
    if (id && id->isNull())
        id.reset();
    if (m_selected == id)
        return;
    m_selected = id;
    emit selectedChanged();
}

void LWStore::setSelectedId(const QUuid& id) {
    setSelected(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
}

void LWStore::setStyle(const CaptionStyle& style) {
    // The style is saved even when unchanged. Only a change of the shown text rechecks every
    // caption.
    const bool changed = !(m_style == style);
    const bool otherText = m_style.shown != style.shown;
    m_style = style;
    saveStyle();
    if (otherText)
        refreshProblems(true);
    if (changed)
        emit styleChanged();
}

void LWStore::saveStyle() {
    m_services.preferences.setValue(BCPref::style,
                                    QJsonDocument(m_style.toJson()).toJson(QJsonDocument::Compact));
}

void LWStore::setRules(const CaptionMath::Rules& rules) {
    if (m_rules == rules)
        return;
    m_rules = rules;
    emit rulesChanged();
}

void LWStore::setPeaks(QList<float> peaks, double start, double seconds) {
    m_peaks = std::move(peaks);
    // A NaN, infinite or negative start or length becomes 0. A length of 0 means the file's whole
    // duration in peaksSeconds.
    m_peaksStart = std::isfinite(start) ? std::max(start, 0.0) : 0.0;
    m_peaksSeconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    emit peaksChanged();
}

double LWStore::peaksSeconds() const {
    if (m_peaksSeconds > 0)
        return m_peaksSeconds;
    // With no span set and a duration of 125.4, the bars spread over 125.4 s; a NaN duration gives
    // 0.
    return m_media && std::isfinite(m_media->duration) ? std::max(m_media->duration, 0.0) : 0.0;
}

void LWStore::setPreviousCaptions(std::optional<Captions> previous) {
    m_previousCaptions = std::move(previous);
    emit previousCaptionsChanged();
}

QString LWStore::title() const {
    if (!m_media)
        return QStringLiteral("No file open");
    return fileName(m_media->original.toLocalFile());
}

// --- Job status ---

void LWStore::setBusy(const QString& text) {
    if (m_busy == text)
        return;
    m_busy = text;
    emit busyChanged();
}

void LWStore::setProgress(std::optional<double> fraction) {
    // Samples are taken only during a started job. Elapsed nanoseconds become seconds, so 2.5e9 ns
    // at fraction 0.25 adds (2.5, 0.25). This happens before the equality test, so a repeated
    // fraction still adds a sample.
    if (fraction && isBusy() && m_jobClock.isValid()) {
        m_timeLeft.add(double(m_jobClock.nsecsElapsed()) / 1e9, *fraction);
        refreshTimeLeft();
    }
    if (m_progress == fraction)
        return;
    m_progress = fraction;
    emit progressChanged();
}

void LWStore::refreshTimeLeft() {
    std::optional<double> seconds;
    // With no job the estimate is empty, so the text clears.
    if (isBusy() && m_jobClock.isValid())
        seconds = m_timeLeft.seconds(double(m_jobClock.nsecsElapsed()) / 1e9);
    const QString text = seconds ? BCTimeLeft::text(*seconds) : QString();
    // The 500 ms clock calls this often; a signal goes out only when the shown text differs.
    if (text == m_timeLeftText)
        return;
    m_timeLeftText = text;
    emit timeLeftChanged();
}

QString LWStore::busyLine() const {
    if (m_timeLeftText.isEmpty())
        return m_busy;
    // For example, the status followed by " about 40 s left".
    return m_busy + u' ' + m_timeLeftText;
}

void LWStore::setNote(const QString& note) {
    if (m_note == note)
        return;
    m_note = note;
    emit noteChanged();
}

bool LWStore::startJob(LWJobSpec plan) {
    // The running job is left alone; only the new plan is refused.
    if (plan.refuseWhileBusy && isBusy()) {
        m_hooks.beep();
        return false;
    }
    // The shared state links the runner's callbacks to the store. m_work now names this job, so
    // cancelWork reaches it.
    auto state = std::make_shared<LWJobState>();
    state->store = this;
    m_work = std::make_shared<LWJob>(state);
    m_workName = plan.name;
    // The estimate and clock are reset before setBusy and setProgress, because setProgress feeds
    // samples only while the store is busy with a valid clock.
    m_timeLeft.reset();
    m_jobClock.start();
    m_timeLeftClock.start();
    setBusy(plan.status);
    setProgress(plan.progress);

    // The plan moves into a shared_ptr, so the body on the worker thread and the completion on the
    // main thread use the same spec.
    auto shared = std::make_shared<LWJobSpec>(std::move(plan));
    // The runner names the job by its error title, or by its status when no error title is set.
    m_jobs.start(
        shared->errorTitle.isEmpty() ? shared->status : shared->errorTitle, state->stop,
        [state, shared](std::stop_token) { return shared->body(LWJobContext(state)); },
        QCoreApplication::instance(),
        [state, shared](const LWJobRunner::Outcome& outcome) {
            // The completion calls finishJob only while state->store is set.
            state->ended = true;
            if (LWStore* store = state->store)
                store->finishJob(state, *shared, outcome.apply, outcome.error);
        });
    return true;
}

void LWStore::finishJob(const std::shared_ptr<LWJobState>& state, const LWJobSpec& plan,
                        const std::function<void()>& apply, const std::optional<QString>& error) {
    // The status is cleared before apply or onError runs, so a result that starts the next job is
    // not refused as busy.
    setBusy(QString());
    setProgress(std::nullopt);
    m_timeLeftClock.stop();
    m_jobClock.invalidate();
    m_timeLeft.reset();
    refreshTimeLeft();

    // A job counts as stopped when it gave neither result nor error, or when a stop was asked. The
    // exception is a plan whose result outlives the stop and that produced an apply: then the
    // partial result is applied. An error after a stop request is never shown.
    const bool stopped =
        (!apply && !error) || (state->stop.stop_requested() && !(plan.resultOutlivesStop && apply));
    if (stopped) {
        if (plan.stoppedNote)
            setNote(*plan.stoppedNote);
    } else if (error) {
        if (plan.onError)
            plan.onError(*error);
        else
            showError(plan.errorTitle, *error);
    } else {
        apply();
    }
    // Unless the result started the next job (the open job starts the waveform's).
    if (plan.forgetWorkAtEnd && m_work && m_work->runs(state))
        m_work.reset();
}

void LWStore::cancelWork() {
    if (m_work)
        m_work->cancel();
}

// --- Preferences ---

void LWStore::setLanguage(const QString& language) {
    // The choice is stored and the spelling dictionary switched before views hear of it.
    if (m_language == language)
        return;
    m_language = language;
    m_services.preferences.setValue(BCPref::language, language);
    m_spelling.setLanguage(language);
    emit languageChanged();
}

void LWStore::setPreferOnDevice(bool on) {
    // Unlike sidecars, song mode and speaker marks, this choice is not written to the preferences
    // here.
    if (m_preferOnDevice == on)
        return;
    m_preferOnDevice = on;
    emit preferOnDeviceChanged();
}

void LWStore::setSidecars(bool on) {
    if (m_sidecars == on)
        return;
    m_sidecars = on;
    m_services.preferences.setValue(BCPref::sidecars, on);
    emit sidecarsChanged();
}

void LWStore::setSongMode(bool on) {
    if (m_songMode == on)
        return;
    m_songMode = on;
    m_services.preferences.setValue(BCPref::songMode, on);
    emit songModeChanged();
}

void LWStore::setMarkSpeakers(bool on) {
    if (m_markSpeakers == on)
        return;
    m_markSpeakers = on;
    m_services.preferences.setValue(BCPref::markSpeakers, on);
    emit markSpeakersChanged();
}

void LWStore::setLyricsDraft(const QString& text) {
    if (m_lyricsDraft == text)
        return;
    m_lyricsDraft = text;
    emit lyricsDraftChanged();
}

void LWStore::setShowLyricsSheet(bool shown) {
    if (m_showLyricsSheet == shown)
        return;
    m_showLyricsSheet = shown;
    emit showLyricsSheetChanged();
}

void LWStore::setLastWhisperSpeed(std::optional<double> speed) {
    if (m_lastWhisperSpeed == speed)
        return;
    m_lastWhisperSpeed = speed;
    emit lastWhisperSpeedChanged();
}

// --- Caption files ---

void LWStore::importSubtitles() {
    // A cancelled panel gives nothing, and nothing is imported.
    const auto path =
        m_hooks.openPanel({.title = {},
                           .message = QStringLiteral(
                               "Choose a caption file to import (SRT, VTT, ASS, SSA, TTML, SBV)"),
                           .extensions = LWFormats::captionExts(),
                           .filterName = {}});
    if (path)
        importCaptions(*path);
}

void LWStore::importCaptions(const QString& path) {
    const QString name = fileName(path);
    const auto text = LWFormats::readText(path);
    if (!text) {
        m_hooks.alert(QStringLiteral("Can't read that file"), name);
        return;
    }
    // Whatever format the text turns out to be, an empty result alerts with a sentence about the
    // file and leaves the captions alone.
    const Captions found = CaptionMath::parseAnyCaptions(*text);
    if (found.isEmpty()) {
        m_hooks.alert(QStringLiteral("No captions found"),
                      LWFormats::noCaptionsSentence(name, *text));
        return;
    }
    // An empty list is not kept as the previous one, so restoring never brings back nothing.
    if (!m_captions.isEmpty())
        setPreviousCaptions(m_captions);
    setCaptions(found);
    setNote(QStringLiteral("Imported %1 captions from %2.").arg(found.size()).arg(name));
}

void LWStore::exportText(TextKind kind, bool timestamps) {
    if (m_captions.isEmpty()) {
        m_hooks.alert(QStringLiteral("Nothing to export"),
                      QStringLiteral("Transcribe the file or add captions first."));
        return;
    }
    const QString extension = LWFormats::extension(kind);
    // "talk.final.mp4" proposes "talk.final.srt" for SRT; without media the name is "Captions".
    const QString base = m_media ? QFileInfo(m_media->original.toLocalFile()).completeBaseName()
                                 : QStringLiteral("Captions");
    LWUiHooks::SavePanel panel{.title = {},
                               .message = {},
                               .proposedName = base + u'.' + extension,
                               .extensions = {extension},
                               .startFolder = {}};
    // The folder comes from the preferences, and the chosen one is remembered only once a path was
    // picked.
    BCSavePlace::prepare(panel, m_services.preferences);
    const auto path = m_hooks.savePanel(panel);
    if (!path)
        return;
    BCSavePlace::remember(*path, m_services.preferences);
    try {
        // The text the style shows (the original, the translation or both) and its language.
        const bool translated =
            m_style.shown == CaptionStyle::Shown::translation && !m_translationLanguage.isEmpty();
        const LWFormats::Look look{.style = m_style,
                                   .picture = m_media ? m_media->naturalSize : QSize(),
                                   .language = translated ? m_translationLanguage : m_language};
        const Captions shown = CaptionTranslation::shownCaptions(m_captions, m_style.shown);
        // ASS writes both texts with a style each, so it takes them as they are.
        const bool twoStyles = kind == TextKind::ass && m_style.shown == CaptionStyle::Shown::both;
        LWFormats::writeAtomically(
            *path,
            LWFormats::text(kind, twoStyles ? m_captions : shown, timestamps, look).toUtf8());
    } catch (const BCError& e) {
        // A failed write shows the error's message and skips the note and the reveal.
        m_hooks.alert(QStringLiteral("Couldn't save"), e.message());
        return;
    }
    setNote(QStringLiteral("Saved %1.").arg(fileName(*path)));
    m_hooks.reveal(*path);
}
