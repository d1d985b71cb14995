// `lorowen-cli transcribe` run as a person would, with a stand-in whisper-cli and a model that
// counts as installed.
#include "../transcribe/FakeModelServer.h"
#include "CliRunner.h"
#include "InstalledModel.h"
#include "LWProject.h"
#include "MediaFixtures.h"
#include "SoftwareVulkan.h"
#include "TestFiles.h"
#include "WhisperDevices.h"
#include "WhisperModel.h"
#include "WhisperModels.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

class CliTranscribe : public ::testing::Test {
protected:
    void SetUp() override {
        useFakeEngine(engine.root());
        media = fixtures.tone(QStringLiteral("talk.wav"), 2.0);
    }
    // Environment changes last for the whole test process, so the engine path and FAKE_MODE (set
    // by the Ctrl+C test) are cleared here. Otherwise they would carry into later tests.
    void TearDown() override {
        qunsetenv("BRCT_WHISPER_CLI");
        qunsetenv("FAKE_MODE");
    }

    // The default model and the voice detector (--vad on, the default) as a download leaves them.
    static void installModel() {
        ::installModel(WhisperModel::byID(WhisperModel::defaultID()));
        ::installModel(WhisperModel::voiceDetector());
    }

    // `start` and `finish` are kept apart so a test can act on the running process between them,
    // as the Ctrl+C test does with SIGINT. `run` just does both in a row.
    static CliRun finish(QProcess& process) { return finished(process); }
    static void start(QProcess& process, const QStringList& arguments) {
        // Puts "transcribe" in front of the test's own arguments, so callers pass only the media
        // path and options.
        process.start(cliWithFakeEngine(), QStringList{QStringLiteral("transcribe")} << arguments);
    }
    static CliRun run(const QStringList& arguments) {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }

    // `fixtures` makes the media files, `engine` is the folder the engine is pointed at and where
    // its recorded arguments are read back, and `out` holds the caption files each test asks for.
    MediaFixtures fixtures;
    TestFolder engine;
    TestFolder out;
    QString media;
};

// Two -o options must both be written from one transcription: the .srt starts with cue 1 at zero
// seconds and holds the heard text, and the .vtt starts with its WEBVTT header.
TEST_F(CliTranscribe, WritesEveryOutputAndNoProjectFile) {
    installModel();
    const QString srt = out.path(QStringLiteral("talk.srt"));
    const QString vtt = out.path(QStringLiteral("talk.vtt"));
    const CliRun r = run({media, QStringLiteral("-o"), srt, QStringLiteral("-o"), vtt,
                          QStringLiteral("--language"), QStringLiteral("en-US")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("Made 1 captions with Whisper on this computer (processor).")))
        << r.out.toStdString();
    const QString srtText = QString::fromUtf8(out.read(QStringLiteral("talk.srt")));
    EXPECT_TRUE(srtText.startsWith(QStringLiteral("1\n00:00:00,"))) << srtText.toStdString();
    EXPECT_TRUE(srtText.contains(QStringLiteral("Hello there.")));
    EXPECT_TRUE(out.read(QStringLiteral("talk.vtt")).startsWith("WEBVTT"));
    // The engine folder's "args" file has one argument per line, so the value of an option is the
    // line after its flag.
    const QStringList args = QString::fromUtf8(engine.read(QStringLiteral("args"))).split(u'\n');
    ASSERT_TRUE(args.contains(QStringLiteral("-l")));
    // The region is dropped on the way to the engine: "en-US" on the command line arrives as "-l
    // en".
    EXPECT_EQ(args[args.indexOf(QStringLiteral("-l")) + 1], QStringLiteral("en"));
    EXPECT_FALSE(QFile::exists(LWProject::fileFor(media)));
}

