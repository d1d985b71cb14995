/*
 * Writes captions as an Advanced SubStation Alpha script that matches the on-screen renderer, and
 * reads the Dialogue events of such scripts back into captions. ass() measures the renderer's font
 * on a one-pixel image, turns the style's shares of the picture into pixel margins, outline and
 * box, and emits a script header, one or two style lines and the events. assCues() walks the file
 * line by line, tracking the section, the Events format and WrapStyle. It cuts each Dialogue line
 * into fields and turns its text into plain lines with plainText().
 */
#include "BCText.h"
#include "CaptionCues.h"
#include "CaptionMath.h"
#include "CaptionStyle.h"

#include <QFontMetricsF>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace CaptionMath {

namespace {

// Shares of the picture that CaptionRenderer uses for its box.
constexpr double maxTextShare = 0.86;
constexpr double padShare = 0.014;    // between its 0.018 H across and 0.01 H up and down
constexpr double outlineShare = 0.02; // outside half of the renderer's 0.04 x size stroke

// "&HAABBGGRR", where alpha 00 is opaque.
QString assColour(const QString& hex, double opacity) {
    const QColor c = CaptionStyle::color(hex, 1.0);
    // Opacity becomes the inverted alpha: 1 gives 00, 0.5 gives 80 (lround of 127.5); the clamp
    // keeps odd opacities within two hex digits.
    const int alpha = std::clamp(int(std::lround((1.0 - opacity) * 255)), 0, 255);
    return QStringLiteral("&H%1%2%3%4")
        .arg(alpha, 2, 16, QChar(u'0'))
        .arg(c.blue(), 2, 16, QChar(u'0'))
        .arg(c.green(), 2, 16, QChar(u'0'))
        .arg(c.red(), 2, 16, QChar(u'0'))
        .toUpper();
}

// "h:mm:ss.cc", rounded to the centisecond.
QString assTime(double seconds) {
    // Negative, NaN and infinite times become 0. For 3725.456 s, 372546 centiseconds gives
    // "1:02:05.46"; the hours are neither padded nor capped.
    const qint64 cs =
        std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds * 100)) : 0;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg(cs / 6000 % 60, 2, 10, QChar(u'0'))
        .arg(cs / 100 % 60, 2, 10, QChar(u'0'))
        .arg(cs % 100, 2, 10, QChar(u'0'));
}

// A style or font name without the commas that separate fields.
QString field(QString text) {
    // A comma would shift the fields of the Style line, and a line feed would end it.
    text.replace(u',', u' ');
    text.replace(u'\n', u' ');
    return BCText::trimBlanks(text);
}

// The event text: lines joined with \N, braces escaped so they are not read as overrides.
QString eventText(const QString& text) {
    QStringList lines;
    // Lone carriage returns become breaks and blank lines are dropped, so "\n\nHi" is just "Hi".
    for (const QString& line : QString(text).replace(u'\r', u'\n').split(u'\n')) {
        QString kept = BCText::trimBlanks(line);
        if (kept.isEmpty())
            continue;
        kept.replace(u'{', QStringLiteral("\\{"));
        kept.replace(u'}', QStringLiteral("\\}"));
        lines.append(kept);
    }
    return lines.join(QStringLiteral("\\N"));
}

// Text of one Dialogue line as shown, `softBreak` standing for \n.
QString plainText(const QString& text, QChar softBreak) {
    QString out;
    bool drawing = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // An unclosed block runs to the end of the text; only \p followed by digits counts, so
        // {\pos(10,20)} leaves drawing mode alone.
        if (c == u'{') {
            qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0)
                close = text.size();
            const QString block = text.sliced(i + 1, close - i - 1);
            // The last \p in a block wins; \p0 ends a drawing.
            for (qsizetype at = block.indexOf(QStringLiteral("\\p")); at >= 0;
                 at = block.indexOf(QStringLiteral("\\p"), at + 2)) {
                qsizetype end = at + 2;
                while (end < block.size() && block[end].isDigit())
                    ++end;
                if (end > at + 2)
                    drawing = block.sliced(at + 2, end - at - 2).toLongLong() != 0;
            }
            i = close;
            continue;
        }
        // Escapes other than these five fall through, and their backslash is kept as written.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'N' || next == u'n' || next == u'h' || next == u'{' || next == u'}') {
                ++i;
                // Inside a drawing even line breaks are dropped.
                if (drawing)
                    continue;
                if (next == u'N')
                    out += u'\n';
                else if (next == u'n')
                    out += softBreak;
                else if (next == u'h')
                    out += u' ';
                else
                    out += next;
                continue;
            }
        }
        if (!drawing)
            out += c;
    }
    // WrapStyle 2 turns \n into real breaks, so the trimming here also removes blank lines, such
    // as the one from a leading \N.
    QStringList lines;
    for (const QString& line : out.split(u'\n')) {
        const QString kept = BCText::trimBlanks(line);
        if (!kept.isEmpty())
            lines.append(kept);
    }
    return lines.join(u'\n');
}

} // namespace

