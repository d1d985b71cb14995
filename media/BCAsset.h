#pragma once

#include "BCFrameRate.h"

#include <QSize>
#include <QString>
#include <QTransform>
#include <stop_token>
#include <vector>

// An asset: what the media framework knows about one file, loaded once by `load` and
// kept as a plain value (cheap to copy, no open handle), so BCOpenedMedia can carry it and any
// thread can read it. Times are seconds.

struct BCVideoTrack {
    enum class Scan { unknown, progressive, interlaced };

    QSize naturalSize;    // displayed size before the transform: coded size × pixel aspect
    QSize codedSize;      // pixels as stored
    QTransform transform; // the stream's display matrix; identity without one
    double frameRate = 0; // nominal frames per second (rate.value()); 0 when unknown
    BCFrameRate rate;     // exact, and whether it varies (the first video track only)
    QString codec;        // FFmpeg's codec name: "h264", "hevc", "mpeg4", "mpeg2video", …
    Scan scan = Scan::unknown;
};

// A sound stream inside the file, numbered from 1 among the file's sound streams.
struct BCAudioTrack {
    QString codec; // FFmpeg's codec name: "aac", "mp3", "ac3", "pcm_s16le", …
    int sampleRate = 0;
    int channels = 0;
    double start = 0; // seconds from the file's start to the track's first sample; never negative
    int number = 0;
    QString language{}; // the container's language tag ("eng", "de"), empty when none
    QString title{};    // the container's name for the track ("Commentary"), empty when none
    bool isDefault = false;
};

// A subtitle stream inside the file, numbered from 1 among the file's subtitle streams.
struct BCSubtitleTrack {
    int number = 0;
    QString
        codec; // FFmpeg's codec name: "subrip", "ass", "webvtt", "mov_text", "hdmv_pgs_subtitle"…
    QString language; // the container's language tag ("eng", "de"), empty when none
    QString title;    // the container's name for the track, empty when none
    bool isDefault = false;
    bool forced = false;
    bool text = false; // text (SubRip, ASS, WebVTT, mov_text, TTML), else pictures (DVD, PGS, DVB)
};

// A track as a person names it: the language's name in English, with the container's title after
// it in brackets when there is one ("English", "German (SDH)"), the title alone for a track
// without a language, "Track N" for one with neither.
QString BCTrackName(const QString& language, const QString& title, int number);

struct BCAsset {
    QString path;          // the local file the asset was opened on
    bool readable = false; // opened, and a decoder exists for the first video and sound track
    double duration = 0;   // seconds; NaN when the file does not say
    std::vector<BCVideoTrack> videoTracks; // attached pictures (cover art) are not tracks
    std::vector<BCAudioTrack> audioTracks;
    std::vector<BCSubtitleTrack> subtitleTracks;
    // The sound track that reads of this asset's sound use (BCAudio::monoSamples, song mode,
    // the spectrogram): an index into audioTracks. `load` sets the container's default stream,
    // else the first; the person's choice replaces it.
    int soundTrack = 0;

    // Opens `path` and loads its duration, tracks and their properties. Throws BCError with the
    // internal message "not readable" (FFmpeg's reason in `detail`) when the file cannot be opened
    // as media at all, BCCancelled when `stop` fires. Blocking; any thread.
    static BCAsset load(const QString& path, std::stop_token stop = {});

    // The sound track's properties (soundTrack), or nothing without sound.
    const BCAudioTrack* chosenAudio() const;

    // How the first video track of `path` is scanned, judged from its first decoded pictures
    // (the container and stream headers often don't say): interlaced when any of them is, else
    // progressive; unknown when no picture decodes. Blocking; any thread.
    static BCVideoTrack::Scan probeScan(const QString& path, std::stop_token stop = {});
};
