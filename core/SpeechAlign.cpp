// Alignment of known text to heard words: the written words and their spoken keys, the match
// (LyricAlign's table), the missed words placed between the matched ones, and the captions moved
// or made from the timed words.
#include "SpeechAlign.h"

#include "BCError.h"
#include "BCText.h"
#include "CaptionMath.h"
#include "LyricAlign.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace SpeechAlign {

namespace {

const QStringList kOnes = {
    QStringLiteral("zero"),     QStringLiteral("one"),      QStringLiteral("two"),
    QStringLiteral("three"),    QStringLiteral("four"),     QStringLiteral("five"),
    QStringLiteral("six"),      QStringLiteral("seven"),    QStringLiteral("eight"),
    QStringLiteral("nine"),     QStringLiteral("ten"),      QStringLiteral("eleven"),
    QStringLiteral("twelve"),   QStringLiteral("thirteen"), QStringLiteral("fourteen"),
    QStringLiteral("fifteen"),  QStringLiteral("sixteen"),  QStringLiteral("seventeen"),
    QStringLiteral("eighteen"), QStringLiteral("nineteen")};
const QStringList kTens = {{},
                           {},
                           QStringLiteral("twenty"),
                           QStringLiteral("thirty"),
                           QStringLiteral("forty"),
                           QStringLiteral("fifty"),
                           QStringLiteral("sixty"),
                           QStringLiteral("seventy"),
                           QStringLiteral("eighty"),
                           QStringLiteral("ninety")};

// 1..999 in words.
void below1000(qint64 n, QStringList& out) {
    if (n >= 100) {
        out << kOnes[n / 100] << QStringLiteral("hundred");
        n %= 100;
    }
    if (n >= 20) {
        out << kTens[n / 10];
        n %= 10;
        if (n > 0)
            out << kOnes[n];
    } else if (n > 0) {
        out << kOnes[n];
    }
}

// A whole number as it is usually read; with `asYear`, four-digit years in pairs ("nineteen
// ninety nine").
QStringList cardinal(qint64 n, bool asYear = false) {
    QStringList out;
    if (n == 0)
        return {kOnes[0]};
    const bool year = asYear && ((n >= 1100 && n <= 1999) || (n >= 2010 && n <= 2099));
    if (year && n % 100 != 0) {
        below1000(n / 100, out);
        if (n % 100 < 10)
            out << QStringLiteral("oh");
        below1000(n % 100, out);
        return out;
    }
    if (year) { // 1900: nineteen hundred
        below1000(n / 100, out);
        out << QStringLiteral("hundred");
        return out;
    }
    const struct {
        qint64 size;
        const char* name;
    } scales[] = {{1000000000000LL, "trillion"},
                  {1000000000LL, "billion"},
                  {1000000LL, "million"},
                  {1000LL, "thousand"}};
    for (const auto& scale : scales) {
        if (n >= scale.size) {
            below1000(n / scale.size, out);
            out << QString::fromLatin1(scale.name);
            n %= scale.size;
        }
    }
    below1000(n, out);
    return out;
}

// The ordinal of a cardinal's last word ("twenty one" → "twenty first").
QStringList ordinal(qint64 n) {
    QStringList words = cardinal(n);
    QString& last = words.last();
    static const QHash<QString, QString> irregular = {
        {QStringLiteral("one"), QStringLiteral("first")},
        {QStringLiteral("two"), QStringLiteral("second")},
        {QStringLiteral("three"), QStringLiteral("third")},
        {QStringLiteral("five"), QStringLiteral("fifth")},
        {QStringLiteral("eight"), QStringLiteral("eighth")},
        {QStringLiteral("nine"), QStringLiteral("ninth")},
        {QStringLiteral("twelve"), QStringLiteral("twelfth")}};
    if (irregular.contains(last))
        last = irregular.value(last);
    else if (last.endsWith(u'y'))
        last = last.chopped(1) + QStringLiteral("ieth");
    else
        last += QStringLiteral("th");
    return words;
}

qsizetype characters(const QString& text) {
    return text.toUcs4().size();
}

// Seconds a word takes when said at an ordinary pace; nothing for a sound tag.
double natural(const Word& w) {
    return w.keys.isEmpty() ? 0.0 : 0.12 + 0.06 * double(characters(w.keys.join(QString())));
}

double weight(const Word& w) {
    return double(std::max<qsizetype>(characters(w.keys.join(QString())), 2));
}

// Lays words[from, to) one after another from `at`, each its natural length times `scale`.
double layFrom(Words& words, qsizetype from, qsizetype to, double at, double scale) {
    for (qsizetype k = from; k < to; ++k) {
        words[k].start = at;
        at += natural(words[k]) * scale;
        words[k].end = at;
    }
    return at;
}

// Spreads words[from, to) over [a, b] in proportion to their length.
void spread(Words& words, qsizetype from, qsizetype to, double a, double b) {
    double total = 0;
    for (qsizetype k = from; k < to; ++k)
        total += weight(words[k]);
    const double span = std::max(0.0, b - a);
    double at = a;
    for (qsizetype k = from; k < to; ++k) {
        words[k].start = at;
        at += total > 0 ? span * weight(words[k]) / total : 0;
        words[k].end = at;
    }
}

struct HeardSpan {
    double start = 0;
    double end = 0;
    double voiced = 0; // seconds of heard words in it
};

// The runs of `unmatched` (heard words that matched nothing, in time order) that start inside
// [from, to): words less than half a second apart belong to one run. Ends stop at `to`.
QList<HeardSpan> heardRuns(const QList<HeardSpan>& unmatched, double from, double to) {
    QList<HeardSpan> runs;
    for (const HeardSpan& h : unmatched) {
        if (h.start < from - 1e-6 || h.start >= to)
            continue;
        const double end = std::min(h.end, to);
        if (!runs.isEmpty() && h.start - runs.last().end < 0.5) {
            runs.last().end = std::max(runs.last().end, end);
            runs.last().voiced += end - h.start;
        } else {
            runs.append({h.start, end, end - h.start});
        }
    }
    return runs;
}

// Times the unmatched words between the matched ones. Words of the same group as a matched
// neighbour sit next to it at their natural pace (squeezed when there is too little room);
// a run inside one group is spread over the whole gap; words of other groups fill what is left.
// Where the recogniser heard words that matched nothing in that room, the words that begin a
// group are put on them instead: the whole groups in the run are spread over the run of heard
// words with the most speech, or else the first words of the right neighbour's group go from
// the run just before the neighbour to it.
void fillGaps(Words& words, double duration, const QList<HeardSpan>& unmatched) {
    const qsizetype n = words.size();
    qsizetype i = 0;
    while (i < n) {
        if (words[i].matched) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !words[j].matched)
            ++j;
        const bool hasA = i > 0;
        const bool hasB = j < n;
        if (!hasA && !hasB)
            return;
        if (hasA && hasB && words[i - 1].group == words[j].group) {
            spread(words, i, j, words[i - 1].end, words[j].start);
            i = j;
            continue;
        }
        qsizetype l = i;
        if (hasA)
            while (l < j && words[l].group == words[i - 1].group)
                ++l;
        qsizetype r = j;
        if (hasB)
            while (r > l && words[r - 1].group == words[j].group)
                --r;
        double need = 0;
        for (qsizetype k = i; k < j; ++k)
            need += natural(words[k]);
        double ta = hasA ? words[i - 1].end : 0;
        double tb = hasB ? words[j].start : 0;
        if (!hasA)
            ta = std::max(0.0, tb - need);
        if (!hasB) {
            tb = ta + need;
            if (duration > 0)
                tb = std::max(ta, std::min(tb, duration));
        }
        const double room = std::max(0.0, tb - ta);
        const double scale = need > room && need > 0 ? room / need : 1.0;
        double rightNeed = 0;
        for (qsizetype k = r; k < j; ++k)
            rightNeed += natural(words[k]);
        const double leftEnd = layFrom(words, i, l, ta, scale);
        const double rightStart = tb - rightNeed * scale;
        const QList<HeardSpan> runs =
            hasB ? heardRuns(unmatched, hasA ? leftEnd : 0.0, l < r ? rightStart : tb)
                 : QList<HeardSpan>{};
        double middleNeed = 0;
        for (qsizetype k = l; k < r; ++k)
            middleNeed += natural(words[k]);
        // Whole groups nothing of which matched go on the run with the most speech, when it
        // holds enough of it to be their words rather than a cough.
        const auto best =
            std::max_element(runs.begin(), runs.end(), [](const HeardSpan& x, const HeardSpan& y) {
                return x.voiced < y.voiced;
            });
        if (l < r && best != runs.end() && best->voiced >= 0.3 * middleNeed) {
            layFrom(words, r, j, rightStart, scale);
            spread(words, l, r, best->start, best->end);
            for (qsizetype k = l; k < r; ++k)
                words[k].misheard = true;
        } else if (!runs.isEmpty() && r < j && tb - runs.last().start <= 2 * rightNeed + 0.5 &&
                   runs.last().voiced >= 0.3 * rightNeed) {
            // The first words of the neighbour's group: from the run just before it, when
            // that is about as long as they take to say.
            spread(words, r, j, runs.last().start, tb);
            for (qsizetype k = r; k < j; ++k)
                words[k].misheard = true;
        } else {
            layFrom(words, r, j, rightStart, scale);
            spread(words, l, r, leftEnd, std::max(leftEnd, rightStart));
        }
        i = j;
    }
}

