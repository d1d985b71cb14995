#pragma once

#include "TREngine.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <stop_token>

// DeepL with the person's own API key: `v2/translate` takes a batch (`text` as an array) with
// html tag handling. Free keys (ending ":fx") go to api-free.deepl.com, the others to
// api.deepl.com; $BRCT_DEEPL_BASE replaces both (tests point it at 127.0.0.1).
//
// Calls block their thread (a job's worker thread); a stop aborts at once and throws
// BCCancelled. A rate-limit answer (429) is tried again after a growing pause, said through the
// status; every other failure is a BCError with the person's sentence. The key is sent in the
// Authorization header only, never in a URL, an error or a log.
class TRDeepL : public TREngine {
public:
    struct Retry {
        int attempts = 5;          // tries of one batch while DeepL limits requests
        int firstPauseMs = 1000;   // pause before the second try; doubled for each next one
        int idleTimeoutMs = 60000; // longest wait for the next bytes of an answer
    };

    explicit TRDeepL(QString key);
    TRDeepL(QString key, Retry retry);

    QString name() const override { return QStringLiteral("DeepL"); }
    qsizetype batchSize() const override { return 50; } // DeepL's most texts in one request
    QStringList translate(const QStringList& fragments, const QString& from, const QString& to,
                          std::stop_token stop,
                          const std::function<void(const QString&)>& status) override;

    // The address requests go to, ending in "/".
    QUrl base() const;
    // DeepL's name of a target language: "ES", "EN-US" for English, "PT-PT" for Portuguese.
    static QString targetCode(const QString& code);

private:
    QString m_key;
    Retry m_retry;
};
