/*
 * Backs the key store with QtKeychain jobs for one service and a chosen account. Each item
 * operation builds a job through prepared, connects the job's finished signal with this object as
 * context so the callback runs on the store's thread, and starts the job. failureOf maps
 * QtKeychain's error codes onto the store's failure kinds.
 */
#include "ELKeychain.h"

#include <qt6keychain/keychain.h>

namespace {

// A missing entry counts as no failure, so deleting an absent item succeeds. Any code not listed
// as denied ends up unreachable.
ELKeyStore::Failure failureOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return ELKeyStore::Failure::none;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
        return ELKeyStore::Failure::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // With no session bus, or no Secret Service on it, every request ends here.
        break;
    }
    return ELKeyStore::Failure::unreachable;
}

// Auto-delete lets each job free itself after finishing. Turning off the insecure fallback keeps a
// plaintext copy from ever being written when no keyring answers.
template <typename Job> Job* prepared(Job* job, const QString& account) {
    job->setKey(account);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

} // namespace

void ELKeychain::readItem(ItemDone done) {
    auto* job = prepared(new QKeychain::ReadPasswordJob(service()), m_account);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        // A missing entry is handled here first, so it reports none with no bytes instead of
        // reading the job's data.
        if (j->error() == QKeychain::EntryNotFound)
            done(Failure::none, std::nullopt, {});
        else if (j->error() != QKeychain::NoError)
            done(failureOf(j->error()), std::nullopt, j->errorString());
        else
            done(Failure::none, static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData(), {});
    });
    job->start();
}

void ELKeychain::writeItem(const QByteArray& value, ItemDone done) {
    auto* job = prepared(new QKeychain::WritePasswordJob(service()), m_account);
    // Stored as text, so that the desktop's keyring manager shows the key as the user typed it.
    job->setTextData(QString::fromUtf8(value));
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        // The error string is passed on even on success; it is for logs only.
        done(failureOf(j->error()), std::nullopt, j->errorString());
    });
    job->start();
}

void ELKeychain::deleteItem(ItemDone done) {
    auto* job = prepared(new QKeychain::DeletePasswordJob(service()), m_account);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        done(failureOf(j->error()), std::nullopt, j->errorString());
    });
    job->start();
}
