/*
 * Runs `TRLibreTranslate` through `TRTranslate::run` against a fresh `FakeLibreTranslate` in each
 * test. The tests check how captions are split into requests, the key, languages and format sent,
 * that translations land on the right captions, the waits on a rate limit, the sentence given for
 * each fault, what a stop keeps, how a typed server address is read, and the time for a thousand
 * captions. `engine()` builds a client with short retry pauses so the fault cases stay quick, and
 * `run()` collects the status sentences the run reports.
 */
#include "BCError.h"
#include "FakeLibreTranslate.h"
#include "TRLibreTranslate.h"
#include "TRTranslate.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <vector>

namespace {

// Caption i runs from i to i + 0.9 s with the text "Line i", so the fake's answer for it is
// "es:Line i".
Captions someCaptions(int count) {
    Captions list;
    for (int i = 0; i < count; ++i)
        list.append(Caption::make(i, i + 0.9, QStringLiteral("Line %1").arg(i)));
    return list;
}

class LibreTranslate : public ::testing::Test {
protected:
    // `batch` sets how many captions go in one request; three attempts bound how long the
    // rate-limit cases retry.
    TRLibreTranslate engine(int batch = 50) {
        TRLibreTranslate::Retry retry;
        retry.firstPauseMs = 20;
        retry.attempts = 3;
        retry.idleTimeoutMs = 5000;
        retry.batchSize = batch;
        return TRLibreTranslate(server.url(), QStringLiteral("sekrit"), retry);
    }
    // Translates from en to es with default rules and a token that never stops; when `said` is
    // given, each non-empty status sentence is appended to it.
    TRTranslate::Outcome run(TRLibreTranslate& e, const Captions& list,
                             QStringList* said = nullptr) {
        return TRTranslate::run(e, list, {}, "en", "es", CaptionMath::Rules{}, std::stop_token{},
                                [&](qsizetype, qsizetype, const QString& status) {
                                    if (said && !status.isEmpty())
                                        said->append(status);
                                });
    }
    FakeLibreTranslate server;
};

TEST_F(LibreTranslate, SendsBatchesWithTheKeyAndKeepsTheOrder) {
    server.requiredKey = QStringLiteral("sekrit");
    auto e = engine(50);
    Captions list = someCaptions(120);
    // The fake puts "es:" before whatever text it receives, so the expected ">> es:Hi [music]
    // there" shows that ">> " was taken off before sending and put back after, while "[music]" was
    // sent along with the words.
    list[5].text = QStringLiteral(">> Hi [music] there");
    const auto outcome = run(e, list);
    const auto seen = server.seen();
    // 120 captions in batches of 50 make three requests: 50, 50 and 20.
    ASSERT_EQ(seen.size(), 3); // 50 + 50 + 20, not one request per caption
    EXPECT_EQ(seen[0].texts, 50);
    EXPECT_EQ(seen[2].texts, 20);
    EXPECT_EQ(seen[0].key, QStringLiteral("sekrit"));
    EXPECT_EQ(seen[0].source, QStringLiteral("en"));
    EXPECT_EQ(seen[0].target, QStringLiteral("es"));
    EXPECT_EQ(seen[0].format, QStringLiteral("html"));
    EXPECT_EQ(outcome.captions[0].translation, QStringLiteral("es:Line 0"));
    EXPECT_EQ(outcome.captions[119].translation, QStringLiteral("es:Line 119"));
    EXPECT_EQ(outcome.captions[5].translation, QStringLiteral(">> es:Hi [music] there"));
    EXPECT_EQ(outcome.translated, 120);

    // The fake lists en→en, es, ca and es→en, es; the expected lists show that a language's own
    // code is left out of its targets.
    const auto pairs = e.languages(std::stop_token{});
    EXPECT_EQ(pairs.value("en"), (QStringList{"es", "ca"}));
    EXPECT_EQ(pairs.value("es"), (QStringList{"en"}));
}

TEST_F(LibreTranslate, ARateLimitIsWaitedOutAndSaid) {
    // The first two requests get 429 and the third is translated, so three requests are seen and
    // the wait is reported twice.
    server.fault = FakeLibreTranslate::Fault::rateLimit;
    server.faultCount = 2;
    auto e = engine();
    QStringList said;
    const auto outcome = run(e, someCaptions(3), &said);
    EXPECT_EQ(outcome.captions[2].translation, QStringLiteral("es:Line 2"));
    EXPECT_EQ(server.seen().size(), 3);
    EXPECT_EQ(said, (QStringList{
                        "The LibreTranslate server is limiting requests; trying again in 0.1 s.",
                        "The LibreTranslate server is limiting requests; trying again in 0.1 s."}));
}

// Every fault leaves the list as it was: a half-translated list is never handed back as done.
TEST_F(LibreTranslate, FaultsChangeNothingAndSayWhy) {
    // One fault case: the fault to set, its count, and the exact sentence the thrown error must
    // carry.
    struct Row {
        const char* name;
        FakeLibreTranslate::Fault fault;
        int faultCount;
        QString sentence;
    };
    const std::vector<Row> rows = {
        {"wrong key", FakeLibreTranslate::Fault::badKey, 0,
         "The LibreTranslate server refused the API key: check it in Settings."},
        {"limited for good", FakeLibreTranslate::Fault::rateLimit, 100,
         "The LibreTranslate server is still limiting requests after 3 tries; try again later."},
        {"dropped", FakeLibreTranslate::Fault::drop, 0,
         "The connection to the LibreTranslate server at " + server.url().toString() +
             " was lost."},
        {"wrong count", FakeLibreTranslate::Fault::wrongCount, 0,
         "The translation came back with 49 texts for 50 captions, so none of it was used."},
        {"second batch fails", FakeLibreTranslate::Fault::failLater, 0,
         "The LibreTranslate server failed (error 500)."},
    };
    // With 80 captions in batches of 50, "wrong count" fails on the first batch (49 texts for 50),
    // and "second batch fails" fails on the batch of 30 after the first 50 succeeded; either way
    // the run throws.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the fake's request count, so each row's faults count from its own first request.
        server.forget();
        server.fault = row.fault;
        // For "limited for good", 100 refused requests outlast the engine's three attempts.
        server.faultCount = row.faultCount;
        auto e = engine(50);
        try {
            run(e, someCaptions(80));
            ADD_FAILURE() << "no error";
        } catch (const BCError& error) {
            EXPECT_EQ(error.message(), row.sentence);
            // The key must appear neither in the sentence shown nor in the detail.
            EXPECT_FALSE(error.message().contains(QStringLiteral("sekrit")));
            EXPECT_FALSE(error.detail().contains(QStringLiteral("sekrit")));
        }
    }
    // Nobody listening.
    const QUrl gone = server.url();
    TRLibreTranslate::Retry retry;
    // Port 1 on the loopback address is taken to have nobody listening; this client has an empty
    // key and default retry values.
    TRLibreTranslate closed(QUrl(QStringLiteral("http://127.0.0.1:1")), {}, retry);
    try {
        run(closed, someCaptions(1));
        ADD_FAILURE() << "no error";
    } catch (const BCError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The LibreTranslate server at http://127.0.0.1:1 can't be "
                                 "reached."));
    }
}

