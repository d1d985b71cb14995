/*
 * Turns a caption's text into an HTML fragment for a translation engine and the engine's answer
 * back into caption text, and also picks which text is shown, places timed words on captions and
 * converts language codes. `prepare` splits each line into edge pieces (prefix and suffix),
 * escaped words, inline <i>/<b>/<u> tags and numbered anchors standing for the other held pieces.
 * `restore` must get the same `Prepared` together with the answer to its `html`. It swaps anchors
 * for private-use marks, drops the engine's other tags, unescapes, then puts the pieces, prefixes
 * and suffixes back, wrapping again when the line count changed.
 */
#include "CaptionTranslation.h"

#include "CaptionMath.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace CaptionTranslation {

namespace {

// A piece that must come back unchanged: a tag, an ASS override block, a sound tag in square
// brackets or a speaker mark.
const QRegularExpression& heldPiece() {
    // The alternatives are an angle-bracket tag, a brace block, a square-bracket block or the two
    // characters ">>"; none spans a line break. The first alternative also matches the inline
    // tags, so callers test each match with `inlineTag` to tell them apart.
    static const QRegularExpression re(
        QStringLiteral(R"(<[^<>\n]*>|\{[^{}\n]*\}|\[[^\[\]\n]*\]|>>)"));
    return re;
}

// The inline tags an engine moves with their words.
const QRegularExpression& inlineTag() {
    // Anchored at both ends, so it only accepts a whole piece such as "<i>", "</B>" or "<u>", in
    // any case; "<i class=x>" is held, not inline.
    static const QRegularExpression re(QStringLiteral(R"(^</?[ibu]>$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Only the three characters that could start markup or an entity in element content are replaced;
// quotes stay, since these words only go between tags, never into an attribute.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// The character references an engine's HTML answer may hold.
QString unescaped(const QString& html) {
    // Decimal references of up to 7 digits and hex ones of up to 6 fit in a char32_t; a name of 2
    // to 6 letters that is not one of the six below keeps `code` at 0.
    static const QRegularExpression entity(
        QStringLiteral(R"(&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});)"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt();
        else if (name == u"amp")
            code = '&';
        else if (name == u"lt")
            code = '<';
        else if (name == u"gt")
            code = '>';
        else if (name == u"quot")
            code = '"';
        else if (name == u"apos")
            code = '\'';
        else if (name == u"nbsp")
            code = ' ';
        // Unknown names, zero, values past U+10FFFF and surrogate code points are copied as
        // written, so "&#55296;" stays literal text rather than becoming a lone surrogate.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            out += m.captured(0);
        else
            out += QString::fromUcs4(&code, 1);
    }
    out += QStringView(html).mid(last);
    return out;
}

// Any run of white space or no-break spaces becomes one space, then the ends are trimmed: "Hola\n
// mundo " gives "Hola mundo".
QString squeezed(QString text) {
    // Within one line of the answer: its line breaks are the engine's layout, not the caption's.
    static const QRegularExpression spaces(QStringLiteral("[\\s\\x{00A0}]+"));
    text.replace(spaces, QStringLiteral(" "));
    return text.trimmed();
}

// `prefix + body + suffix` is always the whole line again.
struct Line {
    QString prefix;
    QString body; // with held pieces still in it
    QString suffix;
};

// Takes the held pieces (and the spaces around them) at the start and the end of a line aside.
Line split(const QString& line) {
    Line out;
    qsizetype begin = 0;
    qsizetype end = line.size();
    for (;;) {
        qsizetype at = begin;
        while (at < end && line[at].isSpace())
            ++at;
        const QString rest = line.mid(at, end - at);
        // Anchoring at offset 0 of `rest` takes a piece only when it starts right after the
        // skipped spaces.
        const auto m = heldPiece().match(rest, 0, QRegularExpression::NormalMatch,
                                         QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || inlineTag().match(m.captured(0)).hasMatch())
            break;
        begin = at + m.capturedLength();
    }
    while (begin < end && line[begin].isSpace())
        ++begin;
    for (;;) {
        qsizetype at = end;
        while (at > begin && line[at - 1].isSpace())
            --at;
        // The last held piece ending right at `at`.
        qsizetype found = -1;
        // A regular expression cannot be anchored at its end, so every match in the remaining body
        // is scanned and the last one ending exactly at `at` is kept.
        auto it = heldPiece().globalMatch(line.mid(begin, at - begin));
        while (it.hasNext()) {
            const auto m = it.next();
            if (begin + m.capturedEnd() == at && !inlineTag().match(m.captured(0)).hasMatch())
                found = begin + m.capturedStart();
        }
        if (found < 0)
            break;
        end = found;
    }
    while (end > begin && line[end - 1].isSpace())
        --end;
    out.prefix = line.left(begin);
    out.body = line.mid(begin, end - begin);
    out.suffix = line.mid(end);
    return out;
}

} // namespace

// Anchors are numbered across the whole caption, not per line, so `held[k]` is the k-th held piece
// in reading order.
Prepared prepare(const QString& text) {
    Prepared prepared;
    prepared.original = text;
    QStringList bodies;
    bool words = false;
    for (const QString& line : text.split(u'\n')) {
        const Line parts = split(line);
        prepared.prefixes.append(parts.prefix);
        prepared.suffixes.append(parts.suffix);
        QString html;
        qsizetype last = 0;
        auto it = heldPiece().globalMatch(parts.body);
        while (it.hasNext()) {
            const auto m = it.next();
            html += escaped(parts.body.mid(last, m.capturedStart() - last));
            last = m.capturedEnd();
            // Inline tags are lowercased so that `restore`'s `inlineTag` test and the engine see
            // one spelling.
            if (inlineTag().match(m.captured(0)).hasMatch()) {
                html += m.captured(0).toLower();
            } else {
                html += QStringLiteral("<a id=\"k%1\"></a>").arg(prepared.held.size());
                prepared.held.append(m.captured(0));
            }
        }
        html += escaped(parts.body.mid(last));
        if (!parts.body.trimmed().isEmpty())
            words = true;
        bodies.append(html);
    }
    // With no words on any line, `html` stays empty, which `restore` takes as nothing to
    // translate; `prefixes` still has one entry per line.
    if (words)
        prepared.html = bodies.join(QStringLiteral("<br>"));
    return prepared;
}

QString restore(const Prepared& prepared, const QString& answer, const CaptionMath::Rules& rules) {
    // Nothing was sent, so the answer is ignored and the caption comes back as it was.
    if (prepared.html.isEmpty())
        return prepared.original;
    static const QRegularExpression lineBreak(QStringLiteral(R"(<br\s*/?>)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Accepts the anchor however the engine rewrote it: single, double or no quotes, extra spaces,
    // self-closing, with or without its "</a>".
    static const QRegularExpression anchor(
        QStringLiteral(R"(<a\s+id\s*=\s*["']?k([0-9]+)["']?\s*/?>(?:\s*</a>)?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closeA(QStringLiteral(R"(</a>)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral(R"(<[^<>]*>)"));

    QStringList lines = answer.split(lineBreak);
    // Each piece is placed at most once; a second copy of the same anchor is dropped.
    QList<bool> placed(prepared.held.size(), false);
    for (QString& line : lines) {
        // Anchors back to their pieces; any other tag but the inline ones is the engine's own.
        QString out;
        qsizetype last = 0;
        auto it = anchor.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            out += line.mid(last, m.capturedStart() - last);
            last = m.capturedEnd();
            // The digits can name an index past `held`; the check below ignores such anchors.
            const qsizetype k = m.captured(1).toLongLong();
            if (k < prepared.held.size() && !placed[k]) {
                // The mark keeps the piece out of the tag stripping and unescaping below, which
                // would otherwise remove a held "<font>" or decode its text.
                out += QChar(0xE000 + int(k)); // a private-use mark until the text is unescaped
                placed[k] = true;
            }
        }
        out += line.mid(last);
        // Removes "</a>" that the engine moved away from its anchor.
        out.remove(closeA);
        QString kept;
        last = 0;
        auto tags = tag.globalMatch(out);
        while (tags.hasNext()) {
            const auto m = tags.next();
            kept += out.mid(last, m.capturedStart() - last);
            last = m.capturedEnd();
            if (inlineTag().match(m.captured(0)).hasMatch())
                kept += m.captured(0).toLower();
        }
        kept += out.mid(last);
        // Unescaping comes after tag removal, so an escaped "&lt;b&gt;" in the words becomes text
        // rather than being stripped as a tag.
        line = squeezed(unescaped(kept));
    }
    // Pieces whose anchor went missing go at the end of the last line.
    for (qsizetype k = 0; k < prepared.held.size(); ++k) {
        // Every piece whose anchor never came back goes to the end of the last line, separated by
        // a space unless that line is empty.
        if (!placed[k])
            lines.last() +=
                (lines.last().isEmpty() ? QString() : QStringLiteral(" ")) + QChar(0xE000 + int(k));
    }
    auto finish = [&](QString text) {
        for (qsizetype k = 0; k < prepared.held.size(); ++k)
            text.replace(QChar(0xE000 + int(k)), prepared.held[k]);
        return text;
    };
    const qsizetype count = prepared.prefixes.size();
    // The same line count means each answer line keeps its own prefix and suffix; "Hola<br>mundo"
    // for a two-line caption stays two lines.
    if (lines.size() == count) {
        QStringList out;
        for (qsizetype i = 0; i < count; ++i)
            out.append(prepared.prefixes[i] + finish(lines[i]) + prepared.suffixes[i]);
        return out.join(u'\n');
    }
    // The engine joined or split lines: the words are wrapped again, the pieces of the first
    // line's start and the last line's end put around them.
    QString joined;
    // Otherwise all lines are joined with spaces and wrapped by `rules`, with every line's prefix,
    // in order, put before the whole and every suffix after it.
    for (const QString& line : lines)
        joined += line + u' ';
    const QString wrapped =
        CaptionMath::wrap(squeezed(finish(joined)), rules.maxCharsPerLine, rules.maxLines);
    QString before;
    for (qsizetype i = 0; i < count; ++i)
        before += prepared.prefixes[i];
    QString after;
    for (qsizetype i = 0; i < count; ++i)
        after += prepared.suffixes[i];
    return before + wrapped + after;
}

// Case-sensitive: "Both" gives nothing.
std::optional<Shown> shownFromName(const QString& name) {
    if (name == u"original")
        return Shown::original;
    if (name == u"translation")
        return Shown::translation;
    if (name == u"both")
        return Shown::both;
    return std::nullopt;
}

QString shownName(Shown shown) {
    switch (shown) {
    case Shown::original:
        return QStringLiteral("original");
    case Shown::translation:
        return QStringLiteral("translation");
    case Shown::both:
        return QStringLiteral("both");
    }
    // Reached only for a value outside the three named ones.
    return {};
}

QString shownText(const Caption& c, Shown shown) {
    switch (shown) {
    case Shown::original:
        return c.text;
    case Shown::translation:
        return c.translation;
    case Shown::both:
        // Nothing to add when there is none, or it is the text itself (a lone "[music]").
        if (c.translation.trimmed().isEmpty() || c.translation == c.text)
            return c.text;
        // An empty original gives the translation alone, with no blank first line.
        return c.text.trimmed().isEmpty() ? c.translation : c.text + u'\n' + c.translation;
    }
    return c.text;
}

// `original` returns the captions untouched, confidence included; the other modes clear it.
Captions shownCaptions(const Captions& captions, Shown shown) {
    if (shown == Shown::original)
        return captions;
    Captions out = captions;
    for (Caption& c : out) {
        c.text = shownText(c, shown);
        c.confidence.clear(); // the words' places belong to the original text
    }
    return out;
}

Captions placedByTime(const Captions& captions, const TimedWords& words,
                      const CaptionMath::Rules& rules) {
    Captions out = captions;
    if (captions.isEmpty())
        return out;
    QList<QStringList> placed(captions.size());
    for (const TimedWord& word : words) {
        const QString text = word.text.trimmed();
        // Words with no text or with a non-finite start or end are skipped.
        if (text.isEmpty() || !std::isfinite(word.start) || !std::isfinite(word.end()))
            continue;
        qsizetype best = -1;
        double most = 0;
        double nearest = std::numeric_limits<double>::infinity();
        qsizetype closest = 0;
        const double middle = (word.start + word.end()) / 2;
        for (qsizetype i = 0; i < captions.size(); ++i) {
            const double overlap =
                std::min(word.end(), captions[i].end) - std::max(word.start, captions[i].start);
            // Only a positive overlap counts, so a word touching a caption's edge does not; with
            // `>` a tie goes to the earlier caption. A word at 1.0–1.6 over captions at 0–1.2 and
            // 1.2–3 overlaps them by 0.2 and 0.4 and goes to the second.
            if (overlap > most) {
                most = overlap;
                best = i;
            }
            // The distance is from the word's middle to the caption's span, zero inside it; used
            // only when no caption overlaps the word.
            const double distance = middle < captions[i].start ? captions[i].start - middle
                                    : middle > captions[i].end ? middle - captions[i].end
                                                               : 0;
            if (distance < nearest) {
                nearest = distance;
                closest = i;
            }
        }
        placed[best >= 0 ? best : closest].append(text);
    }
    // A caption's words keep the order of `words` and are wrapped by `rules`.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i].translation =
            placed[i].isEmpty()
                ? QString()
                : CaptionMath::wrap(placed[i].join(u' '), rules.maxCharsPerLine, rules.maxLines);
    return out;
}

namespace {

// `code` in the ISO 639 part given, or as it is when it names no language QLocale knows.
QString languageCode(const QString& code, QLocale::LanguageCodeTypes part) {
    // `AnyLanguage` or `C` means QLocale does not know the code, and it is returned unchanged.
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    const QString converted = QLocale::languageToCode(language, part);
    // A known language with no code in the requested part, such as one without a two-letter code,
    // also keeps the code as given.
    return converted.isEmpty() ? code : converted;
}

} // namespace

QString twoLetter(const QString& code) {
    return languageCode(code, QLocale::ISO639Part1);
}

QString threeLetter(const QString& code) {
    return languageCode(code, QLocale::ISO639Part3);
}

// QLocale's English name of the language, or the code itself when QLocale does not know it.
QString languageName(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language);
}

} // namespace CaptionTranslation
