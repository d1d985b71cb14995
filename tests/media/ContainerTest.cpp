// Container sniffing from the first bytes, the list of media files and the drop filter.
#include "BCAsset.h"
#include "BCContainer.h"
#include "BCFileDrop.h"
#include "BCMediaFiles.h"
#include "MediaFixtures.h"
#include "MediaPrinters.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// `size` bytes of 0xAA with `head` at the start and single bytes set at given offsets.
QByteArray bytes(QByteArray head, qsizetype size,
                 std::initializer_list<std::pair<int, int>> at = {}) {
    // Every byte a case does not set holds the same 0xAA filler, so only the head and the listed
    // offsets differ between cases.
    QByteArray b(size, char(0xAA));
    // The head overwrites the first head.size() bytes in place. Heads that contain zero bytes must
    // arrive as QByteArray(literal, length), because conversion from a plain literal stops at the
    // first zero.
    b.replace(0, head.size(), head);
    // Offsets are written after the head, so a listed byte wins where it overlaps the head.
    for (const auto& [offset, value] : at)
        b[offset] = char(value);
    // A head longer than `size` makes replace grow the array, and left() cuts it back. For
    // example, bytes("hello, world", 5) gives "hello".
    return b.left(size);
}

// Each case pairs one in-memory buffer with the kind that sniff must report for it.
TEST(Container, SniffsTheFirstBytes) {
    struct Case {
        const char* name;
        QByteArray data;
        BCContainer::Kind kind;
    };
    // The 0x47 cases differ only in length and in which offsets repeat the byte. A 400-byte buffer
    // with 0x47 at 0, 188 and 376 is a transport stream. Dropping the byte at 376 makes it
    // unknown, and so does cutting the buffer to 376 bytes. The 192 variant carries 0x47 at 4 and
    // 196, four bytes on. The case with "ftyp" and 0x47 at 196 must still be mp4, so that
    // signature wins over the transport pattern. The RIFF case of 11 bytes sets the floor: below
    // 12 bytes the result is unknown.
    const QList<Case> cases = {
        {"fewer than 12 bytes", bytes("RIFF", 11), BCContainer::unknown},
        {"transport 188", bytes("\x47", 400, {{188, 0x47}, {376, 0x47}}),
         BCContainer::mpegTransport},
        {"0x47 without the next packets", bytes("\x47", 400, {{188, 0x47}}), BCContainer::unknown},
        {"0x47 but too short for three packets", bytes("\x47", 376, {{188, 0x47}}),
         BCContainer::unknown},
        {"MPEG video", bytes(QByteArray("\0\0\1\xB3", 4), 100), BCContainer::mpegVideo},
        {"MPEG program", bytes(QByteArray("\0\0\1\xBA", 4), 100), BCContainer::mpegProgram},
        {"00 00 01 other", bytes(QByteArray("\0\0\1\xE0", 4), 100), BCContainer::unknown},
        {"transport 192", bytes(QByteArray("\0\0\0\0\x47", 5), 400, {{196, 0x47}}),
         BCContainer::mpegTransport},
        {"ftyp long",
         bytes(QByteArray("\0\0\0\x20"
                          "ftypisom",
                          12),
               400),
         BCContainer::mp4},
        {"ftyp short",
         bytes(QByteArray("\0\0\0\x20"
                          "ftypisom",
                          12),
               100),
         BCContainer::mp4},
        {"ftyp with 0x47 at 196",
         bytes(QByteArray("\0\0\0\x20"
                          "ftypisom",
                          12),
               400, {{196, 0x47}}),
         BCContainer::mp4},
        {"moov", bytes(QByteArray("\0\0\0\x08moov", 8), 50), BCContainer::mp4},
        {"mdat", bytes(QByteArray("\0\0\0\x08mdat", 8), 50), BCContainer::mp4},
        {"wide", bytes(QByteArray("\0\0\0\x08wide", 8), 50), BCContainer::mp4},
        {"RIFF", bytes("RIFF\x24\0\0\0WAVE", 50), BCContainer::wavAvi},
        {"FORM",
         bytes("FORM\0\0\0\x20"
               "AIFF",
               50),
         BCContainer::aiff},
        {"ID3", bytes("ID3\x04", 50), BCContainer::mp3},
        {"Matroska", bytes("\x1A\x45\xDF\xA3", 50), BCContainer::matroska},
        {"Windows Media", bytes("\x30\x26\xB2\x75", 50), BCContainer::windowsMedia},
        {"MPEG audio sync", bytes("\xFF\xFB\x90", 50), BCContainer::mp3},
        {"0xFF without sync", bytes("\xFF\xD8\xFF", 50), BCContainer::unknown},
        {"FLV", bytes("FLV\x01", 50), BCContainer::flash},
        {"text", bytes("hello, world", 50), BCContainer::unknown},
    };
    // SCOPED_TRACE puts the case name into any failure, since every case fails on the same line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This checks the QByteArrayView overload. SniffsTheFixtures checks the overload that
        // takes a path and reads the file.
        EXPECT_EQ(BCContainer::sniff(QByteArrayView(c.data)), c.kind);
    }
}

