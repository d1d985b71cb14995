/*
 * Runs one HTTP request synchronously on the calling thread by spinning a private QEventLoop until
 * the reply finishes. A stop_token is hooked to abort it, and transport failures map to BCError or
 * BCCancelled while any HTTP status is handed back. pause() waits on a stop-aware condition
 * variable, and seconds() and serviceWords() format the pause and the service's message for status
 * and error sentences.
 */
#include "TRHttp.h"

#include "BCError.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace TRHttp {

namespace {

QString sentenceStart(const QString& who) {
    return who.isEmpty() ? who : who.front().toUpper() + who.mid(1);
}

} // namespace

Answer exchange(QNetworkAccessManager& session, QNetworkRequest request, const QByteArray& body,
                std::stop_token stop, const QString& who, int idleMs) {
    if (stop.stop_requested())
        throw BCCancelled();
    request.setRawHeader("User-Agent", "BRCT Lorowen Pro");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A key in a header or the body must not follow a redirect elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(idleMs);
    std::unique_ptr<QNetworkReply> reply;
    // A null body, as QByteArray() gives, means GET; an empty but non-null one is still a POST.
    if (body.isNull()) {
        reply.reset(session.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        reply.reset(session.post(request, body));
    }
    QNetworkReply* const raw = reply.get();
    QEventLoop loop;
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Runs on the thread that asks to stop; the abort itself happens on this one.
    bool cancelled = false;
    // If stop was already requested, the callback runs at once here and queues the abort, which
    // loop.exec() then delivers. Declared after reply, it is unregistered before the reply is
    // deleted.
    const std::stop_callback onStop(stop, [raw, &cancelled] {
        QMetaObject::invokeMethod(
            raw,
            [raw, &cancelled] {
                cancelled = true;
                raw->abort();
            },
            Qt::QueuedConnection);
    });
    // The loop is skipped when the reply has already finished, since its finished signal would not
    // come again.
    if (!raw->isFinished())
        loop.exec();
    // Checked before the error code so a requested stop is reported as cancelled, not as a server
    // that stopped answering.
    if (cancelled)
        throw BCCancelled();
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw BCError(sentenceStart(who) + QStringLiteral(" stopped answering."),
                      raw->errorString());
    // No status attribute means no HTTP answer arrived at all.
    if (!code.isValid())
        throw BCError(sentenceStart(who) + QStringLiteral(" can't be reached."),
                      raw->errorString());
    Answer answer{code.toInt(), raw->readAll()};
    // A body cut off: the status came, the rest did not.
    if (error != QNetworkReply::NoError && answer.status >= 200 && answer.status <= 299)
        throw BCError(QStringLiteral("The connection to ") + who + QStringLiteral(" was lost."),
                      raw->errorString());
    return answer;
}

void pause(int ms, std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock held(lock);
    // The predicate is always false, so only the timeout or a stop request ends the wait.
    wake.wait_for(held, stop, std::chrono::milliseconds(ms), [] { return false; });
    if (stop.stop_requested())
        throw BCCancelled();
}

QString seconds(int ms) {
    // Rounds up to tenths: 1000 gives 10 and "1", 1500 gives "1.5", 1001 gives 11 and "1.1"; 0 is
    // raised to 1 ms and shows "0.1".
    const int tenths = (std::max(ms, 1) + 99) / 100;
    return tenths % 10 == 0 ? QString::number(tenths / 10) : QString::number(tenths / 10.0, 'f', 1);
}

QString serviceWords(const QByteArray& body, const QString& key) {
    // A body that is not a JSON object, or lacks `key`, gives an empty string.
    const QString said = QJsonDocument::fromJson(body).object().value(key).toString();
    return said.left(200).simplified();
}

} // namespace TRHttp
