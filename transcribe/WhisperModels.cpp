/*
 * Serves model downloads on the main thread as a queue. `ensure` wraps each call in a Request and
 * appends it to `m_waiting`; `pump` then takes requests in arrival order. A request is finished at
 * once when it is already stopped, has nothing missing, its folder can't be made or the disk is
 * too full; otherwise `pump` makes it the single Run. A Run fetches each missing file through
 * ModelDownloader into its ".part" file, hashes and installs it on a pool thread, then moves to
 * the next file. `endRun` hands the result to the request's `done` and pumps again. Stop tokens
 * reach a run only through queued `cancelFromToken` calls.
 */
#include "WhisperModels.h"

#include "BCError.h"
#include "BCPreferences.h"
#include "ModelDownloader.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <condition_variable>
#include <mutex>

namespace {

QString partPath(const QString& folder, const WhisperModel& model) {
    return QDir(folder).filePath(model.file + QStringLiteral(".part"));
}

} // namespace

// One `ensure` call, owned by `m_waiting` until it is finished or becomes a Run. `id` is what a
// queued cancel uses to find it later. `onStop` sits behind a pointer because a stop_callback can
// be neither moved nor copied.
struct WhisperModels::Request {
    quint64 id = 0;
    QList<WhisperModel> models;
    Progress progress;
    Done done;
    std::stop_token stop;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
};

// The single active download. `total` counts the full size of every missing file, whatever the
// ".part" files already hold.
struct WhisperModels::Run {
    std::unique_ptr<Request> request;
    QString folder;
    QList<WhisperModel> missing;
    qint64 total = 0;
    qint64 done = 0; // bytes of the files installed by this run
    qsizetype index = 0;
    int reported = -1; // last reported fraction in thousandths
    ModelDownloader* downloader = nullptr;
    QFutureWatcher<std::exception_ptr>* check = nullptr;
    std::stop_source checkStop;
    bool cancelled = false;
};

// An empty stored preference falls back to the default id. An id that is no longer offered is kept
// as it is; byID resolves it to the default when the record is needed.
WhisperModels::WhisperModels(BCPreferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences),
      m_network(std::make_unique<QNetworkAccessManager>()) {
    const QString stored = m_preferences.value(BCPref::whisperModel).toString();
    m_modelID = stored.isEmpty() ? WhisperModel::defaultID() : stored;
}

// The order is cancel, wait, end, pump. The hashing thread is allowed to return first. Any run
// still present is then ended as cancelled, and pump fails every queued request because
// `m_closing` is set. As a result, each `done` still runs before the object goes away.
WhisperModels::~WhisperModels() {
    m_closing = true; // pump() starts nothing more
    if (m_run) {
        m_run->cancelled = true;
        m_run->checkStop.request_stop();
        if (m_run->downloader)
            m_run->downloader->cancel(); // ends the run through onFetched
    }
    if (m_run && m_run->check)
        m_run->check->waitForFinished();
    if (m_run)
        endRun(std::make_exception_ptr(BCCancelled()));
    pump();
}

// Returns early on an unchanged value, so `changed` fires only on a real change and the preference
// is not rewritten.
void WhisperModels::setModelID(const QString& id) {
    if (id == m_modelID)
        return;
    m_modelID = id;
    m_preferences.setValue(BCPref::whisperModel, id);
    emit changed();
}

bool WhisperModels::useGPU() const {
    return m_preferences.flag(BCPref::whisperGPU, true);
}

void WhisperModels::setUseGPU(bool on) {
    if (on == useGPU())
        return;
    m_preferences.setValue(BCPref::whisperGPU, on);
    emit changed();
}

bool WhisperModels::skipSilence() const {
    return m_preferences.flag(BCPref::skipSilence, true);
}

void WhisperModels::setSkipSilence(bool on) {
    if (on == skipSilence())
        return;
    m_preferences.setValue(BCPref::skipSilence, on);
    emit changed();
}

// Reads the shared folder from whatever thread calls it, and touches no member state.
bool WhisperModels::installed(const WhisperModel& model) const {
    return isInstalled(model, folder());
}

void WhisperModels::ensure(const QList<WhisperModel>& models, Progress progress, Done done,
                           std::stop_token stop) {
    // Ids come from `m_nextId`, starting at 1 and never reused, so a late cancel for a request
    // that has already finished matches nothing and does nothing.
    auto request = std::make_unique<Request>();
    request->id = m_nextId++;
    request->models = models;
    request->progress = std::move(progress);
    request->done = std::move(done);
    request->stop = stop;
    const quint64 id = request->id;
    // If `stop` is already stopped, the standard runs the callback right here. Its queued cancel
    // then finds nothing, because pump below already finished the request as stopped. The queued
    // call is bound to `this`, so Qt drops it if the object is gone first.
    request->onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([this, id] {
            // Any thread: the run is ended on the main thread.
            QMetaObject::invokeMethod(
                this, [this, id] { cancelFromToken(id); }, Qt::QueuedConnection);
        }));
    m_waiting.append(request.release());
    pump();
}