QString ass(const Captions& captions, const CaptionStyle& style, QSize picture) {
    // Without a size the script targets 1920 x 1080, and every share below is taken of that.
    if (picture.isEmpty())
        picture = QSize(1920, 1080);
    const double W = picture.width();
    const double H = picture.height();

    // libass sizes a font by its ascent plus descent, Qt by its em: measure the renderer's font.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 3780 dots per metre is about 96 dpi, the resolution the font is measured at.
    device.setDotsPerMeterX(3780);
    device.setDotsPerMeterY(3780);
    const QFont font = style.qfont(H);
    const QFontMetricsF metrics(font, &device);
    const double fontSize = metrics.ascent() + metrics.descent();

    const bool box = style.boxOpacity > 0.001;
    const double pad = padShare * H;
    const double margin = style.marginPercent * H / 100.0;
    int alignment = 2;
    if (style.position == CaptionStyle::Position::middle)
        alignment = 5;
    else if (style.position == CaptionStyle::Position::top)
        alignment = 8;
    // The box's outer edge sits at the margin; libass measures the margin to the text.
    const int marginV = int(std::lround(margin + (box ? pad : 0.0)));
    const int marginLR = int(std::lround((1.0 - maxTextShare) / 2 * W));

    QString outlineColour;
    double outline = 0;
    // With a box, BorderStyle 3 draws it in the outline colour, and the outline width serves as
    // its padding.
    if (box) {
        outlineColour = assColour(style.boxHex, style.boxOpacity);
        outline = pad;
    } else {
        outlineColour = assColour(style.outlineHex, 1.0);
        outline = style.outline ? outlineShare * style.fontSize(H) : 0.0;
    }
    const QString name =
        field(style.name).isEmpty() ? QStringLiteral("Caption") : field(style.name);

    // PlayRes equals the picture size, so every figure below is in the picture's pixels.
    QString out = QStringLiteral("[Script Info]\n"
                                 "ScriptType: v4.00+\n"
                                 "PlayResX: %1\n"
                                 "PlayResY: %2\n"
                                 "WrapStyle: 0\n"
                                 "ScaledBorderAndShadow: yes\n"
                                 "YCbCr Matrix: None\n\n")
                      .arg(picture.width())
                      .arg(picture.height());
    out += QStringLiteral(
        "[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
        "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n");
    // Both texts: the translation has a style of its own, the same look in italics.
    const bool both = style.shown == CaptionStyle::Shown::both;
    const QString translationName = name + QStringLiteral(" Translation");
    const auto styleLine = [&](const QString& styleName, bool italic) {
        // %4 fills both the primary and secondary colours, and %5 both the outline and back
        // colours; the later .arg calls fill %9 to %12 in order, with %11 used for both MarginL
        // and MarginR. -1 means on.
        return QStringLiteral("Style: %1,%2,%3,%4,%4,%5,%5,%6,%7,0,0,100,100,0,0,%8,%9,0,%10,%11,"
                              "%11,%12,1\n")
            .arg(styleName, field(font.family()), QString::number(fontSize, 'f', 2),
                 assColour(style.textHex, 1.0), outlineColour,
                 font.bold() ? QStringLiteral("-1") : QStringLiteral("0"),
                 italic ? QStringLiteral("-1") : QStringLiteral("0"),
                 box ? QStringLiteral("3") : QStringLiteral("1"))
            .arg(QString::number(outline, 'f', 2))
            .arg(alignment)
            .arg(marginLR)
            .arg(marginV);
    };
    out += styleLine(name, font.italic());
    if (both)
        out += styleLine(translationName, true);
    out += u'\n';
    out += QStringLiteral("[Events]\n"
                          "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                          "Effect, Text\n");
    // An event whose text comes out empty is not written, so a caption without a translation gives
    // one event only.
    const auto dialogue = [&](const Caption& c, const QString& shown, const QString& styleName) {
        const QString text = eventText(style.displayText(shown));
        if (!text.isEmpty())
            out += QStringLiteral("Dialogue: 0,%1,%2,%3,,0,0,0,,%4\n")
                       .arg(assTime(c.start), assTime(c.end), styleName, text);
    };
    for (const Caption& c : normalized(captions)) {
        if (!both) {
            dialogue(c, c.text, name);
            continue;
        }
        // Events at one place stack in the order they are read, the first nearest the edge:
        // at the bottom the translation comes first so that it stands below the original.
        if (style.position == CaptionStyle::Position::bottom)
            dialogue(c, c.translation, translationName);
        dialogue(c, c.text, name);
        if (style.position != CaptionStyle::Position::bottom)
            dialogue(c, c.translation, translationName);
    }
    return out;
}

Captions parseAss(const QString& text) {
    // The events as read, passed through normalized().
    return normalized(assCues(text));
}

Captions assCues(const QString& input) {
    QString text = input;
    // The byte order mark is removed wherever it appears; CRLF goes first so it yields one line
    // feed, not two.
    text.remove(QChar(0xFEFF));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    // The usual v4+ Events order, used until the file gives its own Format line.
    QStringList format = {QStringLiteral("layer"),   QStringLiteral("start"),
                          QStringLiteral("end"),     QStringLiteral("style"),
                          QStringLiteral("name"),    QStringLiteral("marginl"),
                          QStringLiteral("marginr"), QStringLiteral("marginv"),
                          QStringLiteral("effect"),  QStringLiteral("text")};
    QString section;
    // WrapStyle 2 makes \n a real break; otherwise it reads as a space. It applies to the Dialogue
    // lines that follow it.
    QChar softBreak = u' ';
    Captions found;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = BCText::trimBlanks(raw);
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.toLower();
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // Keys match in any case; the value keeps its leading blank, which the time fields lose at
        // trimming and the text loses in plainText.
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.sliced(colon + 1);
        if (section == QStringLiteral("[script info]") && key == QStringLiteral("wrapstyle")) {
            softBreak = value.trimmed() == QStringLiteral("2") ? u'\n' : u' ';
            continue;
        }
        if (section != QStringLiteral("[events]"))
            continue;
        if (key == QStringLiteral("format")) {
            format.clear();
            for (const QString& name : value.split(u','))
                format.append(name.trimmed().toLower());
            continue;
        }
        if (key != QStringLiteral("dialogue"))
            continue;
        const qsizetype startAt = format.indexOf(QStringLiteral("start"));
        const qsizetype endAt = format.indexOf(QStringLiteral("end"));
        const qsizetype textAt = format.indexOf(QStringLiteral("text"));
        if (startAt < 0 || endAt < 0 || textAt < 0)
            continue;
        // Every field but the last is cut at a comma; the last takes the rest of the line.
        QStringList fields;
        qsizetype from = 0;
        // With ten names, nine commas are cut: "0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi, there"
        // keeps "Hi, there" whole. Too few commas skips the line.
        for (qsizetype f = 0; f + 1 < format.size(); ++f) {
            const qsizetype comma = value.indexOf(u',', from);
            if (comma < 0)
                break;
            fields.append(value.sliced(from, comma - from));
            from = comma + 1;
        }
        if (fields.size() + 1 != format.size())
            continue;
        fields.append(value.sliced(from));
        const auto start = parse(fields[startAt].trimmed());
        const auto end = parse(fields[endAt].trimmed());
        // A time that parse rejects drops the event.
        if (!start || !end)
            continue;
        // The style field is not looked at, so every Dialogue line becomes a caption with a fresh
        // id, including those in a translation style.
        found.append(Caption::make(*start, *end, plainText(fields[textAt], softBreak)));
    }
    return found;
}

} // namespace CaptionMath
