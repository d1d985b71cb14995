// lorowen-cli batch: the transcription of `transcribe` over whole libraries. The files run as jobs
// of one LWJobRunner, a few at a time; a state file in the output folder makes a rerun skip what
// is finished, and --shard splits the sorted list so that the tasks of a cluster's array job (or
// any other scheduler's) each take their share.
#include "BCError.h"
#include "BCMediaFiles.h"
#include "BCMediaOpener.h"
#include "BCPreferences.h"
#include "CaptionTranslation.h"
#include "ELKeyStore.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "LWJobRunner.h"
#include "LWProject.h"
#include "LWTranscription.h"
#include "TRApertium.h"
#include "TRTranslate.h"
#include "WhisperModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace LWCli {

namespace {

// Every state file name begins with this. The leading dot hides the files, which is why readStates
// asks for hidden files.
const QString kStatePrefix = QStringLiteral(".lorowen-batch");

// One media file of the batch.
struct Item {
    QString media;   // absolute path
    QString display; // the path as reported: relative to the folder given, else as given
    QString stem;    // the outputs' path without the extension
    QHash<QString, QString> options;
    QStringList flags;
    TranscribeSetup setup;
    QString fingerprint; // what the outputs depend on besides the media
};

// What one file came to: printed by report and, unless stopped, kept in the state file.
struct Result {
    QString status; // done, failed, skipped or stopped
    double seconds = 0;
    qsizetype captions = 0;
    QString error;
};

// Wraps text in single quotes for sh, and each quote inside becomes '\'' so it closes, is escaped
// and reopens: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Bytes of memory the system can still give (MemAvailable), 0 when unknown.
qint64 availableMemory() {
    // Linux's memory report; where it can't be opened the answer is 0, and only the cores limit
    // the jobs.
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Skips the thirteen characters of "MemAvailable:" and reads the first number in kB:
        // "MemAvailable:   8000000 kB" gives 8000000 × 1024 = 8,192,000,000 bytes.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// What one file takes: whisper-cli runs on half the cores (at least two threads), the offline
// recogniser and the upload to Scribe on one. The memory covers decoding the sound, the
// recogniser and its model; song mode adds the vocal separation.
struct Footprint {
    int threads = 1;
    int megabytes = 400;
};

// With 8 ideal threads, Whisper takes max(4, 2) = 4 threads and 1500 MB, and on 2 it still takes
// 2. Song mode adds 300 MB to any engine, so Whisper singing needs 1800 MB.
Footprint footprint(const TranscribeSetup& setup) {
    Footprint f;
    switch (setup.request.engine) {
    case LWEngine::whisper:
        f.threads = std::max(QThread::idealThreadCount() / 2, 2);
        f.megabytes = 1500;
        break;
    case LWEngine::offline:
        f.megabytes = 400;
        break;
    case LWEngine::scribe:
        f.megabytes = 300;
        break;
    }
    // Song mode keeps the isolated vocal at two bytes a sample while it works (115 MB an hour)
    // before handing the samples on.
    if (setup.request.song)
        f.megabytes += 300;
    return f;
}

// As many files side by side as the cores hold without sharing threads, and as fit into the
// memory still free; at least one.
int defaultJobs(const Footprint& f) {
    // With 16 cores and Whisper's 8 threads, the cores allow 2 jobs. With 2 GiB free, 2147483648 /
    // (1500 << 20) = 1, so 1 job runs. The offline recogniser with 8 GiB free gives min(16, 20) =
    // 16. Memory below one footprint gives 0, which the clamp lifts to 1; never more than 32 run.
    const int cores = std::max(QThread::idealThreadCount(), 1);
    int jobs = std::max(cores / f.threads, 1);
    const qint64 memory = availableMemory();
    if (memory > 0)
        jobs = int(std::min<qint64>(jobs, memory / (qint64(f.megabytes) << 20)));
    return std::clamp(jobs, 1, 32);
}

// Builds a compact JSON string of the settings the outputs depend on. QJsonObject keeps its keys
// sorted, so equal settings give equal strings, and finishedBefore compares them as text.
QString fingerprintOf(const TranscribeSetup& setup, const QStringList& formats,
                      const QString& translate) {
    const LWTranscription::Request& r = setup.request;
    QJsonObject object{{QStringLiteral("engine"), setup.engineName},
                       {QStringLiteral("language"), r.language},
                       {QStringLiteral("song"), r.song},
                       {QStringLiteral("timestamps"), setup.timestamps},
                       {QStringLiteral("formats"), formats.join(u',')}};
    // Optional keys appear only when they matter, so asking for --translate later changes the
    // fingerprint and redoes files first made without it.
    if (!translate.isEmpty())
        object.insert(QStringLiteral("translate"), translate);
    // The model counts only for Whisper, so changing --model leaves offline results finished.
    if (r.engine == LWEngine::whisper)
        object.insert(QStringLiteral("model"), r.modelID);
    if (setup.audioTrack > 0)
        object.insert(QStringLiteral("audioTrack"), setup.audioTrack);
    // Whether Whisper heard only the speech: results made the other way are done again.
    if (r.engine == LWEngine::whisper && !r.song)
        object.insert(QStringLiteral("vad"), r.skipSilence);
    if (r.engine == LWEngine::scribe)
        object.insert(QStringLiteral("model"), r.scribeModel);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The state files of this output folder: one per share, so that the tasks of an array job
// never write the same file.
QString stateFileName(int shard, int shards) {
    if (shards <= 1)
        return kStatePrefix + QStringLiteral(".json");
    // Share 2 of 4 uses ".lorowen-batch-2-of-4.json"; a single share uses ".lorowen-batch.json".
    return kStatePrefix + QStringLiteral("-%1-of-%2.json").arg(shard).arg(shards);
}

// Reads every share's state file, so a rerun with another split, or none, still sees what all
// tasks finished. Files are read in name order, and a later record for the same media path
// replaces an earlier one. A file that can't be opened is skipped, and one that isn't JSON adds
// nothing.
QHash<QString, QJsonObject> readStates(const QString& folder) {
    QHash<QString, QJsonObject> records;
    const QStringList names = QDir(folder).entryList({kStatePrefix + QStringLiteral("*.json")},
                                                     QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject files = QJsonDocument::fromJson(file.readAll())
                                      .object()
                                      .value(QStringLiteral("files"))
                                      .toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            records.insert(it.key(), it.value().toObject());
    }
    return records;
}

// Whether an earlier run finished `item` with these options and its outputs are still newer than
// the media.
bool finishedBefore(const Item& item, const QJsonObject& record, const QStringList& formats,
                    const QString& translate) {
    // A missing record is an empty object, whose status isn't "done", so files never seen always
    // run.
    if (record.value(QStringLiteral("status")).toString() != QStringLiteral("done") ||
        record.value(QStringLiteral("options")).toString() != item.fingerprint)
        return false;
    const QDateTime changed = QFileInfo(item.media).lastModified();
    // Stem "/out/talk" with srt, vtt and es needs /out/talk.srt, /out/talk.es.srt, /out/talk.vtt
    // and /out/talk.es.vtt, none of them older than the media.
    for (const QString& format : formats) {
        const QFileInfo output(item.stem + u'.' + format);
        if (!output.exists() || output.lastModified() < changed)
            return false;
        const QFileInfo translated(item.stem + u'.' + translate + u'.' + format);
        if (!translate.isEmpty() && (!translated.exists() || translated.lastModified() < changed))
            return false;
    }
    return true;
}

// The manifest's entries: a path a line, or a JSON object with "path" and options that override
// the command line ("engine", "model", "language", "song"). Relative paths are read from the
// manifest's folder. False with the problem on a bad line.
bool readManifest(const QString& path, QList<Item>& items, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("can't read the manifest “%1”").arg(path);
        return false;
    }
    // Relative paths resolve against the manifest's folder, not the current one.
    const QDir base = QFileInfo(path).absoluteDir();
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        // Skipped lines still count, so "line N" in a problem matches the file's own numbering
        // from 1.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        Item item;
        QString media = line;
        // Only a line starting with "{" is read as JSON; any other line is a path as it stands,
        // spaces inside included.
        if (line.startsWith(u'{')) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            media = object.value(QStringLiteral("path")).toString();
            // Either a line that isn't a JSON object or one without "path" stops the whole
            // manifest.
            if (error.error != QJsonParseError::NoError || media.isEmpty()) {
                problem = QStringLiteral("line %1 of the manifest needs a JSON object with a "
                                         "\"path\"")
                              .arg(n + 1);
                return false;
            }
            // These become "--engine", "--model" and "--language", which batchRun lays over the
            // command line's options.
            for (const QString& key :
                 {QStringLiteral("engine"), QStringLiteral("model"), QStringLiteral("language")}) {
                if (object.contains(key))
                    item.options.insert(QStringLiteral("--") + key, object.value(key).toString());
            }
            // A number (or its digits as a string), checked with the command line's.
            if (object.contains(QStringLiteral("audioTrack")))
                item.options.insert(
                    QStringLiteral("--audio-track"),
                    object.value(QStringLiteral("audioTrack")).toVariant().toString());
            // "song": false becomes --no-song, which batchRun uses to drop a --song given on the
            // command line.
            if (object.contains(QStringLiteral("song")))
                item.flags.append(object.value(QStringLiteral("song")).toBool()
                                      ? QStringLiteral("--song")
                                      : QStringLiteral("--no-song"));
        }
        // display keeps the manifest's own spelling. stem is only the file name, so manifest
        // entries land directly in the output folder instead of mirroring their folders.
        item.media = QDir::cleanPath(base.absoluteFilePath(media));
        item.display = media;
        item.stem = QFileInfo(media).fileName();
        items.append(item);
    }
    return true;
}

