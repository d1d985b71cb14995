/*
 * Tests LWStore's background jobs. Each test builds an LWJobSpec whose body runs on a worker
 * thread and returns a closure for the store to apply, starts it with startJob, then spins the
 * event loop with spinUntil until isBusy is false. It then checks the note, progress, busy text,
 * and the alerts and beeps that ScriptedHooks records. The fixture's waitingJob body reports
 * halfway, then polls a caller-owned atomic flag and calls checkStop on each turn. Because the
 * worker reads that flag by reference, any test using waitingJob must set the flag and wait for
 * the job to end before the flag goes out of scope.
 */
#include "BCError.h"
#include "LWStore.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class Jobs : public ::testing::Test {
protected:
    void SetUp() override { clearPreferences(); }

    // A job that reports, then waits until released or stopped.
    LWJobSpec waitingJob(std::atomic<bool>& release) {
        LWJobSpec plan;
        plan.status = QStringLiteral("Working…");
        plan.errorTitle = QStringLiteral("Work didn't finish");
        plan.stoppedNote = QStringLiteral("Work stopped.");
        // Captures `release` by reference, so the flag must outlive the job, not just startJob.
        plan.body = [&release](const LWJobContext& job) -> std::function<void()> {
            job.status(QStringLiteral("Halfway…"), 0.5);
            while (!release.load()) {
                // Besides the flag, checkStop is this loop's only way out, and it is what lets
                // cancelWork or destroying the store end the job. A body without it runs until
                // released, as AResultThatArrivesAfterAStopIsDropped shows.
                job.checkStop();
                QThread::msleep(2);
            }
            return [] {};
        };
        return plan;
    }

    ScriptedHooks hooks;
    TestServices services;
    // Declared after hooks and services, so those are constructed before the store and destroyed
    // after it.
    LWStore store{hooks, services.get(), QStringLiteral("en_US")};
};

TEST_F(Jobs, SuccessAppliesResultOnMainThreadAndClearsStatus) {
    // Thread ids show that the body ran off the main thread while the closure it returned ran on
    // it.
    Qt::HANDLE mainThread = QThread::currentThreadId();
    Qt::HANDLE bodyThread = nullptr;
    Qt::HANDLE applyThread = nullptr;
    LWJobSpec plan;
    plan.status = QStringLiteral("Counting…");
    plan.progress = 0.0;
    plan.body = [&](const LWJobContext& job) -> std::function<void()> {
        bodyThread = QThread::currentThreadId();
        job.status(QStringLiteral("Counting…"), 0.75);
        return [&] {
            applyThread = QThread::currentThreadId();
            store.setNote(QStringLiteral("Counted."));
        };
    };
    ASSERT_TRUE(store.startJob(std::move(plan)));
    // Right after startJob, the busy text and progress come from the spec itself, before the
    // body's 0.75 report arrives.
    EXPECT_EQ(store.busy(), QStringLiteral("Counting…"));
    EXPECT_EQ(store.progress(), 0.0);
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));

    EXPECT_NE(bodyThread, mainThread);
    EXPECT_EQ(applyThread, mainThread);
    EXPECT_EQ(store.note(), QStringLiteral("Counted."));
    // Once the job ends, progress has no value at all, even though the body last reported 0.75.
    EXPECT_FALSE(store.progress().has_value());
    EXPECT_TRUE(hooks.alerts.isEmpty());
    // Jobs other than opening keep their finished handle.
    ASSERT_TRUE(store.work());
    EXPECT_TRUE(store.work()->ended());
}

TEST_F(Jobs, ReportsReachTheStatusLine) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(store.startJob(waitingJob(release)));
    // The worker's report replaces the spec's "Working…" only once the event loop delivers it,
    // hence the spin.
    ASSERT_TRUE(spinUntil([&] { return store.busy() == QStringLiteral("Halfway…"); }));
    EXPECT_EQ(store.progress(), 0.5);
    release = true;
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
}

TEST_F(Jobs, RefusedWhileBusyWithABeep) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(store.startJob(waitingJob(release)));
    bool secondRan = false;
    LWJobSpec second;
    second.status = QStringLiteral("Second…");
    second.body = [&](const LWJobContext&) -> std::function<void()> {
        secondRan = true;
        return [] {};
    };
    // The refused start returns false, beeps once and keeps the first job's status. The second
    // body never runs, which is checked only after the first job ends.
    EXPECT_FALSE(store.startJob(second));
    EXPECT_EQ(hooks.beeps, 1);
    EXPECT_EQ(store.busy(), QStringLiteral("Working…"));

    release = true;
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
    EXPECT_FALSE(secondRan);
}

