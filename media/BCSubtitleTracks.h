#pragma once

#include <QString>
#include <stop_token>

// The text subtitle tracks inside a media file (SubRip, ASS/SSA, WebVTT, mov_text, TTML in
// MP4/MKV), as BCAsset lists them.
namespace BCSubtitleTracks {

// Writes subtitle track `number` (from 1, as BCAsset::subtitleTracks numbers them) of `media`
// to `assOut` as an ASS file, with the converter program: ASS tracks keep their styles, the
// others get the converter's default one. Blocking; any thread. Throws BCError "“name” has no
// subtitle track N." (naming how many it has), "Subtitle track N of “name” holds pictures (…),
// not text." for DVD, Blu-ray or DVB tracks, the converter's reason when it fails, BCCancelled
// on stop.
void extractAss(const QString& media, int number, const QString& assOut, std::stop_token stop = {});

} // namespace BCSubtitleTracks
