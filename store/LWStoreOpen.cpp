// Opening a media file as a job, and playback.
#include "BCAudio.h"
#include "BCError.h"
#include "BCMediaOpener.h"
#include "BCPreferences.h"
#include "LWQtPlayer.h"
#include "LWStore.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QString kDrawing = QStringLiteral("Drawing the waveform…");
} // namespace

LWPlayer& LWStore::player() {
    if (!m_player) {
        m_player = std::make_unique<LWQtPlayer>();
        watchPlayer();
    }
    return *m_player;
}

void LWStore::setPlayer(std::unique_ptr<LWPlayer> player) {
    m_player = std::move(player);
    if (m_player)
        watchPlayer();
}

void LWStore::watchPlayer() {
    connect(m_player.get(), &LWPlayer::loaded, this, [this](bool ok) {
        if (!ok)
            playerCouldNotLoad();
    });
}

void LWStore::playerCouldNotLoad() {
    if (!m_media)
        return;
    const QString original = m_media->original.toLocalFile();
    const QString name = QFileInfo(original).fileName();
    if (!m_media->converted && isBusy() && m_busy.startsWith(kDrawing)) {
        m_loadFailedWhileDrawing = true;
        return;
    }
    if (m_media->converted || isBusy()) {
        setNote(QStringLiteral("“%1” can't be played on this system, so the picture and sound "
                               "stay blank. It can still be transcribed and exported.")
                    .arg(name));
        return;
    }
    LWJobSpec plan;
    plan.status = QStringLiteral("Converting “%1” so the system can play it…").arg(name);
    plan.name = QStringLiteral("the conversion");
    plan.progress = 0.0;
    plan.errorTitle = QStringLiteral("Can't play “%1”").arg(name);
    plan.stoppedNote = QStringLiteral("“%1” can't be played on this system until it is converted. "
                                      "It can still be transcribed and exported.")
                           .arg(name);
    plan.body = [this, original](const LWJobContext& job) -> std::function<void()> {
        const BCOpenedMedia copy = BCMediaOpener::convertForPlayback(
            original, [&job](const QString& text, std::optional<double> f) { job.status(text, f); },
            job.stopToken());
        job.checkStop();
        return [this, copy] {
            // Only for the file still open; the captions, waveform and history stay as they are.
            if (!m_media || m_media->original != copy.original)
                return;
            player().pause();
            setMedia(copy);
            playChosenSound();
            player().setSource(copy.playable);
            player().pause();
            player().seek(m_time);
            setNote(copy.note);
        };
    };
    startJob(std::move(plan));
}

void LWStore::chooseFile() {
    LWUiHooks::OpenPanel panel;
    panel.message = QStringLiteral("Choose a video or audio file to caption (MP4, MOV, MKV, "
                                   "WebM, AVI, MPEG/MPG, MP3, WAV, M4A, FLAC, Ogg, AIFF and more)");
    panel.extensions = LWFormats::exts();
    panel.filterName = QStringLiteral("Video and audio files");
    if (const auto path = m_hooks.openPanel(panel))
        open(*path);
}

namespace {
constexpr qsizetype kRecentFiles = 10;
}

QStringList LWStore::recentFiles() const {
    QStringList files = m_services.preferences.value(BCPref::recentFiles).toStringList();
    files.removeIf([](const QString& file) { return !QFileInfo(file).isFile(); });
    return files.mid(0, kRecentFiles);
}

void LWStore::clearRecentFiles() {
    m_services.preferences.remove(BCPref::recentFiles);
    emit recentFilesChanged();
}

