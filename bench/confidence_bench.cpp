// How the recognisers' word confidences separate right words from wrong ones, to choose each
// engine's unsure-word threshold. The recorded test sentences of PocketSphinx (LibriVox readings
// and the card names, with their known text) are heard by the offline recogniser and, given a
// whisper-cli and a model, by Whisper with the options the application uses. Each heard word is
// lined up with the known text (least edits); a word that matches is right, any other is wrong.
// Prints, for thresholds from 0.05 to 0.95, how many right and wrong words fall below it.
// Whisper runs without its temperature fallback (-nf), which keeps the small test models quick.
// Usage: bench_confidence [WHISPER_CLI MODEL]
#include "BCAudio.h"
#include "Transcriber.h"
#include "WhisperEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Recording {
    QString path;
    QStringList words; // the known text
};

QStringList normalised(const QString& text) {
    QString lower = text.toLower();
    lower.replace(QRegularExpression(QStringLiteral("[^a-z' ]")), QStringLiteral(" "));
    return lower.split(u' ', Qt::SkipEmptyParts);
}

// "<s> words </s> (id)" lines of a PocketSphinx transcription file.
QList<Recording> readTranscription(const QString& folder, const QString& file) {
    QList<Recording> recordings;
    QFile text(QDir(folder).filePath(file));
    if (!text.open(QIODevice::ReadOnly))
        return recordings;
    const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.*)\\)\\s*$"));
    for (const QByteArray& raw : text.readAll().split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch())
            continue;
        QString id = match.captured(2).trimmed();
        recordings.append(
            {QDir(folder).filePath(id + QStringLiteral(".wav")), normalised(match.captured(1))});
    }
    return recordings;
}

// Whether each heard word is right: lined up with the known words by least edits (a match
// costs nothing, a substitution, insertion or deletion one).
std::vector<bool> rightWords(const QStringList& heard, const QStringList& known) {
    const size_t n = size_t(heard.size());
    const size_t m = size_t(known.size());
    std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i)
        cost[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j)
        cost[0][j] = int(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            cost[i][j] =
                std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                          cost[i - 1][j - 1] +
                              (heard[qsizetype(i - 1)] == known[qsizetype(j - 1)] ? 0 : 1)});
    std::vector<bool> right(n, false);
    size_t i = n;
    size_t j = m;
    while (i > 0 && j > 0) {
        const bool same = heard[qsizetype(i - 1)] == known[qsizetype(j - 1)];
        if (cost[i][j] == cost[i - 1][j - 1] + (same ? 0 : 1)) {
            right[i - 1] = same;
            --i;
            --j;
        } else if (cost[i][j] == cost[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return right;
}

struct Scored {
    double confidence;
    bool right;
};

void add(std::vector<Scored>& all, const TimedWords& words, const QStringList& known) {
    QStringList heard;
    std::vector<double> confidence;
    for (const TimedWord& w : words) {
        for (const QString& part : normalised(w.text)) {
            heard.append(part);
            confidence.push_back(w.confidence);
        }
    }
    const std::vector<bool> right = rightWords(heard, known);
    for (size_t i = 0; i < right.size(); ++i)
        if (confidence[i] >= 0)
            all.push_back({confidence[i], right[i]});
}

void print(const char* engine, const std::vector<Scored>& all) {
    const auto rightCount =
        size_t(std::count_if(all.begin(), all.end(), [](auto s) { return s.right; }));
    const size_t wrongCount = all.size() - rightCount;
    std::printf("%s: %zu scored words, %zu right, %zu wrong\n", engine, all.size(), rightCount,
                wrongCount);
    std::printf("  threshold  wrong marked  right marked\n");
    for (int t = 5; t <= 95; t += 5) {
        size_t wrong = 0;
        size_t right = 0;
        for (const Scored& s : all)
            if (s.confidence < t / 100.0)
                ++(s.right ? right : wrong);
        std::printf("  %5.2f      %4zu/%-4zu     %4zu/%-4zu\n", t / 100.0, wrong, wrongCount, right,
                    rightCount);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString data = QStringLiteral(LOROWEN_SPHINX_DATA "/test/data");
    QList<Recording> recordings =
        readTranscription(data + QStringLiteral("/librivox"), QStringLiteral("transcription"));
    recordings +=
        readTranscription(data + QStringLiteral("/cards"), QStringLiteral("cards.transcription"));
    std::vector<Scored> offline;
    std::vector<Scored> whisper;
    QTemporaryDir folder;
    for (const Recording& r : recordings) {
        const std::vector<float> samples = BCAudio::monoSamples(r.path, 16000, 600);
        add(offline,
            Transcriber::transcribeSamples(samples, QStringLiteral("en-US"), true, {}).words,
            r.words);
        if (argc < 3)
            continue;
        const QString wav = folder.filePath(QStringLiteral("speech.wav"));
        const QString out = folder.filePath(QStringLiteral("speech"));
        QFile::remove(out + QStringLiteral(".json"));
        BCAudio::writeMonoWAV(r.path, 16000, 600, wav);
        QProcess cli;
        cli.start(QString::fromLocal8Bit(argv[1]),
                  {QStringLiteral("-m"), QString::fromLocal8Bit(argv[2]), QStringLiteral("-f"), wav,
                   QStringLiteral("-l"), QStringLiteral("en"), QStringLiteral("-ml"),
                   QStringLiteral("1"), QStringLiteral("-sow"), QStringLiteral("-ojf"),
                   QStringLiteral("-of"), out, QStringLiteral("-np"), QStringLiteral("-bs"),
                   QStringLiteral("1"), QStringLiteral("-bo"), QStringLiteral("1"),
                   QStringLiteral("-nf")});
        cli.waitForFinished(600000);
        QFile json(out + QStringLiteral(".json"));
        if (json.open(QIODevice::ReadOnly))
            add(whisper, WhisperEngine::parse(json.readAll()), r.words);
    }
    print("Offline recogniser (PocketSphinx)", offline);
    if (argc >= 3)
        print("Whisper", whisper);
    return 0;
}