// rawValue() is the text that OpenerTest expects inside notes and error sentences, such as
// "Converted from MPEG program stream". needsConversion() is true for the three MPEG kinds alone.
TEST(Container, RawValuesAndConversion) {
    struct Case {
        BCContainer::Kind kind;
        const char* raw;
        bool converts;
    };
    const QList<Case> cases = {
        {BCContainer::mpegProgram, "MPEG program stream", true},
        // Matroska, Windows Media and Flash video are judged per file by what the player has
        // (BCPlayback); only the MPEG streams always go to the converter.
        {BCContainer::mpegTransport, "MPEG transport stream", true},
        {BCContainer::mpegVideo, "MPEG video stream", true},
        {BCContainer::mp4, "MP4/MOV", false},
        {BCContainer::wavAvi, "WAV/AVI", false},
        {BCContainer::aiff, "AIFF", false},
        {BCContainer::mp3, "MP3", false},
        {BCContainer::matroska, "Matroska/WebM", false},
        {BCContainer::windowsMedia, "Windows Media", false},
        {BCContainer::flash, "Flash video", false},
        {BCContainer::unknown, "unknown", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BCContainer(c.kind).rawValue(), QString::fromUtf8(c.raw));
        // The raw text is streamed in so that a failure names the kind, because this loop has no
        // SCOPED_TRACE.
        EXPECT_EQ(BCContainer(c.kind).needsConversion(), c.converts) << c.raw;
    }
}

// The same sniff is run on files. The kind is expected to come from the opening bytes, so
// truncatedMp4 still reads as mp4, while an empty file and random bytes are unknown.
TEST(Container, SniffsTheFixtures) {
    MediaFixtures fixtures;
    using F = MediaFixtures;
    const QList<std::pair<F::Kind, BCContainer::Kind>> cases = {
        {F::mp4, BCContainer::mp4},
        {F::mov, BCContainer::mp4},
        {F::mpegProgram, BCContainer::mpegProgram},
        {F::transport188, BCContainer::mpegTransport},
        {F::transport192, BCContainer::mpegTransport},
        {F::mpegVideo, BCContainer::mpegVideo},
        {F::matroska, BCContainer::matroska},
        {F::wav, BCContainer::wavAvi},
        {F::mp3WithId3, BCContainer::mp3},
        {F::mp3Plain, BCContainer::mp3},
        {F::aiff, BCContainer::aiff},
        {F::audioOnly, BCContainer::mp4},
        {F::rotated, BCContainer::mp4},
        {F::empty, BCContainer::unknown},
        {F::randomBytes, BCContainer::unknown},
        {F::truncatedMp4, BCContainer::mp4},
    };
    for (const auto& [fixture, kind] : cases) {
        const QString path = fixtures.path(fixture);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(BCContainer::sniff(path), kind);
    }
    // A path that does not exist yields unknown rather than throwing.
    EXPECT_EQ(BCContainer::sniff(fixtures.file(QStringLiteral("missing.mp4"))),
              BCContainer::unknown);
}

TEST(FileDrop, KeepsSupportedExtensionsOrAlerts) {
    const QSet<QString> exts = {QStringLiteral("mp4"), QStringLiteral("wav"),
                                QStringLiteral("aac")};
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/films/Trip.MP4"));
    const QUrl notes = QUrl::fromLocalFile(QStringLiteral("/films/notes.txt"));
    const QUrl sound = QUrl::fromLocalFile(QStringLiteral("/films/take.wav"));

    const BCFileDrop::Result some = BCFileDrop::filter({movie, notes, sound}, exts);
    // Unsupported files among supported ones are dropped quietly, with no alert.
    EXPECT_EQ(some.accepted, (QList<QUrl>{movie, sound}));
    EXPECT_FALSE(some.alert);

    // An alert comes only when nothing was accepted. It lists the extensions in alphabetical
    // order, even though a QSet has no order of its own.
    const BCFileDrop::Result none = BCFileDrop::filter({notes}, exts);
    EXPECT_TRUE(none.accepted.isEmpty());
    ASSERT_TRUE(none.alert);
    EXPECT_EQ(none.alert->title, QStringLiteral("That file type isn't supported"));
    EXPECT_EQ(none.alert->message, QStringLiteral("Supported: aac, mp4, wav"));

    // An empty drop gives neither an accepted URL nor an alert.
    const BCFileDrop::Result nothing = BCFileDrop::filter({}, exts);
    EXPECT_TRUE(nothing.accepted.isEmpty());
    EXPECT_FALSE(nothing.alert);
}

