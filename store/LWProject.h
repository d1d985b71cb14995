#pragma once

#include "Caption.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The per-media project files that keep a file's captions between sessions: one JSON array of
// captions ({"id","start","end","text"} in that order, then "confidence" and "translation" when
// there are any) per media file, named after the media file's identity. The project's target
// language rides on the first caption as "translationLanguage", so the file stays the plain array
// that earlier versions read (they ignore the keys they don't know). Pure apart from `folder()`,
// which creates the folder.
namespace LWProject {

// "<data folder>/Brindlecote/Lorowen Pro/Projects", created on every call (errors ignored).
QString folder();
// The project file of the media file the person chose (not a converted copy).
QString fileFor(const QString& originalMediaPath);
// The file beside it that keeps the shot changes found in that media file.
QString shotsFileFor(const QString& originalMediaPath);

// `translationLanguage` (a language code such as "es", or empty) is the project's target language.
QByteArray encode(const Captions& captions, const QString& translationLanguage = {});
// Nothing when the bytes are not an array of complete captions. The target language is put in
// `translationLanguage` when given (empty when the file names none or names it badly).
std::optional<Captions> decode(const QByteArray& bytes, QString* translationLanguage = nullptr);
// Whether `code` can be a target language: 1 to 20 ASCII letters, digits, '-' or '_'.
bool isLanguageCode(const QString& code);

// Moves a project file that can't be read aside (same folder, ".damaged" plus a number when
// needed) so that the next write never replaces it. Returns the new path, or nothing.
std::optional<QString> setAside(const QString& path);

} // namespace LWProject
