#pragma once

#include "BCOpenedMedia.h"
#include "BCTimeLeft.h"
#include "BurnIn.h"
#include "Caption.h"
#include "CaptionChecks.h"
#include "CaptionFind.h"
#include "CaptionHistory.h"
#include "CaptionRules.h"
#include "CaptionStyle.h"
#include "CaptionTiming.h"
#include "ELKeyStore.h"
#include "LWFormats.h"
#include "LWJob.h"
#include "LWJobRunner.h"
#include "LWPlayer.h"
#include "LWSpelling.h"
#include "LWTranscription.h"
#include "LWUiHooks.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class BCPreferences;
struct Spectrogram;
class ELSettings;
class WhisperModels;

// The application's services a store works with, made at start-up by whoever makes the store
// (the window, a test) and outliving it.
struct LWServices {
    BCPreferences& preferences;
    WhisperModels& models;
    ELSettings& elevenLabs;
};

// The one document of the application: the opened media, the caption list, the selection, the
// running job with its status, and the remembered preferences. Lives on the main thread; every
// field is read and written there. Views observe the change signals and call the operations.
class LWStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(Captions captions READ captions WRITE setCaptions NOTIFY captionsChanged)
    Q_PROPERTY(int historyTick READ historyTick NOTIFY historyTickChanged)
    Q_PROPERTY(QUuid selected READ selectedId WRITE setSelectedId NOTIFY selectedChanged)
    Q_PROPERTY(CaptionStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY timeLeftChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool preferOnDevice READ preferOnDevice WRITE setPreferOnDevice NOTIFY
                   preferOnDeviceChanged)
    Q_PROPERTY(bool sidecars READ sidecars WRITE setSidecars NOTIFY sidecarsChanged)
    Q_PROPERTY(bool songMode READ songMode WRITE setSongMode NOTIFY songModeChanged)
    Q_PROPERTY(bool markSpeakers READ markSpeakers WRITE setMarkSpeakers NOTIFY markSpeakersChanged)
    Q_PROPERTY(QString lyricsDraft READ lyricsDraft WRITE setLyricsDraft NOTIFY lyricsDraftChanged)
    Q_PROPERTY(bool showLyricsSheet READ showLyricsSheet WRITE setShowLyricsSheet NOTIFY
                   showLyricsSheetChanged)
    Q_PROPERTY(QString title READ title NOTIFY mediaChanged)

