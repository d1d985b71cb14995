/*
 * Turns a command line into one of the listed subcommands and gives those subcommands their shared
 * plumbing: option parsing, error and usage lines on the error stream, reading captions, writing
 * an output, and running a job that Ctrl+C can stop. The one shared state is the interrupt flag.
 * The SIGINT handler set up by installInterruptHandler only raises it, and runStoppable,
 * writeOutput and run read it later. Whatever status a command's run function returns is what run
 * returns, except that a raised flag turns any status other than usage into interrupted.
 */
#include "LWCli.h"

#include "LWCliCommands.h"

#include "BCError.h"
#include "BCText.h"
#include "CaptionMath.h"
#include "LWCliProgress.h"
#include "LWFormats.h"
#include "LWJobRunner.h"

#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace LWCli {

namespace {

// Written in a signal handler and read by the event loop and the jobs, hence atomic; nothing in
// this file lowers it.
std::atomic<bool> g_interrupted{false};

// Only stores to the flag; the running job is stopped later by runStoppable's timer.
extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

QList<Command> commands() {
    return {convertCommand(),  captionsCommand(), vocalsCommand(),    probeCommand(),
            wavCommand(),      keyCommand(),      modelsCommand(),    transcribeCommand(),
            burnCommand(),     subtrackCommand(), voiceoverCommand(), batchCommand(),
            checkCommand(),    shotsCommand(),    snapCommand(),      alignCommand(),
            translateCommand()};
}

// Goes to standard output, since asking for help is no error; each help line is indented under its
// command's name and synopsis.
void printHelp(const QList<Command>& list) {
    std::printf("usage: lorowen-cli COMMAND [ARGUMENTS]\n"
                "       lorowen-cli --version\n\n"
                "Runs BRCT Lorowen Pro's caption jobs without a window.\n"
                "Exit status: 0 done, 2 bad usage, 3 the job failed, 130 stopped by Ctrl+C\n"
                "(check: 1 when it found a problem).\n\n"
                "Commands:\n");
    for (const Command& c : list) {
        std::printf("  %s %s\n", c.name.toUtf8().constData(), c.synopsis.toUtf8().constData());
        for (const QString& line : c.help.split(u'\n'))
            std::printf("      %s\n", line.toUtf8().constData());
    }
}

} // namespace

void printError(const QString& sentence) {
    std::fprintf(stderr, "lorowen-cli: %s\n", sentence.toUtf8().constData());
}

int usageError(const Command& command, const QString& problem) {
    printError(problem);
    std::fprintf(stderr, "usage: lorowen-cli %s %s\n", command.name.toUtf8().constData(),
                 command.synopsis.toUtf8().constData());
    return usage;
}

// Sorts args into positional words, flags and valued options, and stops at the first problem with
// status set to the usage error. Only words beginning with "--" can be flags or unknown options,
// while a valued name may be short. With valued {"-o"}, ["in.srt","-o","out.vtt","--x"] gives
// positional "in.srt" and -o → "out.vtt", then fails on "unknown option --x". A repeated valued
// option keeps its last value; a repeated flag is appended twice.
bool parseArgs(const Command& command, const QStringList& args, const QStringList& valued,
               const QStringList& flagNames, ParsedArgs& out, int& status) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A valued option may be short ("-o"); any other word without "--" is positional.
        if (!valued.contains(arg) &&
            (!arg.startsWith(QStringLiteral("--")) || arg == QStringLiteral("--"))) {
            // A bare "--" is kept as a positional word, not read as the end of options.
            out.positional.append(arg);
        } else if (flagNames.contains(arg)) {
            out.flags.append(arg);
        } else if (valued.contains(arg)) {
            if (i + 1 >= args.size()) {
                status = usageError(command, QStringLiteral("%1 needs a value").arg(arg));
                return false;
            }
            // The next word is always taken as the value, so "-o --json" sets -o to "--json".
            out.options.insert(arg, args[++i]);
        } else {
            status = usageError(command, QStringLiteral("unknown option %1").arg(arg));
            return false;
        }
    }
    return true;
}

// Clears the progress line first so the error starts on its own line; only the file name is shown.
int cannotRead(const QString& path, LWCliProgress& progress) {
    progress.finish();
    printError(QStringLiteral("Can't read that file: “%1”").arg(QFileInfo(path).fileName()));
    return failed;
}

