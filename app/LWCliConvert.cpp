/*
 * Implements the convert command: it checks the two paths and the options, picks the output format
 * from OUT's extension and builds the look that styled formats use. With --track it first extracts
 * that subtitle track from a media file into a temporary ASS file. It then reads the captions and
 * writes them in the chosen format. Every check that can end in a usage error runs before any file
 * is read. The temporary folder lives until the function returns, so the extracted file still
 * exists when readCaptions opens it.
 */
#include "BCError.h"
#include "BCSubtitleTracks.h"
#include "CaptionMath.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"
#include "LWFormats.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace LWCli {

namespace {

int convert(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(
            self, args,
            {QStringLiteral("--style"), QStringLiteral("--language"), QStringLiteral("--track")},
            {QStringLiteral("--timestamps")}, parsed, status))
        return status;
    // Exactly two positional arguments are needed; an extra or a missing one is a usage error
    // rather than being ignored.
    if (parsed.positional.size() != 2)
        return usageError(self, QStringLiteral("convert takes an input and an output file"));
    const QString& in = parsed.positional[0];
    const QString& out = parsed.positional[1];
    // kindForPath gives nothing for an extension it can't write, such as out.docx, so the usage
    // error lists the outputs that are accepted.
    const auto kind = LWFormats::kindForPath(out);
    if (!kind)
        return usageError(self, QString::fromLatin1(kCaptionOutputs));
    // The look of ASS and TTML files; there is no picture, so ASS is laid out for 1920 x 1080.
    QString problem;
    const std::optional<CaptionStyle> style = styleOption(parsed, problem);
    if (!style)
        return usageError(self, problem);
    LWFormats::Look look{.style = *style,
                         .picture = {},
                         .language = parsed.options.value(QStringLiteral("--language"))};

    LWCliProgress progress;
    progress.update(QStringLiteral("Reading captions…"), -1);
    // A subtitle track inside a media file goes through an ASS file, read as ASS is imported.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brct-lw-XXXXXX"));
    QString source = in;
    if (parsed.options.contains(QStringLiteral("--track"))) {
        bool number = false;
        // toInt leaves number false for text such as "2a". Track 0 or a negative track is refused
        // because tracks count from 1.
        const int track = parsed.options.value(QStringLiteral("--track")).toInt(&number);
        if (!number || track < 1)
            return usageError(self, QStringLiteral("--track takes a track number from 1, as "
                                                   "probe lists them"));
        // The extracted file takes IN's place as the file read below, so from here on both sources
        // follow the same path.
        source = folder.filePath(QStringLiteral("track.ass"));
        const int extracted = runStoppable(progress, [&](std::stop_token stop) {
            BCSubtitleTracks::extractAss(in, track, source, stop);
            return int(ok);
        });
        // Any status other than ok, such as an interrupt during extraction, ends the command
        // before captions are read or output is written.
        if (extracted != ok)
            return extracted;
    }
    const std::optional<Captions> read = readCaptions(source, progress, status);
    if (!read)
        return status;
    const Captions& captions = *read;
    const bool timestamps = parsed.flags.contains(QStringLiteral("--timestamps"));
    return writeOutput(out, LWFormats::text(*kind, captions, timestamps, look), progress);
}

} // namespace

Command convertCommand() {
    return {QStringLiteral("convert"),
            QStringLiteral("IN OUT [--timestamps] [--track N] [--style NAME|FILE] [--language "
                           "CODE]"),
            QStringLiteral(
                "Reads an SRT, VTT, ASS/SSA, TTML or SBV file as the application imports it and\n"
                "writes SRT, VTT, TXT, ASS (.ass, .ssa), TTML (.ttml, .xml, .dfxp) or SBV, chosen\n"
                "by OUT's extension, as the application exports it.\n"
                "--track N reads the text subtitle track N inside a media file IN instead (as\n"
                "probe numbers them, from 1); ASS tracks keep their look.\n"
                "--timestamps puts [m:ss] time marks before each caption of a TXT file.\n"
                "--style gives ASS and TTML files a preset's or a style file's look (default:\n"
                "the window's); --language sets the TTML language tag (such as en-US)."),
            convert};
}

} // namespace LWCli
