/*
 * Sends one batch of fragments to DeepL's v2/translate as a JSON POST with html tag handling and
 * returns the translated texts in answer order. base() picks the host from the key or an
 * environment override, and targetCode() maps codes to DeepL's target names. translate() loops on
 * TRHttp::exchange, pausing and retrying only while DeepL answers 429. Every other non-success
 * status becomes a BCError sentence with DeepL's own message.
 */
#include "TRDeepL.h"

#include "BCError.h"
#include "TRHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

TRDeepL::TRDeepL(QString key, Retry retry) : m_key(std::move(key)), m_retry(retry) {}

TRDeepL::TRDeepL(QString key) : TRDeepL(std::move(key), Retry()) {}

QUrl TRDeepL::base() const {
    QString text = qEnvironmentVariable("BRCT_DEEPL_BASE");
    if (text.isEmpty())
        text = m_key.trimmed().endsWith(QStringLiteral(":fx"))
                   ? QStringLiteral("https://api-free.deepl.com/")
                   : QStringLiteral("https://api.deepl.com/");
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text);
}

QString TRDeepL::targetCode(const QString& code) {
    // Underscores become dashes, so "pt_br" gives "PT-BR" and "es" gives "ES"; only bare "EN" and
    // "PT" get a regional default.
    const QString upper = code.toUpper().replace(u'_', u'-');
    if (upper == u"EN")
        return QStringLiteral("EN-US");
    if (upper == u"PT")
        return QStringLiteral("PT-PT");
    return upper;
}

QStringList TRDeepL::translate(const QStringList& fragments, const QString& from, const QString& to,
                               std::stop_token stop,
                               const std::function<void(const QString&)>& status) {
    if (fragments.isEmpty())
        return {};
    // source_lang keeps only the part before a dash, so "pt-BR" sends "PT".
    const QJsonObject body{{QStringLiteral("text"), QJsonArray::fromStringList(fragments)},
                           {QStringLiteral("source_lang"), from.section(u'-', 0, 0).toUpper()},
                           {QStringLiteral("target_lang"), targetCode(to)},
                           {QStringLiteral("tag_handling"), QStringLiteral("html")}};
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkRequest request(base().resolved(QUrl(QStringLiteral("v2/translate"))));
    request.setRawHeader("Authorization", "DeepL-Auth-Key " + m_key.trimmed().toUtf8());
    QNetworkAccessManager session;
    // With the default Retry the pauses are 1000, 2000, 4000 and 8000 ms, and a fifth 429 throws
    // "after 5 tries".
    int wait = m_retry.firstPauseMs;
    for (int attempt = 1;; ++attempt) {
        const TRHttp::Answer answer = TRHttp::exchange(
            session, request, bytes, stop, QStringLiteral("DeepL"), m_retry.idleTimeoutMs);
        const QString words = TRHttp::serviceWords(answer.body, QStringLiteral("message"));
        // 429 is checked before every other status, so only rate limiting is retried; each try
        // reuses the same session, request and body.
        if (answer.status == 429) {
            if (attempt >= m_retry.attempts)
                throw BCError(QStringLiteral("DeepL is still limiting requests after %1 tries; "
                                             "try again later.")
                                  .arg(attempt),
                              words);
            if (status)
                status(QStringLiteral("DeepL is limiting requests; trying again in %1 s.")
                           .arg(TRHttp::seconds(wait)));
            TRHttp::pause(wait, stop);
            wait *= 2;
            continue;
        }
        if (answer.status == 401 || answer.status == 403)
            throw BCError(QStringLiteral("DeepL refused the API key: check it in Settings."),
                          words);
        if (answer.status == 456)
            throw BCError(QStringLiteral("The DeepL account has used up its characters for this "
                                         "period."),
                          words);
        if (answer.status >= 500)
            throw BCError(QStringLiteral("DeepL failed (error %1).").arg(answer.status), words);
        if (answer.status < 200 || answer.status > 299)
            throw BCError(
                words.isEmpty()
                    ? QStringLiteral("DeepL refused the request (error %1).").arg(answer.status)
                    : QStringLiteral("DeepL refused the request: %1")
                          .arg(words.endsWith(u'.') ? words : words + u'.'));
        const QJsonValue list =
            QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("translations"));
        if (!list.isArray())
            throw BCError(QStringLiteral("DeepL gave an answer that can't be read."));
        QStringList out;
        // Every entry must carry a string text, or the whole answer is refused.
        for (const QJsonValue& entry : list.toArray()) {
            const QJsonValue text = entry.toObject().value(QStringLiteral("text"));
            if (!text.isString())
                throw BCError(QStringLiteral("DeepL gave an answer that can't be read."));
            out.append(text.toString());
        }
        return out; // TRTranslate refuses an answer of another length
    }
}
