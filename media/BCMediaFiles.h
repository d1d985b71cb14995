#pragma once

#include <QString>
#include <QStringList>

// Which files are media: the one list of extensions that the open panel, drops on the monitor
// and `lorowen-cli batch` use, and a look at a file's first bytes for media under another name.
// Pure apart from the file read in `contentIsMedia`; any thread.
namespace BCMediaFiles {

// Lower-case extensions without the dot, in the order the open panel lists them: containers
// that FFmpeg opens and sound and picture the player takes (MP4/MOV, MPEG program and transport
// streams, Matroska and WebM, AVI, Flash video, Ogg, Windows Media, 3GPP, MXF, and sound files).
const QStringList& extensions();

// `path` ends in one of `extensions()` (in any letter case).
bool hasMediaExtension(const QString& path);

// The first bytes of the file at `path` are those of a media container (an MP4/MOV box, an MPEG
// pack or transport stream, a WAV or AVI RIFF, an AIFF FORM, an ID3-tagged MP3, Matroska/WebM,
// Windows Media, Flash video, Ogg, FLAC, CAF, MXF); false when it can't be read. A bare MP3 frame
// sync is not taken as proof: text in UTF-16 starts with the same bytes.
bool contentIsMedia(const QString& path);

} // namespace BCMediaFiles