// Imported reading accepts any caption format the parser knows. Otherwise the text is parsed as
// written, and captions holding only blanks or breaks are dropped. An unreadable file, or one left
// with no captions, sets status to failed and returns nothing.
std::optional<Captions> readCaptions(const QString& path, LWCliProgress& progress, int& status,
                                     CaptionReading reading) {
    const auto text = LWFormats::readText(path);
    if (!text) {
        status = cannotRead(path, progress);
        return std::nullopt;
    }
    Captions captions;
    if (reading == CaptionReading::imported) {
        captions = CaptionMath::parseAnyCaptions(*text);
    } else {
        captions = CaptionMath::parseAsWritten(*text);
        captions.removeIf([](const Caption& c) {
            return BCText::trimmedView(c.text, BCText::isBlankOrBreak).isEmpty();
        });
    }
    if (captions.isEmpty()) {
        progress.finish();
        printError(LWFormats::noCaptionsSentence(QFileInfo(path).fileName(), *text));
        status = failed;
        return std::nullopt;
    }
    return captions;
}

int writeOutput(const QString& path, const QString& text, LWCliProgress& progress) {
    // Checked before writing, so a Ctrl+C during the job leaves no output file.
    if (interruptRequested())
        return interrupted;
    progress.update(QStringLiteral("Writing…"), -1);
    try {
        // A failed write arrives as a BCError, whose message becomes the error line.
        LWFormats::writeAtomically(path, text.toUtf8());
    } catch (const BCError& e) {
        progress.finish();
        printError(e.message());
        return failed;
    }
    progress.finish();
    return ok;
}

// Runs work as one LWJobRunner job and waits for it. A stop wins over an error, and an error wins
// over work's own status. status starts as failed, so a job that never reaches the assignment
// cannot report ok.
int runStoppable(LWCliProgress& progress, const std::function<int(std::stop_token)>& work) {
    std::stop_source source;
    // Ctrl+C stops the job; this thread keeps its event loop running meanwhile (downloads, the
    // keyring and the job's reports need it).
    QTimer interrupt;
    // The handler can only raise the flag, so this timer turns it into a stop request every 20 ms,
    // one the job's stop_token sees.
    QObject::connect(&interrupt, &QTimer::timeout, [&source] {
        if (interruptRequested())
            source.request_stop();
    });
    interrupt.start(20);
    int status = failed;
    LWJobRunner runner;
    const LWJobRunner::Outcome outcome =
        runner.runAndWait(QStringLiteral("lorowen-cli"), source, [&](std::stop_token stop) {
            status = work(stop);
            // Nothing is applied afterwards; the work has done its own writing.
            return std::function<void()>([] {});
        });
    if (outcome.stopped()) {
        progress.finish();
        return interrupted;
    }
    if (outcome.error) {
        progress.finish();
        printError(*outcome.error);
        return failed;
    }
    return status;
}

bool interruptRequested() {
    return g_interrupted.load();
}

void installInterruptHandler() {
    // Zero-initialised, so sa_flags is empty and no signals are blocked while the handler runs.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// Dispatches on the first word. No words, an unknown command or a usage error gives usage;
// --version, --help, -h and help answer without running anything.
int run(const QStringList& arguments) {
    const QList<Command> list = commands();
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: lorowen-cli COMMAND [ARGUMENTS] (see --help)\n");
        return usage;
    }
    const QString& name = arguments.first();
    if (name == QStringLiteral("--version")) {
        std::printf("lorowen-cli %s\n", LOROWEN_VERSION);
        return ok;
    }
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") ||
        name == QStringLiteral("help")) {
        printHelp(list);
        return ok;
    }
    for (const Command& c : list) {
        if (c.name != name)
            continue;
        const QStringList rest = arguments.mid(1);
        // "--help" anywhere after the name prints the command's help, even where it would have
        // been an option's value.
        if (rest.contains(QStringLiteral("--help"))) {
            std::printf("usage: lorowen-cli %s %s\n%s\n", c.name.toUtf8().constData(),
                        c.synopsis.toUtf8().constData(), c.help.toUtf8().constData());
            return ok;
        }
        const int status = c.run(c, rest);
        // A job that returned normally after Ctrl+C still reports interrupted; usage errors keep
        // their own status.
        return interruptRequested() && status != usage ? int(interrupted) : status;
    }
    printError(QStringLiteral("unknown command %1").arg(name));
    std::fprintf(stderr, "usage: lorowen-cli COMMAND [ARGUMENTS] (see --help)\n");
    return usage;
}

} // namespace LWCli
