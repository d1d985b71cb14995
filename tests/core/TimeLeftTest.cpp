// The time-left estimate fed with jobs whose pace the test sets: steady, speeding up, stalling,
// jumping ahead, and starting a second stage.
#include "BCTimeLeft.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// A job: its fraction done after t seconds, and when it truly ends.
struct Job {
    const char* name;
    std::function<double(double)> fraction;
    double ends;
    double every = 0.5; // seconds between reports
};

struct Seen {
    double time;
    std::optional<double> left;
};

// Reports the job every `every` seconds and reads the estimate after each report and halfway
// between reports, as a window's clock would.
std::vector<Seen> run(const Job& job) {
    BCTimeLeft estimate;
    std::vector<Seen> seen;
    for (double t = 0; t < job.ends; t += job.every) {
        estimate.add(t, job.fraction(t));
        seen.push_back({t, estimate.seconds(t)});
        seen.push_back({t + job.every / 2, estimate.seconds(t + job.every / 2)});
    }
    return seen;
}

double clampedLinear(double t, double rate) {
    return std::min(1.0, t * rate);
}

} // namespace

// Each job's figure stays hidden until 5 % and 3 s, appears soon after, comes within a tenth of
// the truth, and never goes up by more than a rounding while the pace holds.
TEST(TimeLeftTest, SteadyAndSpeedingUpJobsCountDownCloseToTheTruth) {
    const std::vector<Job> jobs = {
        {"steady 1 %/s", [](double t) { return clampedLinear(t, 0.01); }, 100},
        {"fast: 10 %/s, 10 s job", [](double t) { return clampedLinear(t, 0.1); }, 10},
        // Whisper's reports: a step of 5 % every 2.5 s.
        {"steps of 5 %", [](double t) { return std::min(1.0, std::floor(t / 2.5) * 0.05); }, 50,
         0.25},
        // About 1 %/s with a wobble, the pace between reports going up and down by two thirds.
        {"uneven pace",
         [](double t) { return std::min(1.0, 0.01 * t + 0.004 * std::sin(1.7 * t)); }, 100},
        // 0.5 %/s for 40 s, then 2 %/s: 40 s at the fast pace finish the job.
        {"speeding up", [](double t) { return t < 40 ? t * 0.005 : 0.2 + (t - 40) * 0.02; }, 80},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        const std::vector<Seen> seen = run(job);
        std::optional<double> firstShown;
        std::optional<double> previous;
        for (const Seen& s : seen) {
            if (!s.left) {
                EXPECT_FALSE(firstShown) << "hidden again at " << s.time;
                continue;
            }
            if (!firstShown)
                firstShown = s.time;
            EXPECT_GE(s.time, 3.0);
            EXPECT_GE(job.fraction(s.time), 0.05 - 1e-9) << "at " << s.time;
            if (previous) {
                EXPECT_LE(*s.left, *previous + 1e-9) << "went up at " << s.time;
            }
            previous = s.left;
        }
        ASSERT_TRUE(firstShown);
        EXPECT_LE(*firstShown, std::max(8.0, job.ends * 0.2));
        // Once the pace has held for a while, the figure is within 10 % (or 2 s) of the truth.
        const double settled = std::string(job.name) == "speeding up" ? 65 : job.ends * 0.4;
        for (const Seen& s : seen)
            if (s.time >= settled && s.time < job.ends - 1 && s.left) {
                EXPECT_NEAR(*s.left, job.ends - s.time, std::max(2.5, 0.1 * (job.ends - s.time)))
                    << "at " << s.time;
            }
    }
}