TEST_F(Jobs, CancelLeavesNoErrorClearsBusyAndLeavesItsNote) {
    std::atomic<bool> release{false};
    bool applied = false;
    LWJobSpec plan = waitingJob(release);
    auto body = plan.body;
    // Wraps the waiting body and discards its empty closure, so `applied` records whether the
    // store applied the result.
    plan.body = [&, body](const LWJobContext& job) -> std::function<void()> {
        body(job);
        return [&] { applied = true; };
    };
    ASSERT_TRUE(store.startJob(std::move(plan)));
    store.cancelWork();
    // Cancellation is cooperative: nothing is cleared until the job ends by itself.
    EXPECT_TRUE(store.isBusy());
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
    EXPECT_FALSE(store.progress().has_value());
    EXPECT_TRUE(hooks.alerts.isEmpty());
    EXPECT_FALSE(applied);
    // The cancelled job's stoppedNote replaces the note instead of a result being applied.
    EXPECT_EQ(store.note(), QStringLiteral("Work stopped."));
}

TEST_F(Jobs, AResultThatArrivesAfterAStopIsDropped) {
    std::atomic<bool> release{false};
    bool applied = false;
    LWJobSpec plan;
    plan.status = QStringLiteral("Ignoring stops…");
    // This body never calls checkStop, so it returns a result after the stop was asked for; the
    // store must drop that result.
    plan.body = [&](const LWJobContext&) -> std::function<void()> {
        while (!release.load())
            QThread::msleep(2);
        return [&] { applied = true; };
    };
    ASSERT_TRUE(store.startJob(std::move(plan)));
    store.cancelWork();
    release = true;
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
    EXPECT_FALSE(applied);
    EXPECT_TRUE(store.note().isEmpty()); // no stopped note given: the note is untouched
}

TEST_F(Jobs, StopWithNoJobChangesNothing) {
    store.setNote(QStringLiteral("Idle."));
    store.cancelWork();
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(store.note(), QStringLiteral("Idle."));
    EXPECT_EQ(hooks.beeps, 0);
}

TEST_F(Jobs, ErrorsShowTheJobsTitleAndTheSentence) {
    store.setNote(QStringLiteral("Before."));
    LWJobSpec plan;
    plan.status = QStringLiteral("Failing…");
    plan.errorTitle = QStringLiteral("Export failed");
    // The thrown BCError's first argument becomes the alert message under the spec's errorTitle.
    // The note stays "Before." because no result is applied.
    plan.body = [](const LWJobContext&) -> std::function<void()> {
        throw BCError(QStringLiteral("The disk is full."), QStringLiteral("ENOSPC"));
    };
    ASSERT_TRUE(store.startJob(std::move(plan)));
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
    ASSERT_EQ(hooks.alerts.size(), 1);
    EXPECT_EQ(hooks.alerts[0].title, QStringLiteral("Export failed"));
    EXPECT_EQ(hooks.alerts[0].message, QStringLiteral("The disk is full."));
    EXPECT_EQ(store.note(), QStringLiteral("Before."));
}

TEST_F(Jobs, ALateReportNeverRevivesAFinishedJob) {
    // The report is posted from the worker after the job has already ended.
    std::shared_ptr<LWJobContext> kept;
    LWJobSpec plan;
    plan.status = QStringLiteral("Quick…");
    plan.body = [&](const LWJobContext& job) -> std::function<void()> {
        // A copy of the context, kept so the test can report through it after the job has ended.
        kept = std::make_shared<LWJobContext>(job);
        return [] {};
    };
    ASSERT_TRUE(store.startJob(std::move(plan)));
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }));
    kept->status(QStringLiteral("Too late…"), 0.9);
    // The predicate never holds: this only gives the event loop time to deliver the late report.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.progress().has_value());
}

