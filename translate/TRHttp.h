#pragma once

#include <QByteArray>
#include <QString>
#include <stop_token>

class QNetworkAccessManager;
class QNetworkRequest;

// What the network translation engines share: one blocking exchange with a private event loop,
// and the pause between tries. For a job's worker thread.
namespace TRHttp {

struct Answer {
    int status = 0; // the HTTP status
    QByteArray body;
};

// Sends `request` (GET when `body` is null, else POST of JSON) and waits for the whole answer,
// at most `idleMs` without a byte. A stop aborts it and throws BCCancelled. Throws BCError when
// there is no HTTP answer: "<who> can't be reached.", "<who> stopped answering.", "The connection
// to <who> was lost." (`who` such as "the LibreTranslate server at http://…", first letter
// raised where it starts a sentence). Any HTTP status is returned.
Answer exchange(QNetworkAccessManager& session, QNetworkRequest request, const QByteArray& body,
                std::stop_token stop, const QString& who, int idleMs);

// Waits `ms` unless `stop` comes first (then throws BCCancelled).
void pause(int ms, std::stop_token stop);

// "2", "0.5": a pause in seconds as a status says it, rounded up to tenths.
QString seconds(int ms);

// The service's own words in an error answer: the JSON object's `key` ("error", "message"), at
// most 200 characters on one line.
QString serviceWords(const QByteArray& body, const QString& key);

} // namespace TRHttp
