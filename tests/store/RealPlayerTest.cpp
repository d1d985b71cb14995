// The real player (Qt Multimedia on GStreamer) with every kind of file the opener takes. Runs
// alone: media pipelines that compete with other tests for the processor miss their deadlines.
#include "LWQtPlayer.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Every kind the opener takes plays in the real player: it loads and its position advances.
TEST(OpeningRealPlayer, EveryFixtureKindLoadsAndPlays) {
    MediaFixtures fixtures;
    ScriptedHooks hooks;
    const QList<MediaFixtures::Kind> kinds = {
        MediaFixtures::mp4,          MediaFixtures::mov,          MediaFixtures::mpegProgram,
        MediaFixtures::transport188, MediaFixtures::transport192, MediaFixtures::mpegVideo,
        MediaFixtures::matroska,     MediaFixtures::wav,          MediaFixtures::mp3WithId3,
        MediaFixtures::aiff,         MediaFixtures::audioOnly};
    for (MediaFixtures::Kind kind : kinds) {
        const QString path = fixtures.path(kind);
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        TestServices services;
        LWStore store(hooks, services.get(), QStringLiteral("en_US"));
        bool loaded = false;
        bool failed = false;
        QObject::connect(&store.player(), &LWPlayer::loaded,
                         [&](bool ok) { (ok ? loaded : failed) = true; });
        store.open(path);
        ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }, 60000));
        ASSERT_TRUE(store.media().has_value()) << hooks.alerts.value(0).message.toStdString();
        EXPECT_TRUE(spinUntil([&] { return loaded || failed; }, 30000));
        EXPECT_TRUE(loaded);
        store.togglePlay();
        EXPECT_TRUE(spinUntil([&] { return store.time() > 0.1; }, 30000));
    }
}

// The number of the frame a picture shows, in a clip whose frame n is grey of luma 16 + 2n
// (read at the middle of the picture); -1 when there is no picture.
int frameNumber(const QVideoFrame& shown) {
    QVideoFrame frame = shown;
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return -1;
    int luma = -1;
    const int x = frame.width() / 2;
    const int y = frame.height() / 2;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV422P:
        luma = frame.bits(0)[y * frame.bytesPerLine(0) + x];
        break;
    default:
        break;
    }
    frame.unmap();
    if (luma < 0) {
        // Any other layout through an image: grey g stands for luma 16 + g × 219 / 255.
        const QImage image = shown.toImage();
        if (image.isNull())
            return -1;
        luma = int(std::lround(16 + qGray(image.pixel(x, y)) * 219.0 / 255.0));
    }
    return int(std::lround((luma - 16) / 2.0));
}

// Matroska and WebM play as they are (no copy), and a seek shows the frame asked for, as in an
// MP4: captions are timed against these pictures. Transport streams play directly too, but a
// seek in them showed frame 57 for 50 and frame 0 for 37: they are played from the copy, which
// seeks exactly.
TEST(OpeningRealPlayer, DirectlyPlayedFilesSeekToTheFrameAskedFor) {
    MediaFixtures fixtures;
    ScriptedHooks hooks;
    const QStringList picture = {QStringLiteral("-f"),
                                 QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("color=c=black:s=64x48:r=25:d=4,format=yuv420p,"
                                                "geq=lum='16+2*N':cb=128:cr=128"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=4")};
    // Lossless pictures, a key frame each second: a seek must decode on from the key frame.
    const QStringList h264 = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                              QStringLiteral("-qp"),      QStringLiteral("0"),
                              QStringLiteral("-g"),       QStringLiteral("25"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // FLAC sound in the Matroska file: AAC's priming would move the first picture to 21 ms.
    const struct {
        const char* name;
        QStringList codecs;
        bool converted;
    } clips[] = {
        {"frames.mkv", h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")}, false},
        {"frames.webm",
         {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-lossless"),
          QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("25"),
          QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-c:a"),
          QStringLiteral("libopus")},
         false},
        {"frames.ts", h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("mp2")}, true},
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        const QString path = fixtures.file(QString::fromLatin1(clip.name));
        ASSERT_TRUE(MediaFixtures::ffmpeg(picture + clip.codecs + QStringList{path}));
        TestServices services;
        LWStore store(hooks, services.get(), QStringLiteral("en_US"));
        auto* player = dynamic_cast<LWQtPlayer*>(&store.player());
        ASSERT_NE(player, nullptr);
        QVideoSink sink;
        player->mediaPlayer().setVideoSink(&sink);
        bool loaded = false;
        QObject::connect(player, &LWPlayer::loaded, [&](bool ok) { loaded = ok; });
        store.open(path);
        ASSERT_TRUE(spinUntil([&] { return !store.isBusy(); }, 60000));
        ASSERT_TRUE(store.media().has_value()) << hooks.alerts.value(0).message.toStdString();
        EXPECT_EQ(store.media()->converted, clip.converted)
            << store.media()->playbackReason.toStdString();
        ASSERT_TRUE(spinUntil([&] { return loaded; }, 30000));
        // Forward across key frames, back, and to the middle of a group of pictures.
        for (const int wanted : {50, 37, 88, 13, 62}) {
            SCOPED_TRACE(wanted);
            store.seek((wanted + 0.5) / 25.0);
            int shown = -1;
            EXPECT_TRUE(spinUntil(
                [&] {
                    shown = frameNumber(sink.videoFrame());
                    return shown == wanted;
                },
                10000))
                << "shows frame " << shown;
        }
        // And it plays on from there.
        store.togglePlay();
        EXPECT_TRUE(spinUntil([&] { return store.time() > 2.6; }, 30000));
        store.togglePlay();
    }
}

} // namespace
