// lorowen-cli shots and snap: the shot changes of a video, and captions timed to them.
#include "BCError.h"
#include "CaptionMath.h"
#include "CaptionTiming.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "ShotChanges.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

namespace LWCli {

// Shared by shots and snap. The bar starts at 0 and then follows the detector's fractions; its
// label names only the file.
ShotChanges::Detection findShots(const QString& path, double threshold, std::stop_token stop,
                                 LWCliProgress& progress) {
    const QString text =
        QStringLiteral("Finding the shot changes in %1…").arg(QFileInfo(path).fileName());
    progress.update(text, 0);
    return ShotChanges::detect(path, threshold, std::move(stop),
                               [&](double fraction) { progress.update(text, fraction); });
}

namespace {

int shots(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("--threshold")}, {QStringLiteral("--json")}, parsed,
                   status))
        return status;
    if (parsed.positional.size() != 1)
        return usageError(self, QStringLiteral("shots takes one video file"));
    double threshold = ShotChanges::defaultThreshold;
    if (parsed.options.contains(QStringLiteral("--threshold"))) {
        bool read = false;
        threshold = parsed.options.value(QStringLiteral("--threshold")).toDouble(&read);
        // Only values strictly between 0 and 1 are taken. 0, 1, nan, inf or text give a usage
        // error, and a lower value such as 0.05 finds more cuts than the default.
        if (!read || !std::isfinite(threshold) || threshold <= 0 || threshold >= 1)
            return usageError(self, QStringLiteral("--threshold takes a number between 0 and 1"));
    }
    const QString path = parsed.positional[0];
    const bool json = parsed.flags.contains(QStringLiteral("--json"));
    LWCliProgress progress;
    // Checked before the detector starts, so a missing path gets the same cannot-read message as
    // the other commands.
    if (!QFileInfo(path).isFile())
        return cannotRead(path, progress);

    return runStoppable(progress, [&](std::stop_token stop) {
        const std::vector<double> cuts = findShots(path, threshold, stop, progress).cuts;
        progress.finish();
        QByteArray out;
        if (json) {
            QJsonArray list;
            for (const double t : cuts)
                list.append(std::round(t * 1e6) / 1e6);
            out = QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
        } else {
            for (const double t : cuts)
                out += QByteArray::number(t, 'f', 3) + '\n';
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        return int(ok);
    });
}

int snap(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("-o"), QStringLiteral("--rules")}, {}, parsed,
                   status))
        return status;
    // -o is required, and both the caption file and the video must be given; --rules defaults to
    // streaming.
    if (parsed.positional.size() != 2 || !parsed.options.contains(QStringLiteral("-o")))
        return usageError(self, QStringLiteral("snap takes a caption file, a video and -o OUT"));
    const QString rulesName =
        parsed.options.value(QStringLiteral("--rules"), QStringLiteral("streaming"));
    if (rulesName != QStringLiteral("streaming") && rulesName != QStringLiteral("none"))
        return usageError(self, QStringLiteral("--rules takes streaming or none"));
    const QString out = parsed.options.value(QStringLiteral("-o"));
    const auto kind = LWFormats::kindForPath(out);
    if (!kind)
        return usageError(self, QString::fromLatin1(kCaptionOutputs));
    const QString& captionPath = parsed.positional[0];
    const QString& media = parsed.positional[1];

    LWCliProgress progress;
    progress.update(QStringLiteral("Reading captions…"), -1);
    // Captions are read first, so a bad caption file fails before the video is checked or scanned.
    const std::optional<Captions> read = readCaptions(captionPath, progress, status);
    if (!read)
        return status;
    if (!QFileInfo(media).isFile())
        return cannotRead(media, progress);
    const bool streaming = rulesName == QStringLiteral("streaming");

    Captions snapped;
    status = runStoppable(progress, [&](std::stop_token stop) {
        // Without the rules only the frame rate is needed.
        const ShotChanges::Detection found =
            streaming ? findShots(media, ShotChanges::defaultThreshold, stop, progress)
                      : ShotChanges::frameRateOnly(media, stop);
        // The negated test also catches NaN, and no time can be put on a frame without a frame
        // rate.
        if (!(found.frameRate() > 0))
            throw BCError(QStringLiteral("The video doesn't say its frame rate."));
        CaptionTiming::Rules rules;
        rules.fps = found.frameRate();
        // The shortest caption length comes from CaptionMath's default rules.
        rules.minDuration = CaptionMath::Rules{}.minDuration;
        if (!streaming) {
            rules.shotChanges = false;
            // none turns off shot-change moves and sets closeGapsUpTo to -1, leaving only the
            // rounding of times to frames.
            rules.closeGapsUpTo = -1;
        }
        snapped = CaptionTiming::apply(*read, found.cuts, rules);
        progress.finish();
        // The summary goes to standard error after the bar is cleared, for example "3 of 120
        // captions moved; 45 shot changes.".
        std::fprintf(stderr, "%lld of %lld captions moved; %zu shot changes.\n",
                     static_cast<long long>(CaptionTiming::changedCount(*read, snapped)),
                     static_cast<long long>(read->size()), found.cuts.size());
        return int(ok);
    });
    if (status != ok)
        return status;
    // snap always writes ASS and TTML in the window's style with no language tag, and never adds
    // TXT timestamps.
    LWFormats::Look look{.style = windowStyle(), .picture = {}, .language = {}};
    return writeOutput(out, LWFormats::text(*kind, snapped, false, look), progress);
}

} // namespace

// Each factory returns the command's name, usage line, help text and handler.
Command shotsCommand() {
    return {QStringLiteral("shots"), QStringLiteral("MEDIA [--json] [--threshold 0.08]"),
            QStringLiteral("Prints the times in seconds at which a new shot begins in a video,\n"
                           "one a line (--json: a list). --threshold from 0 to 1 sets how much\n"
                           "the picture must change at once (lower finds more)."),
            shots};
}

Command snapCommand() {
    return {QStringLiteral("snap"),
            QStringLiteral("CAPTIONS MEDIA -o OUT [--rules streaming|none]"),
            QStringLiteral(
                "Times captions to a video's frames and shot changes and writes OUT in any\n"
                "format convert writes. streaming (the default): every time on a frame, starts\n"
                "onto shot changes within 7 frames (or 12 frames before one 8-11 frames away),\n"
                "ends 2 frames before a shot change within 12 frames, gaps of 12 frames or less\n"
                "closed to 2; no time moves more than 12 frames, no caption gets shorter than a\n"
                "second or overlaps. none: every time on a frame, nothing else."),
            snap};
}

} // namespace LWCli
