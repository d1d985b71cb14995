// lorowen-cli burn: the window's burned-in export without a window. The style is a preset's
// name, a style JSON file, or the one the window last used; writes no preferences.
#include "BCError.h"
#include "BCMediaOpener.h"
#include "BCPreferences.h"
#include "BurnIn.h"
#include "CaptionMath.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <thread>

namespace LWCli {

// The style the window uses now, or "Broadcast".
CaptionStyle windowStyle() {
    // The preference holds the style as JSON text. If that text isn't a JSON object, object() is
    // empty, and whenever fromJson gives nothing a default-constructed CaptionStyle is returned
    // instead.
    const QJsonDocument stored =
        QJsonDocument::fromJson(BCPreferences::user(false)->value(BCPref::style).toByteArray());
    return CaptionStyle::fromJson(stored.object()).value_or(CaptionStyle{});
}

// A preset by name (any case), or a style JSON file; nothing with `problem` set otherwise.
std::optional<CaptionStyle> chosenStyle(const QString& given, QString& problem) {
    // Presets are tried before the file system, so a name matching a preset in any case ("social
    // pop" for "Social Pop") is never opened as a path.
    for (const CaptionStyle& preset : CaptionStyle::presets())
        if (preset.name.compare(given, Qt::CaseInsensitive) == 0)
            return preset;
    // The quoted preset names are gathered only for the usage message, since the given text may be
    // a mistyped preset rather than a file.
    QStringList names;
    for (const CaptionStyle& preset : CaptionStyle::presets())
        names.append(QStringLiteral("“%1”").arg(preset.name));
    QFile file(given);
    // A missing path, a directory or an unreadable file all give the same message listing the
    // presets.
    if (!QFileInfo(given).isFile() || !file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("--style takes a style JSON file or one of %1")
                      .arg(names.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    // Text that isn't valid JSON, or isn't an object, reaches fromJson as an empty object, so it
    // is rejected there with the file's name.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (const auto style = CaptionStyle::fromJson(document.object()))
        return style;
    problem = QStringLiteral("“%1” isn't a caption style (a JSON object with every style key)")
                  .arg(QFileInfo(given).fileName());
    return std::nullopt;
}

// Without --style this path cannot fail and leaves `problem` untouched.
std::optional<CaptionStyle> styleOption(const ParsedArgs& parsed, QString& problem) {
    if (!parsed.options.contains(QStringLiteral("--style")))
        return windowStyle();
    return chosenStyle(parsed.options.value(QStringLiteral("--style")), problem);
}

namespace {

// One label is shared by the 0.0 report and every fraction the export reports, so all of them show
// the same line.
const QString kBurning = QStringLiteral("Burning captions into the video…");

int burnRun(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("--style")}, {QStringLiteral("--sidecars")}, parsed,
                   status))
        return status;
    // Exactly media, captions and output, in that order.
    if (parsed.positional.size() != 3)
        return usageError(self,
                          QStringLiteral("burn takes a media file, a caption file and an output"));
    const QString mediaPath = parsed.positional[0];
    const QString captionPath = parsed.positional[1];
    const QString out = parsed.positional[2];
    const bool sidecars = parsed.flags.contains(QStringLiteral("--sidecars"));
    QString problem;
    // The style is resolved before any file is read, so a bad --style is a usage error that costs
    // no reading.
    const std::optional<CaptionStyle> chosen = styleOption(parsed, problem);
    if (!chosen)
        return usageError(self, problem);
    const CaptionStyle style = *chosen;

    LWCliProgress progress;
    // On failure readCaptions has already printed its sentence and set `status`.
    const std::optional<Captions> read = readCaptions(captionPath, progress, status);
    if (!read)
        return status;
    const Captions& captions = *read;

    // Adapts the opener's callback to the progress line; an unknown fraction is passed as -1.
    const BCMediaOpener::Status report = [&progress](const QString& label,
                                                     std::optional<double> fraction) {
        progress.update(label, fraction.value_or(-1));
    };

    // The work runs on its own thread while this one waits in runStoppable, so capturing locals by
    // reference is sound. Ctrl+C fires `stop`, and a thrown BCError ends with its sentence.
    return runStoppable(progress, [&](std::stop_token stop) {
        report(QStringLiteral("Opening %1…").arg(QFileInfo(mediaPath).fileName()), std::nullopt);
        const BCOpenedMedia media = BCMediaOpener::open(mediaPath, report, stop);
        // Audio-only media is rejected only after opening, because only the opener knows whether
        // there is a video stream.
        if (!media.hasVideo)
            throw BCError(QStringLiteral("Burned-in captions need a video file. For audio files "
                                         "export SRT, VTT or TXT."));
        report(kBurning, 0.0);
        BurnIn::exportVideo(
            media, captions, style, out, [&report](double fraction) { report(kBurning, fraction); },
            stop);
        // The progress line is finished before the sidecar errors and the saved note are printed.
        progress.finish();
        bool written = false;
        // A sidecar failure doesn't fail the command, since the video is already written. The
        // error is printed, `written` stays false and the note reflects it.
        if (sidecars) {
            try {
                BurnIn::writeSidecars(captions, out);
                written = true;
            } catch (const BCError& e) {
                printError(e.message());
            }
        }
        const QString note = BurnIn::savedNote(QFileInfo(out).fileName(), sidecars, written);
        std::printf("%s\n", note.toUtf8().constData());
        std::fflush(stdout);
        return int(ok);
    });
}

} // namespace

// The burn entry of the command table, with burnRun as its runner.
Command burnCommand() {
    return {QStringLiteral("burn"),
            QStringLiteral("MEDIA CAPTIONS.srt OUT.mp4 [--style \"Social Pop\"|STYLE.json] "
                           "[--sidecars]"),
            QStringLiteral(
                "Writes a copy of a video with the captions (SRT or VTT) drawn into the picture:\n"
                "H.264 MP4, the sound copied when possible. --style takes a preset's name or a\n"
                "style JSON file (default: the window's style). --sidecars also writes OUT.srt\n"
                "and OUT.vtt. An existing OUT.mp4 is replaced only when the export succeeds."),
            burnRun};
}

} // namespace LWCli
