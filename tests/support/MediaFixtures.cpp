/*
 * Makes media files for tests on demand, mostly by running the ffmpeg program on generated lavfi
 * picture and tone sources and otherwise by writing bytes directly. Shared argument lists
 * (picture, sound, codecs, bit-exact output) are joined per kind, and path() reuses a file already
 * present in the object's temporary folder instead of making it again. ffmpegProgram caches its
 * PATH lookup in a static on first call, which ScopedConverter relies on by calling it before it
 * empties PATH; its destructor puts PATH and BRCT_FFMPEG back. A fixture that cannot be made is
 * reported through ADD_FAILURE and yields an empty path.
 */
#include "MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Each source is exactly one second long, so combined picture and sound inputs end together.
const QStringList kPicture = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=64x48:rate=25:duration=1")};
const QStringList kSound = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1")};
const QStringList kH264 = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                           QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
const QStringList kAac = {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                          QStringLiteral("64k")};
const QStringList kMpeg2 = {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
                            QStringLiteral("-c:a"), QStringLiteral("mp2")};
// Drops the encoder's version tag and all metadata, so the same input gives the same bytes on
// every run.
const QStringList kBitexact = {QStringLiteral("-fflags"),       QStringLiteral("+bitexact"),
                               QStringLiteral("-flags"),        QStringLiteral("+bitexact"),
                               QStringLiteral("-map_metadata"), QStringLiteral("-1")};

// Turns a short list of C string literals into a QStringList, for one-off ffmpeg options.
QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* item : list)
        out.append(QString::fromUtf8(item));
    return out;
}

// Each kind has its own file name, which path() uses both as the output and as the "already made"
// check; "unknown" is reached only for a value outside the enum.
const char* fileName(MediaFixtures::Kind kind) {
    switch (kind) {
    case MediaFixtures::mp4:
        return "clip.mp4";
    case MediaFixtures::mov:
        return "clip.mov";
    case MediaFixtures::mpegProgram:
        return "clip.mpg";
    case MediaFixtures::transport188:
        return "clip.ts";
    case MediaFixtures::transport192:
        return "clip.m2ts";
    case MediaFixtures::mpegVideo:
        return "clip.m2v";
    case MediaFixtures::matroska:
        return "clip.mkv";
    case MediaFixtures::wav:
        return "tone.wav";
    case MediaFixtures::mp3WithId3:
        return "tone.mp3";
    case MediaFixtures::mp3Plain:
        return "plain.mp3";
    case MediaFixtures::aiff:
        return "tone.aiff";
    case MediaFixtures::audioOnly:
        return "tone.m4a";
    case MediaFixtures::videoOnly:
        return "silent.mp4";
    case MediaFixtures::rotated:
        return "phone.mp4";
    case MediaFixtures::oddSize:
        return "odd.mpg";
    case MediaFixtures::empty:
        return "empty.mp4";
    case MediaFixtures::randomBytes:
        return "random.mp4";
    case MediaFixtures::truncatedMp4:
        return "truncated.mp4";
    case MediaFixtures::unreadable:
        return "locked.wav";
    }
    return "unknown";
}

// True only when the file opens and every byte is written; an empty array writes 0 of 0 bytes and
// so succeeds.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// QTemporaryDir replaces the XXXXXX with unique characters, giving every MediaFixtures object its
// own folder.
MediaFixtures::MediaFixtures()
    : m_dir(QDir::tempPath() + QStringLiteral("/lorowen-media-XXXXXX")) {}

QString MediaFixtures::ffmpegProgram() {
    // A function-local static: the lookup runs once per process, so later PATH changes do not
    // change the answer.
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return program;
}