// The media under `folder` (recursively): files named as the open panel lists them, and files
// under another name whose first bytes are a media container's. Returns how many other files it
// left out.
int walk(const QString& folder, QList<Item>& items) {
    const QDir root(QFileInfo(folder).absoluteFilePath());
    // Walks subfolders too. Hidden files are neither listed nor counted as left out, since
    // QDir::Hidden isn't asked for.
    QDirIterator it(root.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int leftOut = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The extension is tried first, so a file with a known media extension is taken without
        // reading its content.
        if (!BCMediaFiles::hasMediaExtension(path) && !BCMediaFiles::contentIsMedia(path)) {
            ++leftOut;
            continue;
        }
        Item item;
        item.media = QFileInfo(path).absoluteFilePath();
        // For the folder "/data/Videos" and "/data/Videos/sub/talk.mp4", display is
        // "Videos/sub/talk.mp4" and stem "sub/talk.mp4", so the outputs mirror the subfolders
        // under OUTDIR.
        item.display = QDir(root.dirName()).filePath(root.relativeFilePath(path));
        item.stem = root.relativeFilePath(path);
        items.append(item);
    }
    return leftOut;
}

// Drops only the last extension: "sub/talk.mp4" becomes "sub/talk", "a.tar.gz" becomes "a.tar",
// and "README" stays as it is.
QString withoutSuffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// One run's settings; once batchRun hands it to runBatch, items holds only this share's files.
struct Batch {
    QList<Item> items;
    QStringList formats;
    QString outFolder;   // the outputs (unless beside the media) and the state file
    int jobs = 0;        // 0: the default
    int shard = 0;       // this task's share
    int shards = 1;      // the number of shares
    bool beside = false; // outputs beside each file
    bool force = false;
    bool json = false;
    QString translate; // the language translated files are added in (Apertium), or empty
};

