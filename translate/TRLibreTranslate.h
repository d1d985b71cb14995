#pragma once

#include "TREngine.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <stop_token>

class QNetworkAccessManager;

// A LibreTranslate server the person or their organisation runs: `/languages` lists what it
// translates, `/translate` takes a batch of captions (`q` as an array) in its html format.
//
// Calls block their thread (a job's worker thread) while a private event loop runs the
// exchange; a stop aborts it at once and throws BCCancelled. A rate-limit answer (429) is
// tried again after a growing pause, said through the status; every other failure is a
// BCError with the person's sentence. The API key goes in the request body only, never in a
// URL, an error or a log.
class TRLibreTranslate : public TREngine {
public:
    struct Retry {
        int attempts = 5;          // tries of one batch while the server limits requests
        int firstPauseMs = 1000;   // pause before the second try; doubled for each next one
        int idleTimeoutMs = 60000; // longest wait for the next bytes of an answer
        int batchSize = 50;        // captions in one request
    };

    TRLibreTranslate(QUrl server, QString key, Retry retry);
    TRLibreTranslate(QUrl server, QString key);

    QString name() const override { return QStringLiteral("LibreTranslate"); }
    qsizetype batchSize() const override { return m_retry.batchSize; }
    QStringList translate(const QStringList& fragments, const QString& from, const QString& to,
                          std::stop_token stop,
                          const std::function<void(const QString&)>& status) override;

    // What the server translates: each source language code with its target codes.
    QHash<QString, QStringList> languages(std::stop_token stop);

    // The server's address as typed in Settings ("http://localhost:5000"), or nothing usable.
    static QUrl serverFrom(const QString& typed);

private:
    QByteArray exchange(QNetworkAccessManager& session, const QString& path, const QByteArray& body,
                        std::stop_token stop, int& status);
    QUrl m_server;
    QString m_key;
    Retry m_retry;
};
