/*
 * Runs a small HTTP server on a loopback port, on a thread of its own, that answers like a
 * LibreTranslate server: `/languages` returns a fixed list and `/translate` returns each text of
 * `q` with "es:" put before it. Every `/translate` request is recorded under `m_lock` before any
 * delay or fault is applied, so `seen()` and `forget()` see each request, even the ones refused. A
 * request's place in that record picks when the `rateLimit` and `failLater` faults strike. The
 * constructor binds, starts the thread and waits until the server runs; the destructor stops it
 * and joins.
 */
#include "FakeLibreTranslate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <httplib.h>

FakeLibreTranslate::FakeLibreTranslate() : m_server(std::make_unique<httplib::Server>()) {
    // The list is fixed; a language's targets include its own code (en lists en), which lets a
    // client's filtering of that case be checked.
    m_server->Get("/languages", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"([{"code":"en","name":"English","targets":["en","es","ca"]},
                                 {"code":"es","name":"Spanish","targets":["en","es"]}])",
                             "application/json");
    });
    m_server->Post("/translate", [this](const httplib::Request& request,
                                        httplib::Response& response) {
        // A body that is not a JSON object gives an empty object, so `q` is empty and every field
        // reads as an empty string; the request is still recorded.
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonArray q = body.value("q").toArray();
        int index = 0;
        {
            std::lock_guard guard(m_lock);
            // Recording comes before the key check and the delay, so a request answered 403 or 429
            // still appears in `seen()` and counts for the faults.
            m_seen.append({int(q.size()), body.value("api_key").toString(),
                           body.value("source").toString(), body.value("target").toString(),
                           body.value("format").toString()});
            // `index` is the 1-based number of this request since the last `forget()`: with
            // `faultCount` 2, requests 1 and 2 get 429 and request 3 is translated.
            index = int(m_seen.size());
        }
        if (delayMs > 0)
            QThread::msleep(delayMs);
        // The fault is read once so that every check below agrees, even if a test changes `fault`
        // while a request is in flight.
        const Fault f = fault;
        // The key is checked before any other fault: a non-empty `requiredKey` that differs from
        // the request's key gives 403 whatever `fault` holds.
        if ((!requiredKey.isEmpty() && body.value("api_key").toString() != requiredKey) ||
            f == Fault::badKey) {
            response.status = 403;
            response.set_content(R"({"error":"Invalid API key"})", "application/json");
            return;
        }
        if (f == Fault::rateLimit && index <= faultCount) {
            response.status = 429;
            response.set_content(R"({"error":"Too many request limits violations"})",
                                 "application/json");
            return;
        }
        // Only the second request since `forget()` fails; the first is answered normally, so a run
        // of two batches fails after one batch has succeeded.
        if (f == Fault::failLater && index == 2) {
            response.status = 500;
            response.set_content(R"({"error":"boom"})", "application/json");
            return;
        }
        QJsonArray out;
        for (const QJsonValue& text : q)
            out.append(QStringLiteral("es:") + text.toString());
        // Drops the last translation: a batch of 50 texts comes back with 49.
        if (f == Fault::wrongCount && !out.isEmpty())
            out.removeLast();
        const std::string answer =
            QJsonDocument(QJsonObject{{"translatedText", out}}).toJson().toStdString();
        if (f == Fault::drop) {
            // Announces the full length but writes only the first half of the answer, so the
            // client gets, for a 100-byte answer, 50 bytes and then the end of the transfer.
            response.set_content_provider(answer.size(), "application/json",
                                          [answer](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0)
                                                  return false; // the connection drops here
                                              return sink.write(answer.data(), answer.size() / 2);
                                          });
            return;
        }
        response.set_content(answer, "application/json");
    });
    const int port = m_server->bind_to_any_port("127.0.0.1");
    m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // `listen_after_bind` blocks on this thread until `stop()` is called.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits until the server accepts connections, so a request sent right after construction finds
    // it listening.
    while (!m_server->is_running())
        QThread::msleep(1);
}

FakeLibreTranslate::~FakeLibreTranslate() {
    // `stop()` must come first: it makes `listen_after_bind` return, without which `join()` would
    // wait for ever.
    m_server->stop();
    m_thread.join();
}

QList<FakeLibreTranslate::Seen> FakeLibreTranslate::seen() const {
    std::lock_guard guard(m_lock);
    // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
    // appending.
    return m_seen;
}

void FakeLibreTranslate::forget() {
    std::lock_guard guard(m_lock);
    m_seen.clear();
}