void report(const Batch& batch, const Item& item, const Result& result, LWCliProgress& progress) {
    progress.finish();
    if (batch.json) {
        QJsonObject object{{QStringLiteral("path"), item.media},
                           {QStringLiteral("status"), result.status},
                           {QStringLiteral("seconds"), qRound(result.seconds * 10) / 10.0},
                           {QStringLiteral("captions"), qint64(result.captions)}};
        if (!result.error.isEmpty())
            object.insert(QStringLiteral("error"), result.error);
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    } else if (result.status == QStringLiteral("done")) {
        std::printf("done     %s (%lld captions, %.1f s)\n", item.display.toUtf8().constData(),
                    static_cast<long long>(result.captions), result.seconds);
    } else if (result.status == QStringLiteral("failed")) {
        std::printf("failed   %s: %s\n", item.display.toUtf8().constData(),
                    result.error.toUtf8().constData());
    } else {
        std::printf("%-8s %s\n", result.status.toUtf8().constData(),
                    item.display.toUtf8().constData());
    }
    std::fflush(stdout);
}

// Skips files finished before, then runs the rest as jobs of one LWJobRunner, at most jobs at a
// time, in a local event loop that quits when the last running file ends. Returns interrupted
// after Ctrl+C, otherwise failed when any file failed, and ok when none did.
int runBatch(Batch& batch, WhisperModels& models, ELKeyStore* keys) {
    LWCliProgress progress;
    const QString stateFolder = batch.outFolder;
    // The state file needs its folder even with --beside, where no outputs go there.
    QDir().mkpath(stateFolder);
    const QString statePath = QDir(stateFolder).filePath(stateFileName(batch.shard, batch.shards));
    // Every share's records decide what is skipped; only this share's own file is rewritten.
    const QHash<QString, QJsonObject> earlier = readStates(stateFolder);
    // This share's own state file keeps what it said about files it does not run this time.
    QJsonObject state;
    {
        QFile own(statePath);
        if (own.open(QIODevice::ReadOnly))
            state = QJsonDocument::fromJson(own.readAll())
                        .object()
                        .value(QStringLiteral("files"))
                        .toObject();
    }
    // Rewrites the whole state file after each finished file; a write error is printed and the
    // batch goes on.
    const auto save = [&] {
        const QJsonObject whole{{QStringLiteral("files"), state}};
        try {
            LWFormats::writeAtomically(statePath, QJsonDocument(whole).toJson());
        } catch (const BCError& e) {
            progress.finish();
            printError(e.message());
        }
    };

    int done = 0;
    int failedCount = 0;
    int skipped = 0;
    QList<qsizetype> todo;
    for (qsizetype i = 0; i < batch.items.size(); ++i) {
        const Item& item = batch.items[i];
        if (!batch.force &&
            finishedBefore(item, earlier.value(item.media), batch.formats, batch.translate)) {
            ++skipped;
            report(batch, item, {QStringLiteral("skipped"), 0, 0, {}}, progress);
            continue;
        }
        todo.append(i);
    }

    std::stop_source source;
    QEventLoop loop;
    QObject context;
    LWJobRunner runner;
    // How far each running file's transcription is (by its index in `todo`), written on the
    // workers.
    struct Partial {
        std::mutex lock;
        std::vector<double> done;
    };
    // Each job copies the pointer, so the workers and draw share one set of counters; the lock
    // guards every read and write.
    const auto partial = std::make_shared<Partial>();
    partial->done.assign(size_t(todo.size()), 0.0);
    qsizetype next = 0;
    int running = 0;
    // --jobs wins. Otherwise the first file's footprint stands for all, and an empty share uses
    // the default of one thread and 400 MB.
    const int jobs =
        batch.jobs > 0 ? batch.jobs
                       : defaultJobs(batch.items.isEmpty() ? Footprint{}
                                                           : footprint(batch.items.first().setup));
    const auto draw = [&] {
        const qsizetype finished = done + failedCount;
        QString text = QStringLiteral("Batch of %1: %2 done, %3 failed, %4 skipped")
                           .arg(batch.items.size())
                           .arg(done)
                           .arg(failedCount)
                           .arg(skipped);
        // The files finished and the parts of those running done so far; the bar adds the time
        // left from the pace of it.
        double partly = 0;
        {
            const std::lock_guard hold(partial->lock);
            for (const double f : partial->done)
                partly += f;
        }
        // With 10 files to do, 3 finished, and two running at 0.5 and 0.25, the fraction is (3 +
        // 0.75) / 10 = 0.375; with nothing to do the bar is full.
        const double fraction =
            todo.isEmpty() ? 1.0 : std::min(1.0, (double(finished) + partly) / double(todo.size()));
        progress.update(text, fraction);
    };

    // Declared before it is assigned, so the completion callback inside it can call launch again
    // to fill the freed slot.
    std::function<void()> launch;
    launch = [&] {
        while (running < jobs && next < todo.size() && !source.stop_requested()) {
            const size_t slot = size_t(next);
            const qsizetype index = todo[next++];
            const Item& item = batch.items[index];
            ++running;
            auto started = std::make_shared<QElapsedTimer>();
            started->start();
            // Written by the worker and read by the completion callback, so both hold the shared
            // pointer.
            auto captions = std::make_shared<qsizetype>(0);
            const LWTranscription::Services services{models, keys};
            const LWTranscription::DownloadQuestion ask = downloadQuestion(
                item.setup.download, item.setup.request.modelID, item.setup.request.song);
            const QStringList formats = batch.formats;
            const QString translate = batch.translate;
            // The worker captures copies of the item and settings, never the batch. Only the
            // completion callback touches the counters and the state.
            runner.start(
                QStringLiteral("batch"), source,
                [item, services, ask, formats, translate, captions, partial,
                 slot](std::stop_token stop) {
                    const BCOpenedMedia media = BCMediaOpener::openOriginal(item.media, stop);
                    if (!media.hasAudio)
                        throw BCError(QStringLiteral("This file has no audio to transcribe."));
                    LWTranscription::Request request = item.setup.request;
                    request.asset = media.asset;
                    // A track is chosen only when one was asked for; 0 leaves the asset as opened.
                    if (item.setup.audioTrack > 0)
                        BCMediaOpener::chooseSoundTrack(request.asset, item.setup.audioTrack);
                    request.duration = media.duration;
                    // Only reports that carry a fraction move the bar; each is clamped to 0..1 and
                    // stored in this file's slot.
                    const auto status = [partial, slot](const QString&, std::optional<double> f) {
                        if (!f)
                            return;
                        const std::lock_guard hold(partial->lock);
                        partial->done[slot] = std::clamp(*f, 0.0, 1.0);
                    };
                    const LWTranscription::Result result = LWTranscription::run(
                        request, services, status, ask, [](const QString&) {}, stop);
                    // Thrown with the note as its message, so nothing is written for a file with
                    // no captions.
                    if (result.captions.isEmpty())
                        throw BCError(result.note);
                    // Makes the stem's mirrored subfolder before the first output.
                    QDir().mkpath(QFileInfo(item.stem).absolutePath());
                    for (const QString& format : formats) {
                        // Checked before each format, so a stop request leaves the remaining
                        // formats unwritten.
                        if (stop.stop_requested())
                            throw BCCancelled{};
                        // batchRun already accepted every format through kindForPath, so the
                        // answer can be dereferenced.
                        const auto kind = *LWFormats::kindForPath(QStringLiteral("x.") + format);
                        LWFormats::writeAtomically(
                            item.stem + u'.' + format,
                            LWFormats::text(kind, result.captions, item.setup.timestamps).toUtf8());
                    }
                    // The translated files beside them, "talk.es.srt", from one Apertium run.
                    if (!translate.isEmpty()) {
                        TRApertium apertium;
                        // Takes the spoken language's first part in lower case, so "es-MX" gives
                        // "es"; an empty language or "auto" is taken as English.
                        const QString spoken =
                            item.setup.request.language.section(u'-', 0, 0).toLower();
                        const TRTranslate::Outcome outcome = TRTranslate::run(
                            apertium, result.captions, {},
                            spoken.isEmpty() || spoken == u"auto" ? QStringLiteral("en") : spoken,
                            translate, CaptionMath::Rules{}, stop);
                        if (outcome.stopped)
                            throw BCCancelled{};
                        // Only the translated text goes into these files.
                        const Captions shown = CaptionTranslation::shownCaptions(
                            outcome.captions, CaptionTranslation::Shown::translation);
                        for (const QString& format : formats) {
                            const auto kind =
                                *LWFormats::kindForPath(QStringLiteral("x.") + format);
                            LWFormats::writeAtomically(
                                item.stem + u'.' + translate + u'.' + format,
                                LWFormats::text(kind, shown, item.setup.timestamps).toUtf8());
                        }
                    }
                    *captions = result.captions.size();
                    // Nothing is left to apply afterwards; the outputs are already written.
                    return std::function<void()>([] {});
                },
                &context,
                [&, index, slot, started, captions](const LWJobRunner::Outcome& outcome) {
                    --running;
                    {
                        // Counted among the finished (or not at all) from now on.
                        const std::lock_guard hold(partial->lock);
                        // Zeroed before done or failedCount grows, so draw never counts this file
                        // twice.
                        partial->done[slot] = 0;
                    }
                    const Item& finished = batch.items[index];
                    // Starts as "stopped"; an outcome with something to apply becomes done, and
                    // one with an error becomes failed.
                    Result result{QStringLiteral("stopped"), started->elapsed() / 1000.0, 0, {}};
                    if (outcome.apply) {
                        result.status = QStringLiteral("done");
                        result.captions = *captions;
                        ++done;
                    } else if (outcome.error) {
                        result.status = QStringLiteral("failed");
                        result.error = *outcome.error;
                        ++failedCount;
                    }
                    // A stopped file isn't recorded, so the next run does it again. Done and
                    // failed files are saved at once, keeping the state on disk current after
                    // every file.
                    if (!outcome.stopped()) {
                        QJsonObject record{{QStringLiteral("status"), result.status},
                                           {QStringLiteral("options"), finished.fingerprint},
                                           {QStringLiteral("seconds"), result.seconds},
                                           {QStringLiteral("captions"), qint64(result.captions)}};
                        if (!result.error.isEmpty())
                            record.insert(QStringLiteral("error"), result.error);
                        // Keyed by the absolute media path, the same key the skip check looks
                        // records up by.
                        state.insert(finished.media, record);
                        save();
                    }
                    report(batch, finished, result, progress);
                    draw();
                    launch();
                    // Quits only when nothing runs; the launch just before has already started
                    // whatever could still start.
                    if (running == 0)
                        loop.quit();
                });
        }
    };

    // Ctrl+C stops the running files (their outputs are written whole or not at all) and starts
    // no more; the next run does the rest.
    QTimer interrupt;
    // Polls every 20 ms, since the signal handler can only raise the flag.
    QObject::connect(&interrupt, &QTimer::timeout, [&source] {
        if (interruptRequested())
            source.request_stop();
    });
    interrupt.start(20);
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, draw);
    // Redraws twice a second, so the bar and its time estimate move between files.
    redraw.start(500);
    draw();
    launch();
    // Runs the loop only if a file started; otherwise no completion would ever quit it.
    if (running > 0)
        loop.exec();
    progress.finish();
    // An interruption is reported ahead of any failures.
    if (source.stop_requested())
        return interrupted;
    return failedCount > 0 ? int(failed) : int(ok);
}