void LWStore::open(const QString& path) {
    if (isBusy() && m_work) {
        m_hooks.beep();
        setNote(QStringLiteral(
            "Wait for the current job to finish (or click Stop) before opening another file."));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    LWJobSpec plan;
    plan.status = QStringLiteral("Opening %1…").arg(name);
    plan.name = QStringLiteral("opening the file");
    plan.refuseWhileBusy = false; // checked above, with its own note
    plan.forgetWorkAtEnd = true;
    plan.onError = [this, name](const QString& message) {
        const bool wasOpen = m_media.has_value();
        if (wasOpen)
            setNote(QStringLiteral("“%1” couldn't be opened. Your current project is still open.")
                        .arg(name));
        showError(QStringLiteral("Can't open “%1”").arg(name),
                  wasOpen
                      ? message + QStringLiteral("\n\nThe file you were working on is still open.")
                      : message);
    };
    plan.body = [this, path, name](const LWJobContext& job) -> std::function<void()> {
        const BCOpenedMedia media = BCMediaOpener::open(
            path, [&job](const QString& text, std::optional<double> f) { job.status(text, f); },
            job.stopToken());
        job.checkStop();
        // A converted copy keeps neither the subtitle tracks nor the sound tracks after the
        // first: those are the original's.
        const BCAsset original = BCMediaOpener::originalAsset(media, job.stopToken());
        const BCAsset sound = BCMediaOpener::soundAsset(media, original);
        job.checkStop();
        // The picture shows and Play works at once; the waveform fills in afterwards (after
        // the offer of the file's subtitle tracks, when there is one to answer).
        return [this, media, sound, subtitles = original.subtitleTracks] {
            commitOpen(media, sound, subtitles);
            const auto waveform = [this, original = media.original] {
                if (m_media && m_media->original == original && m_media->hasAudio)
                    drawWaveform(*m_media);
            };
            if (m_captions.isEmpty() && !subtitleOffer().isEmpty())
                offerSubtitleTracks(waveform);
            else
                waveform();
        };
    };
    startJob(std::move(plan));
}

void LWStore::drawWaveform(const BCOpenedMedia& media) {
    const QString name = QFileInfo(media.original.toLocalFile()).fileName();
    LWJobSpec plan;
    plan.status = kDrawing;
    plan.progress = 0.0;
    plan.refuseWhileBusy = false; // follows the open job directly
    plan.forgetWorkAtEnd = true;
    plan.errorTitle = QStringLiteral("Can't draw the waveform of “%1”").arg(name);
    plan.stoppedNote = QStringLiteral("The waveform of “%1” wasn't drawn.").arg(name);
    plan.onError = [this, title = plan.errorTitle](const QString& message) {
        showError(title, message);
        if (std::exchange(m_loadFailedWhileDrawing, false))
            playerCouldNotLoad();
    };
    plan.body = [this, media, name,
                 sound = m_sound](const LWJobContext& job) -> std::function<void()> {
        constexpr double rate = 2000; // exactly the rate monoSamples returns
        const std::vector<float> samples = BCAudio::monoSamples(
            sound, rate, 21600, [&job](double f) { job.status(kDrawing, f); }, job.stopToken());
        if (samples.empty())
            throw BCError(QStringLiteral("The sound track in “%1” is empty or damaged.").arg(name));
        // The bars cover the sound's own span, which may be shorter than the picture or start
        // after it.
        const double soundSeconds = double(samples.size()) / rate;
        const BCAudioTrack* track = sound.chosenAudio();
        const double soundStart = track ? track->start : 0.0;
        const int buckets = int(std::clamp(std::floor(soundSeconds) * 40.0, 200.0, 20000.0));
        const std::vector<float> bars = BCAudio::peaks(samples, buckets);
        job.checkStop();
        return [this, original = media.original, peaks = QList<float>(bars.begin(), bars.end()),
                soundStart, soundSeconds, chosen = sound.soundTrack] {
            // Only for the file still open, and the sound track still chosen.
            if (m_media && m_media->original == original && m_sound.soundTrack == chosen)
                setPeaks(peaks, soundStart, soundSeconds);
            if (std::exchange(m_loadFailedWhileDrawing, false))
                playerCouldNotLoad();
        };
    };
    if (!startJob(std::move(plan)))
        m_loadFailedWhileDrawing = false;
}

void LWStore::commitOpen(const BCOpenedMedia& media, const BCAsset& sound,
                         std::vector<BCSubtitleTrack> subtitles) {
    flushAutosave(); // the outgoing file's last edits
    // Captions made without a file (imported or typed) are kept for Restore Previous Captions.
    const std::optional<Captions> kept =
        !m_media && !m_captions.isEmpty() ? std::optional(m_captions) : std::nullopt;

    player().pause();
    setMedia(media);
    m_sound = sound;
    m_soundDefault = sound.soundTrack;
    m_subtitleTracks = std::move(subtitles);
    player().setSource(media.playable);
    player().pause(); // paused on the new file shows its first picture
    m_time = -1;      // so that the next line notifies
    setTime(0);
    setNote(media.note);
    const auto restored = loadAutosave(media);
    m_history.suspended = true;
    setCaptions(restored.value_or(Captions{}));
    m_history.suspended = false;
    resetHistory();
    setPreviousCaptions(kept);
    setSelected(std::nullopt);
    setPeaks({});
    playChosenSound();
    emit soundTrackChanged(); // the file's, or the one its project remembers
    m_loadFailedWhileDrawing = false;
    setPlaying(false);
    if (const QString opened = media.original.toLocalFile(); !opened.isEmpty()) {
        QStringList files = m_services.preferences.value(BCPref::recentFiles).toStringList();
        files.removeAll(opened);
        files.prepend(opened);
        m_services.preferences.setValue(BCPref::recentFiles, files.mid(0, kRecentFiles));
        emit recentFilesChanged();
    }
    if (!media.hasAudio)
        setNote(QStringLiteral("This file has no sound track, so there is nothing to transcribe. "
                               "You can still type captions by hand."));
    forgetSpectrogram();
    findShotChanges();
}

void LWStore::togglePlay() {
    if (!m_media)
        return;
    if (player().rate() != 0) {
        player().pause();
    } else {
        if (m_time >= m_media->duration - 0.05)
            seek(0);
        startPlayer();
    }
    setPlaying(player().rate() != 0);
}

void LWStore::playFrom(double seconds) {
    if (!m_media)
        return;
    seek(seconds);
    startPlayer();
    setPlaying(player().rate() != 0);
}

void LWStore::startPlayer() {
    player().play();
    if (!player().hasSoundOutput() && !m_toldSilent) {
        m_toldSilent = true;
        setNote(QStringLiteral("No sound output was found, so playback is silent."));
    }
}

void LWStore::seek(double seconds) {
    const double d = m_media ? std::max(m_media->duration, 0.0) : 0.0;
    const double t = std::isfinite(seconds) ? std::min(std::max(seconds, 0.0), d) : 0.0;
    setTime(t);
    if (m_player || m_media)
        player().seek(t);
}

void LWStore::tick() {
    if (!m_player || !m_media)
        return;
    const bool running = m_player->rate() != 0;
    // While paused the playhead stays where the last seek put it, even before the player has
    // caught up with that seek. When playback stops by itself (at the end of the file) the
    // playhead takes the player's last position, so that Play starts again from the top.
    if (running || m_playing) {
        const double position = m_player->position();
        setTime(std::isfinite(position) ? position : 0.0);
    }
    setPlaying(running);
}