public:
    using TextKind = LWFormats::TextKind;

    // `systemLocale` is the platform locale name ("en_US", "fr_FR"), used for the spoken
    // language when none is stored.
    LWStore(LWUiHooks& hooks, LWServices services, QString systemLocale = defaultLocaleName(),
            QObject* parent = nullptr);
    ~LWStore() override;

    static QString defaultLocaleName();

    LWUiHooks& hooks() const { return m_hooks; }
    const LWServices& services() const { return m_services; }

    // --- Document ---
    const std::optional<BCOpenedMedia>& media() const { return m_media; }
    void setMedia(std::optional<BCOpenedMedia> media);
    double time() const { return m_time; }
    void setTime(double seconds);
    // Whether the player is running; follows the player (set by the store's playback calls and
    // its clock), never set from outside.
    bool playing() const { return m_playing; }

    const Captions& captions() const { return m_captions; }
    // The one place the caption list changes: records an undo step (and schedules the autosave).
    void setCaptions(const Captions& captions);
    CaptionHistory& history() { return m_history; }
    int historyTick() const { return m_historyTick; }
    // Empties both stacks, as when another file's captions are loaded.
    void resetHistory();

    std::optional<QUuid> selected() const { return m_selected; }
    void setSelected(std::optional<QUuid> id);
    QUuid selectedId() const { return m_selected.value_or(QUuid()); }
    void setSelectedId(const QUuid& id);

    const CaptionStyle& style() const { return m_style; }
    // Takes the new look and remembers it (saveStyle).
    void setStyle(const CaptionStyle& style);
    // Stores the current style under "lw.style".
    void saveStyle();

    const CaptionMath::Rules& rules() const { return m_rules; }
    void setRules(const CaptionMath::Rules& rules);
    // Waveform bars of the sound track, spread evenly over the sound's own span: from
    // peaksStart() for peaksSeconds() (0: the file's whole duration).
    const QList<float>& peaks() const { return m_peaks; }
    double peaksStart() const { return m_peaksStart; }
    double peaksSeconds() const;
    void setPeaks(QList<float> peaks, double start = 0, double seconds = 0);

    const std::optional<Captions>& previousCaptions() const { return m_previousCaptions; }
    void setPreviousCaptions(std::optional<Captions> previous);

    // "No file open", or the name of the file the person chose.
    QString title() const;

    // --- Opening and playing ---
    // The open panel, then open().
    void chooseFile();
    // Opens a media file as a job; the document is replaced only when every step succeeded.
    void open(const QString& path);
    // The files opened last (at most ten), newest first, those that still exist.
    QStringList recentFiles() const;
    void clearRecentFiles();
    void togglePlay();
    // Moves the playhead to `seconds` and starts playback there.
    void playFrom(double seconds);
    // Moves the playhead, clamped to 0..duration.
    void seek(double seconds);
    // The player, made on first use unless one was given.
    LWPlayer& player();
    void setPlayer(std::unique_ptr<LWPlayer> player);

    // --- Project autosave ---
    // Restarts the 0.8 s timer after which the captions are written to the project file.
    void scheduleAutosave();
    // Writes the project file of the open media now. A failure is told once in the note.
    void autosave();
    // Writes a pending autosave at once (before another file opens, and when quitting).
    void flushAutosave();
    // The captions saved for that media file earlier, setting the "Restored …" note, or nothing.
    // A project file that can't be read is moved aside so that no later write replaces it.
    std::optional<Captions> loadAutosave(const BCOpenedMedia& media);
    bool autosavePending() const { return m_saveTimer.isActive(); }

    // --- Job status ---
    QString busy() const { return m_busy; }
    bool isBusy() const { return !m_busy.isEmpty(); }
    void setBusy(const QString& text);
    std::optional<double> progress() const { return m_progress; }
    QVariant progressValue() const { return m_progress ? QVariant(*m_progress) : QVariant(); }
    // Takes the running job's fraction done; each one also feeds the time-left estimate.
    void setProgress(std::optional<double> fraction);
    // The running job's time left ("about 40 s left") from the pace measured since it started,
    // empty until the estimate is steady (and while the job seems stalled). Every job with a
    // fraction has one; it counts down between reports.
    QString timeLeft() const { return m_timeLeftText; }
    // The job's text with its time left after it, as the busy panel shows it.
    QString busyLine() const;
    QString note() const { return m_note; }
    void setNote(const QString& note);
    const std::shared_ptr<LWJob>& work() const { return m_work; }
    // What the job started last is, as a question names it: "the transcription".
    QString workName() const { return m_workName; }

    // Starts a long operation under the job model. Returns false (and beeps) when the plan
    // refuses to overlap a running job.
    bool startJob(LWJobSpec plan);
    // "Stop Current Job": asks the running job to stop; it ends through its own path.
    void cancelWork();

    // How failed jobs report; the default shows an alert through the UI hooks.
    std::function<void(const QString& title, const QString& message)> showError;

    // --- Preferences ---
    QString language() const { return m_language; }
    void setLanguage(const QString& language);
    bool preferOnDevice() const { return m_preferOnDevice; }
    void setPreferOnDevice(bool on);
    bool sidecars() const { return m_sidecars; }
    void setSidecars(bool on);
    bool songMode() const { return m_songMode; }
    void setSongMode(bool on);
    bool markSpeakers() const { return m_markSpeakers; }
    void setMarkSpeakers(bool on);
    QString lyricsDraft() const { return m_lyricsDraft; }
    void setLyricsDraft(const QString& text);
    bool showLyricsSheet() const { return m_showLyricsSheet; }
    void setShowLyricsSheet(bool shown);
    std::optional<double> lastWhisperSpeed() const { return m_lastWhisperSpeed; }
    void setLastWhisperSpeed(std::optional<double> speed);

    // --- Transcription ---
    // Starts a transcription job of the opened file that replaces the caption list at its end
    // (asking first when there are captions); the replaced list goes to previousCaptions.
    void transcribe();

    // After Whisper's model could not be had (`failure` says why): asks whether the offline
    // recogniser should transcribe the same file in `language` instead, and starts it on yes.
    void offerOfflineRecogniser(LWTranscription::Request request, const QString& language,
                                const QString& failure);

    // --- Paste Lyrics ---
    // Starts the job that hears the song with Whisper in song mode (the lyrics as its prompt)
    // and times every pasted word against it; the captions are replaced at its end.
    void alignLyrics(const QString& text);

    // --- Align to Speech ---
    // Starts the job that hears the file (the offline recogniser for a language it knows when it
    // or the cloud engine is chosen, Whisper otherwise) and moves every caption to where its
    // words are spoken; only times change, as one undo step.
    void alignToSpeech();
    // The open panel for a plain text file, then importTranscript().
    void chooseTranscript();
    // Makes captions from a plain transcript (one sentence or paragraph a line) timed to the
    // speech of the open file, replacing the caption list (asking first when there are
    // captions; the replaced list goes to previousCaptions) as one undo step.
    void importTranscript(const QString& path);

    // --- Editing (every change is one undoable assignment of the caption list) ---
    void undo();
    void redo();
    // A "New caption" at the playhead, selected and announced with captionAdded; only with media
    // open. It lasts the rules' shortest time at least and ends the checks' gap before the next
    // caption (3 s at most); where there is less room it is shorter and the note says so, and
    // where there is none (under 0.1 s) nothing is added. A caption showing at the playhead is
    // not covered: the new one starts after it.
    void addCaption();
    void deleteCaption(const QUuid& id);
    // Moves a caption by `by` seconds, keeping its length (onto the video's frames when edits
    // snap to them).
    void nudgeCaption(const QUuid& id, double by);
    // The start (end) at `t`, on the video's frames when edits snap to them, kept 0.1 s from the
    // other end and within the recording.
    void setStart(const QUuid& id, double t);
    void setEnd(const QUuid& id, double t);
    // Takes a time typed into a caption's start (`start`) or end field. A text that is not a
    // time, a start at or after the end, an end at or before the start, a caption shorter than
    // 0.1 s or an end after the recording's changes nothing, says why in the note and returns
    // false.
    bool typeTime(const QUuid& id, bool start, const QString& text);
    void setText(const QUuid& id, const QString& text);
    // Replaces one caption's translation (one undo step; quick typing merges as for the text).
    void setTranslation(const QUuid& id, const QString& text);
    void splitAtPlayhead(const QUuid& id);
    void mergeWithNext(const QUuid& id);
    void shiftAll(double by);
    void rewrap();
    void restorePrevious();
    std::optional<qsizetype> indexOf(std::optional<QUuid> id) const;
    void fixSelection();

    // --- Translation ---
    // The project's target language ("es"; empty when none was chosen), kept in the project file.
    QString translationLanguage() const { return m_translationLanguage; }
    // Takes a new target language (a code LWProject::isLanguageCode accepts, or empty) and saves
    // it with the project.
    void setTranslationLanguage(const QString& code);
    // The language the captions are in, for translating them: the spoken language's code
    // ("en" for "en-US"), English when it is chosen automatically.
    QString translationSource() const;
    // The languages `engine` is offered for from translationSource(), as codes ("es", "ca",
    // "cat_valencia"), sorted by their names: for Apertium the pairs installed here (asked of
    // `apertium -l` once), for the network engines the languages they commonly translate.
    QStringList translationTargets(const QString& engine);
    // Where more Apertium languages come from: "More languages: install Debian's apertium-eng-fra
    // and other apertium-eng-… packages."
    QString moreTranslationTargets() const;
    // The engine chosen last: "apertium" (the default), "libretranslate" or "deepl"; remembered.
    QString translationEngine() const;
    void setTranslationEngine(const QString& engine);
    // The LibreTranslate server as typed in Settings; remembered.
    QString libreTranslateServer() const;
    void setLibreTranslateServer(const QString& typed);
    // Where the LibreTranslate API key is kept: the keyring item "LibreTranslate API key",
    // made on first use unless one was given (tests give one in memory).
    ELKeyStore& libreTranslateKeys();
    void setLibreTranslateKeys(std::unique_ptr<ELKeyStore> keys);
    // The person's DeepL API key: the keyring item "DeepL API key", likewise.
    ELKeyStore& deepLKeys();
    void setDeepLKeys(std::unique_ptr<ELKeyStore> keys);
    // Whether a Whisper transcription of speech that is not English also gives each caption
    // Whisper's English translation (a second pass over the sound); remembered.
    bool translateToEnglish() const;
    void setTranslateToEnglish(bool on);
    // Whether the caption list shows each caption's translation under it; remembered.
    bool showTranslation() const;
    void setShowTranslation(bool shown);
    // Translates every caption (or only the selected one) into `to` with `engine` as a job with
    // progress and the time left. Its end puts the translations in as one undo step and makes
    // `to` the project's target language and shows the translations in the list; a stop keeps
    // the captions translated so far, and a failure changes nothing and says why.
    void translate(const QString& engine, const QString& to, bool selectedOnly);

    // --- Delivery checks ---
    // The limits captions are checked against: the caption rules' line length and shortest
    // time, and the remembered reading speed, longest time and gap.
    CaptionChecks::Limits checkLimits() const;
    // Remembers the reading speed, longest time, gap and confidence threshold of `limits` (the
    // rest are the rules'). The threshold is that of the engine whose marks show (markingEngine).
    void setCheckLimits(const CaptionChecks::Limits& limits);
    // Each engine's unsure-word threshold (its default until one is chosen), remembered per
    // engine: the engines score on scales of their own.
    double unsureThreshold(LWEngine engine) const;
    void setUnsureThreshold(LWEngine engine, double threshold);
    // The engine whose threshold marks the captions' words: the one that made them, when this
    // session's transcription did, else the engine chosen in Settings.
    LWEngine markingEngine() const;
    // The engine chosen in Settings.
    LWEngine chosenEngine() const;
    // The engine that made the captions in this session (nothing after opening a file).
    std::optional<LWEngine> captionsEngine() const { return m_captionsEngine; }
    void setCaptionsEngine(std::optional<LWEngine> engine);
    // The problems of one caption (empty for none or an unknown id), kept up to date as the
    // captions change: only captions whose text, times or next caption changed are checked again.
    QList<CaptionChecks::Problem> problemsOf(const QUuid& id) const;
    // How many captions fail a delivery check (words the recogniser was unsure of are counted
    // apart, in unsureCount).
    qsizetype problemCount() const { return m_problemCount; }
    // How many words the recogniser was unsure of still stand in the captions.
    qsizetype unsureCount() const { return m_unsureCount; }
    // Whether a problem is one of the delivery checks (not an unsure word).
    static bool isDelivery(const CaptionChecks::Problem& problem);
    bool hasDeliveryProblem(const QUuid& id) const;
    // Selects the caption of the next (previous) unsure word, word by word through a caption
    // and round the list, from the word last visited in the selected caption, the selected
    // caption, or the playhead; moves the playhead there and names the word in the note. A beep
    // when there is none.
    void selectUnsureWord(bool forward);
    // Selects the next (or previous) caption with a delivery problem after (before) the selected
    // one, or the playhead when none is selected, going round the list; moves the playhead to it
    // and puts its problems in the note ("Caption 3: …"). A beep when there is none.
    void selectProblem(bool forward);

    // --- Shot changes and timing rules ---
    // The times (seconds, ascending) at which a new shot begins in the open video: found in the
    // background after opening (kept beside the project, so the next opening has them at once).
    const std::vector<double>& shotChanges() const { return m_shots; }
    // The open video's frame rate (frames per second): the rate the file gives, else the one the
    // shot search read; 0 when unknown or without picture.
    double frameRate() const;
    // The search's progress while it runs, else nothing.
    std::optional<double> shotProgress() const { return m_shotProgress; }
    // How much the picture must change at once to count as a shot change (0..1); a new value is
    // remembered and the shot changes are found again.
    double shotThreshold() const;
    void setShotThreshold(double threshold);
    // Takes shot changes found elsewhere (the search sets them; tests too).
    void setShotChanges(std::vector<double> cuts, double frameRate);
    // Forgets the shot changes and finds those of the open video (from the kept file when it
    // was made with this threshold).
    void findShotChanges();
    // The timing rules at the open video's frame rate, with the caption rules' shortest time and
    // the remembered zones and gaps (in frames; a stored value out of its range is ignored).
    CaptionTiming::Rules timingRules() const;
    // Remembers the zones and gaps of `rules` (the rate and shortest time are the video's and
    // the caption rules'); the checks follow them.
    void setTimingRules(const CaptionTiming::Rules& rules);
    // The lowest and highest value each remembered rule value may take, in frames.
    struct RuleRange {
        int CaptionTiming::Rules::*value;
        const char* name; // as stored: "startZone", …
        int lowest;
        int highest;
    };
    static const std::vector<RuleRange>& ruleRanges();
    // The captions as the timing rules would leave them (all, or only the selected one).
    Captions withTimingRules(bool selectedOnly) const;
    // Applies the timing rules as one undo step, saying how many captions moved.
    void applyTimingRules(bool selectedOnly);

    // --- Frames ---
    // Whether edits of a video's captions land on its frames (remembered; on unless turned off).
    bool snapToFramesChosen() const;
    void setSnapToFramesChosen(bool on);
    // Whether they do now: chosen, and a video with a known, steady frame rate is open.
    bool snapsToFrames() const;
    // `t` as an edit leaves it: on the nearest frame when edits snap to frames.
    double editTime(double t) const;
    // How far the nudge keys move a caption: one frame when edits snap to frames, else 0.1 s.
    double nudgeStep() const;

    // --- Time display ---
    // Times shown and typed in seconds ("00:00:12.345"), or as timecode at the video's frame
    // rate ("00:00:12:08", drop-frame "00:00:12;08" at 29.97 and 59.94); remembered. Sound-only
    // files keep seconds.
    bool timecodeChosen() const;
    void setTimecodeChosen(bool on);
    // Whether times show as timecode now (chosen, and a video with a known rate is open).
    bool showsTimecode() const;
    // A time as the caption list shows it.
    QString timeText(double seconds) const;
    // A time as typed: timecode when timecode shows and it is written so (four fields, or ";"),
    // else seconds. Nothing when it is neither.
    std::optional<double> readTime(const QString& text) const;

    // --- Spectrogram ---
    // The sound of the open file by time and pitch, once made (requestSpectrogram), else null.
    const std::shared_ptr<const Spectrogram>& spectrogram() const { return m_spectrogram; }
    // Its making's progress while it runs, else nothing.
    std::optional<double> spectrogramProgress() const { return m_spectrogramProgress; }
    // Makes it in the background when it isn't made or being made (only with sound).
    void requestSpectrogram();
    // Takes one made elsewhere (the background work sets it; tests and benchmarks too).
    void setSpectrogram(std::shared_ptr<const Spectrogram> spectrogram);

    // --- Find and replace ---
    // Selects the caption of the next (previous) match after the last one found, or after the
    // selection, going round the list, and moves the playhead to it. Returns the match; nothing
    // (with a beep, and the reason in the note for a bad pattern) when there is none.
    std::optional<CaptionFind::Match> findNext(const QString& pattern,
                                               const CaptionFind::Options& options, bool forward);
    // Replaces the match last found, when it is still there, and finds the next; one undo step.
    void replaceCurrent(const QString& pattern, const QString& replacement,
                        const CaptionFind::Options& options);
    // Replaces every match as one undo step: "Replaced N matches in M captions.".
    void replaceAll(const QString& pattern, const QString& replacement,
                    const CaptionFind::Options& options);
    // The match last found (its caption may have changed since).
    const std::optional<CaptionFind::Match>& lastFound() const { return m_found; }

    // --- Spelling ---
    // The dictionary of the transcription language and the answers about words.
    LWSpelling& spelling() { return m_spelling; }
    // Puts `with` in place of the `length` characters at `from` of a caption's text, as one undo
    // step; nothing when the caption is gone or its text is shorter.
    void replaceWord(const QUuid& id, qsizetype from, qsizetype length, const QString& with);

    // --- Sound tracks ---
    // The asset the sound is read from (waveform, transcription, song mode, the spectrogram),
    // with its sound tracks and the chosen one (BCAsset::soundTrack); empty with no file open.
    const BCAsset& sound() const { return m_sound; }
    // Chooses sound track `index` (into sound().audioTracks): the waveform is drawn again, the
    // spectrogram made again, and the project remembers it. Refused (with a beep and a note)
    // while a job runs; nothing for an index the file hasn't or the one already chosen.
    void chooseSoundTrack(int index);

    // --- Subtitle tracks inside the file ---
    // The subtitle tracks of the file the person chose (text and picture ones).
    const std::vector<BCSubtitleTrack>& subtitleTracks() const { return m_subtitleTracks; }
    // File > Import > From This File's Subtitle Tracks: asks which text track to import (through
    // the UI hooks) and imports it as one undo step; says so when the file has none.
    void importFileSubtitles();
    // Imports text subtitle track `number` (from 1, as subtitleTracks() numbers them) as a job:
    // the captions are replaced as one undo step (the previous ones can be restored). ASS tracks
    // keep their look as an imported ASS file does. `then` runs on the main thread when the job
    // ends, however it ends.
    void importSubtitleTrack(int number, std::function<void()> then = {});
    // The question that offers the text tracks ("This file has 2 subtitle tracks: English,
    // German (SDH). Import one?"), with picture tracks named as not offered; empty when there
    // is no text track.
    QString subtitleOffer() const;

    // --- Caption files ---
    void importSubtitles();
    // Replaces the captions with those of a caption file (the previous ones can be restored).
    void importCaptions(const QString& path);
    void exportText(TextKind kind, bool timestamps);

    // --- Video exports ---
    // A copy of the video with the captions drawn into the picture (H.264 MP4).
    void exportBurnIn();
    // A copy of the video with the captions as a switchable subtitle track (MP4 or MOV).
    void exportSoft();

    // --- Voiceover ---
    // Reads all captions aloud with the chosen ElevenLabs voice into an MP3 file (save panel).
    void exportVoiceover();
    // The text a voiceover reads: the tidied captions, line breaks as spaces, joined by spaces.
    static QString voiceoverText(const Captions& captions);