TEST_F(Jobs, ExportsMayReplaceARunningJob) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(store.startJob(waitingJob(release)));
    const auto first = store.work();
    std::atomic<bool> releaseSecond{false};
    LWJobSpec second = waitingJob(releaseSecond);
    // With refusal off, startJob replaces the running job without a beep, and `first` still points
    // to the old job's handle.
    second.refuseWhileBusy = false;
    ASSERT_TRUE(store.startJob(std::move(second)));
    EXPECT_NE(store.work(), first);
    EXPECT_EQ(hooks.beeps, 0);
    const auto replacing = store.work();
    release = true;
    releaseSecond = true;
    // Both bodies read these flags: wait for both to end before they go out of scope.
    ASSERT_TRUE(spinUntil([&] { return first->ended() && replacing->ended(); }));
}

TEST_F(Jobs, AStoreDestroyedMidJobIsNotTouched) {
    std::atomic<bool> release{false};
    auto doomed = std::make_unique<LWStore>(hooks, services.get(), QStringLiteral("en_US"));
    ASSERT_TRUE(doomed->startJob(waitingJob(release)));
    const auto handle = doomed->work();
    doomed.reset(); // asks the job to stop
    // The handle outlives the store, so the test can wait for the worker to see the stop and end.
    ASSERT_TRUE(spinUntil([&] { return handle->ended(); }));
    EXPECT_TRUE(hooks.alerts.isEmpty());
}

} // namespace

namespace {

// The seconds in "about N s left" (N min: N * 60).
double secondsIn(const QString& text) {
    // For example, "about 2 min left" splits into four words and gives 2 × 60 = 120, and "about 15
    // s left" gives 15. Any other shape gives -1, which fails the range checks below.
    const QStringList parts = text.split(u' ');
    if (parts.size() != 4 || parts[0] != QStringLiteral("about") ||
        parts[3] != QStringLiteral("left"))
        return -1;
    return parts[1].toDouble() * (parts[2] == QStringLiteral("min") ? 60 : 1);
}

} // namespace

// A job at a pace the test sets (10 % a second: 10 s in all, a report every 0.25 s) through the
// store's progress path: no figure for the first 3 s, then one near the truth that only goes down,
// after the job's own text; nothing once it ends.
TEST_F(Jobs, TheTimeLeftFollowsTheMeasuredPaceOfAJob) {
    // Shared by the body, which paces its reports against it, and by the handler, which timestamps
    // each change.
    QElapsedTimer clock;
    LWJobSpec plan;
    plan.status = QStringLiteral("Converting…");
    plan.progress = 0.0;
    plan.body = [&clock](const LWJobContext& job) -> std::function<void()> {
        // 40 reports 250 ms apart: each adds 1/40 = 2.5 %, so 10 % a second over 10 s.
        for (int step = 1; step <= 40; ++step) {
            // Each report at its own time from the start, so the pace holds however the thread
            // is scheduled.
            while (clock.elapsed() < step * 250)
                QThread::msleep(5);
            job.checkStop();
            job.status(QStringLiteral("Converting…"), step / 40.0);
        }
        return [] {};
    };
    struct Seen {
        double at;
        QString text;
        QString line;
    };
    std::vector<Seen> seen;
    // The store is the connection's context, so the handler runs on the main thread and records
    // the time, text and busy line at each change.
    QObject::connect(&store, &LWStore::timeLeftChanged, &store, [&] {
        seen.push_back({clock.elapsed() / 1000.0, store.timeLeft(), store.busyLine()});
    });
    clock.start();
    ASSERT_TRUE(store.startJob(std::move(plan)));
    ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }, 20000));

    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(store.timeLeft().isEmpty());
    EXPECT_TRUE(seen.back().text.isEmpty()); // gone at the end
    // Starts far above any real figure, so the first shown figure passes the never-rising check.
    double previous = 1e9;
    bool shown = false;
    for (const Seen& s : seen) {
        if (s.text.isEmpty())
            continue;
        shown = true;
        SCOPED_TRACE(s.text.toStdString() + " at " + std::to_string(s.at));
        // No figure may appear before 3 s of measured pace.
        EXPECT_GE(s.at, 3.0);
        const double told = secondsIn(s.text);
        // At 4.0 s, for example, the truth is 6 s, so the figure must lie between 4.5 and 12.5 s.
        const double truth = 10.0 - s.at;
        // Told to 5 s, rounded up.
        EXPECT_GE(told, truth - 1.5);
        EXPECT_LE(told, truth + 5 + 1.5);
        EXPECT_LE(told, previous);
        previous = told;
        // The busy line is the job's own status, a space, then the time left.
        EXPECT_EQ(s.line, QStringLiteral("Converting… ") + s.text);
    }
    EXPECT_TRUE(shown);
}
