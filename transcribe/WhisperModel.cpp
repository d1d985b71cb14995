/*
 * Catalogue of the downloadable model files: two transcription choices and the voice detector,
 * each a record with its id, display name, file name, exact size in bytes, SHA-256 and download
 * URL. Every URL is built on `host()`, which an environment variable can replace. `byID` turns a
 * stored id back into a record, falling back to the default. `qHash` lets records serve as keys in
 * Qt hash containers.
 */
#include "WhisperModel.h"

#include <QHash>

namespace {

// The URL is the host, then a fixed repository path, then the file name; the literals are plain
// ASCII, so fromLatin1 keeps them intact.
WhisperModel whisperFile(const char* id, QString name, const char* file, qint64 bytes,
                         const char* sha256, QString note) {
    const QString fileName = QString::fromLatin1(file);
    return {QString::fromLatin1(id),
            std::move(name),
            fileName,
            bytes,
            QString::fromLatin1(sha256),
            WhisperModel::host() + QStringLiteral("/ggerganov/whisper.cpp/resolve/main/") +
                fileName,
            std::move(note)};
}

} // namespace

// Trailing slashes are chopped because the paths appended after the host already begin with '/'.
// For example, "X//" becomes "X". A value that is unset or made only of slashes ends up empty, and
// the built-in host is used instead.
QString WhisperModel::host() {
    QString configured = qEnvironmentVariable("BRCT_WHISPER_MODEL_HOST");
    while (configured.endsWith(u'/'))
        configured.chop(1);
    return configured.isEmpty() ? QStringLiteral("https://huggingface.co") : configured;
}

// The order matters to byID, which falls back to the last entry when the default id is absent.
QList<WhisperModel> WhisperModel::choices() {
    return {
        whisperFile("small-q5_1", QStringLiteral("Fast — Small"), "ggml-small-q5_1.bin", 190085487,
                    "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb",
                    QStringLiteral("Quicker, a few more mistakes. A 5-minute file takes about "
                                   "1–2½ minutes on a typical laptop. With Paste Lyrics every "
                                   "word is exact.")),
        whisperFile("large-v3-turbo-q5_0", QStringLiteral("Best quality — Large v3 Turbo"),
                    "ggml-large-v3-turbo-q5_0.bin", 574041195,
                    "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2",
                    QStringLiteral("Recommended (the default). Most accurate: fewest mistakes on "
                                   "dialogue and names. On a typical laptop a 5-minute file takes "
                                   "about 3–4 minutes; much faster on newer computers.")),
    };
}

// Kept out of `choices()`, so it never appears as a transcription option. It comes from its own
// repository path on the same host.
WhisperModel WhisperModel::voiceDetector() {
    const QString file = QStringLiteral("ggml-silero-v5.1.2.bin");
    return {QStringLiteral("silero-vad"),
            QStringLiteral("Voice detector (Silero VAD)"),
            file,
            885098,
            QStringLiteral("29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf"),
            host() + QStringLiteral("/ggml-org/whisper-vad/resolve/main/") + file,
            QStringLiteral("Finds the speech before Whisper (Skip silence and music) and in "
                           "Song mode.")};
}

QString WhisperModel::defaultID() {
    return QStringLiteral("large-v3-turbo-q5_0");
}

// An unknown id, such as a stale preference, resolves to the default record. The last entry is
// only reached if the default id were missing from `choices()`.
WhisperModel WhisperModel::byID(const QString& id) {
    const QList<WhisperModel> all = choices();
    for (const WhisperModel& model : all) {
        if (model.id == id)
            return model;
    }
    for (const WhisperModel& model : all) {
        if (model.id == defaultID())
            return model;
    }
    return all.last();
}

// Every field is folded into the seed, so records that differ in any field usually hash apart.
size_t qHash(const WhisperModel& m, size_t seed) noexcept {
    return qHashMulti(seed, m.id, m.name, m.file, m.bytes, m.sha256, m.urlString, m.note);
}