// The sbatch script of an array job whose tasks each run one share of this batch.
void printSlurmScript(const Batch& batch, const QStringList& forwarded, int tasks,
                      const Footprint& f) {
    // The paths are absolute so the tasks can start in any folder.
    const QString out = QDir(batch.outFolder).absolutePath();
    QStringList command{shellQuoted(QCoreApplication::applicationFilePath()),
                        QStringLiteral("batch")};
    for (const QString& arg : forwarded)
        command.append(shellQuoted(arg));
    // Each task runs one file at a time, prints JSON lines, and takes the share named by
    // SLURM_ARRAY_TASK_ID. The double quotes let the shell expand that variable, which
    // single-quoted words would not.
    command << QStringLiteral("--jobs 1 --json")
            << QStringLiteral("--shard \"$SLURM_ARRAY_TASK_ID/%1\"").arg(tasks);
    // %%A and %%a reach sbatch as %A and %a, its job id and array index. --tasks 4 writes
    // --array=0-3, and the cores and memory come from the footprint passed in.
    std::printf("#!/bin/sh\n"
                "#SBATCH --job-name=lorowen-batch\n"
                "#SBATCH --array=0-%d\n"
                "#SBATCH --ntasks=1\n"
                "#SBATCH --cpus-per-task=%d\n"
                "#SBATCH --mem=%dM\n"
                "#SBATCH --output=%s/lorowen-batch-%%A_%%a.jsonl\n"
                "#SBATCH --error=%s/lorowen-batch-%%A_%%a.log\n"
                "# Each task captions its share of the files into the shared output folder and\n"
                "# writes one JSON line per file; the whole report is\n"
                "#   cat %s/lorowen-batch-<job id>_*.jsonl\n"
                "%s\n",
                tasks - 1, f.threads, f.megabytes, out.toUtf8().constData(),
                out.toUtf8().constData(), out.toUtf8().constData(),
                command.join(u' ').toUtf8().constData());
    std::fflush(stdout);
}

