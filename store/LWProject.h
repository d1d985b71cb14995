#pragma once

#include "Caption.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The per-media project files that keep a file's captions between sessions: one JSON array of
// captions ({"id","start","end","text"} in that order) per media file, named after the media
// file's identity. When the person chose a sound track other than the file's default, the file
// is an object instead: {"soundTrack": N, "captions": [the array]} (N from 1, as probe numbers
// the sound tracks). Pure apart from `folder()`, which creates the folder.
namespace LWProject {

// "<data folder>/Brindlecote/Lorowen Pro/Projects", created on every call (errors ignored).
QString folder();
// The project file of the media file the person chose (not a converted copy).
QString fileFor(const QString& originalMediaPath);
// The file beside it that keeps the shot changes found in that media file.
QString shotsFileFor(const QString& originalMediaPath);

// `soundTrack`: the chosen sound track (from 1) to remember, nothing for the file's default.
QByteArray encode(const Captions& captions, std::optional<int> soundTrack = std::nullopt);

struct Project {
    Captions captions;
    std::optional<int> soundTrack; // from 1; nothing: the file's default
};
// Nothing when the bytes are neither an array of complete captions nor an object holding one
// (a "soundTrack" that is not a whole number from 1 is ignored).
std::optional<Project> decodeProject(const QByteArray& bytes);
// The captions of decodeProject.
std::optional<Captions> decode(const QByteArray& bytes);

// Moves a project file that can't be read aside (same folder, ".damaged" plus a number when
// needed) so that the next write never replaces it. Returns the new path, or nothing.
std::optional<QString> setAside(const QString& path);

} // namespace LWProject
