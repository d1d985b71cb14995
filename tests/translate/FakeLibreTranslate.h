#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A LibreTranslate server on 127.0.0.1 (cpp-httplib on a thread of its own). `/languages` lists
// en→es, en→ca and es→en; `/translate` answers each text of `q` with "es:" before it, unless a
// fault is set.
class FakeLibreTranslate {
public:
    enum class Fault {
        none,
        rateLimit,  // the first `faultCount` requests answer 429
        badKey,     // 403 with LibreTranslate's error object
        drop,       // the answer is cut off half-way and the connection closed
        wrongCount, // one text fewer than was asked for
        failLater,  // the second request answers 500
    };

    FakeLibreTranslate();
    ~FakeLibreTranslate();
    FakeLibreTranslate(const FakeLibreTranslate&) = delete;
    FakeLibreTranslate& operator=(const FakeLibreTranslate&) = delete;

    QUrl url() const { return m_url; }

    std::atomic<Fault> fault{Fault::none};
    std::atomic<int> faultCount{2};
    std::atomic<int> delayMs{0}; // added to every answer
    QString requiredKey;         // set before use: requests without it answer 403

    // What came in: each /translate request's number of texts and the API key it carried.
    struct Seen {
        int texts = 0;
        QString key;
        QString source;
        QString target;
        QString format;
    };
    QList<Seen> seen() const;
    // Forgets the requests seen so far (the faults count requests from here).
    void forget();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    mutable std::mutex m_lock;
    QList<Seen> m_seen;
    QUrl m_url;
};
