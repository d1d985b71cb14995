#pragma once

#include "Caption.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// Timing captions to the picture: the frame grid, shot changes and the gaps between captions.
// Counts are frames of the video; times are seconds. Pure; any thread.
namespace CaptionTiming {

// The frame that `seconds` falls nearest to, at `fps` frames per second, and its time.
qint64 frameAt(double seconds, double fps);
double timeOfFrame(qint64 frame, double fps);
// `seconds` moved onto the nearest frame.
double onFrameGrid(double seconds, double fps);
// The time of the frame nearest to `seconds` among the frames from `lowest` to `highest`; with no
// frame in that range (or no rate), `seconds` kept within it.
double onFrameGridWithin(double seconds, double fps, double lowest, double highest);

// SMPTE timecode "HH:MM:SS:FF" of the frame at `seconds` (the nearest) at the exact rate num/den.
// Frames are counted at the whole rate (24 for 23.976, 30 for 29.97); 30000/1001 and 60000/1001
// use drop-frame timecode, written "HH:MM:SS;FF", which skips frame numbers (2 or 4 at each minute
// but every tenth) so that it keeps to the clock. Empty for an unknown rate.
QString timecode(double seconds, int num, int den);
// Reads timecode at that rate ("HH:MM:SS:FF", or with ";" before the frames; a frame number that
// drop-frame skips, or one past the whole rate, is not a time): the time of that frame, or
// nothing.
std::optional<double> parseTimecode(const QString& text, int num, int den);

// The values of the timing rules, in frames of the video.
struct Rules {
    double fps = 25;          // frames per second of the video (24000/1001 as 23.976…)
    int startZone = 7;        // a start this close to a shot change (either side) moves onto it
    int startLead = 12;       // a start closer than this before one (outside the zone) moves
                              // to this many frames before it
    int endZone = 12;         // an end this close to a shot change (either side) moves…
    int gap = 2;              // …this many frames before it; also the gap closed gaps keep
    int closeGapsUpTo = 12;   // a gap between captions of this many frames or fewer closes to
                              // `gap` frames (the earlier caption's end moves)
    int maxMove = 12;         // no start or end moves further
    double minDuration = 1.0; // seconds: no move makes a caption shorter than this
    bool shotChanges = true;  // rules 2 and 3; false: the grid and the gaps only

    friend bool operator==(const Rules&, const Rules&) = default;
};

// The captions with the rules applied: every start and end on the frame grid, starts and ends
// moved to the shot changes `shots` (seconds, any order) as above, short gaps closed. A move
// that would go further than `maxMove`, make a caption shorter than `minDuration` (or shorter
// than it was, when it already is) or make captions overlap is not made. Applying the rules to
// their own result changes nothing. `captions` in time order, as the document keeps them; only
// the captions whose ids are in `only` move when it is given (the others stay as they are and
// are kept clear of). Identifiers, texts and order are kept.
Captions apply(const Captions& captions, const std::vector<double>& shots, const Rules& rules,
               const QSet<QUuid>* only = nullptr);

// How many captions `apply` would change.
qsizetype changedCount(const Captions& before, const Captions& after);

} // namespace CaptionTiming
