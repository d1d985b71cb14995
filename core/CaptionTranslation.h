#pragma once

#include "Caption.h"
#include "CaptionRules.h"
#include "CaptionStyle.h"

#include <QString>
#include <QStringList>
#include <optional>

// Caption texts on their way to a translation engine and back. Engines that understand HTML
// (Apertium's html format, LibreTranslate's and DeepL's html modes) get each caption as an HTML
// fragment: its lines joined by <br>, <i>, <b> and <u> as inline tags that travel with their
// words, and the pieces that must come back unchanged (speaker marks ">>", sound tags "[music]",
// ASS override blocks, other tags) either kept aside at a line's start or end or replaced by an
// empty <a id="kN"></a> anchor that the engine passes through in place. Pure functions.
namespace CaptionTranslation {

struct Prepared {
    // The fragment to translate; empty when the caption has no words to translate (an empty
    // caption, or one that is only a sound tag), and then its translation is the text itself.
    QString html;
    // Per line of the caption: what stands before and after its words (with the spaces
    // between), put back as it was.
    QStringList prefixes;
    QStringList suffixes;
    // The pieces behind the anchors <a id="k0"></a>, <a id="k1"></a>…
    QStringList held;
    // The caption's own text, given back when there is nothing to translate.
    QString original;
};

Prepared prepare(const QString& text);

// The translation of a caption from the engine's answer to `prepared.html`. Line breaks are kept
// when the answer has as many lines as the caption; otherwise the words are wrapped again by
// `rules`. A held piece whose anchor the engine lost is put at the end of its line rather than
// dropped.
QString restore(const Prepared& prepared, const QString& answer, const CaptionMath::Rules& rules);

// Which text of a caption is shown or written.
using Shown = CaptionStyle::Shown;
// "original", "translation", "both"; nothing for any other word.
std::optional<Shown> shownFromName(const QString& name);
QString shownName(Shown shown);
// The captions with `text` replaced by what `shown` asks for: the translation (a caption without
// one is left empty, so the formats drop it), or the original with the translation on the lines
// below it.
Captions shownCaptions(const Captions& captions, Shown shown);
// The text of one caption that `shown` asks for.
QString shownText(const Caption& caption, Shown shown);

// The words of a translation heard over the same sound (Whisper's English), put on the captions
// by time: each word goes to the caption it overlaps most (the nearest one when it overlaps
// none), and each caption's words are wrapped by `rules`. A caption without words keeps an
// empty translation.
Captions placedByTime(const Captions& captions, const TimedWords& words,
                      const CaptionMath::Rules& rules);

// The language codes of the engines: "en", "es", "ca"… and Apertium's three-letter names
// ("eng", "spa", "cat"). Unknown codes are returned as they are.
QString twoLetter(const QString& code);
QString threeLetter(const QString& code);
// The language's English name ("Spanish") or the code when it is not known.
QString languageName(const QString& code);

} // namespace CaptionTranslation