// Every listed extension names a file that FFmpeg opens with its tracks, in any letter case; the
// first bytes tell media under another name, except for bare frame syncs (ADTS, MPEG audio,
// AC-3), which text and noise can begin with too.
TEST(MediaFiles, EveryListedExtensionOpensAndIsKnownByItsName) {
    MediaFixtures fixtures;
    // Each extension in this list must also have a sample from fixtures.sample(), or the ASSERT
    // below ends the test.
    const QStringList& exts = BCMediaFiles::extensions();
    for (const char* required :
         {"mkv", "mka", "webm", "avi", "flv", "ogg", "ogv", "oga", "opus", "flac", "wma",
          "wmv", "3gp", "mxf",  "mp4", "mov", "mpg", "ts",  "mp3", "wav",  "m4a",  "aiff"})
        EXPECT_TRUE(exts.contains(QString::fromLatin1(required))) << required;
    // Building a set from the list and comparing sizes catches an extension listed twice.
    EXPECT_EQ(QSet<QString>(exts.cbegin(), exts.cend()).size(), exts.size()) << "no repeats";
    // For these extensions alone, contentIsMedia is expected to be false on their own samples.
    const QSet<QString> bareSync = {QStringLiteral("aac"), QStringLiteral("mp2"),
                                    QStringLiteral("ac3")};
    for (const QString& ext : exts) {
        SCOPED_TRACE(ext.toStdString());
        // The list is stored lowercase, and the two checks below show that hasMediaExtension
        // matches either case. A space in the name does not matter.
        EXPECT_EQ(ext, ext.toLower());
        EXPECT_TRUE(BCMediaFiles::hasMediaExtension(QStringLiteral("/films/Take 1.") + ext));
        EXPECT_TRUE(
            BCMediaFiles::hasMediaExtension(QStringLiteral("/films/TAKE.") + ext.toUpper()));
        const QString path = fixtures.sample(ext);
        ASSERT_FALSE(path.isEmpty());
        // Loading proves that the extension names a file that opens with at least one audio or
        // video track.
        const BCAsset asset = BCAsset::load(path);
        EXPECT_TRUE(asset.readable);
        EXPECT_FALSE(asset.audioTracks.empty() && asset.videoTracks.empty());
        // The content check must agree with the extension except for the bare-sync kinds.
        EXPECT_EQ(BCMediaFiles::contentIsMedia(path), !bareSync.contains(ext));
    }
}

// Each case is written to disk and must fail both the extension check and the content check.
TEST(MediaFiles, OtherFilesAreNotMedia) {
    MediaFixtures fixtures;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"notes.txt", "Notes for the edit\n"},
        {"notes-utf16.txt", QByteArray("\xFF\xFEN\0o\0t\0e\0s\0\n\0", 14)},
        {"picture.webp", QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16) + QByteArray(64, 'x')},
        {"film.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"},
        {"empty.bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(fixtures.file(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_FALSE(BCMediaFiles::hasMediaExtension(file.fileName()));
        EXPECT_FALSE(BCMediaFiles::contentIsMedia(file.fileName()));
    }
    // A missing file counts as not media rather than raising an error.
    EXPECT_FALSE(BCMediaFiles::contentIsMedia(fixtures.file(QStringLiteral("missing.wav"))));
    // A WAV without its extension is still known by its first bytes.
    const QString tone = fixtures.tone(QStringLiteral("tone.wav"), 0.2);
    // The copy has no extension, so only its bytes can mark it as media.
    ASSERT_TRUE(QFile::copy(tone, fixtures.file(QStringLiteral("recording"))));
    EXPECT_TRUE(BCMediaFiles::contentIsMedia(fixtures.file(QStringLiteral("recording"))));
}

} // namespace
