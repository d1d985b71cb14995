// The tracks inside the open file: the sound track the waveform and the recognisers hear, and
// the text subtitle tracks offered for import.
#include "BCError.h"
#include "BCSubtitleTracks.h"
#include "CaptionMath.h"
#include "LWFormats.h"
#include "LWStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The file's name alone, taken from the URL's local path and set in curly quotes, for dialog
// titles, alerts and status text.
QString quotedName(const QUrl& file) {
    return QStringLiteral("“%1”").arg(QFileInfo(file.toLocalFile()).fileName());
}

// The button names of the text tracks: the track names, made unique with the number when two
// read alike (two "English" tracks, one of them forced).
QStringList textTrackNames(const std::vector<BCSubtitleTrack>& tracks) {
    // The first pass collects names for text tracks only, so names[k] belongs to the k-th text
    // track and picture tracks have no entry.
    QStringList names;
    for (const BCSubtitleTrack& track : tracks) {
        if (!track.text)
            continue;
        QString name = BCTrackName(track.language, track.title, track.number);
        if (track.forced && !name.contains(QStringLiteral("forced"), Qt::CaseInsensitive))
            name += QStringLiteral(" (forced)");
        names.append(name);
    }
    // For any name that appears more than once, every entry with that name gets its track number
    // appended. Two text tracks 3 and 5 that both read "English" become "English (track 3)" and
    // "English (track 5)". After that they no longer match, so later values of i skip them.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.count(names[i]) > 1) {
            const QString shared = names[i];
            // `text` counts text tracks only, matching the first pass's skipping, so names[text]
            // stays paired with `track`.
            int text = 0;
            for (const BCSubtitleTrack& track : tracks) {
                if (!track.text)
                    continue;
                if (names[text] == shared)
                    names[text] += QStringLiteral(" (track %1)").arg(track.number);
                ++text;
            }
        }
    }
    return names;
}

} // namespace

// --- Sound tracks ---

void LWStore::chooseSoundTrack(int index) {
    // Does nothing without a file, for an index outside audioTracks, or when that track is already
    // the chosen one.
    if (!m_media || index < 0 || index >= int(m_sound.audioTracks.size()) ||
        index == m_sound.soundTrack)
        return;
    if (isBusy()) {
        m_hooks.beep();
        setNote(QStringLiteral("Wait for the current job to finish (or click Stop) before "
                               "choosing another sound track."));
        emit soundTrackChanged(); // the views show the track still chosen
        return;
    }
    // The index is stored before playChosenSound reads it. The peaks and spectrogram are dropped
    // because they came from the previous track.
    m_sound.soundTrack = index;
    playChosenSound();
    emit soundTrackChanged();
    setPeaks({});
    forgetSpectrogram();
    scheduleAutosave(); // the project remembers the choice
    const BCAudioTrack& track = m_sound.audioTracks[std::size_t(index)];
    setNote(QStringLiteral("Sound track %1 (%2) is heard for the waveform and transcription.")
                .arg(track.number)
                .arg(BCTrackName(track.language, track.title, track.number)));
    // The waveform is only redrawn for media with audio. Otherwise the peaks stay empty.
    if (m_media->hasAudio)
        drawWaveform(*m_media);
}

void LWStore::playChosenSound() {
    // The chosen index goes to the player only when the player's file is the same file the sound
    // asset reads. Otherwise -1 is passed.
    const bool played = m_media && m_media->playable.toLocalFile() == m_sound.path;
    player().setSoundTrack(played ? m_sound.soundTrack : -1);
}

// --- Subtitle tracks inside the file ---

QString LWStore::subtitleOffer() const {
    // An empty offer means there are no text tracks, and importFileSubtitles relies on that. One
    // track named English gives "This file has 1 subtitle track: English. Import it?".
    const QStringList text = textTrackNames(m_subtitleTracks);
    if (text.isEmpty())
        return {};
    QString offer =
        text.size() == 1
            ? QStringLiteral("This file has 1 subtitle track: %1. Import it?").arg(text[0])
            : QStringLiteral("This file has %1 subtitle tracks: %2. Import one?")
                  .arg(text.size())
                  .arg(text.join(QStringLiteral(", ")));
    // Picture tracks are never offered as buttons. They are only listed after a blank line so the
    // person knows why they are missing.
    QStringList pictures;
    for (const BCSubtitleTrack& track : m_subtitleTracks) {
        if (!track.text)
            pictures.append(BCTrackName(track.language, track.title, track.number) +
                            QStringLiteral(": picture subtitles (not text)"));
    }
    if (!pictures.isEmpty())
        offer += QStringLiteral("\n\nNot offered: ") + pictures.join(QStringLiteral("; ")) +
                 QStringLiteral(".");
    return offer;
}

// Expects an open file, because it reads m_media->original. Buttons and numbers are built in the
// same order over the text tracks, and the cancel button comes last. With text tracks 2 and 4 and
// picture track 3, buttons are [name 2, name 4, cancel] and numbers are [2, 4]. An answer of 1
// gives 4, while 2 or any negative answer gives nullopt.
std::optional<int> LWStore::askSubtitleTrack(const QString& cancel) {
    QStringList buttons = textTrackNames(m_subtitleTracks);
    std::vector<int> numbers;
    for (const BCSubtitleTrack& track : m_subtitleTracks) {
        if (track.text)
            numbers.push_back(track.number);
    }
    buttons.append(cancel);
    const int answer =
        m_hooks.question(QStringLiteral("Subtitle tracks in %1").arg(quotedName(m_media->original)),
                         subtitleOffer(), buttons);
    if (answer < 0 || answer >= int(numbers.size()))
        return std::nullopt;
    return numbers[std::size_t(answer)];
}