// Fixed options come first: no banner, no reading from stdin, only errors on stderr, and -y to
// overwrite an existing output.
bool MediaFixtures::ffmpeg(const QStringList& arguments) {
    const QString program = ffmpegProgram();
    if (program.isEmpty()) {
        ADD_FAILURE() << "the ffmpeg program is not on PATH";
        return false;
    }
    QProcess process;
    process.start(program, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                       QStringLiteral("-loglevel"), QStringLiteral("error"),
                                       QStringLiteral("-y")} +
                               arguments);
    // waitForFinished is false both on a 60-second timeout and when the program fails to start; a
    // crash or a nonzero exit code also counts as failure, and stderr goes into the test failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << arguments.join(u' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Returns an existing file at once, so asking twice for the same kind runs ffmpeg only the first
// time.
QString MediaFixtures::path(Kind kind) {
    const QString out = file(QString::fromLatin1(fileName(kind)));
    if (QFileInfo::exists(out))
        return out;
    bool made = false;
    switch (kind) {
    case mp4:
    case mov:
    case matroska:
        // ffmpeg picks the container from the output's extension (.mp4, .mov or .mkv), so the
        // three kinds share one argument list.
        made = ffmpeg(kPicture + kSound + kH264 + kAac + QStringList{out});
        break;
    case mpegProgram:
        // ffmpeg's vob muxer writes an MPEG program stream.
        made = ffmpeg(kPicture + kSound + kMpeg2 + args({"-f", "vob"}) + QStringList{out});
        break;
    case transport188:
        made = ffmpeg(kPicture + kSound + kMpeg2 + args({"-f", "mpegts"}) + QStringList{out});
        break;
    case transport192:
        // M2TS mode makes ffmpeg write 192-byte packets instead of 188-byte ones.
        made = ffmpeg(kPicture + kSound + kH264 +
                      args({"-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}) +
                      QStringList{out});
        break;
    case mpegVideo:
        made =
            ffmpeg(kPicture + args({"-c:v", "mpeg2video", "-f", "mpeg2video"}) + QStringList{out});
        break;
    case wav:
        made = ffmpeg(kSound + args({"-c:a", "pcm_s16le"}) + kBitexact + QStringList{out});
        break;
    case mp3WithId3:
        made = ffmpeg(kSound + args({"-c:a", "libmp3lame", "-b:a", "64k"}) + QStringList{out});
        break;
    case mp3Plain:
        // Turning off the ID3v2 tag and the Xing header makes the file begin directly with an MP3
        // frame.
        made = ffmpeg(
            kSound +
            args({"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "0", "-write_xing", "0"}) +
            QStringList{out});
        break;
    case aiff:
        made = ffmpeg(kSound + kBitexact + QStringList{out});
        break;
    case audioOnly:
        made = ffmpeg(kSound + kAac + QStringList{out});
        break;
    case videoOnly:
        made = ffmpeg(kPicture + kH264 + QStringList{out});
        break;
    case rotated: {
        // Reuses (or first makes) clip.mp4 and copies its streams unchanged, adding only the
        // rotation tag; if clip.mp4 could not be made, ffmpeg is not run.
        const QString plain = path(mp4);
        made = !plain.isEmpty() &&
               ffmpeg(QStringList{QStringLiteral("-i"), plain} +
                      args({"-c", "copy", "-metadata:s:v:0", "rotate=90"}) + QStringList{out});
        break;
    }
    case oddSize:
        // Its own 101×75 picture source with no sound, in the same vob program stream as
        // mpegProgram.
        made = ffmpeg(args({"-f", "lavfi", "-i", "testsrc=size=101x75:rate=25:duration=1", "-c:v",
                            "mpeg2video", "-f", "vob"}) +
                      QStringList{out});
        break;
    case empty:
        made = writeFile(out, {});
        break;
    case randomBytes: {
        // A fixed seed gives the same 4096 bytes on every run.
        QRandomGenerator random(20240611);
        QByteArray bytes(4096, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(256));
        bytes[0] = 0x5A; // never a known signature by chance
        made = writeFile(out, bytes);
        break;
    }
    case truncatedMp4: {
        const QString whole = file(QStringLiteral("whole.mp4"));
        made = ffmpeg(kPicture + kSound + kH264 + kAac + QStringList{whole}); // index at the end
        QFile source(whole);
        // The && chain stops if ffmpeg failed or the file cannot be opened; a 10 000-byte
        // whole.mp4 yields a 5 000-byte truncated.mp4 that stops short of the index.
        made = made && source.open(QIODevice::ReadOnly) &&
               writeFile(out, source.read(source.size() / 2));
        break;
    }
    case unreadable:
        // Empty permissions remove every read, write and execute bit once the WAV is written.
        made = ffmpeg(kSound + args({"-c:a", "pcm_s16le"}) + QStringList{out}) &&
               QFile::setPermissions(out, QFileDevice::Permissions());
        break;
    }
    if (!made) {
        ADD_FAILURE() << "could not make the fixture " << fileName(kind);
        return {};
    }
    return out;
}

// tone("a.wav", 0.5, 8000, 2, 1000) gives the source
// "sine=frequency=1000:sample_rate=8000:duration=0.5", and -ac 2 copies the tone into two
// channels.
QString MediaFixtures::tone(const QString& name, double seconds, int rate, int channels, int hz) {
    const QString out = file(name);
    const QString source = QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                               .arg(hz)
                               .arg(rate)
                               .arg(seconds);
    if (!ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            source, QStringLiteral("-ac"), QString::number(channels),
                            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")} +
                kBitexact + QStringList{out}))
        return {};
    return out;
}

// Input i uses sources[i % 5], so a sixth shot starts the list again; frames {10, 20} build
// "[0:v]trim=end_frame=10,…[v0];[1:v]trim=end_frame=20,…[v1];[v0][v1]concat=n=2…", where setpts
// restarts each shot at time zero and format makes every input yuv420p before concat.
QString MediaFixtures::shots(const QString& name, const QString& rate, const QList<int>& frames) {
    const QStringList sources = {
        QStringLiteral("testsrc2=size=320x180:rate=%1"),
        QStringLiteral("mandelbrot=size=320x180:rate=%1"),
        QStringLiteral("gradients=size=320x180:rate=%1:speed=0.02:seed=7"),
        QStringLiteral("testsrc=size=320x180:rate=%1"),
        QStringLiteral("cellauto=size=320x180:rate=%1"),
    };
    QStringList arguments;
    QString graph;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << sources[i % sources.size()].arg(rate);
        graph += QStringLiteral("[%1:v]trim=end_frame=%2,setpts=PTS-STARTPTS,format=yuv420p[v%1];")
                     .arg(i)
                     .arg(frames[i]);
    }
    for (qsizetype i = 0; i < frames.size(); ++i)
        graph += QStringLiteral("[v%1]").arg(i);
    // Grain that changes every frame, as a camera's does.
    graph += QStringLiteral("concat=n=%1:v=1:a=0,noise=alls=20:allf=t[out]").arg(frames.size());
    const QString out = file(name);
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
              << QStringLiteral("[out]");
    // WebM gets VP9 at its fastest realtime settings; any other name gets H.264, in whatever
    // container the extension names.
    if (name.endsWith(QStringLiteral(".webm")))
        arguments << QStringLiteral("-c:v") << QStringLiteral("libvpx-vp9")
                  << QStringLiteral("-deadline") << QStringLiteral("realtime")
                  << QStringLiteral("-cpu-used") << QStringLiteral("8");
    else
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx264")
                  << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    // -r sets the output frame rate to the same rate string the sources use.
    arguments << QStringLiteral("-r") << rate << out;
    return ffmpeg(arguments) ? out : QString();
}

// The extension is lowercased only to choose streams and codecs; the file keeps the extension as
// given, and -shortest ends the file with the shorter of its one-second inputs.
QString MediaFixtures::sample(const QString& extension) {
    static const QSet<QString> soundOnly = {
        QStringLiteral("mka"),  QStringLiteral("wma"),  QStringLiteral("ogg"),
        QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("mp3"),
        QStringLiteral("wav"),  QStringLiteral("m4a"),  QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("caf"),
        QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("mp2"),
        QStringLiteral("ac3")};
    const QString out = file(QStringLiteral("sample.") + extension);
    const QString e = extension.toLower();
    QStringList arguments;
    if (e == QStringLiteral("m1v") || e == QStringLiteral("m2v"))
        arguments = kPicture + args({"-c:v", "mpeg2video"});
    else if (soundOnly.contains(e))
        arguments = kSound;
    else
        arguments = kPicture + kSound;
    if (e == QStringLiteral("webm"))
        arguments += args({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"});
    else if (e == QStringLiteral("mxf"))
        arguments += args({"-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-ar", "48000"});
    else if (e == QStringLiteral("3gp") || e == QStringLiteral("3g2"))
        arguments += kH264 + kAac; // ffmpeg's own choice, AMR, has no encoder here
    else if (e == QStringLiteral("mpe"))
        arguments += args({"-f", "mpeg"});
    if (!ffmpeg(arguments + args({"-shortest"}) + QStringList{out}))
        return {};
    return out;
}

// Builds a 44-byte header, then the samples: two channels at 48 000 Hz with 8 floats give a data
// size of 32, a RIFF size of 68, 384 000 bytes per second and 8-byte blocks. The path is returned
// even when writing fails.
QString MediaFixtures::floatWav(const QString& name, std::span<const float> interleaved, int rate,
                                int channels) {
    const auto dataSize = quint32(interleaved.size() * 4);
    QByteArray bytes;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    // The RIFF size counts everything after its own 8-byte header: 4 for "WAVE", 24 for the fmt
    // chunk, 8 for the data chunk's header, plus the samples.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(3); // IEEE float
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 4));
    u16(quint16(channels * 4));
    u16(32);
    bytes.append("data");
    u32(dataSize);
    // Each float's bytes are copied as they are, so NaN payloads and signed zeros reach the file
    // unchanged.
    for (const float x : interleaved) {
        char b[4];
        qToLittleEndian(x, b);
        bytes.append(b, 4);
    }
    const QString out = file(name);
    if (!writeFile(out, bytes))
        ADD_FAILURE() << "could not write " << out.toStdString();
    return out;
}

QString MediaFixtures::script(const QString& name, const QByteArray& body) {
    const QString out = file(name);
    // The sh line goes in front of the body, so a caller passes only the commands; permissions are
    // set afterwards to owner read, write and execute, even if writing failed.
    if (!writeFile(out, "#!/bin/sh\n" + body))
        ADD_FAILURE() << "could not write " << out.toStdString();
    QFile::setPermissions(out,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return out;
}

// Records whether BRCT_FFMPEG was set at all, so the destructor can tell a variable that was unset
// from one that was set to an empty value.
ScopedConverter::ScopedConverter(const QString& program)
    : m_path(qgetenv("PATH")), m_ffmpeg(qgetenv("BRCT_FFMPEG")),
      m_hadFfmpeg(qEnvironmentVariableIsSet("BRCT_FFMPEG")) {
    // Fills the cached ffmpeg path before PATH may be emptied, so fixtures made inside the scope
    // still find the real program.
    MediaFixtures::ffmpegProgram(); // found before PATH changes
    qputenv("BRCT_FFMPEG", program.toUtf8());
    // BRCT_FFMPEG comes before PATH; with no program, PATH is an empty folder as well.
    if (program.isEmpty())
        qputenv("PATH", m_emptyBin.path().toUtf8());
}

// Puts the saved PATH back and either restores BRCT_FFMPEG or removes it again, depending on
// whether it existed before.
ScopedConverter::~ScopedConverter() {
    qputenv("PATH", m_path);
    if (m_hadFfmpeg)
        qputenv("BRCT_FFMPEG", m_ffmpeg);
    else
        qunsetenv("BRCT_FFMPEG");
}
