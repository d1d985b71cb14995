// lorowen-cli key, run as a person would: with a throwaway keyring on a private session bus,
// and with no keyring at all.
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct KeyRun {
    int status = -1;
    QString out;
    QString err;
};

// Starts the program with the given environment and feeds it the input bytes. It then closes
// standard input, so a command that reads the key until end of input gets EOF instead of waiting.
// It waits up to 120 s and collects both streams as UTF-8. A run that does not exit normally, such
// as one killed by a signal, reports status -1, so it can never match a real exit code.
KeyRun run(const QString& program, const QStringList& arguments, const QByteArray& input,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The CLI binary's path is baked in at build time, so each test runs the same lorowen-cli the
// build produced.
const QString cli = QStringLiteral(LOROWEN_CLI_PATH);

// The whole set, status, remove, status cycle runs inside one wrapper invocation, so every step
// talks to the same private keyring. The key is padded with spaces, so saving it shows that
// surrounding whitespace on standard input is accepted.
TEST(CliKey, SetsReadsAndRemovesTheKeyInTheKeyring) {
    // One private session for the whole sequence; the key goes in on standard input only.
    const QString script =
        QStringLiteral("printf '  sk_cli_secret  \\n' | \"$0\" key set; echo \"set=$?\"; "
                       "\"$0\" key status; echo \"status=$?\"; "
                       "\"$0\" key remove; echo \"remove=$?\"; "
                       "\"$0\" key status; echo \"after=$?\"");
    // Under bash -c, the first argument after the script becomes $0, so every "$0" in the script
    // is the CLI path. Each echo appends the previous step's exit status to standard output, which
    // lets one string comparison check messages and statuses together.
    const KeyRun r = run(QStringLiteral(LOROWEN_KEYRING_WRAPPER),
                         {QStringLiteral("bash"), QStringLiteral("-c"), script, cli}, {});
    // Exit status 77 from the wrapper means it could not set up the private keyring session; its
    // standard error says why, and the test is skipped instead of failed.
    if (r.status == 77)
        GTEST_SKIP() << r.err.toStdString();
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // status exits 0 whether or not a key is saved; only its sentence differs, so the check is on
    // the wording.
    EXPECT_EQ(r.out, "Key saved in your keyring.\nset=0\n"
                     "An ElevenLabs key is saved in your keyring.\nstatus=0\n"
                     "Key removed from this computer.\nremove=0\n"
                     "No ElevenLabs key is saved.\nafter=0\n");
    // The secret must never be echoed back, not even in an error message.
    EXPECT_FALSE(r.err.contains(QStringLiteral("sk_cli_secret")));
}

// The translation services' keys are items of their own: setting DeepL's leaves the ElevenLabs
// key alone, and translate finds it where the window's Settings put it.
TEST(CliKey, KeepsEachTranslationServicesKeyApart) {
    // The DeepL key is set with a ":fx" suffix. After that, status with no --for still speaks of
    // ElevenLabs, and that key and the LibreTranslate one both read as unsaved.
    const QString script =
        QStringLiteral("printf 'dl-secret:fx\\n' | \"$0\" key set --for deepl; echo \"set=$?\"; "
                       "\"$0\" key status --for deepl; \"$0\" key status; "
                       "\"$0\" key status --for libretranslate; "
                       "\"$0\" key remove --for deepl; \"$0\" key status --for deepl");
    const KeyRun r = run(QStringLiteral(LOROWEN_KEYRING_WRAPPER),
                         {QStringLiteral("bash"), QStringLiteral("-c"), script, cli}, {});
    if (r.status == 77)
        GTEST_SKIP() << r.err.toStdString();
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Key saved in your keyring.\nset=0\n"
                     "A DeepL key is saved in your keyring.\n"
                     "No ElevenLabs key is saved.\n"
                     "No LibreTranslate key is saved.\n"
                     "Key removed from this computer.\n"
                     "No DeepL key is saved.\n");
    // Both output streams are searched, because a leak on either would show the key.
    EXPECT_FALSE((r.out + r.err).contains(QStringLiteral("dl-secret")));
}

TEST(CliKey, WithoutAKeyringNothingIsWrittenAnywhere) {
    TestFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The session bus address names a socket path that is never created, so any D-Bus connection
    // attempt fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + folder.path(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("BRCT_ELEVENLABS_KEYSTORE")); // the real keyring lookup
    // Config and data homes are moved into the throwaway folder. Any fallback file the CLI might
    // write would land there and be caught by the empty-folder check below.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.path(QStringLiteral("data")));
    const KeyRun r = run(cli, {QStringLiteral("key"), QStringLiteral("set")}, "sk_nowhere\n", env);
    // Exit status 3 is the CLI's failure status, set apart from 2 for bad usage.
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("couldn't reach a keyring on this computer, so "
                                              "the key wasn't saved")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("sk_nowhere")));
    // The folder root must still have no entries at all: not the config or data directory, and not
    // the bus socket.
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(CliKey, BadUsageExitsTwo) {
    struct Case {
        QStringList args;
        QByteArray input;
    };
    // Each case is bad usage: no subcommand, an unknown one, a key given as an argument instead of
    // on standard input, input holding only whitespace, and a service name the CLI does not
    // accept.
    const QList<Case> cases = {
        {{QStringLiteral("key")}, {}},
        {{QStringLiteral("key"), QStringLiteral("show")}, {}},
        {{QStringLiteral("key"), QStringLiteral("set"), QStringLiteral("sk_on_the_line")}, {}},
        {{QStringLiteral("key"), QStringLiteral("set")}, " \n"},
        {{QStringLiteral("key"), QStringLiteral("status"), QStringLiteral("--for"),
          QStringLiteral("google")},
         {}},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The in-memory key store keeps these runs away from any real keyring while usage is judged.
    env.insert(QStringLiteral("BRCT_ELEVENLABS_KEYSTORE"), QStringLiteral("memory"));
    for (const Case& c : cases) {
        // Each failure report is labelled with the arguments of the case that produced it.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const KeyRun r = run(cli, c.args, c.input, env);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: lorowen-cli key")))
            << r.err.toStdString();
    }
}

} // namespace