// Parses the options, gathers, sorts and de-duplicates the files, and settles their output names.
// It then either prints an array script or runs this share's files.
int batchRun(const Command& self, const QStringList& args) {
    QStringList rest;
    QString outFolder;
    // Every -o is taken out here, and a later one replaces an earlier one.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] != QStringLiteral("-o")) {
            rest.append(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
            return usageError(self, QStringLiteral("-o needs a folder"));
        outFolder = args[++i];
    }
    ParsedArgs parsed;
    int status = ok;
    // transcribe's valued options and flags plus batch's own. --lyrics can reach parsed.options
    // only as one of transcribe's, and it is refused below.
    const QStringList valued = transcribeValued()
                               << QStringLiteral("--format") << QStringLiteral("--jobs")
                               << QStringLiteral("--manifest") << QStringLiteral("--shard")
                               << QStringLiteral("--tasks") << QStringLiteral("--translate");
    const QStringList flagNames = transcribeFlags()
                                  << QStringLiteral("--beside") << QStringLiteral("--force")
                                  << QStringLiteral("--json") << QStringLiteral("--slurm-script");
    if (!parseArgs(self, rest, valued, flagNames, parsed, status))
        return status;

    Batch batch;
    batch.beside = parsed.flags.contains(QStringLiteral("--beside"));
    batch.force = parsed.flags.contains(QStringLiteral("--force"));
    batch.json = parsed.flags.contains(QStringLiteral("--json"));
    batch.translate = parsed.options.value(QStringLiteral("--translate"));
    // Checked only when given; without --translate, batch.translate stays empty and nothing is
    // translated.
    if (parsed.options.contains(QStringLiteral("--translate")) &&
        !LWProject::isLanguageCode(batch.translate))
        return usageError(self, QStringLiteral("--translate takes the language to add "
                                               "translated files in, such as es"));
    if (outFolder.isEmpty() && !batch.beside)
        return usageError(self, QStringLiteral("give the output folder with -o (or --beside)"));
    // With --beside and no -o, the state file goes to the current folder.
    batch.outFolder = QDir(outFolder.isEmpty() ? QDir::currentPath() : outFolder).absolutePath();
    const QString manifest = parsed.options.value(QStringLiteral("--manifest"));
    if (parsed.positional.isEmpty() && manifest.isEmpty())
        return usageError(self, QStringLiteral("give media files, folders or --manifest"));

    // "SRT, vtt,srt" becomes srt then vtt: trimmed, lower-cased, with duplicates dropped; the
    // default is srt.
    for (const QString& format :
         parsed.options.value(QStringLiteral("--format"), QStringLiteral("srt")).split(u',')) {
        const QString f = format.trimmed().toLower();
        if (!LWFormats::kindForPath(QStringLiteral("x.") + f))
            return usageError(self,
                              QStringLiteral("unknown format %1 (known: srt, vtt, txt)").arg(f));
        if (!batch.formats.contains(f))
            batch.formats.append(f);
    }
    bool number = true;
    if (parsed.options.contains(QStringLiteral("--jobs"))) {
        batch.jobs = parsed.options.value(QStringLiteral("--jobs")).toInt(&number);
        if (!number || batch.jobs < 1)
            return usageError(self, QStringLiteral("--jobs takes a number of files at a time"));
    }
    if (parsed.options.contains(QStringLiteral("--shard"))) {
        const QStringList parts = parsed.options.value(QStringLiteral("--shard")).split(u'/');
        bool first = false;
        bool second = false;
        if (parts.size() == 2) {
            batch.shard = parts[0].toInt(&first);
            batch.shards = parts[1].toInt(&second);
        }
        // "2/4" passes. "4/4" and "-1/4" are out of range, "2" lacks a part, and "a/4" isn't a
        // number, so all four are refused.
        if (!first || !second || batch.shards < 1 || batch.shard < 0 || batch.shard >= batch.shards)
            return usageError(self, QStringLiteral("--shard takes I/N with 0 ≤ I < N"));
    }
    // Only the printed script uses tasks; a run without --slurm-script ignores it.
    int tasks = 4;
    if (parsed.options.contains(QStringLiteral("--tasks"))) {
        tasks = parsed.options.value(QStringLiteral("--tasks")).toInt(&number);
        if (!number || tasks < 1)
            return usageError(self, QStringLiteral("--tasks takes the number of array tasks"));
    }
    if (parsed.options.contains(QStringLiteral("--lyrics")))
        return usageError(self, QStringLiteral("--lyrics times one song; use transcribe"));

    // The inputs: files as given, folders walked, the manifest's lines.
    QList<Item> items;
    int leftOut = 0;
    for (const QString& input : parsed.positional) {
        const QFileInfo info(input);
        // A folder is walked; any other input is taken as a media file without checking its
        // extension.
        if (info.isDir()) {
            leftOut += walk(input, items);
            continue;
        }
        Item item;
        item.media = info.absoluteFilePath();
        item.display = input;
        // Files named directly land flat in the output folder under their file name.
        item.stem = info.fileName();
        items.append(item);
    }
    if (!manifest.isEmpty()) {
        QString problem;
        if (!readManifest(manifest, items, problem))
            return usageError(self, problem);
    }

    // Said on the error stream, so that --json's lines stay one object per file (and by the
    // tasks themselves, not in a printed script).
    if (leftOut > 0 && !parsed.flags.contains(QStringLiteral("--slurm-script"))) {
        // Not printed when making the script, since its tasks walk the folders again and say it
        // themselves.
        const QString said =
            leftOut == 1
                ? QStringLiteral("Left out 1 file under the folders as not media.")
                : QStringLiteral("Left out %1 files under the folders as not media.").arg(leftOut);
        std::fprintf(stderr, "%s\n", said.toUtf8().constData());
    }
    // Checked after the manifest, so a manifest alone can fill the list.
    if (items.isEmpty()) {
        printError(QStringLiteral("No media files found (the folders hold none of: %1).")
                       .arg(LWFormats::exts().join(QStringLiteral(", "))));
        return int(failed);
    }

    // The window's preferences, read and never written; each file's options are the command
    // line's with the manifest's on top.
    const std::unique_ptr<BCPreferences> preferences = BCPreferences::user(false);
    WhisperModels models(*preferences);
    bool scribe = false;
    // The manifest's options replace the command line's one by one, and a manifest "song": false
    // removes the command line's --song. A setup problem in any file stops the batch before
    // anything runs.
    for (Item& item : items) {
        QHash<QString, QString> options = parsed.options;
        for (auto it = item.options.begin(); it != item.options.end(); ++it)
            options.insert(it.key(), it.value());
        QStringList flags = parsed.flags;
        if (item.flags.contains(QStringLiteral("--no-song")))
            flags.removeAll(QStringLiteral("--song"));
        flags += item.flags;
        if (!transcribeSetup(self, options, flags, *preferences, models, item.setup, status))
            return status;
        // Made with the batch's formats and translation, so changing either makes earlier results
        // unfinished.
        item.fingerprint = fingerprintOf(item.setup, batch.formats, batch.translate);
        scribe = scribe || item.setup.request.engine == LWEngine::scribe;
    }

    // Sorted paths, so that every task of an array job sees the same list and the same split.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.media < b.media; });
    // A path given twice, such as a file named directly and again through its folder, runs once.
    items.erase(std::unique(items.begin(), items.end(),
                            [](const Item& a, const Item& b) { return a.media == b.media; }),
                items.end());
    // Two files that would write the same outputs ("talk.mp4" and "talk.wav") keep their
    // extensions in the output names.
    std::map<QString, int> stems;
    // Beside the media, the stem is the media's path without its extension; otherwise it goes
    // under OUTDIR.
    for (Item& item : items) {
        item.stem = batch.beside ? withoutSuffix(item.media)
                                 : QDir(batch.outFolder).filePath(withoutSuffix(item.stem));
        ++stems[item.stem];
    }
    // "talk.mp4" and "talk.wav" both map to "/out/talk", so they become "/out/talk.mp4" and
    // "/out/talk.wav" and write "talk.mp4.srt" and "talk.wav.srt".
    for (Item& item : items) {
        if (stems[item.stem] > 1)
            item.stem =
                batch.beside ? item.media : item.stem + u'.' + QFileInfo(item.media).suffix();
    }

    // The script forwards the inputs, not the file list, so each task gathers, sorts and splits
    // the same files itself.
    if (parsed.flags.contains(QStringLiteral("--slurm-script"))) {
        // The same batch with absolute paths, for tasks that start in another folder.
        QStringList forwarded;
        for (const QString& input : parsed.positional)
            forwarded.append(QFileInfo(input).absoluteFilePath());
        // -o is always forwarded as an absolute path, so with --beside the tasks share this run's
        // state folder.
        forwarded << QStringLiteral("-o") << batch.outFolder;
        if (!manifest.isEmpty())
            forwarded << QStringLiteral("--manifest") << QFileInfo(manifest).absoluteFilePath();
        forwarded << QStringLiteral("--format") << batch.formats.join(u',');
        if (!batch.translate.isEmpty())
            forwarded << QStringLiteral("--translate") << batch.translate;
        for (const QString& name : transcribeValued()) {
            if (parsed.options.contains(name))
                forwarded << name << parsed.options.value(name);
        }
        const QStringList passed = transcribeFlags()
                                   << QStringLiteral("--beside") << QStringLiteral("--force");
        for (const QString& flag : passed) {
            if (parsed.flags.contains(flag))
                forwarded << flag;
        }
        // Starts from one thread and 400 MB, then takes the largest thread count and memory over
        // all files, since any task may get the heaviest file.
        Footprint f;
        for (const Item& item : items) {
            const Footprint each = footprint(item.setup);
            f.threads = std::max(f.threads, each.threads);
            f.megabytes = std::max(f.megabytes, each.megabytes);
        }
        // The tasks' reports go into the output folder, which must exist when they start.
        QDir().mkpath(batch.outFolder);
        // The script goes to standard output and nothing is run.
        printSlurmScript(batch, forwarded, tasks, f);
        return ok;
    }

    QList<Item> share;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Round robin over the sorted list: ten files in 3 shares give share 1 the files 1, 4 and
        // 7.
        if (i % batch.shards == batch.shard)
            share.append(items[i]);
    }
    batch.items = share;
    // The key store is opened only when some file uses Scribe; otherwise runBatch gets a null
    // pointer.
    std::unique_ptr<ELKeyStore> keys;
    if (scribe)
        keys = ELKeyStore::system();
    return runBatch(batch, models, keys.get());
}

} // namespace

