// The voice detector run: whisper.cpp's Silero detector in its own small program (whisper-vad),
// over the same 16 000 Hz samples Whisper would hear, before Whisper.
#include "WhisperEngine.h"

#include "BCChildProcess.h"
#include "BCError.h"
#include "WhisperModels.h"
#include "WhisperOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace WhisperEngine {

namespace {

// The samples are taken to be at this rate. For example, 480,000 samples give a duration of 30 s.
constexpr int sampleRate = 16000;

// An unset environment variable yields an empty path, and that is rejected here as well.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

// The helper shipped beside the executable wins. Otherwise the environment variable may point at
// one, and it is returned as an absolute path. When neither is found, `speech` reports the engine
// as missing.
std::optional<QString> detectorURL() {
    const QString bundled = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("helpers/whisper-vad"));
    if (isExecutableFile(bundled))
        return bundled;
    const QString configured = qEnvironmentVariable("BRCT_WHISPER_VAD");
    if (isExecutableFile(configured))
        return QFileInfo(configured).absoluteFilePath();
    return std::nullopt;
}

// Expects an object with a positive integer `rate` and `window` and a `probs` array of numbers
// only; any other shape gives nullopt. `window / rate` is the seconds each probability covers. For
// example, a window of 512 at 16000 gives 0.032 s.
std::optional<SpeechSpans::Spans> parseSpeech(const QByteArray& json, double duration) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const int rate = object.value(QStringLiteral("rate")).toInt();
    const int window = object.value(QStringLiteral("window")).toInt();
    const QJsonValue probs = object.value(QStringLiteral("probs"));
    if (rate <= 0 || window <= 0 || !probs.isArray())
        return std::nullopt;
    std::vector<float> probabilities;
    for (const QJsonValue& p : probs.toArray()) {
        if (!p.isDouble())
            return std::nullopt;
        probabilities.push_back(float(p.toDouble()));
    }
    return SpeechSpans::fromProbabilities(probabilities, double(window) / rate, duration);
}

// Writes the samples to a private temporary file and runs the helper on it. The helper's stdout is
// gathered as JSON, and its stderr is turned into progress. A nonzero exit, or output that won't
// parse, becomes a BCError carrying the helper's last lines.
SpeechSpans::Spans speech(std::span<const float> samples, std::stop_token stop,
                          const Progress& progress) {
    const std::optional<QString> program = detectorURL();
    if (!program)
        throw BCError(QStringLiteral(
            "The Whisper engine is missing from the app. Please reinstall BRCT Lorowen Pro."));
    const QString models = WhisperModels::folder();
    const WhisperModel detector = WhisperModel::voiceDetector();
    if (!WhisperModels::isInstalled(detector, models))
        throw BCError(QStringLiteral("The %1 model isn't downloaded yet. Open Settings (Ctrl+,) > "
                                     "Transcription engine to download it.")
                          .arg(detector.name));

    // The person's speech: private to this user (0700) and removed on every path.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("brct-lw-voice-XXXXXX")));
    if (!folder.isValid())
        throw BCError(QStringLiteral("A temporary folder for the Whisper engine couldn't be made."),
                      folder.errorString());
    const QString input = folder.filePath(QStringLiteral("in.f32"));
    {
        QFile file(input);
        // The raw floats in native byte order, sizeof(float) bytes per sample. The helper reads
        // them straight from this file.
        const auto bytes = qint64(samples.size_bytes());
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes)
            throw BCError(
                QStringLiteral("A temporary folder for the Whisper engine couldn't be made."),
                file.errorString());
    }
    // A stop that came while the file was being written ends things before the helper is launched.
    if (stop.stop_requested())
        throw BCCancelled();

    const double duration = double(samples.size()) / sampleRate;
    // Given the duration so that `feedStderr` can turn the helper's stderr pieces into an optional
    // fraction.
    WhisperOutput output(duration);
    QByteArray result;
    // One thread: the detector's network is tiny, and ggml's threads spend far longer waiting
    // for each other at every 32 ms window than they save (28 s of sound took 0.2 s on one
    // thread and over two minutes on two while the machine was busy).
    const int status = BCChildProcess::run(
        *program,
        {QStringLiteral("-m"), QDir(models).filePath(detector.file), QStringLiteral("-f"), input,
         QStringLiteral("-t"), QStringLiteral("1")},
        {.out = [&](const QByteArray& piece) { result += piece; },
         .err =
             [&](const QByteArray& piece) {
                 const std::optional<double> fraction = output.feedStderr(piece);
                 if (fraction && progress)
                     progress(*fraction);
             }},
        stop, QStringLiteral("The Whisper engine couldn't be started."));
    // A zero exit with malformed JSON also lands in the error below, and then shows status 0.
    const std::optional<SpeechSpans::Spans> spans =
        status == 0 ? parseSpeech(result, duration) : std::nullopt;
    if (!spans)
        throw BCError(QStringLiteral("The Whisper engine stopped with an error (%1). %2")
                          .arg(status)
                          .arg(output.lastLines())
                          .trimmed());
    // Reports completion even when stderr never gave a final fraction.
    if (progress)
        progress(1.0);
    return *spans;
}

} // namespace WhisperEngine
