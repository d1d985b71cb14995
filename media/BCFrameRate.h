#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// A video's frame rate kept exact, as the fraction num/den frames per second (24000/1001 for
// "23.976", 30000/1001 for "29.97", 25/1), and whether its frames come at a varying pace (phone
// recordings, screen captures): then num/den is the average. A plain value; any thread.
struct BCFrameRate {
    int num = 0; // 0 when unknown
    int den = 1;
    bool variable = false;

    bool known() const { return num > 0 && den > 0; }
    // Frames per second; 0 when unknown.
    double value() const { return known() ? double(num) / den : 0.0; }
    // "24000/1001", "25" (a whole rate without "/1"), "" when unknown.
    QString text() const;

    friend bool operator==(const BCFrameRate&, const BCFrameRate&) = default;

    // num/den in lowest terms, or the broadcast and film rate it stands for when it is that rate
    // written less exactly (Matroska keeps the frame duration in nanoseconds, so 60000/1001 comes
    // back as 19001/317). Unknown for a zero or negative part. Pure.
    static BCFrameRate exact(int64_t num, int64_t den);

    // The rate of a stream from the rate its headers give (num/den, 0/0 when they give none) and
    // the presentation times of its first frames (`times`, in ticks of `tickNum`/`tickDen`
    // seconds, in any order; the last few are left out since frames still to come may sort
    // between them): variable when a gap between neighbouring frames differs from the usual one
    // by more than a tenth of it and more than the rounding of the ticks. Without a header rate
    // the usual gap gives it. Pure.
    static BCFrameRate judge(int64_t num, int64_t den, std::vector<int64_t> times, int64_t tickNum,
                             int64_t tickDen);
};