void WhisperModels::ensureFromWorker(const QList<WhisperModel>& models, std::stop_token stop,
                                     Progress progress) {
    // Blocking on the main thread would deadlock: the queued ensure could never run there.
    if (QThread::currentThread() == thread())
        throw std::logic_error("WhisperModels::ensureFromWorker on the main thread");
    struct Wait {
        std::mutex lock;
        std::condition_variable_any ended;
        bool finished = false;
        bool left = false; // the worker no longer waits: its progress callback may be gone
        std::exception_ptr error;
    };
    // Shared so that the `done` lambda can still write into it after the worker has thrown and
    // returned.
    auto wait = std::make_shared<Wait>();
    // Reports reach the caller's callback only while the caller still waits for the run.
    const Progress guarded = [wait, progress](double fraction, const QString& text) {
        const std::lock_guard hold(wait->lock);
        if (!wait->left && progress)
            progress(fraction, text);
    };
    // `ensure` must run on the main thread, so it is queued there. `done` then wakes this thread
    // under the same lock.
    QMetaObject::invokeMethod(
        this,
        [this, models, stop, guarded, wait] {
            ensure(
                models, guarded,
                [wait](std::exception_ptr error) {
                    std::lock_guard guard(wait->lock);
                    wait->error = error;
                    wait->finished = true;
                    wait->ended.notify_all();
                },
                stop);
        },
        Qt::QueuedConnection);
    // The wait hears the stop token itself: when the main thread no longer runs its event loop
    // (the window has closed), the queued run may never start or end, and a stopped job must
    // not hang on it. The run, if it started, ends on its own through the same token.
    std::unique_lock guard(wait->lock);
    // The wait returns false only when `stop` fired before `finished` was set. Setting `left`
    // while the lock is held means any later progress report finds it and drops itself.
    const bool finished = wait->ended.wait(guard, stop, [&] { return wait->finished; });
    wait->left = true;
    if (!finished)
        throw BCCancelled{};
    if (wait->error)
        std::rethrow_exception(wait->error);
}

void WhisperModels::pump() {
    // A `done` run from finishRequest may call ensure, which calls pump again. That inner call
    // returns here, and the outer loop picks up the newly queued request.
    if (m_pumping)
        return;
    m_pumping = true;
    while (m_closing && !m_waiting.isEmpty()) {
        finishRequest(std::unique_ptr<Request>(m_waiting.takeFirst()),
                      std::make_exception_ptr(BCCancelled()));
    }
    while (!m_run && !m_waiting.isEmpty()) {
        std::unique_ptr<Request> request(m_waiting.takeFirst());
        if (request->stop.stop_requested()) {
            finishRequest(std::move(request), std::make_exception_ptr(BCCancelled()));
            continue;
        }
        const QString where = folder();
        QList<WhisperModel> missing;
        for (const WhisperModel& model : request->models) {
            // Skipping duplicates keeps one file from being fetched twice, and from being counted
            // twice in `total`.
            if (!isInstalled(model, where) && !missing.contains(model))
                missing.append(model);
        }
        if (missing.isEmpty()) {
            finishRequest(std::move(request), nullptr);
            continue;
        }

        // What is still to come, less what the ".part" files already hold.
        qint64 total = 0;
        qint64 needed = 0;
        QStringList names;
        for (const WhisperModel& model : missing) {
            total += model.bytes;
            const qint64 part = QFileInfo(partPath(where, model)).size();
            // A ".part" larger than the model can't be resumed and counts in full. For example, a
            // 574,041,195-byte model with a 200,000,000-byte ".part" needs 374,041,195 more bytes.
            needed += part > 0 && part <= model.bytes ? model.bytes - part : model.bytes;
            names.append(model.name);
        }
        if (!QDir().mkpath(where)) {
            finishRequest(std::move(request),
                          std::make_exception_ptr(BCError(
                              QStringLiteral("Can't create the models folder “%1”.").arg(where))));
            continue;
        }
        // QStorageInfo reports -1 when it can't tell, and the check below then lets the download
        // proceed.
        const qint64 free = freeBytes ? freeBytes(where) : QStorageInfo(where).bytesAvailable();
        if (free >= 0 && free < needed) {
            finishRequest(
                std::move(request),
                std::make_exception_ptr(BCError(
                    QStringLiteral("There isn't enough free space to download %1: %2 more is "
                                   "needed, and only %3 is free on the disk that holds “%4”. "
                                   "Free up some space and try again.")
                        .arg(names.join(QStringLiteral(" and ")), byteCount(needed),
                             byteCount(free), where))));
            continue;
        }

        m_run = std::make_unique<Run>();
        m_run->request = std::move(request);
        m_run->folder = where;
        m_run->missing = missing;
        // Clamped to at least 1 so the fractions below never divide by zero.
        m_run->total = std::max<qint64>(total, 1);
        // The loop then stops, because `m_run` is set; the next request waits until endRun calls
        // pump.
        nextFile();
    }
    m_pumping = false;
}