TEST(TimeLeftTest, AStallHidesTheFigureUntilTheJobMovesSteadilyAgain) {
    // 1 %/s for 30 s, nothing for 40 s (still reporting 30 %), then 1 %/s again.
    const Job job{"stall",
                  [](double t) { return t < 30   ? t * 0.01
                                        : t < 70 ? 0.3
                                                 : 0.3 + (t - 70) * 0.01; },
                  140};
    const std::vector<Seen> seen = run(job);
    double lastBeforeStall = 0;
    for (const Seen& s : seen) {
        if (s.time > 25 && s.time < 30 && s.left)
            lastBeforeStall = *s.left;
        if (s.time >= 30 && s.time < 40 && s.left) { // counting down while the report is not late
            EXPECT_LT(*s.left, lastBeforeStall);
        }
        if (s.time >= 45 && s.time <= 70) {
            EXPECT_FALSE(s.left) << "shown during the stall at " << s.time;
        }
    }
    EXPECT_GT(lastBeforeStall, 60);
    // Moving again, it is told again, and near the end it is close to the truth.
    bool shownAgain = false;
    for (const Seen& s : seen) {
        if (s.time > 70 && s.left)
            shownAgain = true;
        if (s.time >= 120 && s.time < 139) {
            ASSERT_TRUE(s.left) << s.time;
            EXPECT_NEAR(*s.left, 140 - s.time, 0.25 * (140 - s.time) + 3) << s.time;
        }
    }
    EXPECT_TRUE(shownAgain);
}

TEST(TimeLeftTest, AJumpAheadTakesTheRemainingWorkDownNotThePace) {
    // 1 %/s, then 40 % found done at 20 s: the job ends at 100 - 40 = 60 s.
    const Job job{"jump", [](double t) { return std::min(1.0, t * 0.01 + (t >= 20 ? 0.4 : 0)); },
                  60};
    const std::vector<Seen> seen = run(job);
    std::optional<double> previous;
    for (const Seen& s : seen) {
        if (s.time >= 20 && s.time < 59) {
            ASSERT_TRUE(s.left) << s.time;
            EXPECT_NEAR(*s.left, 60 - s.time, std::max(2.5, 0.1 * (60 - s.time))) << s.time;
        }
        if (previous && s.left) {
            EXPECT_LE(*s.left, *previous + 1e-9) << s.time;
        }
        if (s.left)
            previous = s.left;
    }
}

TEST(TimeLeftTest, AFractionThatGoesBackStartsANewStageMeasuredAfresh) {
    BCTimeLeft estimate;
    // A download at 10 %/s to 100 %, then reading from 0 at 2 %/s.
    for (double t = 0; t <= 10; t += 0.5)
        estimate.add(t, t * 0.1);
    estimate.add(10.5, 0.0);
    EXPECT_FALSE(estimate.seconds(10.5));
    for (double t = 11; t < 13.5; t += 0.5) {
        estimate.add(t, (t - 10.5) * 0.02);
        EXPECT_FALSE(estimate.seconds(t)) << t; // under 3 s and 5 % into the stage
    }
    for (double t = 13.5; t < 20; t += 0.5)
        estimate.add(t, (t - 10.5) * 0.02);
    ASSERT_TRUE(estimate.seconds(20));
    EXPECT_NEAR(*estimate.seconds(20), 50 - 9.5, 4);

    // Rubbish and reports from the past change nothing; reset forgets the job.
    estimate.add(NAN, 0.5);
    estimate.add(5, 0.9);
    EXPECT_NEAR(*estimate.seconds(20), 50 - 9.5, 4);
    estimate.reset();
    EXPECT_FALSE(estimate.seconds(20));
}

TEST(TimeLeftTest, Text) {
    const std::vector<std::pair<double, QString>> cases = {
        {0, QStringLiteral("about 5 s left")},
        {3, QStringLiteral("about 5 s left")},
        {41, QStringLiteral("about 45 s left")},
        {54, QStringLiteral("about 55 s left")},
        {56, QStringLiteral("about 1 min left")},
        {150, QStringLiteral("about 3 min left")},
        {59 * 60 + 40, QStringLiteral("about 1 h 0 min left")},
        {7800, QStringLiteral("about 2 h 10 min left")},
        {NAN, QStringLiteral("about 5 s left")},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(BCTimeLeft::text(seconds), text) << seconds;
}