struct HeardKey {
    QString key;
    double start = 0;
    double end = 0;
};

// The keys of the heard words, each with its share of its word's time. Bracketed recogniser
// notes ("[BLANK_AUDIO]", "(music)") are not words.
QList<HeardKey> heardKeys(const TimedWords& heard) {
    QList<HeardKey> out;
    for (const TimedWord& w : CaptionMath::withUsableTimes(heard)) {
        const QString text = w.text.trimmed();
        if (text.startsWith(u'[') || text.startsWith(u'('))
            continue;
        const QStringList keys = spokenKeys(text);
        double total = 0;
        for (const QString& k : keys)
            total += double(characters(k));
        double at = w.start;
        for (const QString& k : keys) {
            const double share = total > 0 ? w.duration * double(characters(k)) / total : 0;
            out.append({k, at, at + share});
            at += share;
        }
    }
    return out;
}

// Each caption's end cut back to where the next begins and to the file's end; starts never
// before the previous caption's start.
void settle(Captions& captions, double duration) {
    for (qsizetype k = 0; k < captions.size(); ++k) {
        Caption& c = captions[k];
        if (k > 0)
            c.start = std::max(c.start, captions[k - 1].start);
        if (duration > 0) {
            c.start = std::min(c.start, duration);
            c.end = std::min(c.end, duration);
        }
        c.start = std::max(c.start, 0.0);
    }
    for (qsizetype k = 0; k < captions.size(); ++k) {
        Caption& c = captions[k];
        const double limit = k + 1 < captions.size()
                                 ? captions[k + 1].start
                                 : (duration > 0 ? duration : std::numeric_limits<double>::max());
        c.end = std::min(std::max(c.end, c.start + 0.1), std::max(limit, c.start));
    }
}

} // namespace

