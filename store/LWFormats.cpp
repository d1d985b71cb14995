/*
 * Maps caption kinds to and from file extensions, builds the sentences for files without usable
 * captions, renders captions in a chosen kind through CaptionMath, and reads and writes caption
 * files. kindForPath matches against extension() itself, so the two stay in step, and then adds
 * ssa, xml and dfxp as aliases. Reading decodes the bytes with BCText::decode, and writing is
 * passed to BCFiles.
 */
#include "LWFormats.h"

#include "BCFiles.h"
#include "BCMediaFiles.h"

#include "BCError.h"
#include "BCText.h"
#include "CaptionMath.h"

#include <QFile>
#include <QFileInfo>

namespace LWFormats {

QString extension(TextKind kind) {
    // txt, and any value the switch does not list, falls through to the shared return, so the
    // result is never empty.
    switch (kind) {
    case TextKind::srt:
        return QStringLiteral("srt");
    case TextKind::vtt:
        return QStringLiteral("vtt");
    case TextKind::ass:
        return QStringLiteral("ass");
    case TextKind::ttml:
        return QStringLiteral("ttml");
    case TextKind::sbv:
        return QStringLiteral("sbv");
    case TextKind::txt:
        break;
    }
    return QStringLiteral("txt");
}

const QStringList& captionExts() {
    static const QStringList list = {QStringLiteral("srt"),  QStringLiteral("vtt"),
                                     QStringLiteral("ass"),  QStringLiteral("ssa"),
                                     QStringLiteral("ttml"), QStringLiteral("xml"),
                                     QStringLiteral("dfxp"), QStringLiteral("sbv")};
    return list;
}

QString noCaptionsSentence(const QString& fileName) {
    return QStringLiteral("“%1” doesn't contain SRT, VTT, ASS, SSA, TTML or SBV captions.")
        .arg(fileName);
}

QString noCaptionsSentence(const QString& fileName, const QString& text) {
    // If parseAsWritten finds any cues, the file is said to have captions but none with text;
    // otherwise the general sentence naming every read format is given.
    if (!CaptionMath::parseAsWritten(text).isEmpty())
        return QStringLiteral("“%1” has no captions with text.").arg(fileName);
    return noCaptionsSentence(fileName);
}

const QStringList& exts() {
    return BCMediaFiles::extensions();
}

std::optional<TextKind> kindForPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Each kind's own extension is tried first. For example, "Movie.DFXP" lowers to "dfxp",
    // matches none of these, and reaches the TTML alias below.
    for (TextKind kind : {TextKind::srt, TextKind::vtt, TextKind::txt, TextKind::ass,
                          TextKind::ttml, TextKind::sbv}) {
        if (suffix == extension(kind))
            return kind;
    }
    if (suffix == QStringLiteral("ssa"))
        return TextKind::ass;
    if (suffix == QStringLiteral("xml") || suffix == QStringLiteral("dfxp"))
        return TextKind::ttml;
    return std::nullopt;
}

QString text(TextKind kind, const Captions& captions, bool timestamps, const Look& look) {
    // Only the styled kinds read `look`, and only txt reaches the fall-through that uses
    // `timestamps`.
    switch (kind) {
    case TextKind::ass:
        return CaptionMath::ass(captions, look.style, look.picture);
    case TextKind::ttml:
        return CaptionMath::ttml(captions, look.style, look.language);
    case TextKind::sbv:
        return CaptionMath::sbv(captions);
    case TextKind::srt:
        return CaptionMath::srt(captions);
    case TextKind::vtt:
        return CaptionMath::vtt(captions);
    case TextKind::txt:
        break;
    }
    return CaptionMath::txt(captions, timestamps);
}

std::optional<QString> readText(const QString& path) {
    QFile file(path);
    // Directories and files that cannot be opened give nothing, as does a read error after
    // readAll, so partial bytes are never decoded.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return BCText::decode(bytes);
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    BCFiles::writeAtomically(path, bytes);
}

} // namespace LWFormats