// `then` runs once either way: through importSubtitleTrack's finish after an import, or straight
// away when the person declines.
void LWStore::offerSubtitleTracks(std::function<void()> then) {
    if (const auto number = askSubtitleTrack(QStringLiteral("Don't Import")))
        importSubtitleTrack(*number, std::move(then));
    else if (then)
        then();
}

void LWStore::importFileSubtitles() {
    if (!m_media) {
        m_hooks.alert(QStringLiteral("No file open"),
                      QStringLiteral("Open a video or audio file first."));
        return;
    }
    const QString name = quotedName(m_media->original);
    // An empty offer splits two cases: no tracks at all, or only picture tracks, which are then
    // named in the alert.
    if (subtitleOffer().isEmpty()) {
        if (m_subtitleTracks.empty()) {
            m_hooks.alert(QStringLiteral("No subtitle tracks"),
                          name + QStringLiteral(" has no subtitle tracks."));
        } else {
            QStringList pictures;
            for (const BCSubtitleTrack& track : m_subtitleTracks)
                pictures.append(BCTrackName(track.language, track.title, track.number));
            m_hooks.alert(QStringLiteral("No text subtitle tracks"),
                          name + QStringLiteral(" has only picture subtitles (not text): %1. "
                                                "They can't be imported as captions.")
                                     .arg(pictures.join(QStringLiteral(", "))));
        }
        return;
    }
    // Checked after the alerts, so a running job only silences the beep-free cases that have
    // something to import.
    if (isBusy()) {
        m_hooks.beep();
        return;
    }
    if (const auto number = askSubtitleTrack(QStringLiteral("Cancel")))
        importSubtitleTrack(*number);
}

void LWStore::importSubtitleTrack(int number, std::function<void()> then) {
    // Wraps `then` so every exit can call it without checking for an empty function.
    const auto finish = [then] {
        if (then)
            then();
    };
    const BCSubtitleTrack* track = nullptr;
    // If two tracks share a number, the later one wins.
    for (const BCSubtitleTrack& each : m_subtitleTracks) {
        if (each.number == number)
            track = &each;
    }
    // A closed file, an unknown number or a picture track still runs finish, so a chained step
    // goes on.
    if (!m_media || !track || !track->text) {
        finish();
        return;
    }
    const QUrl original = m_media->original;
    const QString name = quotedName(original);
    const QString trackName = BCTrackName(track->language, track->title, track->number);
    LWJobSpec plan;
    plan.status = QStringLiteral("Reading subtitle track %1 of %2…").arg(number).arg(name);
    plan.name = QStringLiteral("the subtitle import");
    plan.errorTitle = QStringLiteral("Can't import the subtitle track");
    plan.forgetWorkAtEnd = true;
    // A stop still lets what follows (the waveform after opening) go on.
    plan.resultOutlivesStop = true;
    // A failed import shows the error and still calls finish, so a chained step is not lost.
    plan.onError = [this, title = plan.errorTitle, finish](const QString& message) {
        showError(title, message);
        finish();
    };
    plan.body = [this, original, number, name, trackName,
                 finish](const LWJobContext& job) -> std::function<void()> {
        Captions found;
        try {
            // The temporary folder and its ASS file are removed when `folder` leaves the try
            // block. By then the text has already been read into memory.
            const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brct-lw-XXXXXX"));
            if (!folder.isValid())
                throw BCError(QStringLiteral("The subtitle track couldn't be read."),
                              folder.errorString());
            // Through an ASS file, read as an imported ASS file is: ASS tracks keep their look.
            const QString ass = folder.filePath(QStringLiteral("track.ass"));
            BCSubtitleTracks::extractAss(original.toLocalFile(), number, ass, job.stopToken());
            // A stop that lands after extraction throws here instead of letting the file be
            // parsed.
            job.checkStop();
            const auto text = LWFormats::readText(ass);
            if (!text)
                throw BCError(QStringLiteral("The subtitle track couldn't be read."));
            found = CaptionMath::parseAnyCaptions(*text);
        } catch (const BCCancelled&) {
            return [this, finish] {
                setNote(QStringLiteral("The subtitle track wasn't imported."));
                finish();
            };
        }
        return [this, original, found, number, name, trackName, finish] {
            // Only into the file still open.
            if (m_media && m_media->original == original) {
                if (found.isEmpty()) {
                    m_hooks.alert(QStringLiteral("No captions found"),
                                  QStringLiteral("Subtitle track %1 of %2 holds no captions.")
                                      .arg(number)
                                      .arg(name));
                } else {
                    // The current captions are kept as the previous set only when there are any,
                    // so an empty list never replaces an earlier backup.
                    if (!m_captions.isEmpty())
                        setPreviousCaptions(m_captions);
                    setCaptionsAsOneStep(found);
                    setNote(
                        QStringLiteral("Imported %1 captions from subtitle track %2 (%3) of %4.")
                            .arg(found.size())
                            .arg(number)
                            .arg(trackName, name));
                }
            }
            finish();
        };
    };
    // If the job cannot start, finish still runs so `then` is not skipped.
    if (!startJob(std::move(plan)))
        finish();
}
