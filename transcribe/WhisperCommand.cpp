// The whisper-cli command line: where the program is, how many threads, and the arguments.
#include "WhisperEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>

namespace WhisperEngine {

namespace {

// The prompt cap is counted in user-perceived characters (grapheme clusters), not UTF-16 units,
// and is applied by effectivePrompt.
constexpr qsizetype maxPromptCharacters = 700;

// An unset environment variable yields an empty path, which counts as not executable here.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, qsizetype count) {
    // Walks grapheme boundaries so an accented letter or emoji sequence is never cut in half. For
    // example, count 3 over "héllo" stops at the third boundary and returns "hél". Text with fewer
    // than count characters comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace

std::optional<QString> cliURL(bool gpu) {
    const QString bundled = QDir(QCoreApplication::applicationDirPath())
                                .filePath(gpu ? QStringLiteral("helpers/whisper-cli-vulkan")
                                              : QStringLiteral("helpers/whisper-cli"));
    // The bundled helper beside the executable wins over the environment variable.
    if (isExecutableFile(bundled))
        return bundled;
    const QString configured =
        qEnvironmentVariable(gpu ? "BRCT_WHISPER_CLI_VULKAN" : "BRCT_WHISPER_CLI");
    // The configured path is made absolute so a relative value keeps working whatever the working
    // directory is.
    if (isExecutableFile(configured))
        return QFileInfo(configured).absoluteFilePath();
    return std::nullopt;
}

int threads(const QString& cpuRoot) {
    const QDir root(cpuRoot);
    // The pattern matches cpu0 and cpu12 but not cpufreq or cpuidle.
    const QStringList cpus =
        root.entryList({QStringLiteral("cpu[0-9]*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    QSet<QString> cores;
    for (const QString& cpu : cpus) {
        const QString topology = root.filePath(cpu + QStringLiteral("/topology/"));
        QFile package(topology + QStringLiteral("physical_package_id"));
        QFile core(topology + QStringLiteral("core_id"));
        // A processor whose topology files can't be opened is left out of the count.
        if (!package.open(QIODevice::ReadOnly) || !core.open(QIODevice::ReadOnly))
            continue;
        // Keying on package:core makes hyperthread siblings collapse into one entry. If cpu0 and
        // cpu4 both read "0:0", they count once. Equal core ids on different packages stay
        // distinct.
        cores.insert(
            QString::fromLatin1(package.readAll().trimmed() + ':' + core.readAll().trimmed()));
    }
    if (!cores.isEmpty())
        return std::clamp(int(cores.size()), 2, 16);
    return std::max(QThread::idealThreadCount() / 2, 2);
}

int gpuThreads() {
    return std::min(4, threads());
}

QString languageCode(const QString& language) {
    QString code = language;
    code.replace(u'_', u'-');
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    // Only the first piece is kept, lowercased. Input that is empty or holds only separators ("-")
    // gives "auto".
    return pieces.isEmpty() ? QStringLiteral("auto") : pieces.first().toLower();
}

QString effectivePrompt(const Options& options) {
    QString prompt = options.prompt.value_or(QString());
    // The song prompt replaces only an absent prompt. A prompt given as an empty string stays
    // empty, so no prompt is sent.
    if (options.song && !options.prompt)
        prompt = QStringLiteral("♪ Song lyrics, transcribed word for word. ♪");
    return firstCharacters(prompt, maxPromptCharacters);
}

QStringList arguments(const QString& model, const QString& wav, const QString& out,
                      const Options& options, const std::optional<QString>& vad,
                      std::optional<int> promptTokens) {
    QStringList args = {
        QStringLiteral("-m"),   model,
        QStringLiteral("-f"),   wav,
        QStringLiteral("-l"),   languageCode(options.language),
        QStringLiteral("-t"),   QString::number(options.gpu ? gpuThreads() : threads()),
        QStringLiteral("-ml"),  QStringLiteral("1"),
        QStringLiteral("-sow"), QStringLiteral("-ojf"),
        QStringLiteral("-of"),  out,
        QStringLiteral("-pp"),  QStringLiteral("-np"),
        QStringLiteral("-bs"),  QStringLiteral("1"),
        QStringLiteral("-bo"),  QStringLiteral("1"),
        QStringLiteral("-fa")};
    if (options.translate)
        args << QStringLiteral("--translate");
    const QString prompt = effectivePrompt(options);
    if (options.song) {
        // The prompt's UTF-8 byte count stands in when no token count is given. A 40-byte prompt
        // gives "-mc 41"; an empty prompt gives "-mc 0".
        const int tokens =
            prompt.isEmpty() ? 0 : promptTokens.value_or(int(prompt.toUtf8().size()));
        // A promptTokens of 0 or less also lands here.
        if (tokens < 1) {
            args << QStringLiteral("-mc") << QStringLiteral("0");
        } else {
            args << QStringLiteral("-mc") << QString::number(tokens + 1)
                 << QStringLiteral("--carry-initial-prompt");
        }
        // The detector file is used only in song mode; outside it, `vad` is ignored.
        if (vad) {
            // "-vsd" is the shortest silence that splits speech in whisper-cli 1.9.1.
            args << QStringLiteral("--vad") << QStringLiteral("-vm") << *vad
                 << QStringLiteral("-vt") << QStringLiteral("0.35") << QStringLiteral("-vsd")
                 << QStringLiteral("300") << QStringLiteral("-vp") << QStringLiteral("200");
        }
    }
    // Outside song mode no "-mc" is passed, so the prompt goes in with whisper-cli's default text
    // context.
    if (!prompt.isEmpty())
        args << QStringLiteral("--prompt") << prompt;
    return args;
}

} // namespace WhisperEngine
