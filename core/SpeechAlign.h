#pragma once

#include "Caption.h"
#include "CaptionRules.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stop_token>

// Puts known words where a recogniser heard them: captions someone already has, or the lines of
// a plain transcript, matched word by word to the recogniser's timed words by the same sequence
// alignment as the lyric alignment. Only times move; every text stays exactly as it was. Pure
// functions, any thread; times are seconds.
namespace SpeechAlign {

// One written word of a caption or transcript line.
struct Word {
    QString text;       // as written
    qsizetype group{0}; // the caption (in time order) or line it belongs to
    QStringList keys;   // what is said for it (numbers spelled out); empty for a sound tag
    double start = 0;
    double end = 0;
    bool matched = false; // timed from a heard word
    // Not matched, but laid over heard words that matched nothing (the recogniser heard speech
    // there and got it wrong), which places it as surely as a match does.
    bool misheard = false;
};
using Words = QList<Word>;

// The comparison keys of a written or heard word as it is spoken: case, diacritics and
// punctuation folded away (CaptionMath::wordKey), hyphenated and slashed words taken apart, and
// whole numbers spelled out in English ("1999" → nineteen ninety nine, "3rd" → third, "50%" →
// fifty percent).
QStringList spokenKeys(const QString& word);

// The words of a text split at blanks; words inside [brackets] or (parentheses), music signs
// and speaker labels ("ANNA:") are sound tags with no keys.
Words writtenWords(const QString& text, qsizetype group);

// The kept lines of a plain transcript: one sentence or paragraph a line, trimmed, empty lines
// left out.
QStringList transcriptLines(const QString& text);

struct Result {
    Captions captions;
    int matched = 0; // spoken words timed from heard words
    int total = 0;   // spoken words
};

// Matches `words` (in order) to `heard` and times every word: matched words take the heard
// times; missed ones are placed between their matched neighbours in proportion to their length
// (next to the neighbour of their own caption or line). Returns how many were matched. Throws
// BCError when the match table would be too large, BCCancelled when `stop` fires.
int timeWords(Words& words, const TimedWords& heard, double duration, std::stop_token stop = {});

// `captions` re-timed to `heard`: a caption starts with its first word; it keeps its length, or
// lasts to its last word's end and a little after when that is longer. A caption none of whose
// words were heard (a sound tag line among them) keeps its length and moves with its neighbours,
// staying between them. No caption is left overlapping the next; ids, texts and confidence are
// kept; the result is in time order. Throws BCError when no word at all was heard.
Result retime(const Captions& captions, const TimedWords& heard, double duration,
              std::stop_token stop = {});

// Captions made from the lines of a plain transcript timed to `heard`, each line grouped into
// captions by `rules` as recognised words are after a transcription. Throws BCError when the
// transcript has no words or none of them was heard.
Result fromTranscript(const QString& text, const TimedWords& heard, double duration,
                      const CaptionMath::Rules& rules, std::stop_token stop = {});

} // namespace SpeechAlign
