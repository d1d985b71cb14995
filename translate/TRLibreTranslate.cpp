#include "TRLibreTranslate.h"

#include "BCError.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QString serverName(const QUrl& server) {
    return server.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::StripTrailingSlash);
}

// Waits `ms` unless `stop` comes first (then throws BCCancelled).
void pause(int ms, std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock held(lock);
    if (wake.wait_for(held, stop, std::chrono::milliseconds(ms), [] { return false; }) ||
        stop.stop_requested())
        throw BCCancelled();
}

// The server's own words from an error answer ({"error": "..."}), at most 200 characters.
QString serverWords(const QByteArray& body) {
    const QString said =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
    return said.left(200).simplified();
}

} // namespace

TRLibreTranslate::TRLibreTranslate(QUrl server, QString key, Retry retry)
    : m_server(std::move(server)), m_key(std::move(key)), m_retry(retry) {}

TRLibreTranslate::TRLibreTranslate(QUrl server, QString key)
    : TRLibreTranslate(std::move(server), std::move(key), Retry()) {}

QUrl TRLibreTranslate::serverFrom(const QString& typed) {
    QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return url;
}

QByteArray TRLibreTranslate::exchange(QNetworkAccessManager& session, const QString& path,
                                      const QByteArray& body, std::stop_token stop, int& status) {
    if (stop.stop_requested())
        throw BCCancelled();
    QUrl url = m_server;
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "BRCT Lorowen Pro");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The key is in the body: a redirect must not carry it elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_retry.idleTimeoutMs);
    std::unique_ptr<QNetworkReply> reply;
    if (body.isNull()) {
        reply.reset(session.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        reply.reset(session.post(request, body));
    }
    QNetworkReply* const raw = reply.get();
    QEventLoop loop;
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool cancelled = false;
    const std::stop_callback onStop(stop, [raw, &cancelled] {
        QMetaObject::invokeMethod(
            raw,
            [raw, &cancelled] {
                cancelled = true;
                raw->abort();
            },
            Qt::QueuedConnection);
    });
    if (!raw->isFinished())
        loop.exec();
    if (cancelled)
        throw BCCancelled();
    const QString where = serverName(m_server);
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw BCError(
            QStringLiteral("The LibreTranslate server at %1 stopped answering.").arg(where),
            raw->errorString());
    if (!code.isValid())
        throw BCError(
            QStringLiteral("The LibreTranslate server at %1 can't be reached.").arg(where),
            raw->errorString());
    status = code.toInt();
    const QByteArray answer = raw->readAll();
    if (status >= 200 && status <= 299 && error != QNetworkReply::NoError)
        throw BCError(QStringLiteral("The connection to the LibreTranslate server at %1 was lost.")
                          .arg(where),
                      raw->errorString());
    if (status == 429)
        return answer;
    if (status == 401 || status == 403)
        throw BCError(QStringLiteral("The LibreTranslate server refused the API key: check it in "
                                     "Settings."),
                      serverWords(answer));
    if (status >= 500)
        throw BCError(QStringLiteral("The LibreTranslate server failed (error %1).").arg(status),
                      serverWords(answer));
    if (status < 200 || status > 299) {
        const QString words = serverWords(answer);
        throw BCError(words.isEmpty()
                          ? QStringLiteral("The LibreTranslate server refused the request "
                                           "(error %1).")
                                .arg(status)
                          : QStringLiteral("The LibreTranslate server refused the request: %1")
                                .arg(words.endsWith(u'.') ? words : words + u'.'));
    }
    return answer;
}

QStringList TRLibreTranslate::translate(const QStringList& fragments, const QString& from,
                                        const QString& to, std::stop_token stop,
                                        const std::function<void(const QString&)>& status) {
    if (fragments.isEmpty())
        return {};
    QJsonObject body{{QStringLiteral("q"), QJsonArray::fromStringList(fragments)},
                     {QStringLiteral("source"), from},
                     {QStringLiteral("target"), to},
                     {QStringLiteral("format"), QStringLiteral("html")}};
    if (!m_key.isEmpty())
        body.insert(QStringLiteral("api_key"), m_key);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkAccessManager session;
    int wait = m_retry.firstPauseMs;
    for (int attempt = 1;; ++attempt) {
        int code = 0;
        const QByteArray answer = exchange(session, QStringLiteral("translate"), bytes, stop, code);
        if (code == 429) {
            if (attempt >= m_retry.attempts)
                throw BCError(QStringLiteral("The LibreTranslate server is still limiting "
                                             "requests after %1 tries; try again later.")
                                  .arg(attempt),
                              serverWords(answer));
            const int tenths = (wait + 99) / 100;
            if (status)
                status(QStringLiteral("The LibreTranslate server is limiting requests; trying "
                                      "again in %1 s.")
                           .arg(tenths % 10 == 0 ? QString::number(tenths / 10)
                                                 : QString::number(tenths / 10.0, 'f', 1)));
            pause(wait, stop);
            wait *= 2;
            continue;
        }
        const QJsonValue translated =
            QJsonDocument::fromJson(answer).object().value(QStringLiteral("translatedText"));
        QStringList out;
        if (translated.isArray()) {
            for (const QJsonValue& v : translated.toArray()) {
                if (!v.isString())
                    throw BCError(QStringLiteral("The LibreTranslate server gave an answer that "
                                                 "can't be read."));
                out.append(v.toString());
            }
        } else if (translated.isString() && fragments.size() == 1) {
            out.append(translated.toString());
        } else {
            throw BCError(
                QStringLiteral("The LibreTranslate server gave an answer that can't be read."));
        }
        return out; // TRTranslate refuses an answer of another length
    }
}

QHash<QString, QStringList> TRLibreTranslate::languages(std::stop_token stop) {
    QNetworkAccessManager session;
    int code = 0;
    const QByteArray answer =
        exchange(session, QStringLiteral("languages"), QByteArray(), stop, code);
    if (code == 429)
        throw BCError(QStringLiteral("The LibreTranslate server is limiting requests; try again "
                                     "later."));
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray())
        throw BCError(
            QStringLiteral("The LibreTranslate server gave an answer that can't be read."));
    QHash<QString, QStringList> pairs;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject language = entry.toObject();
        const QString code2 = language.value(QStringLiteral("code")).toString();
        if (code2.isEmpty())
            continue;
        QStringList targets;
        for (const QJsonValue& t : language.value(QStringLiteral("targets")).toArray()) {
            if (t.isString() && t.toString() != code2)
                targets.append(t.toString());
        }
        pairs.insert(code2, targets);
    }
    return pairs;
}
