#include "CaptionTranslation.h"
#include "CorePrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using CaptionTranslation::prepare;
using CaptionTranslation::restore;

TEST(TranslationText, PreparesWordsAndSetsAsideWhatMustNotChange) {
    struct Row {
        QString text;
        QString html;
        QStringList prefixes;
        QStringList suffixes;
        QStringList held;
    };
    const std::vector<Row> rows = {
        {"Hello there", "Hello there", {""}, {""}, {}},
        {"Line one\nLine two", "Line one<br>Line two", {"", ""}, {"", ""}, {}},
        // A speaker mark starts the line; a sound tag inside it becomes an anchor.
        {">> He said [music] yes.", "He said <a id=\"k0\"></a> yes.", {">> "}, {""}, {"[music]"}},
        // Inline markup travels with the words; an ASS override at the start is set aside.
        {"{\\an8}I have a <i>big</i> dog & <cat>",
         "I have a <i>big</i> dog &amp;",
         {"{\\an8}"},
         {" <cat>"},
         {}},
        {"[laughs] Stop it! [door]\n- Why?",
         "Stop it!<br>- Why?",
         {"[laughs] ", ""},
         {" [door]", ""},
         {}},
        {"a {\\i1}b{\\i0} c",
         "a <a id=\"k0\"></a>b<a id=\"k1\"></a> c",
         {""},
         {""},
         {"{\\i1}", "{\\i0}"}},
        // Nothing to translate.
        {"", "", {""}, {""}, {}},
        {"[music]", "", {"[music]"}, {""}, {}},
        {">> \n[applause]", "", {">> ", "[applause]"}, {"", ""}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto p = prepare(row.text);
        EXPECT_EQ(p.html, row.html);
        EXPECT_EQ(p.prefixes, row.prefixes);
        EXPECT_EQ(p.suffixes, row.suffixes);
        EXPECT_EQ(p.held, row.held);
    }
}

TEST(TranslationText, PutsTheAnswerBackInPlace) {
    struct Row {
        QString text;
        QString answer; // as an engine's html format gives it back
        QString expected;
    };
    const std::vector<Row> rows = {
        {">> He said [music] yes.", " Dijo <a id=\"k0\"></a> Sí.", ">> Dijo [music] Sí."},
        {"Line one\nLine two", "Línea uno<br> Línea dos", "Línea uno\nLínea dos"},
        {"Line one\nLine two", "Línea uno<BR/>Línea dos", "Línea uno\nLínea dos"},
        // The engine joined the lines: the words are wrapped again by the rules.
        {"Line one\nLine two", "Línea uno línea dos", "Línea uno línea dos"},
        {"One two three four five six seven eight\nnine ten eleven twelve thirteen",
         "Uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece",
         "Uno dos tres cuatro cinco seis siete\nocho nueve diez once doce trece"},
        {"x & y", "x &amp; y &quot;z&quot; &#233;", "x & y \"z\" é"},
        {"I have a <i>big</i> dog.", " Tengo un perro <i>grande</i>.",
         "Tengo un perro <i>grande</i>."},
        // An anchor the engine lost: the piece is kept at the end rather than dropped.
        {"a [b] c", "A C", "A C [b]"},
        // Tags of the engine's own are not the caption's.
        {"Hello", "<span class=\"x\">Hola</span>", "Hola"},
        {"[laughs] Stop it! [door]\n- Why?", "¡Para!<br>- ¿Por qué?",
         "[laughs] ¡Para! [door]\n- ¿Por qué?"},
        // Nothing was sent: the text stays as it was.
        {"", "ignored", ""},
        {"[music]", "ignored", "[music]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(restore(prepare(row.text), row.answer, CaptionMath::Rules{}), row.expected);
    }
}

TEST(TranslationText, ShowsTheOriginalTheTranslationOrBoth) {
    Captions list{Caption::make(0, 1, "Hello"), Caption::make(1, 2, "Bye"),
                  Caption::make(2, 3, "Hi\nthere")};
    list[0].translation = "Hola";
    list[2].translation = "Hola\nahí";
    using CaptionTranslation::Shown;
    EXPECT_EQ(CaptionTranslation::shownCaptions(list, Shown::original), list);
    const Captions translation = CaptionTranslation::shownCaptions(list, Shown::translation);
    EXPECT_EQ(translation[0].text, QStringLiteral("Hola"));
    EXPECT_EQ(translation[1].text, QString()); // not translated: left out of the file
    EXPECT_EQ(translation[2].start, 2.0);
    const Captions both = CaptionTranslation::shownCaptions(list, Shown::both);
    EXPECT_EQ(both[0].text, QStringLiteral("Hello\nHola"));
    EXPECT_EQ(both[1].text, QStringLiteral("Bye"));
    EXPECT_EQ(both[2].text, QStringLiteral("Hi\nthere\nHola\nahí"));
    for (const char* name : {"original", "translation", "both"})
        EXPECT_EQ(CaptionTranslation::shownName(*CaptionTranslation::shownFromName(name)),
                  QString::fromLatin1(name));
    EXPECT_FALSE(CaptionTranslation::shownFromName("Both").has_value());
}

TEST(TranslationText, PlacesHeardWordsOnTheCaptionsByTime) {
    const Captions list{Caption::make(0, 2, "Hola amigos."), Caption::make(2, 4, "Adiós."),
                        Caption::make(10, 11, "(silencio)")};
    const TimedWords english = {
        {"Hello", 0.1, 0.5},
        {"friends.", 1.7, 0.4}, // more of it over the first caption than the second
        {"Goodbye.", 2.1, 0.5},
        {"again", 5.0, 0.2}, // over nothing: the nearest caption takes it
        {" ", 2.5, 0.1},
    };
    const Captions placed = CaptionTranslation::placedByTime(list, english, CaptionMath::Rules{});
    EXPECT_EQ(placed[0].translation, QStringLiteral("Hello friends."));
    EXPECT_EQ(placed[1].translation, QStringLiteral("Goodbye. again"));
    EXPECT_EQ(placed[2].translation, QString());
    EXPECT_EQ(placed[0].text, list[0].text);
}

TEST(TranslationText, LanguageCodes) {
    EXPECT_EQ(CaptionTranslation::threeLetter("es"), QStringLiteral("spa"));
    EXPECT_EQ(CaptionTranslation::threeLetter("eng"), QStringLiteral("eng"));
    EXPECT_EQ(CaptionTranslation::twoLetter("cat"), QStringLiteral("ca"));
    EXPECT_EQ(CaptionTranslation::twoLetter("xx-nothing"), QStringLiteral("xx-nothing"));
    EXPECT_EQ(CaptionTranslation::languageName("fr"), QStringLiteral("French"));
}

} // namespace