void WhisperModels::nextFile() {
    Run& run = *m_run;
    const WhisperModel& model = run.missing[run.index];
    m_downloading = model.id;
    // Starts the bar where the earlier files of this run left it. For example, with 190,085,487
    // bytes already done out of 190,970,585, the second file starts at about 0.995.
    m_fraction = double(run.done) / double(run.total);
    m_status = QStringLiteral("Downloading %1 (%2)…").arg(model.name, byteCount(model.bytes));
    // Resetting to -1 makes the first report for this file go out even if its thousandth equals
    // the last one sent.
    run.reported = -1;
    emit changed();

    const QString part = partPath(run.folder, model);
    const qint64 held = QFileInfo(part).size();
    // A ".part" longer than the model can't be a prefix of it, so it is deleted and the downloader
    // starts from zero.
    if (held > model.bytes)
        QFile::remove(part);
    if (held == model.bytes) {
        // Fully fetched last time but not installed: check it without asking the server.
        reportBytes(held);
        onFetched(nullptr);
        return;
    }
    run.downloader = new ModelDownloader(*m_network, this);
    run.downloader->start(
        QUrl(model.urlString), part, [this](qint64 received) { reportBytes(received); },
        [this](std::exception_ptr error) { onFetched(error); });
}

void WhisperModels::reportBytes(qint64 received) {
    Run& run = *m_run;
    const WhisperModel& model = run.missing[run.index];
    const double fraction = std::clamp(double(run.done + received) / double(run.total), 0.0, 1.0);
    // For example, a fraction of 0.4567 becomes 456 thousandths, and the text shows 45%.
    const int thousandths = int(fraction * 1000);
    if (thousandths == run.reported)
        return; // at most a thousand reports a run
    run.reported = thousandths;
    m_fraction = fraction;
    if (run.request->progress) {
        run.request->progress(
            fraction,
            QStringLiteral("Downloading %1: %2%").arg(model.name).arg(int(fraction * 100)));
    }
    emit changed();
}

