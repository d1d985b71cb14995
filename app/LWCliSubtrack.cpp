// lorowen-cli subtrack: the window's subtitle-track export without a window. Writes no
// preferences and no autosave.
#include "BCError.h"
#include "BCMediaOpener.h"
#include "BurnIn.h"
#include "CaptionMath.h"
#include "CaptionTranslation.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "SoftSubs.h"

#include <QFileInfo>
#include <cstdio>
#include <stop_token>

namespace LWCli {

namespace {

// Checks every argument before touching a file, then reads the captions, then opens the media and
// adds the track inside a stoppable job; the value returned is the process exit status.
int subtrack(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("--language")}, {QStringLiteral("--sidecars")},
                   parsed, status))
        return status;
    // The track's language as players list it: "es" or "spa" both give "spa".
    const QString typed = parsed.options.value(QStringLiteral("--language"), QStringLiteral("en"));
    // Only the part before the first hyphen counts, lowered, so "pt-BR" is looked up as "pt"; any
    // result that is not three characters long is refused below.
    const QString language = CaptionTranslation::threeLetter(typed.section(u'-', 0, 0).toLower());
    if (language.size() != 3)
        return usageError(self, QStringLiteral("--language takes a language such as en or spa"));
    if (parsed.positional.size() != 3)
        return usageError(
            self,
            QStringLiteral("subtrack takes a media file, a captions file and an output file"));
    const QString& in = parsed.positional[0];
    const QString& captionsPath = parsed.positional[1];
    const QString& out = parsed.positional[2];
    const QString suffix = QFileInfo(out).suffix().toLower();
    // The suffix is lowered first, so "OUT.MOV" is accepted; anything else is refused before the
    // media is opened.
    if (suffix != QStringLiteral("mp4") && suffix != QStringLiteral("mov"))
        return usageError(self, QStringLiteral("the output must end in .mp4 or .mov"));
    const bool sidecars = parsed.flags.contains(QStringLiteral("--sidecars"));

    // Made before the file checks because cannotRead and readCaptions report through it.
    LWCliProgress progress;
    const QFileInfo input(in);
    if (!input.isFile() || !input.isReadable())
        return cannotRead(in, progress);
    const std::optional<Captions> read = readCaptions(captionsPath, progress, status);
    if (!read)
        return status;
    const Captions& captions = *read;

    // Everything slow happens in here so it can be stopped; the lambda's int becomes the command's
    // status.
    return runStoppable(progress, [&](std::stop_token stop) {
        const BCOpenedMedia media = BCMediaOpener::open(
            in,
            [&progress](const QString& label, std::optional<double> fraction) {
                // As elsewhere in these commands, -1 is passed when there is no fraction to show.
                progress.update(label, fraction.value_or(-1));
            },
            stop);
        // Only an opened file tells whether it has a picture, so the check comes after the open.
        if (!media.hasVideo)
            throw BCError(QStringLiteral("This is an audio file. Export SRT, VTT or TXT instead."));
        const QString adding = QStringLiteral("Adding the subtitle track…");
        // Resets the bar to zero under the new label before the export starts reporting fractions.
        progress.update(adding, 0);
        SoftSubs::exportVideo(
            media, captions, out, [&](double fraction) { progress.update(adding, fraction); }, stop,
            language);
        // Finished before anything is printed, so the messages below come after the progress
        // display.
        progress.finish();
        const QString name = QFileInfo(out).fileName();
        if (sidecars) {
            try {
                // The sidecars are written only after the video is saved, so a failure here leaves
                // the video in place; the message says so and the status is still failed.
                BurnIn::writeSidecars(captions, out);
            } catch (const BCError& error) {
                printError(QStringLiteral("Saved %1, but the .srt and .vtt files couldn't be saved "
                                          "beside it: %2")
                               .arg(name, error.message()));
                return int(failed);
            }
        }
        // For an output of "/tmp/clip.mov" with --sidecars this prints "Saved clip.mov with a
        // subtitle track (+ .srt and .vtt beside it)."
        std::printf("%s\n", QStringLiteral("Saved %1 with a subtitle track%2.")
                                .arg(name, sidecars ? QStringLiteral(" (+ .srt and .vtt beside it)")
                                                    : QString())
                                .toUtf8()
                                .constData());
        std::fflush(stdout);
        return int(ok);
    });
}

} // namespace

// subtrack sits in the unnamed namespace, so this entry with its name, usage line and help text is
// how the rest of the program reaches it.
Command subtrackCommand() {
    return {QStringLiteral("subtrack"),
            QStringLiteral("MEDIA CAPTIONS.srt OUT.mp4|OUT.mov [--language LANG] [--sidecars]"),
            QStringLiteral(
                "Copies the video with the captions (SRT or VTT) as a switchable subtitle track;\n"
                "picture and sound are copied without re-encoding. MOV or MP4 by the output's\n"
                "extension. --language names the captions' language for the track (default\n"
                "en). --sidecars also writes OUT.srt and OUT.vtt beside it."),
            subtrack};
}

} // namespace LWCli
