// lorowen-cli key: the ElevenLabs, DeepL or LibreTranslate API key in the desktop keyring. The
// key is read from standard input (without echo on a terminal), never from the command line, and
// is never printed.
#include "BCError.h"
#include "ELKeyStore.h"
#include "LWCli.h"
#include "LWCliCommands.h"

#include <QHash>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace LWCli {

namespace {

// Long enough for a person to answer the keyring's unlock prompt.
constexpr std::chrono::seconds keyringLimit(120);
// Caps one key at 65536 bytes, so input with no newline, such as a large piped file, stops there
// instead of growing without bound.
constexpr qsizetype longestLine = 64 * 1024;

// One line of standard input. On a terminal it asks on standard error and turns echo off while
// the key is typed. Nothing when Ctrl+C came first.
std::optional<QByteArray> readSecretLine(const QString& service) {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    // The prompt and the echo change only happen when the current settings could be read. The
    // prompt goes to standard error, which keeps standard output free.
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fprintf(stderr, "%s API key: ", service.toUtf8().constData());
        std::fflush(stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH discards input that was typed before the change, so nothing typed early ends
        // up in the key.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    while (line.size() < longestLine) {
        char c = 0;
        // Reads one byte at a time so that nothing after the newline is taken from standard input.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got == 1) {
            if (c == '\n')
                break;
            line.append(c);
        } else if (got < 0 && errno == EINTR && !interruptRequested()) {
            continue;
        } else {
            break; // the end of the input, an error, or Ctrl+C
        }
    }
    // Echo is restored, and a newline is printed because the user's Enter was not echoed.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // A Ctrl+C at any point throws away what was read, even a complete line.
    if (interruptRequested())
        return std::nullopt;
    return line;
}

// Runs one wait on the key store with Ctrl+C able to end it.
ELKeyStore::Answer stoppable(const std::function<ELKeyStore::Answer(std::stop_token)>& wait) {
    // Every 50 ms the timer checks for Ctrl+C and turns it into a stop request, which the wait
    // sees through the token.
    std::stop_source stop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&stop] {
        if (interruptRequested())
            stop.request_stop();
    });
    poll.start(50);
    return wait(stop.get_token());
}

// Prints the key store's own sentence for this operation and failure, and gives the failed status
// for every kind of failure.
int failedWith(ELKeyStore::Operation operation, const ELKeyStore::Answer& answer) {
    printError(ELKeyStore::sentence(operation, answer.failure));
    return failed;
}

int key(const Command& self, const QStringList& args) {
    using Op = ELKeyStore::Operation;
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("--for")}, {}, parsed, status))
        return status;
    // Whose key: the voice and transcription service's, or a translation service's (each its
    // own keyring item, as the window keeps them).
    const QString service =
        parsed.options.value(QStringLiteral("--for"), QStringLiteral("elevenlabs"));
    // Maps each --for value to the name shown to the user and a keyring account. ElevenLabs has an
    // empty account, so its store is made with the no-argument system().
    const QHash<QString, std::pair<QString, QString>> services = {
        {QStringLiteral("elevenlabs"), {QStringLiteral("ElevenLabs"), QString()}},
        {QStringLiteral("deepl"), {QStringLiteral("DeepL"), QStringLiteral("DeepL API key")}},
        {QStringLiteral("libretranslate"),
         {QStringLiteral("LibreTranslate"), QStringLiteral("LibreTranslate API key")}}};
    if (!services.contains(service))
        return usageError(self, QStringLiteral("--for takes elevenlabs, deepl or libretranslate"));
    const auto& [name, account] = services.value(service);
    const QStringList actions = {QStringLiteral("set"), QStringLiteral("remove"),
                                 QStringLiteral("status")};
    // Exactly one positional is allowed, and it must be one of the three actions; "key set extra"
    // is a usage error.
    if (parsed.positional.size() != 1 || !actions.contains(parsed.positional.first()))
        return usageError(self, QStringLiteral("key takes one of set, remove or status"));
    const QString& action = parsed.positional.first();
    const std::unique_ptr<ELKeyStore> keys =
        account.isEmpty() ? ELKeyStore::system() : ELKeyStore::system(account);

    try {
        if (action == QLatin1String("set")) {
            // The key is read only for set, and only after every argument has been checked, so a
            // usage error never waits for input.
            const std::optional<QByteArray> line = readSecretLine(name);
            if (!line)
                return interrupted;
            // Trimming removes a trailing carriage return or spaces from pasted or piped keys.
            // Input of whitespace alone counts as no key.
            const QString typed = QString::fromUtf8(*line).trimmed();
            if (typed.isEmpty())
                return usageError(self, QStringLiteral("no key on standard input"));
            const auto saved = stoppable(
                [&](std::stop_token stop) { return keys->saveNow(typed, stop, keyringLimit); });
            if (!saved.ok())
                return failedWith(Op::save, saved);
            // Reading the key back and comparing it catches a keyring that reports a save but
            // doesn't store the key.
            const auto read =
                stoppable([&](std::stop_token stop) { return keys->readNow(stop, keyringLimit); });
            if (!read.ok())
                return failedWith(Op::read, read);
            if (read.key != typed) {
                printError(QStringLiteral("The keyring didn't keep the key. Make sure it is "
                                          "unlocked, then try again."));
                return failed;
            }
            // Printed only after the read-back matched the typed key.
            std::printf("Key saved in your keyring.\n");
        } else if (action == QLatin1String("remove")) {
            const auto removed = stoppable(
                [&](std::stop_token stop) { return keys->removeNow(stop, keyringLimit); });
            if (!removed.ok())
                return failedWith(Op::remove, removed);
            std::printf("Key removed from this computer.\n");
        } else {
            const auto read =
                stoppable([&](std::stop_token stop) { return keys->readNow(stop, keyringLimit); });
            if (!read.ok())
                return failedWith(Op::read, read);
            // read.key tests false when no key is stored. The article is "An" for ElevenLabs and
            // "A" for the other two names.
            const QString said = read.key ? QStringLiteral("%1 %2 key is saved in your keyring.\n")
                                                .arg(name.startsWith(u'E') ? QStringLiteral("An")
                                                                           : QStringLiteral("A"),
                                                     name)
                                          : QStringLiteral("No %1 key is saved.\n").arg(name);
            std::fputs(said.toUtf8().constData(), stdout);
        }
    } catch (const BCCancelled&) {
        return interrupted;
    }
    return ok;
}

} // namespace

Command keyCommand() {
    return {QStringLiteral("key"),
            QStringLiteral("set|remove|status [--for elevenlabs|deepl|libretranslate]"),
            QStringLiteral(
                "Keeps the ElevenLabs API key (or with --for, the DeepL or LibreTranslate key\n"
                "that translate uses) in the desktop keyring. set reads the key from\n"
                "standard input (typed without echo on a terminal; never give it as an\n"
                "argument), remove deletes it, status tells whether one is stored."),
            key};
}

} // namespace LWCli