void WhisperModels::onFetched(std::exception_ptr error) {
    Run& run = *m_run;
    // Uses deleteLater because this runs from the downloader's own callback.
    if (run.downloader) {
        run.downloader->deleteLater();
        run.downloader = nullptr;
    }
    // A download that finished in spite of a cancel is still treated as stopped.
    if (!error && run.cancelled)
        error = std::make_exception_ptr(BCCancelled());
    if (error) {
        endRun(error);
        return;
    }
    const WhisperModel model = run.missing[run.index];
    m_status = QStringLiteral("Checking %1…").arg(model.name);
    emit changed();
    if (run.request->progress)
        run.request->progress(m_fraction,
                              QStringLiteral("Checking the download (safety checksum)…"));

    // Hashing hundreds of megabytes runs off the main thread.
    run.check = new QFutureWatcher<std::exception_ptr>(this);
    // `m_run` is read when the signal arrives, not captured now; the run outlives its check
    // because the destructor and endRun wait for it or end only after it.
    connect(run.check, &QFutureWatcher<std::exception_ptr>::finished, this,
            [this] { onInstalled(m_run->check->result()); });
    const QString part = partPath(run.folder, model);
    const QString where = run.folder;
    const std::stop_token stop = run.checkStop.get_token();
    // Captures copies only, so the pool thread never touches member state. Its stop token lets a
    // cancel or the destructor cut the hashing short.
    run.check->setFuture(QtConcurrent::run([part, model, where, stop]() -> std::exception_ptr {
        try {
            install(part, model, where, stop);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }));
}

void WhisperModels::onInstalled(std::exception_ptr error) {
    Run& run = *m_run;
    run.check->deleteLater();
    run.check = nullptr;
    if (error) {
        endRun(error);
        return;
    }
    // Bumping `m_tick` tells watchers that the set of installed models changed.
    ++m_tick;
    m_downloading.reset();
    const WhisperModel& model = run.missing[run.index];
    // The last file ends the run here, with the ready sentence and a full bar.
    if (run.index + 1 == run.missing.size()) {
        m_fraction = 1;
        m_status = QStringLiteral("Ready — the model is stored on this computer.");
        emit changed();
        endRun(nullptr);
        return;
    }
    emit changed();
    run.done += model.bytes;
    ++run.index;
    // A cancel that arrived while the file was being checked takes effect between files.
    if (run.cancelled) {
        endRun(std::make_exception_ptr(BCCancelled()));
        return;
    }
    nextFile();
}

void WhisperModels::endRun(std::exception_ptr error) {
    // `m_run` is emptied first, so `done` and the pump below see no active run and can start the
    // next request.
    std::unique_ptr<Run> run = std::move(m_run);
    // On success, the status was already set by onInstalled, or else left unchanged.
    if (error) {
        // Whoever asked for the run, the models list says how it ended.
        m_downloading.reset();
        m_status = endSentence(error);
        emit changed();
    }
    finishRequest(std::move(run->request), error);
    pump();
}

void WhisperModels::cancelFromToken(quint64 requestId) {
    // A request that is still waiting is simply removed and finished. The running one is only
    // flagged and stopped, and it ends later through onFetched or onInstalled.
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting[i]->id == requestId) {
            std::unique_ptr<Request> request(m_waiting.takeAt(i));
            finishRequest(std::move(request), std::make_exception_ptr(BCCancelled()));
            return;
        }
    }
    if (!m_run || m_run->request->id != requestId)
        return;
    m_run->cancelled = true;
    m_run->checkStop.request_stop();
    if (m_run->downloader)
        m_run->downloader->cancel();
}

void WhisperModels::finishRequest(std::unique_ptr<Request> request, std::exception_ptr error) {
    request->onStop.reset(); // before `done`, which may end the token's owner
    if (request->done)
        request->done(error);
}

QString WhisperModels::endSentence(std::exception_ptr error) {
    // Any exception type outside these three escapes this function.
    try {
        std::rethrow_exception(error);
    } catch (const BCCancelled&) {
        return QStringLiteral("Download stopped.");
    } catch (const BCError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void WhisperModels::startDownload(const WhisperModel& model) {
    // Refuses while any run is showing a download or one of its own is pending; it never queues
    // behind them.
    if (m_downloading || m_task)
        return;
    m_task = std::make_unique<std::stop_source>();
    // The voice detector is always requested alongside the chosen model.
    ensure(
        {model, WhisperModel::voiceDetector()}, {},
        [this](std::exception_ptr error) {
            m_task.reset();
            // A successful end leaves the status as onInstalled set it, or unchanged if nothing
            // was missing.
            if (!error)
                return;
            // Refusals before the first byte never start a run, so they are said here.
            m_status = endSentence(error);
            emit changed();
        },
        m_task->get_token());
}

void WhisperModels::stopDownload() {
    if (m_task)
        m_task->request_stop();
    // The running download and every request waiting for one end as stopped, whether the
    // settings window or a transcription asked for them: nothing is fetched until asked again.
    QList<quint64> ids;
    // The ids are gathered first because cancelFromToken removes entries from `m_waiting`, which
    // would upset a loop running over it.
    for (const Request* request : std::as_const(m_waiting))
        ids.append(request->id);
    if (m_run)
        ids.append(m_run->request->id);
    for (const quint64 id : ids)
        cancelFromToken(id);
}

void WhisperModels::remove(const WhisperModel& model) {
    const QDir dir(folder());
    QFile::remove(dir.filePath(model.file + QStringLiteral(".verified")));
    QFile::remove(dir.filePath(model.file));
    // The ".part" of the model being downloaded is left alone, since the downloader is still
    // writing to it.
    if (m_downloading != model.id)
        QFile::remove(partPath(dir.path(), model));
    ++m_tick;
    m_status = QStringLiteral("%1 removed from this computer.").arg(model.name);
    emit changed();
}

bool WhisperModels::showFolder() {
    // The folder is created first so the file browser has something to open on a first run.
    QDir().mkpath(folder());
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder())))
        return true;
    // No file manager answered: the person can still go there by hand.
    m_status = QStringLiteral("No file manager could open the models folder. It is “%1”.")
                   .arg(QDir::toNativeSeparators(folder()));
    emit changed();
    return false;
}
