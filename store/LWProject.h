#pragma once

#include "Caption.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The per-media project files that keep a file's captions between sessions: one JSON array of
// captions ({"id","start","end","text"} in that order, then "confidence" and "translation" when
// there are any) per media file, named after the media file's identity. When the person chose a
// sound track other than the file's default, the file is an object instead: {"soundTrack": N,
// "captions": [the array]} (N from 1, as probe numbers the sound tracks). The project's target
// language rides on the first caption as "translationLanguage", so a file without a chosen sound
// track stays the plain array that earlier versions read (they ignore the keys they don't know).
// Pure apart from `folder()`, which creates the folder.
namespace LWProject {

// "<data folder>/Brindlecote/Lorowen Pro/Projects", created on every call (errors ignored).
QString folder();
// The project file of the media file the person chose (not a converted copy).
QString fileFor(const QString& originalMediaPath);
// The file beside it that keeps the shot changes found in that media file.
QString shotsFileFor(const QString& originalMediaPath);

// `soundTrack`: the chosen sound track (from 1) to remember, nothing for the file's default.
// `translationLanguage` (a language code such as "es", or empty): the project's target language.
QByteArray encode(const Captions& captions, std::optional<int> soundTrack = std::nullopt,
                  const QString& translationLanguage = {});

struct Project {
    Captions captions;
    std::optional<int> soundTrack; // from 1; nothing: the file's default
    QString translationLanguage;   // empty when the file names none or names it badly
    // The recogniser that made the captions ("whisper", "offline", "scribe"), riding on the
    // first caption as "engine" like the target language; empty when unknown.
    QString engine;
};
QByteArray encode(const Project& project);
// Nothing when the bytes are neither an array of complete captions nor an object holding one
// (a "soundTrack" that is not a whole number from 1 is ignored).
std::optional<Project> decodeProject(const QByteArray& bytes);
// The captions of decodeProject.
std::optional<Captions> decode(const QByteArray& bytes);
// Whether `code` can be a target language: 1 to 20 ASCII letters, digits, '-' or '_'.
bool isLanguageCode(const QString& code);

// Moves a project file that can't be read aside (same folder, ".damaged" plus a number when
// needed) so that the next write never replaces it. Returns the new path, or nothing.
std::optional<QString> setAside(const QString& path);

} // namespace LWProject
