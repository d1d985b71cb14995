/*
 * Writes captions as SBV text, reads SBV back, and picks a reader for caption text of unknown
 * format. sbv passes the list through normalized, then writes each caption as a "start,end" line
 * of h:mm:ss.mmm times followed by its trimmed non-blank lines, with a blank line between blocks.
 * Reading first strips byte-order marks and unifies line endings through unified, splits on blank
 * lines and keeps only blocks that open with two parsable times. parseAsWritten sniffs the text to
 * choose the TTML, ASS, subtitle or SBV reader, and the parse wrappers normalize whatever that
 * reader returns.
 */
#include "BCText.h"
#include "CaptionCues.h"
#include "CaptionMath.h"

#include <QStringList>
#include <cmath>

namespace CaptionMath {

namespace {

// "h:mm:ss.mmm", rounded to the millisecond.
QString sbvTime(double seconds) {
    // Non-finite, zero and negative times all write as 0:00:00.000; 3723.4567 s rounds to 3723457
    // ms, giving "1:02:03.457".
    const qint64 ms =
        std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds * 1000)) : 0;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000)
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

QString unified(const QString& input) {
    QString text = input;
    text.remove(QChar(0xFEFF));
    // "\r\n" is replaced before a lone "\r", so a CRLF pair becomes one break rather than two,
    // which would look like a blank line and split a block.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

QString sbv(const Captions& captions) {
    QString out;
    for (const Caption& c : normalized(captions)) {
        QStringList lines;
        for (const QString& line : QString(c.text).replace(u'\r', u'\n').split(u'\n')) {
            if (!BCText::trimBlanks(line).isEmpty())
                lines.append(BCText::trimBlanks(line));
        }
        // A caption whose text has no visible line writes nothing, so no block is left without
        // text.
        if (lines.isEmpty())
            continue;
        if (!out.isEmpty())
            out += u'\n';
        out += sbvTime(c.start) + u',' + sbvTime(c.end) + u'\n' + lines.join(u'\n') + u'\n';
    }
    return out;
}

Captions parseSbv(const QString& text) {
    return normalized(sbvCues(text));
}

Captions sbvCues(const QString& input) {
    Captions found;
    for (const QString& block : unified(input).split(QStringLiteral("\n\n"))) {
        QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& line) { return BCText::trimBlanks(line).isEmpty(); });
        if (lines.isEmpty())
            continue;
        // The first remaining line must hold exactly one comma; a block with any other timing line
        // is dropped whole.
        const QStringList times = lines.takeFirst().split(u',');
        if (times.size() != 2)
            continue;
        const auto start = parse(BCText::trimBlanks(times[0]));
        const auto end = parse(BCText::trimBlanks(times[1]));
        if (!start || !end)
            continue;
        found.append(Caption::make(*start, *end, lines.join(u'\n')));
    }
    return found;
}

Captions parseAsWritten(const QString& input) {
    const QString text = unified(input);
    const QString head = BCText::trimBlanksAndBreaks(text.left(4096));
    // Markup is checked first, then ASS section headers in the first 4096 characters, then "-->"
    // anywhere in the text; text matching none of these is read as SBV.
    if (head.startsWith(u'<'))
        return ttmlCues(text);
    if (head.contains(QStringLiteral("[script info]"), Qt::CaseInsensitive) ||
        head.contains(QStringLiteral("[events]"), Qt::CaseInsensitive))
        return assCues(text);
    if (text.contains(QStringLiteral("-->")))
        return subtitleCues(text);
    return sbvCues(text);
}

Captions parseAnyCaptions(const QString& text) {
    return normalized(parseAsWritten(text));
}

} // namespace CaptionMath