// Pairs the name, synopsis and help with batchRun for run's lookup by name.
Command batchCommand() {
    return {
        QStringLiteral("batch"),
        QStringLiteral("INPUT… -o OUTDIR [--format srt,vtt,txt] [--jobs N] [--beside] "
                       "[--manifest FILE] [--force] [--json] [--shard I/N] [--slurm-script "
                       "[--tasks N]] [--translate LANG] [transcribe's --engine, --model, "
                       "--language, --song, --audio-track, --vad, --download, --timestamps]"),
        QStringLiteral(
            "Transcribes many files: media files, folders (walked, media recognised by\n"
            "extension as the open panel does, or by their first bytes; the count of other\n"
            "files left out is printed on the error stream) and the lines of --manifest (a path a "
            "line,\n"
            "or JSON objects with \"path\" and \"engine\", \"model\", \"language\", \"song\",\n"
            "\"audioTrack\"). A file without the --audio-track asked for fails with a sentence.\n"
            "Outputs mirror the folders under OUTDIR (or sit beside each file with\n"
            "--beside; the state file then goes to OUTDIR or the current folder). A rerun\n"
            "skips files finished with the same options whose outputs\n"
            "are newer than the media (--force redoes them). --jobs defaults to what the\n"
            "cores and free memory hold. --json prints one JSON object per file. Exit\n"
            "status 3 when any file failed. --shard I/N takes the I-th of N shares of the\n"
            "sorted list; --slurm-script prints an sbatch array script of --tasks shares.\n"
            "--translate LANG adds the captions translated by Apertium beside each output\n"
            "(talk.srt and talk.es.srt)."),
        batchRun};
}

} // namespace LWCli