QStringList spokenKeys(const QString& word) {
    static const QRegularExpression joiners(QStringLiteral("[-\\x{2010}\\x{2011}\\x{2013}"
                                                           "\\x{2014}/]"));
    static const QRegularExpression edges(QStringLiteral("^[^\\p{L}\\p{N}]+|[^\\p{L}\\p{N}]+$"));
    static const QRegularExpression whole(QStringLiteral("^\\d{1,3}(,\\d{3})+$|^\\d{1,15}$"));
    static const QRegularExpression nth(QStringLiteral("^(\\d{1,15})(st|nd|rd|th)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression decimal(QStringLiteral("^(\\d{1,15})[.,](\\d{1,6})$"));
    QStringList keys;
    for (const QString& part : word.split(joiners, Qt::SkipEmptyParts)) {
        QString core = part;
        core.remove(edges);
        if (part == QStringLiteral("&")) {
            keys << QStringLiteral("and");
            continue;
        }
        if (whole.match(core).hasMatch()) {
            QString digits = core;
            digits.remove(u',');
            keys << cardinal(digits.toLongLong(), digits == core);
            if (part.contains(u'%'))
                keys << QStringLiteral("percent");
            continue;
        }
        if (const auto m = nth.match(core); m.hasMatch()) {
            keys << ordinal(m.captured(1).toLongLong());
            continue;
        }
        if (const auto m = decimal.match(core); m.hasMatch()) {
            keys << cardinal(m.captured(1).toLongLong()) << QStringLiteral("point");
            for (const QChar digit : m.captured(2))
                keys << kOnes[digit.digitValue()];
            if (part.contains(u'%'))
                keys << QStringLiteral("percent");
            continue;
        }
        // Titles are written short and said in full.
        static const QHash<QString, QString> titles = {
            {QStringLiteral("mr"), QStringLiteral("mister")},
            {QStringLiteral("mrs"), QStringLiteral("missus")},
            {QStringLiteral("dr"), QStringLiteral("doctor")},
            {QStringLiteral("prof"), QStringLiteral("professor")}};
        const QString key = CaptionMath::wordKey(part);
        if (!key.isEmpty())
            keys << titles.value(key, key);
    }
    return keys;
}

Words writtenWords(const QString& text, qsizetype group) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    Words words;
    int depth = 0; // open brackets and parentheses
    for (const QString& piece : text.split(blanks, Qt::SkipEmptyParts)) {
        const bool opens = piece.startsWith(u'[') || piece.startsWith(u'(');
        bool tag = depth > 0 || opens;
        for (const QChar c : piece) {
            if (c == u'[' || c == u'(')
                ++depth;
            else if ((c == u']' || c == u')') && depth > 0)
                --depth;
        }
        // A speaker label: "ANNA:", "DR. LEE:" (letters all capitals).
        if (piece.endsWith(u':') && piece.size() > 2 && piece.toUpper() == piece &&
            piece.toLower() != piece)
            tag = true;
        Word w;
        w.text = piece;
        w.group = group;
        if (!tag)
            w.keys = spokenKeys(piece);
        words.append(w);
    }
    return words;
}

QStringList transcriptLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n|\\x{2028}|\\x{2029}"));
    QStringList lines;
    for (const QString& raw : text.split(breaks)) {
        const QString line = BCText::trimBlanks(raw);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

int timeWords(Words& words, const TimedWords& heard, double duration, std::stop_token stop) {
    if (!std::isfinite(duration))
        duration = 0;
    QStringList keys;
    QList<qsizetype> owner;
    for (qsizetype k = 0; k < words.size(); ++k) {
        words[k].matched = false;
        words[k].misheard = false;
        for (const QString& key : words[k].keys) {
            keys.append(key);
            owner.append(k);
        }
    }
    const QList<HeardKey> said = heardKeys(heard);
    QStringList saidKeys;
    for (const HeardKey& h : said)
        saidKeys.append(h.key);
    if (size_t(keys.size() + 1) > LyricAlign::maxTableCells / size_t(saidKeys.size() + 1))
        throw BCError(QStringLiteral("The text and the recording are too long to line up in one "
                                     "go (about 8,000 words at most)."),
                      QStringLiteral("align table %1 × %2").arg(keys.size()).arg(saidKeys.size()));
    const auto pairs = LyricAlign::match(keys, saidKeys, 0.5, stop);
    QList<bool> used(said.size(), false);

    for (qsizetype k = 0; k < keys.size(); ++k) {
        if (!pairs[k])
            continue;
        used[*pairs[k]] = true;
        Word& w = words[owner[k]];
        const HeardKey& h = said[*pairs[k]];
        if (!w.matched) {
            w.start = h.start;
            w.end = h.end;
            w.matched = true;
        } else {
            w.start = std::min(w.start, h.start);
            w.end = std::max(w.end, h.end);
        }
    }
    // A matched word may not start before the previous matched word ends.
    double lastEnd = 0;
    int matched = 0;
    for (Word& w : words) {
        if (!w.matched)
            continue;
        if (w.start < lastEnd - 1e-6) {
            w.matched = false;
            continue;
        }
        lastEnd = w.end;
        ++matched;
    }
    QList<HeardSpan> unmatched;
    for (qsizetype h = 0; h < said.size(); ++h)
        if (!used[h])
            unmatched.append({said[h].start, said[h].end});
    fillGaps(words, duration, unmatched);
    return matched;
}

namespace {

int spokenCount(const Words& words) {
    return int(
        std::count_if(words.begin(), words.end(), [](const Word& w) { return !w.keys.isEmpty(); }));
}

} // namespace

Result retime(const Captions& captions, const TimedWords& heard, double duration,
              std::stop_token stop) {
    if (!std::isfinite(duration))
        duration = 0;
    Result result;
    Captions sorted = captions;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Caption& a, const Caption& b) { return a.start < b.start; });
    Words words;
    for (qsizetype k = 0; k < sorted.size(); ++k)
        words += writtenWords(sorted[k].text, k);
    result.total = spokenCount(words);
    result.matched = timeWords(words, heard, duration, stop);
    if (result.matched == 0)
        throw BCError(QStringLiteral("None of the captions' words were heard in the recording. "
                                     "Check that the captions belong to this file and that the "
                                     "spoken language is right."));

    // Where each caption's words are, and whether any of them was heard.
    struct Span {
        double first = 0;
        double last = 0;
        bool heard = false;
        bool any = false;
    };
    QList<Span> spans(sorted.size());
    for (const Word& w : words) {
        Span& s = spans[w.group];
        if (!s.any) {
            s.first = w.start;
            s.any = true;
        }
        s.last = w.end;
        s.heard = s.heard || w.matched || w.misheard;
    }

    const Captions old = sorted;
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        if (!spans[k].heard)
            continue;
        const double length = old[k].end - old[k].start;
        sorted[k].start = spans[k].first;
        sorted[k].end = std::max(spans[k].first + length, spans[k].last + 0.3);
    }
    // The unheard ones move as their heard neighbours moved (in proportion to where they were
    // between them) and keep their length, between the speech before and the caption after.
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        if (spans[k].heard)
            continue;
        qsizetype p = k - 1;
        while (p >= 0 && !spans[p].heard)
            --p;
        qsizetype q = k + 1;
        while (q < sorted.size() && !spans[q].heard)
            ++q;
        const bool hasP = p >= 0;
        const bool hasQ = q < sorted.size();
        const double oP = hasP ? sorted[p].start - old[p].start : 0;
        const double oQ = hasQ ? sorted[q].start - old[q].start : 0;
        double offset = hasP ? oP : oQ;
        if (hasP && hasQ && old[q].start > old[p].start)
            offset = oP + (oQ - oP) * std::clamp((old[k].start - old[p].start) /
                                                     (old[q].start - old[p].start),
                                                 0.0, 1.0);
        const double length = std::max(0.0, old[k].end - old[k].start);
        double lo = 0;
        if (k > 0)
            lo = spans[k - 1].heard ? spans[k - 1].last : sorted[k - 1].end;
        const double hi = hasQ ? sorted[q].start : std::numeric_limits<double>::max();
        double start = std::max(old[k].start + offset, lo);
        if (start + length > hi)
            start = std::max(lo, hi - length);
        sorted[k].start = start;
        sorted[k].end = std::min(start + length, std::max(hi, start));
    }
    settle(sorted, duration);
    result.captions = sorted;
    return result;
}

Result fromTranscript(const QString& text, const TimedWords& heard, double duration,
                      const CaptionMath::Rules& rules, std::stop_token stop) {
    if (!std::isfinite(duration))
        duration = 0;
    const QStringList lines = transcriptLines(text);
    Words words;
    for (qsizetype k = 0; k < lines.size(); ++k)
        words += writtenWords(lines[k], k);
    Result result;
    result.total = spokenCount(words);
    if (result.total == 0)
        throw BCError(QStringLiteral("The transcript has no words to line up."));
    result.matched = timeWords(words, heard, duration, stop);
    if (result.matched == 0)
        throw BCError(QStringLiteral("None of the transcript's words were heard in the recording. "
                                     "Check that the transcript belongs to this file and that the "
                                     "spoken language is right."));
    Captions made;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        TimedWords own;
        for (const Word& w : words)
            if (w.group == line)
                own.append(TimedWord(w.text, w.start, std::max(0.0, w.end - w.start)));
        if (own.isEmpty())
            continue;
        made += CaptionMath::group(own, rules);
    }
    settle(made, duration);
    result.captions = made;
    return result;
}

} // namespace SpeechAlign
