/*
 * Decides whether a file is media, either by its extension or by its first bytes.
 * hasMediaExtension checks the file's lowercased suffix against a set built once from the
 * extensions list. contentIsMedia tests a few signatures itself and then narrows
 * BCContainer::sniff's verdict for kinds whose signatures also begin files that are not media.
 */
#include "BCMediaFiles.h"

#include "BCContainer.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace BCMediaFiles {

const QStringList& extensions() {
    static const QStringList list = {
        // MP4 and QuickTime
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("3gp"),
        QStringLiteral("3g2"),
        // MPEG program, elementary and transport streams
        QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("mpe"), QStringLiteral("m1v"),
        QStringLiteral("m2v"), QStringLiteral("vob"), QStringLiteral("ts"), QStringLiteral("m2ts"),
        QStringLiteral("mts"),
        // Matroska and WebM
        QStringLiteral("mkv"), QStringLiteral("mka"), QStringLiteral("webm"),
        // AVI, Flash video, Windows Media, MXF
        QStringLiteral("avi"), QStringLiteral("flv"), QStringLiteral("wmv"), QStringLiteral("wma"),
        QStringLiteral("asf"), QStringLiteral("mxf"),
        // Ogg
        QStringLiteral("ogg"), QStringLiteral("ogv"), QStringLiteral("oga"), QStringLiteral("opus"),
        // sound files
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("caf"),
        QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("mp2"),
        QStringLiteral("ac3")};
    return list;
}

bool hasMediaExtension(const QString& path) {
    // Built on the first call only; the suffix is what follows the last dot, lowercased so "MOV"
    // matches, and a name without a dot gives an empty suffix, which never matches.
    static const QSet<QString> set(extensions().cbegin(), extensions().cend());
    return set.contains(QFileInfo(path).suffix().toLower());
}

bool contentIsMedia(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The same 1 024-byte head that BCContainer::sniff(path) reads.
    const QByteArray bytes = file.read(1024);
    const QByteArrayView head(bytes);
    const auto at = [&](qsizetype offset, QByteArrayView expected) {
        return head.size() >= offset + expected.size() &&
               head.sliced(offset, expected.size()) == expected;
    };
    // Kinds the container sniffer doesn't name.
    if (at(0, "OggS") || at(0, "fLaC") || at(0, "caff") || at(0, "\x06\x0E\x2B\x34"))
        return true;
    switch (BCContainer::sniff(head)) {
    case BCContainer::unknown:
        return false;
    case BCContainer::mp3:
        // Only with an ID3 tag; a bare frame-sync match, which sniff also reports as mp3, gives
        // false here.
        return at(0, "ID3");
    case BCContainer::wavAvi: // RIFF holds pictures (WebP) and more besides
        // The RIFF form type sits at offset 8, after the four-byte tag and the four-byte size.
        return at(8, "WAVE") || at(8, "AVI ");
    case BCContainer::aiff: // so does IFF's FORM
        return at(8, "AIFF") || at(8, "AIFC");
    default:
        // Every other named kind (MPEG streams, MP4, Matroska, Windows Media, Flash) counts as
        // media without a further check.
        return true;
    }
}

} // namespace BCMediaFiles