TEST_F(LibreTranslate, AStopKeepsTheBatchesFinished) {
    // Batches of 10 over 35 captions: the callback asks to stop once 20 are done, and the outcome
    // must keep those 20 and leave caption 20 onwards untranslated.
    auto e = engine(10);
    std::stop_source stop;
    const auto outcome =
        TRTranslate::run(e, someCaptions(35), {}, "en", "es", CaptionMath::Rules{},
                         stop.get_token(), [&](qsizetype done, qsizetype, const QString&) {
                             if (done >= 20)
                                 stop.request_stop();
                         });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.translated, 20);
    EXPECT_EQ(outcome.captions[19].translation, QStringLiteral("es:Line 19"));
    EXPECT_EQ(outcome.captions[20].translation, QString());
}

TEST_F(LibreTranslate, ServerAddressAsTyped) {
    EXPECT_EQ(TRLibreTranslate::serverFrom("localhost:5000").toString(),
              QStringLiteral("http://localhost:5000"));
    EXPECT_EQ(TRLibreTranslate::serverFrom(" https://lt.example.org/ ").toString(),
              QStringLiteral("https://lt.example.org/"));
    EXPECT_TRUE(TRLibreTranslate::serverFrom("").isEmpty());
    // An empty address and a scheme other than http or https both give an empty URL.
    EXPECT_TRUE(TRLibreTranslate::serverFrom("ftp://x").isEmpty());
}

// The figure the closing note gives: a thousand captions with 50 ms per request.
TEST_F(LibreTranslate, AThousandCaptionsInBatches) {
    // 1000 captions in batches of 50 make 20 requests, each delayed 50 ms by the server; the time
    // is printed, not checked.
    server.delayMs = 50;
    auto e = engine(50);
    QElapsedTimer timer;
    timer.start();
    const auto outcome = run(e, someCaptions(1000));
    const qint64 ms = timer.elapsed();
    std::cout << "[ figure   ] 1000 captions through the LibreTranslate stand-in (50 ms a "
                 "request): "
              << ms << " ms in " << server.seen().size() << " requests\n";
    EXPECT_EQ(server.seen().size(), 20);
    EXPECT_EQ(outcome.captions[999].translation, QStringLiteral("es:Line 999"));
}

} // namespace
