#pragma once

#include <QString>
#include <stop_token>

struct BCAsset;

// Whether the player (Qt Multimedia on GStreamer) can play a file as it is, judged before the
// file is shown: GStreamer's discoverer opens it with the same demuxers and decoders the player
// will use, and FFmpeg's look at its first pictures tells interlaced video, which the player
// would show combed. Blocking (about a tenth of a second; at most a few seconds on a file that
// stalls, which is then left to the player to try); any thread.
namespace BCPlayback {

struct Verdict {
    bool direct = false;
    // Why a copy is needed, a phrase that completes "Converted because …": "the system has no
    // decoder for H.265 (Main Profile)"; empty when direct.
    QString reason;
    // The copy must re-encode (a missing decoder, interlaced picture); a stream copy into a MOV
    // is enough otherwise (a missing demuxer, a broken index).
    bool reencode = false;
};

// The judgement for the file at `path`, whose FFmpeg asset is `asset`. Never throws BCError;
// throws BCCancelled when `stop` fires.
Verdict judge(const QString& path, const BCAsset& asset, std::stop_token stop = {});

// GStreamer's part alone: whether its demuxers and decoders take the file and it can seek in it.
Verdict discover(const QString& path);

} // namespace BCPlayback
