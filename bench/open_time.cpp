// Times opening long files in the window's store with the real player (Qt Multimedia on
// GStreamer): until the first picture is shown, until Play has moved the playhead, and until the
// waveform is drawn. Each file is opened with an empty conversion cache, so a file that needs a
// copy pays for it. Runs offscreen, without a sound device if need be.
//
//   bench_open_time [--limit SECONDS] FILE…
// A file whose picture has not shown within the limit (default four hours) is reported with the
// job's progress at that moment and the time that progress points to.
#include "BCPreferences.h"
#include "ELKeyStore.h"
#include "ELSettings.h"
#include "LWQtPlayer.h"
#include "LWStore.h"
#include "LWUiHooks.h"
#include "WhisperModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <cstdio>
#include <functional>

namespace {

class QuietHooks : public LWUiHooks {
public:
    std::optional<QString> openPanel(const OpenPanel&) override { return std::nullopt; }
    std::optional<QString> savePanel(const SavePanel&) override { return std::nullopt; }
    int question(const QString&, const QString&, const QStringList&) override { return 0; }
    void alert(const QString& title, const QString& message) override {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(title), qPrintable(message));
    }
    void reveal(const QString&) override {}
    void beep() override {}
};

// Runs the event loop until `done` or `seconds` have passed; false on the time-out.
bool spin(const std::function<bool()>& done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QGuiApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    double limit = 4 * 3600;
    if (files.size() >= 2 && files[0] == QStringLiteral("--limit")) {
        limit = files[1].toDouble();
        files = files.mid(2);
    }
    if (files.isEmpty() || !(limit > 0)) {
        std::fprintf(stderr, "usage: bench_open_time [--limit SECONDS] FILE…\n");
        return 2;
    }
    std::printf("%-28s %10s %10s %12s  %s\n", "file", "picture s", "playing s", "waveform s",
                "how");
    for (const QString& file : files) {
        const QString path = QFileInfo(file).absoluteFilePath();
        QDir(cache.path()).removeRecursively();
        QDir().mkpath(cache.path());
        QuietHooks hooks;
        const std::unique_ptr<BCPreferences> preferences = BCPreferences::memory();
        WhisperModels models(*preferences);
        ELSettings elevenLabs(ELKeyStore::system(), *preferences);
        LWStore store(hooks, {*preferences, models, elevenLabs}, QStringLiteral("en_US"));
        auto* player = dynamic_cast<LWQtPlayer*>(&store.player());
        QVideoSink sink;
        player->mediaPlayer().setVideoSink(&sink);
        bool framed = false;
        QObject::connect(&sink, &QVideoSink::videoFrameChanged,
                         [&](const QVideoFrame& frame) { framed = framed || frame.isValid(); });

        QElapsedTimer clock;
        clock.start();
        store.open(path);
        // The picture: the first frame the player hands over for the opened file.
        const bool shown = spin([&] { return store.media().has_value() && framed; }, limit);
        const double picture = clock.elapsed() / 1000.0;
        if (!shown) {
            const double done = store.progress().value_or(0);
            std::printf("%-28s not shown after %.0f s: \"%s\" at %.1f %%, which points to %.0f s "
                        "for that step alone\n",
                        qPrintable(QFileInfo(path).fileName()), picture, qPrintable(store.busy()),
                        done * 100, done > 0 ? picture / done : 0.0);
            std::fflush(stdout);
            store.cancelWork();
            spin([&] { return !store.isBusy(); }, 60);
            player->mediaPlayer().setVideoSink(nullptr);
            continue;
        }
        store.togglePlay();
        const bool moved = spin([&] { return store.time() > 0.05; }, 60);
        const double playing = clock.elapsed() / 1000.0;
        store.togglePlay();
        const bool drawn = spin([&] { return !store.isBusy(); }, 4 * 3600);
        const double waveform = clock.elapsed() / 1000.0;
        const QString how = !store.media()             ? QStringLiteral("not opened")
                            : store.media()->converted ? QStringLiteral("copy")
                                                       : QStringLiteral("direct");
        std::printf("%-28s %10.2f %10.2f %12.2f  %s%s%s\n", qPrintable(QFileInfo(path).fileName()),
                    picture, playing, waveform, qPrintable(how), moved ? "" : " (did not play)",
                    drawn && !store.peaks().isEmpty() ? "" : " (no waveform)");
        std::fflush(stdout);
        player->mediaPlayer().setVideoSink(nullptr);
    }
    return 0;
}
