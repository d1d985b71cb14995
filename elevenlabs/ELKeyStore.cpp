/*
 * Turns a concrete store's raw item operations into key-level answers, and adds blocking forms of
 * them. read, save and remove call the subclass's readItem, writeItem or deleteItem. They turn the
 * result into an Answer, decoding UTF-8 for reads, and pass it back through answerLater, so the
 * caller's callback runs from the event loop. wait drives one of these asynchronous operations to
 * an answer within a time limit. On the store's thread it runs a private event loop; from any
 * other thread it posts the start to the store's thread and blocks on a condition variable.
 * readNow, saveNow, removeNow and keyForJob are thin wrappers over wait.
 */
#include "ELKeyStore.h"

#include "BCError.h"
#include "ELError.h"
#include "ELKeychain.h"
#include "ELMemoryKeyStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

// Queued onto this object's thread, so done never runs inside the call that started the operation,
// even when a store reports back at once.
void ELKeyStore::answerLater(Done done, Answer answer) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), answer = std::move(answer)] { done(answer); },
        Qt::QueuedConnection);
}

void ELKeyStore::read(Done done) {
    readItem([this, done = std::move(done)](Failure failure, std::optional<QByteArray> data,
                                            const QString& detail) mutable {
        Answer answer{failure, std::nullopt, detail};
        // A failure or a missing item leaves the key empty. Bytes that are not valid UTF-8, or
        // that decode to empty text, also give no key, yet no failure is reported.
        if (failure == Failure::none && data) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8(*data);
            if (!utf8.hasError() && !text.isEmpty())
                answer.key = text;
        }
        answerLater(std::move(done), std::move(answer));
    });
}

void ELKeyStore::save(const QString& key, Done done) {
    // Trimming drops leading and trailing white space and line breaks. A blank key becomes a
    // removal, where a missing item counts as success.
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        remove(std::move(done));
        return;
    }
    // Only the failure and the store's detail come back; the saved key is never put into the
    // answer.
    writeItem(trimmed.toUtf8(),
              [this, done = std::move(done)](Failure failure, std::optional<QByteArray>,
                                             const QString& detail) mutable {
                  answerLater(std::move(done), Answer{failure, std::nullopt, detail});
              });
}

void ELKeyStore::remove(Done done) {
    deleteItem([this, done = std::move(done)](Failure failure, std::optional<QByteArray>,
                                              const QString& detail) mutable {
        answerLater(std::move(done), Answer{failure, std::nullopt, detail});
    });
}