signals:
    void mediaChanged();
    void timeChanged();
    void playingChanged();
    void captionsChanged();
    void historyTickChanged();
    void selectedChanged();
    void styleChanged();
    void rulesChanged();
    void peaksChanged();
    void previousCaptionsChanged();
    void busyChanged();
    void progressChanged();
    void timeLeftChanged();
    void noteChanged();
    void languageChanged();
    void preferOnDeviceChanged();
    void sidecarsChanged();
    void songModeChanged();
    void markSpeakersChanged();
    void lyricsDraftChanged();
    void showLyricsSheetChanged();
    void lastWhisperSpeedChanged();
    void recentFilesChanged();
    void problemsChanged();
    void checkLimitsChanged();
    void foundChanged();
    void shotChangesChanged();
    void shotProgressChanged();
    void spectrogramChanged();
    void timeDisplayChanged();
    // The timing rules' values or the frame snapping changed.
    void timingRulesChanged();
    void soundTrackChanged();
    void translationLanguageChanged();
    void showTranslationChanged();
    void translateToEnglishChanged();
    // A caption was added by addCaption (the views put the typing in it).
    void captionAdded(const QUuid& id);

private:
    // A transcription request from the document and the preferences.
    LWTranscription::Request transcriptionRequest() const;
    // Runs `request` as the job `plan` whose result replaces the caption list.
    void startTranscription(LWTranscription::Request request, LWJobSpec plan);
    void commitOpen(const BCOpenedMedia& media, const BCAsset& sound,
                    std::vector<BCSubtitleTrack> subtitles);
    // After opening a file without captions: offers its text subtitle tracks; `then` runs when
    // the offer is settled (declined, or the import ended).
    void offerSubtitleTracks(std::function<void()> then);
    // Asks which text track to import; the chosen number (from 1), or nothing.
    std::optional<int> askSubtitleTrack(const QString& cancel);
    // Runs an Align to Speech `request` as the job `plan`; its captions replace the list at the
    // end, unless the list changed while it ran.
    void startAlignment(LWTranscription::Request request, LWJobSpec plan, bool keepPrevious);
    // Draws the waveform of the file just opened as a job of its own, after the picture shows:
    // an hour of sound takes many seconds to decode.
    void drawWaveform(const BCOpenedMedia& media);
    // Tells the player the chosen sound track (a converted copy has only its one).
    void playChosenSound();
    // The chosen sound track to remember in the project, nothing for the file's default.
    std::optional<int> rememberedSoundTrack() const;
    void tick();
    void applyHistoryStep(const std::optional<Captions>& snapshot, const QString& note);
    void finishJob(const std::shared_ptr<LWJobState>& state, const LWJobSpec& plan,
                   const std::function<void()>& apply, const std::optional<QString>& error);
    LWUiHooks& m_hooks;
    LWServices m_services;

    void setPlaying(bool playing);
    // Starts the player, saying once per run when there is no sound output to hear it on.
    void startPlayer();
    // Listens to a new player.
    void watchPlayer();
    // The player could not load the file the libraries read: its converted copy is made (or
    // re-used) and played instead, the captions kept; a copy that fails too is said so.
    void playerCouldNotLoad();
    // The player failed to load while the waveform was drawn: the copy follows the waveform.
    bool m_loadFailedWhileDrawing = false;

    std::optional<BCOpenedMedia> m_media;
    BCAsset m_sound;        // see sound()
    int m_soundDefault = 0; // the file's default sound track (an index)
    std::vector<BCSubtitleTrack> m_subtitleTracks;
    double m_time = 0;
    bool m_playing = false;
    bool m_toldSilent = false;
    Captions m_captions;
    CaptionHistory m_history;
    int m_historyTick = 0;
    std::optional<QUuid> m_selected;
    CaptionStyle m_style;
    CaptionMath::Rules m_rules;
    QList<float> m_peaks;
    double m_peaksStart = 0;
    double m_peaksSeconds = 0;
    QString m_busy;
    std::optional<double> m_progress;
    BCTimeLeft m_timeLeft;    // the running job's estimate
    QElapsedTimer m_jobClock; // since the running job started
    QTimer m_timeLeftClock;   // counts the figure down between reports
    QString m_timeLeftText;
    void refreshTimeLeft();
    QString m_note;
    QString m_language;
    QString m_translationLanguage;
    std::unique_ptr<ELKeyStore> m_libreTranslateKeys;
    std::unique_ptr<ELKeyStore> m_deepLKeys;
    std::optional<QStringList> m_apertiumModes; // `apertium -l`, read on first use
    bool m_preferOnDevice = true;
    std::optional<Captions> m_previousCaptions;
    bool m_sidecars = true;
    std::shared_ptr<LWJob> m_work;
    QString m_workName;
    bool m_songMode = false;
    bool m_markSpeakers = true;
    QString m_lyricsDraft;
    bool m_showLyricsSheet = false;
    std::optional<double> m_lastWhisperSpeed;
    std::unique_ptr<LWPlayer> m_player;
    QTimer m_clock; // the 1/30 s playhead clock
    QTimer m_saveTimer;
    QString m_autosaveFailureNote; // the note shown while autosaving fails
    // The open file's project exists but can't be read: it is never written over this session.
    bool m_autosaveBlocked = false;
    QString m_projectPath; // named at opening; a later move or delete can't change it
    // The delivery checks: each caption's problems with what they were found for.
    struct Checked {
        double start = 0;
        double end = 0;
        QString text;
        QList<WordConfidence> confidence;
        double nextStart = 0;
        bool hasNext = false;
        QList<CaptionChecks::Problem> problems;
    };
    QHash<QUuid, Checked> m_checked;
    std::optional<CaptionFind::Match> m_found;
    QUuid m_foundId;
    // Sets the list as one undo step that later typing does not merge into.
    void setCaptionsAsOneStep(const Captions& captions);
    qsizetype m_problemCount = 0;
    qsizetype m_unsureCount = 0;
    std::optional<std::pair<QUuid, qsizetype>> m_unsureAt; // the unsure word last walked to
    // The limits of the checks that are not caption rules (the rest are read from m_rules).
    CaptionChecks::Limits m_limits;
    QHash<QString, double> m_unsure; // chosen thresholds by engineKey
    // Remembers an engine's threshold (clamped to 0..1; not finite: unchanged).
    void storeUnsure(LWEngine engine, double threshold);
    std::optional<LWEngine> m_captionsEngine;
    // Takes the limits' own figures, each replaced by its default when not usable.
    void adoptLimits(const CaptionChecks::Limits& limits);
    void refreshProblems(bool all);
    LWSpelling m_spelling;
    std::vector<double> m_shots;
    double m_shotFrameRate = 0;
    std::optional<double> m_shotProgress;
    std::stop_source m_shotStop;
    void setShotProgress(std::optional<double> fraction);
    std::shared_ptr<const Spectrogram> m_spectrogram;
    std::optional<double> m_spectrogramProgress;
    std::stop_source m_spectrogramStop;
    void setSpectrogramProgress(std::optional<double> fraction);
    void forgetSpectrogram();
    // Runs `body` on a thread of its own beside the person's jobs, with `stop`'s token: its
    // progress and its end (nothing) reach `onProgress` on the main thread, and the step it
    // returns is applied there, unless `stop` was asked first. A failure only ends the progress.
    using BackgroundProgress = std::function<void(double fraction)>;
    using BackgroundBody = std::function<std::function<void(LWStore&)>(
        std::stop_token, const BackgroundProgress& progress)>;
    void startBackground(const QString& name, const std::stop_source& stop,
                         std::function<void(std::optional<double>)> onProgress,
                         BackgroundBody body);
    LWJobRunner m_jobs; // last: its threads are stopped and joined before the rest goes
};
