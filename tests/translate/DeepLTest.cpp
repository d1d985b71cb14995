/*
 * Tests TRDeepL against FakeDeepL, an httplib server on a free loopback port whose address is
 * placed in BRCT_DEEPL_BASE. The fake records the last request's key, target language and tag
 * handling under a mutex and refuses every key but one with 403. It can also answer a chosen
 * status to the first N requests and drop the last translation. The tests check batching, retries
 * with their status messages, target codes, and the endpoint chosen by the key's suffix. They also
 * check that each fault gives a fixed sentence with the key absent from both message and detail.
 */
#include "BCError.h"
#include "TRDeepL.h"
#include "TRTranslate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// DeepL's v2/translate on 127.0.0.1: each text comes back with "ES:" before it, unless
// `answer` names a status to give the first `times` requests.
class FakeDeepL {
public:
    FakeDeepL() {
        server.Post("/v2/translate", [this](const httplib::Request& request,
                                            httplib::Response& response) {
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            // The counter goes up before the key check, so refused and throttled requests count
            // too. Because it starts at 1, index <= times hits exactly the first times requests.
            const int index = ++requests;
            {
                // The handler writes these fields on the server's thread, under the lock.
                std::lock_guard guard(lock);
                authorization = QString::fromStdString(request.get_header_value("Authorization"));
                target = body.value("target_lang").toString();
                tags = body.value("tag_handling").toString();
            }
            if (request.get_header_value("Authorization") != "DeepL-Auth-Key right-key:fx") {
                response.status = 403;
                return;
            }
            // With answer 429 and times 1, only request 1 gets 429, and every later request is
            // answered normally.
            if (answer != 200 && index <= times) {
                response.status = answer;
                response.set_content(R"({"message":"Too many requests"})", "application/json");
                return;
            }
            QJsonArray out;
            for (const QJsonValue& text : body.value("text").toArray())
                out.append(QJsonObject{{"detected_source_language", "EN"},
                                       {"text", "ES:" + text.toString()}});
            // Dropping the last entry makes a three-text request come back with two texts.
            if (short_)
                out.removeLast();
            response.set_content(
                QJsonDocument(QJsonObject{{"translations", out}}).toJson().toStdString(),
                "application/json");
        });
        // Binding to any free port avoids clashes with other test programs running side by side,
        // and the environment variable points the engine at this port.
        const int port = server.bind_to_any_port("127.0.0.1");
        qputenv("BRCT_DEEPL_BASE", "http://127.0.0.1:" + QByteArray::number(port) + "/");
        // listen_after_bind blocks, so it runs on its own thread; the loop below waits until the
        // server is running so the first request does not race its start.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            QThread::msleep(1);
    }
    // stop must come before join, because listen_after_bind only returns after stop. Unsetting the
    // variable lets later engines fall back to the default endpoint.
    ~FakeDeepL() {
        server.stop();
        thread.join();
        qunsetenv("BRCT_DEEPL_BASE");
    }

    httplib::Server server;
    std::thread thread;
    std::mutex lock;
    std::atomic<int> requests{0};
    std::atomic<int> answer{200};
    std::atomic<int> times{0};
    std::atomic<bool> short_{false};
    QString authorization;
    QString target;
    QString tags;
};

// A 20 ms first pause and 3 attempts keep the retry cases quick.
TRDeepL engine(const QString& key) {
    TRDeepL::Retry retry;
    retry.firstPauseMs = 20;
    retry.attempts = 3;
    return TRDeepL(key, retry);
}

Captions lines(int count) {
    Captions list;
    for (int i = 0; i < count; ++i)
        list.append(Caption::make(i, i + 0.9, QStringLiteral("Line %1").arg(i)));
    return list;
}

TEST(DeepL, TranslatesInBatchesWithTheKeyInTheHeader) {
    FakeDeepL fake;
    fake.answer = 429;
    fake.times = 1;
    auto e = engine("right-key:fx");
    QStringList said;
    const auto outcome =
        TRTranslate::run(e, lines(60), {}, "en", "pt", CaptionMath::Rules{}, std::stop_token{},
                         [&](qsizetype, qsizetype, const QString& status) {
                             if (!status.isEmpty())
                                 said.append(status);
                         });
    // 60 lines go out as batches of 50 and 10, and the first batch is sent twice because of the
    // one 429, making 3 requests.
    EXPECT_EQ(fake.requests, 3); // 50 + 10, the first tried twice
    EXPECT_EQ(said, QStringList{"DeepL is limiting requests; trying again in 0.1 s."});
    EXPECT_EQ(outcome.captions[59].translation, QStringLiteral("ES:Line 59"));
    // pt becomes PT-PT, and en becomes EN-US.
    EXPECT_EQ(fake.target, QStringLiteral("PT-PT"));
    EXPECT_EQ(fake.tags, QStringLiteral("html"));
    EXPECT_EQ(TRDeepL::targetCode("en"), QStringLiteral("EN-US"));
    qunsetenv("BRCT_DEEPL_BASE");
    // A key ending in :fx selects the free endpoint, and any other key selects the paid one.
    EXPECT_EQ(TRDeepL("abc:fx").base().toString(), QStringLiteral("https://api-free.deepl.com/"));
    EXPECT_EQ(TRDeepL("abc").base().toString(), QStringLiteral("https://api.deepl.com/"));
}

TEST(DeepL, FaultsChangeNothingAndNeverShowTheKey) {
    struct Row {
        const char* name;
        QString key;
        int answer;
        int times;
        bool shortAnswer;
        QString sentence;
    };
    const std::vector<Row> rows = {
        {"wrong key", "wrong-key", 200, 0, false,
         "DeepL refused the API key: check it in Settings."},
        {"quota", "right-key:fx", 456, 100, false,
         "The DeepL account has used up its characters for this period."},
        {"limited for good", "right-key:fx", 429, 100, false,
         "DeepL is still limiting requests after 3 tries; try again later."},
        {"wrong count", "right-key:fx", 200, 0, true,
         "The translation came back with 2 texts for 3 captions, so none of it was used."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDeepL fake;
        fake.answer = row.answer;
        fake.times = row.times;
        fake.short_ = row.shortAnswer;
        auto e = engine(row.key);
        try {
            TRTranslate::run(e, lines(3), {}, "en", "es", CaptionMath::Rules{}, std::stop_token{});
            ADD_FAILURE() << "no error";
        } catch (const BCError& error) {
            EXPECT_EQ(error.message(), row.sentence);
            // Neither the message nor the detail may contain the key.
            EXPECT_FALSE(error.message().contains(QStringLiteral("key:fx")));
            EXPECT_FALSE(error.detail().contains(QStringLiteral("key:fx")));
        }
    }
}

} // namespace