// The answer lives in shared state held by shared_ptr. An answer that arrives after this function
// has returned still writes into live memory, not into a gone stack frame.
ELKeyStore::Answer ELKeyStore::wait(const std::function<void(Done)>& start, std::stop_token stop,
                                    std::chrono::milliseconds limit) {
    if (stop.stop_requested())
        throw BCCancelled();
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any arrived;
        std::optional<Answer> answer;
    };
    const auto shared = std::make_shared<Shared>();

    // Blocking here would stop the very event loop that must deliver the answer. So a nested loop
    // runs instead, until the answer, the time limit or a stop request quits it.
    if (QThread::currentThread() == thread()) {
        QEventLoop loop;
        // The answer may come after the time limit, when this loop is gone.
        const QPointer<QEventLoop> waiting(&loop);
        const Done done = [shared, waiting](const Answer& answer) {
            shared->answer = answer;
            if (waiting)
                waiting->quit();
        };
        // The timer is parented to the loop, so it is dropped with the loop when the answer comes
        // first.
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        // A stop callback may run on any thread, so the quit is posted to the loop's thread rather
        // than called directly. Leaving this branch unregisters the callback.
        const std::stop_callback onStop(stop, [&loop] {
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The exits are armed before start, and answers always arrive queued, so none can come
        // before exec begins.
        start(done);
        loop.exec();
    } else {
        const Done done = [shared](const Answer& answer) {
            {
                const std::lock_guard lock(shared->mutex);
                shared->answer = answer;
            }
            shared->arrived.notify_all();
        };
        // The subclass operations must run on the store's thread, so start is posted there. This
        // thread then sleeps until the answer, the stop request or the limit, whichever comes
        // first.
        QMetaObject::invokeMethod(
            this, [start, done] { start(done); }, Qt::QueuedConnection);
        std::unique_lock lock(shared->mutex);
        shared->arrived.wait_for(lock, stop, limit,
                                 [&shared] { return shared->answer.has_value(); });
    }

    // Locked because, off the store's thread, a late answer may be written concurrently with this
    // check.
    const std::lock_guard lock(shared->mutex);
    if (shared->answer)
        return *shared->answer;
    // An answer that did arrive wins over a stop request. Only when no answer came does a stop
    // become BCCancelled; otherwise the limit ran out and the result is noAnswer.
    if (stop.stop_requested())
        throw BCCancelled();
    return Answer{Failure::noAnswer, std::nullopt, QStringLiteral("no answer in time")};
}

ELKeyStore::Answer ELKeyStore::readNow(std::stop_token stop, std::chrono::milliseconds limit) {
    return wait([this](Done done) { read(std::move(done)); }, stop, limit);
}

ELKeyStore::Answer ELKeyStore::saveNow(const QString& key, std::stop_token stop,
                                       std::chrono::milliseconds limit) {
    return wait([this, key](Done done) { save(key, std::move(done)); }, stop, limit);
}

ELKeyStore::Answer ELKeyStore::removeNow(std::stop_token stop, std::chrono::milliseconds limit) {
    return wait([this](Done done) { remove(std::move(done)); }, stop, limit);
}

QString ELKeyStore::keyForJob(std::stop_token stop, std::chrono::milliseconds limit) {
    const Answer answer = readNow(stop, limit);
    // Every failure kind becomes the read sentence inside a BCError, with the keyring's detail. A
    // successful read with no key becomes ELError::noKey instead.
    if (!answer.ok())
        throw BCError(sentence(Operation::read, answer.failure), answer.detail);
    if (!answer.key)
        throw ELError::noKey();
    return *answer.key;
}

// Each failure kind has one sentence per operation. none, and any value outside the switches,
// falls through to empty text.
QString ELKeyStore::sentence(Operation operation, Failure failure) {
    switch (failure) {
    case Failure::none:
        return {};
    case Failure::unreachable:
        switch (operation) {
        case Operation::read:
            return QStringLiteral(
                "Lorowen Pro couldn't reach a keyring on this computer, so it can't read your "
                "ElevenLabs key. Make sure your desktop's keyring (for example GNOME Keyring) is "
                "running, then try again.");
        case Operation::save:
            return QStringLiteral(
                "Lorowen Pro couldn't reach a keyring on this computer, so the key wasn't saved. "
                "Make sure your desktop's keyring (for example GNOME Keyring) is running, then "
                "try again.");
        case Operation::remove:
            return QStringLiteral(
                "Lorowen Pro couldn't reach a keyring on this computer, so the key wasn't "
                "removed. Make sure your desktop's keyring (for example GNOME Keyring) is "
                "running, then try again.");
        }
        break;
    case Failure::denied:
        switch (operation) {
        case Operation::read:
            return QStringLiteral("The keyring refused to give out your ElevenLabs key. Unlock "
                                  "the keyring and try again.");
        case Operation::save:
            return QStringLiteral(
                "The keyring refused to save the key. Unlock the keyring and try again.");
        case Operation::remove:
            return QStringLiteral(
                "The keyring refused to remove the key. Unlock the keyring and try again.");
        }
        break;
    case Failure::noAnswer:
        switch (operation) {
        case Operation::read:
            return QStringLiteral(
                "The keyring didn't answer when Lorowen Pro asked for your ElevenLabs key. "
                "Unlock the keyring if it asks for its password, then try again.");
        case Operation::save:
            return QStringLiteral("The keyring didn't answer, so the key wasn't saved. Unlock the "
                                  "keyring if it asks for its password, then try again.");
        case Operation::remove:
            return QStringLiteral("The keyring didn't answer, so the key wasn't removed. Unlock "
                                  "the keyring if it asks for its password, then try again.");
        }
        break;
    }
    return {};
}

std::unique_ptr<ELKeyStore> ELKeyStore::system() {
    // The in-memory store is picked only when the variable is exactly "memory". Any other value,
    // or none, gives the keyring under its default account.
    if (qEnvironmentVariable("BRCT_ELEVENLABS_KEYSTORE") == QLatin1String("memory"))
        return std::make_unique<ELMemoryKeyStore>();
    return std::make_unique<ELKeychain>();
}

std::unique_ptr<ELKeyStore> ELKeyStore::system(const QString& account) {
    // The same choice, but the in-memory store does not use `account`.
    if (qEnvironmentVariable("BRCT_ELEVENLABS_KEYSTORE") == QLatin1String("memory"))
        return std::make_unique<ELMemoryKeyStore>();
    return std::make_unique<ELKeychain>(account);
}
