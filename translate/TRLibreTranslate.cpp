/*
 * Talks to a LibreTranslate server at a configured address. translate() posts all fragments as one
 * JSON request in html format and retries while the server answers 429, and languages() reads the
 * pairs it offers. Both go through the member exchange(), which appends a path to the server
 * address and calls TRHttp::exchange. It throws BCError for every status except success and 429,
 * which it returns with the body. serverFrom() turns typed text into an http or https address.
 */
#include "TRLibreTranslate.h"

#include "BCError.h"
#include "TRHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

QString serverName(const QUrl& server) {
    return server.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::StripTrailingSlash);
}

QString serverWords(const QByteArray& body) {
    return TRHttp::serviceWords(body, QStringLiteral("error"));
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
    QUrl url = m_server;
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    const TRHttp::Answer answer =
        TRHttp::exchange(session, QNetworkRequest(url), body, stop,
                         QStringLiteral("the LibreTranslate server at ") + serverName(m_server),
                         m_retry.idleTimeoutMs);
    status = answer.status;
    // 429 goes back with its body for the caller to decide: translate() retries it, languages()
    // gives up at once.
    if (status == 429 || (status >= 200 && status <= 299))
        return answer.body;
    if (status == 401 || status == 403)
        throw BCError(QStringLiteral("The LibreTranslate server refused the API key: check it in "
                                     "Settings."),
                      serverWords(answer.body));
    if (status >= 500)
        throw BCError(QStringLiteral("The LibreTranslate server failed (error %1).").arg(status),
                      serverWords(answer.body));
    const QString words = serverWords(answer.body);
    throw BCError(words.isEmpty()
                      ? QStringLiteral("The LibreTranslate server refused the request (error %1).")
                            .arg(status)
                      : QStringLiteral("The LibreTranslate server refused the request: %1")
                            .arg(words.endsWith(u'.') ? words : words + u'.'));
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
    // An empty key leaves api_key out of the body entirely.
    if (!m_key.isEmpty())
        body.insert(QStringLiteral("api_key"), m_key);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkAccessManager session;
    int wait = m_retry.firstPauseMs;
    // As with the default Retry, each 429 pauses, then doubles the wait, until `attempts` tries
    // have been made; the next 429 throws.
    for (int attempt = 1;; ++attempt) {
        int code = 0;
        const QByteArray answer = exchange(session, QStringLiteral("translate"), bytes, stop, code);
        if (code == 429) {
            if (attempt >= m_retry.attempts)
                throw BCError(QStringLiteral("The LibreTranslate server is still limiting "
                                             "requests after %1 tries; try again later.")
                                  .arg(attempt),
                              serverWords(answer));
            if (status)
                status(QStringLiteral("The LibreTranslate server is limiting requests; trying "
                                      "again in %1 s.")
                           .arg(TRHttp::seconds(wait)));
            TRHttp::pause(wait, stop);
            wait *= 2;
            continue;
        }
        const QJsonValue translated =
            QJsonDocument::fromJson(answer).object().value(QStringLiteral("translatedText"));
        QStringList out;
        // translatedText as an array is taken whole; a single string is accepted only when one
        // fragment was sent, and any non-string entry refuses the answer.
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
    // QByteArray() is null, so TRHttp::exchange sends a GET.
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
    // Entries without a code are skipped, targets keep only strings other than the language
    // itself, and a repeated code overwrites the earlier entry.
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
