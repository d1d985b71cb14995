#pragma once

#include <QString>
#include <deque>
#include <optional>

// The time a job has left, from the pace measured while it runs. Fed (seconds since the job
// began, fraction done) pairs as the job reports them; the pace between reports is smoothed
// exponentially, over a span that grows with the run so a long job's estimate is calm. Between
// reports the estimate counts down with the clock, and a new report lowers it at once but raises
// it only when the pace has clearly fallen, so the figure shown goes down steadily.
//
// Nothing is told until the figure can be trusted: at least 5 % done and 3 s measured in the
// current stage, and the last three reports agreeing on when the job ends. A fraction that goes
// back begins a new stage (a download followed by the reading, say): everything is measured
// afresh. A report much further on than the pace explains (a part skipped, work found done)
// takes the remaining work down without counting as speed. A report that is long overdue hides
// the figure until the job moves again. Not thread-safe; plain arithmetic, no clock of its own.
class BCTimeLeft {
public:
    // Takes one report; `elapsed` seconds since the job began, `fraction` 0..1. Reports from
    // before the last one and figures that are not finite are ignored.
    void add(double elapsed, double fraction);
    // The seconds left at `now` (seconds since the job began, not before the last report), or
    // nothing while the estimate is not steady yet or the job seems stalled.
    std::optional<double> seconds(double now) const;
    // Forgets everything, for a new job.
    void reset();

    // "about 40 s left" (up to 5 s under 55 s, at least 5 s), "about 3 min left" (to the
    // minute), "about 2 h 10 min left".
    static QString text(double seconds);

private:
    struct Point {
        double time = 0;
        double fraction = 0;
    };
    void startStage(const Point& at);
    // The seconds left right after the last report, from the smoothed pace.
    double leftAtLast() const;

    bool m_started = false;
    Point m_stageStart;            // where the current stage began
    Point m_last;                  // the last report taken as a measurement
    Point m_latest;                // the last report of all
    double m_rate = 0;             // smoothed fraction per second; 0 before the first measure
    double m_interval = 0;         // smoothed seconds between measured reports
    std::deque<Point> m_history;   // the stage's reports within the measuring window
    std::deque<double> m_finishes; // the finishing times the last reports predicted
    bool m_shown = false;          // once steady, kept shown until a stall or a new stage
    double m_shownLeft = 0;        // the figure last shown, at m_shownAt
    double m_shownAt = 0;
    double m_countPace = 1; // seconds counted down per second until the next report
};