// Nothing is installed here. The command must stop with status 3 and point at the download
// command, without creating the output and without starting the engine, which would have left an
// "args" file.
TEST_F(CliTranscribe, AMissingModelIsAnErrorWithoutDownload) {
    const QString srt = out.path(QStringLiteral("talk.srt"));
    const CliRun r = run({media, QStringLiteral("-o"), srt});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("lorowen-cli models download")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(srt));
    EXPECT_FALSE(QFile::exists(engine.path(QStringLiteral("args"))));
}

TEST_F(CliTranscribe, DownloadFetchesWhatSongModeStillNeeds) {
    FakeModelServer server; // the child inherits the address of this local repository
    // The request path the CLI is expected to ask for. `server.ranges` is keyed by it, so both
    // halves of the test count requests to this one file.
    const QString detectorPath =
        QStringLiteral("/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
    // The served bytes are the real detector file from the test models folder, so the downloaded
    // copy can pass the installed check at the end.
    QFile detector(QStringLiteral(LOROWEN_TEST_MODELS "/ggml-silero-v5.1.2.bin"));
    ASSERT_TRUE(detector.open(QIODevice::ReadOnly));
    server.serve(detectorPath, {detector.readAll()});
    ::installModel(WhisperModel::byID(WhisperModel::defaultID()));
    const QString srt = out.path(QStringLiteral("song.srt"));
    // Only the default model is installed, so --song is refused with status 3. The message names
    // --download, and the empty range list shows that no request reached the server.
    const CliRun refused = run({media, QStringLiteral("-o"), srt, QStringLiteral("--song")});
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--download"))) << refused.err.toStdString();
    EXPECT_TRUE(server.ranges(detectorPath).isEmpty());

    const CliRun r = run(
        {media, QStringLiteral("-o"), srt, QStringLiteral("--song"), QStringLiteral("--download")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // With --download there is exactly one request for the detector. After it the detector counts
    // as installed, the summary names song mode, and the engine is called with --vad.
    EXPECT_EQ(server.ranges(detectorPath).size(), 1);
    EXPECT_TRUE(WhisperModels::isInstalled(WhisperModel::voiceDetector(), WhisperModels::folder()));
    EXPECT_TRUE(r.out.contains(QStringLiteral("(Song mode, processor)")));
    EXPECT_TRUE(QString::fromUtf8(engine.read(QStringLiteral("args"))).contains(u"--vad"));
    EXPECT_TRUE(QFile::exists(srt));
}

// Each case must fail with status 2 and a message naming the problem. The check after the loop
// shows that none of them created talk.srt.
TEST_F(CliTranscribe, RefusesBadUsage) {
    const QString srt = out.path(QStringLiteral("talk.srt"));
    const struct {
        const char* name;
        QStringList arguments;
        const char* problem;
    } cases[] = {
        {"no output", {media}, "give at least one output with -o"},
        {"unknown format", {media, "-o", out.path("talk.doc")}, "must end in .srt, .vtt or .txt"},
        {"unknown model", {media, "-o", srt, "--model", "huge"}, "unknown model huge"},
        {"two files", {media, media, "-o", srt}, "transcribe takes one media file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.problem))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(srt));
}

// --vad: on runs the detector first (the stand-in hears speech at 2–4 s only) and puts the words
// back at their places in the file; off lets Whisper hear everything; anything else is refused;
// on without the detector's file says how to get it.
TEST_F(CliTranscribe, VadChoosesWhetherWhisperHearsOnlyTheSpeech) {
    // An 8-second file, long enough that speech at 2–4 s leaves silence on both sides.
    const QString talk = fixtures.tone(QStringLiteral("long.wav"), 8.0);
    engine.write("speech", "2 4\n");
    const QString srt = out.path(QStringLiteral("talk.srt"));
    ::installModel(WhisperModel::byID(WhisperModel::defaultID()));
    // Only the default model is installed, so --vad on has no detector file. It must stop with
    // status 3 and give the exact hint, before any output is written.
    CliRun r =
        run({talk, QStringLiteral("-o"), srt, QStringLiteral("--vad"), QStringLiteral("on")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("The voice detector isn't downloaded yet. Add "
                                              "--download to fetch it, or --vad off.")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(srt));

    // Installs the detector as well, so the same command can now run.
    installModel();
    // "Hello" at 0.1 s of the cut; the stretch 1.766–4.25 s starts the cut.
    r = run({talk, QStringLiteral("-o"), srt, QStringLiteral("--vad"), QStringLiteral("on")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(engine.path(QStringLiteral("vad-args"))));
    QString text = QString::fromUtf8(out.read(QStringLiteral("talk.srt")));
    // A worked example of the shift back to file time: the cut starts at 1.766 s and "Hello" is
    // 0.1 s into it, so the first cue begins near 1.866 s, which prints as "00:00:01,8…".
    EXPECT_TRUE(text.startsWith(QStringLiteral("1\n00:00:01,8"))) << text.toStdString();

    // Removing "vad-args" here means that its absence after the --vad off run proves the detector
    // was not run this time.
    QFile::remove(engine.path(QStringLiteral("vad-args")));
    r = run({talk, QStringLiteral("-o"), srt, QStringLiteral("--vad"), QStringLiteral("off")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(engine.path(QStringLiteral("vad-args"))));
    text = QString::fromUtf8(out.read(QStringLiteral("talk.srt")));
    // With --vad off the whole file goes to Whisper, so the first cue starts in the first second
    // rather than after the cut.
    EXPECT_TRUE(text.startsWith(QStringLiteral("1\n00:00:00,"))) << text.toStdString();

    r = run({talk, QStringLiteral("-o"), srt, QStringLiteral("--vad"), QStringLiteral("maybe")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--vad is on or off, not maybe")));
}

TEST_F(CliTranscribe, CtrlCStopsWithNothingWritten) {
    installModel();
    // "hang" keeps the engine from finishing, so the signal lands while transcription is still in
    // progress.
    qputenv("FAKE_MODE", "hang");
    const QString srt = out.path(QStringLiteral("talk.srt"));
    QProcess process;
    start(process, {media, QStringLiteral("-o"), srt});
    // Waits up to 60 s for the "args" file, the sign that the engine has started, so SIGINT
    // arrives during transcription and not during startup.
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(engine.path(QStringLiteral("args"))); }, 60000));
    ::kill(pid_t(process.processId()), SIGINT);
    const CliRun r = finish(process);
    // 130 follows the shell convention of 128 plus the signal number; SIGINT is 2.
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(srt));
}

// --device with the Vulkan loader's driver list pointed at nothing (no device at all): a name it
// doesn't know is a usage error, gpu is refused before the file is read, cpu and auto run on
// the processor and say so.
TEST_F(CliTranscribe, DeviceOptionChoosesTheProcessorOrRefuses) {
    installModel();
    const QString srt = out.path(QStringLiteral("talk.srt"));
    struct Case {
        const char* device;
        bool variant; // a graphics-card whisper-cli is there
        int status;
        QString said;
    };
    const QString processor = QStringLiteral("Made 1 captions with Whisper on this computer "
                                             "(processor).");
    const QList<Case> cases = {
        {"bogus", true, 2, "unknown device bogus (known: auto, gpu, cpu)"},
        {"gpu", true, 3, "No graphics card was found through Vulkan"},
        {"gpu", false, 3, "The graphics-card version of the Whisper engine isn't installed"},
        {"cpu", true, 0, processor},
        {"auto", true, 0, processor},
    };
    // A driver list that names a missing file leaves the Vulkan loader with no devices, so "auto"
    // must choose the processor and "gpu" has no card to use.
    qputenv("VK_DRIVER_FILES", out.path(QStringLiteral("no-driver.json")).toUtf8());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.variant ? " with the variant" : ""));
        // Cleared on every pass so the check at the end of the loop reflects only this case's run.
        QFile::remove(engine.path(QStringLiteral("args")));
        // Whether the graphics-card engine is present separates the two "gpu" refusals: with it,
        // the missing card is reported; without it, the missing engine is reported.
        if (c.variant)
            qputenv("BRCT_WHISPER_CLI_VULKAN", LOROWEN_FAKE_CLI);
        else
            qunsetenv("BRCT_WHISPER_CLI_VULKAN");
        const CliRun r = run({media, QStringLiteral("-o"), srt, QStringLiteral("--device"),
                              QString::fromLatin1(c.device)});
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // Success text is read from standard output and refusals from standard error.
        EXPECT_TRUE((c.status == 0 ? r.out : r.err).contains(c.said))
            << r.out.toStdString() << r.err.toStdString();
        // The engine runs exactly when the command succeeds, which shows that "gpu" is refused
        // before any transcription starts.
        EXPECT_EQ(QFile::exists(engine.path(QStringLiteral("args"))), c.status == 0);
    }
    // The models listing has to agree with the device choice and report no card and the processor.
    const CliRun listed = cli({QStringLiteral("models")});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("Graphics cards (Vulkan): none found\n"
                                                   "Whisper runs on: the processor\n")))
        << listed.out.toStdString();
    // TearDown does not clear these two variables, so the test clears them itself.
    qunsetenv("VK_DRIVER_FILES");
    qunsetenv("BRCT_WHISPER_CLI_VULKAN");
}

// The graphics-card path end to end on Mesa's software driver, accepted with
// BRCT_WHISPER_VULKAN_CPU=1, with stand-ins for the variant: one that answers, then one that
// fails and leaves the work to the processor.
TEST_F(CliTranscribe, DeviceGpuNamesTheCardOrTheFallback) {
    // Runs only where a Vulkan software device exists; its name is used in the expected messages.
    const auto software = softwareVulkanDevice();
    if (!software)
        GTEST_SKIP() << "no Vulkan software driver: install mesa-vulkan-drivers";
    installModel();
    const QString srt = out.path(QStringLiteral("talk.srt"));
    // A script that writes to standard error and exits with status 9, used as a graphics-card
    // engine that fails.
    const QString failing =
        engine.write(QStringLiteral("failing-vulkan"), "#!/bin/sh\necho boom >&2\nexit 9\n");
    // Owner-only execute permission is enough for the CLI to launch it as this user.
    QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("BRCT_WHISPER_VULKAN_CPU", "1");
    qputenv("BRCT_WHISPER_CLI_VULKAN", LOROWEN_FAKE_CLI);

    const CliRun listed = cli({QStringLiteral("models")});
    EXPECT_TRUE(listed.out.contains(
        QStringLiteral("Whisper runs on: the graphics card (%1)").arg(software->name)))
        << listed.out.toStdString();

    CliRun r =
        run({media, QStringLiteral("-o"), srt, QStringLiteral("--device"), QStringLiteral("gpu")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("Made 1 captions with Whisper on this computer (graphics card: %1).")
            .arg(software->name)))
        << r.out.toStdString();

    // Switches to the failing engine. The run must still succeed on the processor, report exit
    // status 9 in the fallback note, and write the heard text.
    qputenv("BRCT_WHISPER_CLI_VULKAN", failing.toUtf8());
    r = run({media, QStringLiteral("-o"), srt, QStringLiteral("--device"), QStringLiteral("gpu")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("Made 1 captions with Whisper on this computer (processor).")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("The graphics card failed (exit status 9); "
                                              "transcribed on the processor instead.")))
        << r.out.toStdString();
    EXPECT_TRUE(out.read(QStringLiteral("talk.srt")).contains("Hello there."));
    qunsetenv("BRCT_WHISPER_CLI_VULKAN");
    qunsetenv("BRCT_WHISPER_VULKAN_CPU");
}

} // namespace
