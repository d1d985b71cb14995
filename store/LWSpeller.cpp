/*
 * Finds a spelling dictionary for a language tag in system folders, names the package that would
 * provide one when none is found, and checks caption text with nuspell. words() splits text into
 * checkable words along word boundaries, skipping web addresses, numbers and all-capital
 * abbreviations; misspelled() then runs each through the dictionary and, when given, the
 * LWPersonalWords list. LWPersonalWords keeps the person's own words in a text file, one per line,
 * rewritten sorted on each addition. Curly apostrophes are turned into plain ones before any
 * lookup, so both spellings of a word match.
 */
#include "LWSpeller.h"

#include "BCDataFolder.h"
#include "BCError.h"
#include "BCFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <nuspell/dictionary.hxx>
#include <string>
#include <vector>

namespace {

// A language tag taken apart: "de-AT" → {"de", "AT"}, "zh-Hant-TW" → {"zh", "TW"}, "en_US" too.
struct Tag {
    QString language; // lower case; empty for none
    QString region;   // upper case; empty for none
};

Tag parseTag(const QString& tag) {
    Tag out;
    // Splits on '-', '_', '.' and '@', so "en_US.UTF-8" gives {"en", "US"}; the first part must be
    // 2 or 3 ASCII letters or the whole tag yields nothing, and the region is the first later part
    // of 2 letters or 3 digits, e.g. "es-419" → {"es", "419"}, with a script such as "Hant" passed
    // over.
    const QStringList parts =
        tag.trimmed().split(QRegularExpression(QStringLiteral("[-_.@]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return out;
    const QString first = parts[0].toLower();
    if (first.size() < 2 || first.size() > 3 ||
        !std::all_of(first.begin(), first.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        return out;
    out.language = first;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const bool letters = part.size() == 2 && part[0].isLetter() && part[1].isLetter();
        const bool digits = part.size() == 3 && std::all_of(part.begin(), part.end(),
                                                            [](QChar c) { return c.isDigit(); });
        if (letters || digits) {
            out.region = part.toUpper();
            break;
        }
    }
    return out;
}

// The region a language is mostly written in, as QLocale knows it ("de" → "DE"); empty when none.
QString defaultRegion(const QString& language) {
    const QString name = QLocale(language).name(); // "de_DE", or "C" for an unknown language
    const qsizetype cut = name.indexOf(u'_');
    // The startsWith test rejects a name without a region or for another language, such as "C",
    // where cut is -1.
    return name.startsWith(language + u'_') && cut > 0 ? name.mid(cut + 1) : QString();
}

// Debian 12's dictionary packages, without their "hunspell-" prefix.
const QStringList& debianDictionaries() {
    // Lower case with a hyphen before the region, the same form packageFor builds.
    static const QStringList names = {
        QStringLiteral("af"),    QStringLiteral("an"),    QStringLiteral("ar"),
        QStringLiteral("be"),    QStringLiteral("bg"),    QStringLiteral("bn"),
        QStringLiteral("bo"),    QStringLiteral("br"),    QStringLiteral("bs"),
        QStringLiteral("ca"),    QStringLiteral("cs"),    QStringLiteral("da"),
        QStringLiteral("de-at"), QStringLiteral("de-ch"), QStringLiteral("de-de"),
        QStringLiteral("dz"),    QStringLiteral("el"),    QStringLiteral("en-au"),
        QStringLiteral("en-ca"), QStringLiteral("en-gb"), QStringLiteral("en-us"),
        QStringLiteral("en-za"), QStringLiteral("es"),    QStringLiteral("eu"),
        QStringLiteral("fr"),    QStringLiteral("gd"),    QStringLiteral("gl"),
        QStringLiteral("gu"),    QStringLiteral("gug"),   QStringLiteral("he"),
        QStringLiteral("hi"),    QStringLiteral("hr"),    QStringLiteral("hu"),
        QStringLiteral("id"),    QStringLiteral("is"),    QStringLiteral("it"),
        QStringLiteral("kk"),    QStringLiteral("kmr"),   QStringLiteral("ko"),
        QStringLiteral("lo"),    QStringLiteral("lt"),    QStringLiteral("lv"),
        QStringLiteral("ml"),    QStringLiteral("mn"),    QStringLiteral("ne"),
        QStringLiteral("nl"),    QStringLiteral("no"),    QStringLiteral("oc"),
        QStringLiteral("pl"),    QStringLiteral("pt-br"), QStringLiteral("pt-pt"),
        QStringLiteral("ro"),    QStringLiteral("ru"),    QStringLiteral("si"),
        QStringLiteral("sk"),    QStringLiteral("sl"),    QStringLiteral("sr"),
        QStringLiteral("sv"),    QStringLiteral("sw"),    QStringLiteral("te"),
        QStringLiteral("th"),    QStringLiteral("tr"),    QStringLiteral("uk"),
        QStringLiteral("uz"),    QStringLiteral("vi"),
    };
    return names;
}

// Web addresses, whose pieces are no words to check.
const QRegularExpression& addressPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:\b[a-z][a-z0-9+.-]*://|\bwww\.)\S+|\S+@\S+\.\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Whether a word found in a text is one to check.
bool checkable(QStringView word) {
    // Examples: "iPhone" and "I" are checked, while "NASA", "3rd" and ">>" are not.
    int letters = 0;
    bool lower = false;
    for (const QChar c : word) {
        if (c.isNumber())
            return false; // numbers, "3rd", "MP4"
        if (c.isLetter()) {
            ++letters;
            lower = lower || !c.isUpper();
        }
    }
    // No letters: punctuation, the speaker mark ">>". All capitals: an abbreviation ("BBC"),
    // while a one-letter word ("I", "A") is checked.
    return letters > 0 && (lower || letters == 1);
}

std::string utf8(const QString& word) {
    QString plain = word;
    // Applied to every word before nuspell sees it, so "don’t" and "don't" get the same answer.
    plain.replace(u'\u2019', u'\''); // dictionaries spell "don't" with the plain apostrophe
    const QByteArray bytes = plain.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

// --- LWPersonalWords ---

QString LWPersonalWords::defaultPath() {
    return BCDataFolder::path() + QStringLiteral("/Dictionary.txt");
}

// A missing or unreadable file leaves the list empty; each line is trimmed, which also drops the
// '\r' of CRLF line ends.
LWPersonalWords::LWPersonalWords(QString path) : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty())
            m_words.insert(word);
    }
}

// Matches the word as given and, when it begins with a capital, with that letter lowered too, so a
// stored "caption" also accepts "Caption" at the start of a sentence, while a stored "Caption"
// never accepts "caption".
bool LWPersonalWords::contains(const QString& word) const {
    if (m_words.isEmpty())
        return false;
    QString plain = word;
    plain.replace(u'\u2019', u'\'');
    if (m_words.contains(plain))
        return true;
    if (!plain.isEmpty() && plain[0].isUpper()) {
        plain[0] = plain[0].toLower();
        return m_words.contains(plain);
    }
    return false;
}

// Blank words and words already held write nothing; otherwise the whole list is rewritten, sorted
// without regard to case and ending in a newline, after making sure the folder exists.
void LWPersonalWords::add(const QString& word) {
    QString plain = word.trimmed();
    plain.replace(u'\u2019', u'\'');
    if (plain.isEmpty() || m_words.contains(plain))
        return;
    m_words.insert(plain);
    QStringList sorted(m_words.begin(), m_words.end());
    sorted.sort(Qt::CaseInsensitive);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    BCFiles::writeAtomically(m_path, (sorted.join(u'\n') + u'\n').toUtf8());
}

// --- LWSpeller ---

struct LWSpeller::Data {
    // The loaded dictionary, set into m_data only after a successful load, so check and
    // suggestions always read a loaded one.
    nuspell::Dictionary dictionary;
};

QStringList LWSpeller::systemFolders() {
    // Searched in this order, so for the same name a dictionary in /usr/share/hunspell wins over
    // one in the myspell folders.
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

QString LWSpeller::findDictionary(const QString& language, const QStringList& folders) {
    // Tries names from closest fit outward: the tag's own region, then QLocale's default region,
    // then the bare language, each in every folder and needing both .dic and .aff, e.g. "de-AT"
    // tries de_AT, de_DE, then de; the result is the .aff path.
    const Tag tag = parseTag(language);
    if (tag.language.isEmpty())
        return {};
    QStringList names;
    if (!tag.region.isEmpty())
        names << tag.language + u'_' + tag.region;
    if (const QString region = defaultRegion(tag.language); !region.isEmpty())
        names << tag.language + u'_' + region;
    names << tag.language;
    for (const QString& name : std::as_const(names)) {
        for (const QString& folder : folders) {
            const QDir dir(folder);
            if (QFileInfo::exists(dir.filePath(name + QStringLiteral(".dic"))) &&
                QFileInfo::exists(dir.filePath(name + QStringLiteral(".aff"))))
                return dir.filePath(name + QStringLiteral(".aff"));
        }
    }
    // Any region of the language ("es" with only es_MX installed).
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // QDir::Name sorting makes the fallback the alphabetically first region with both files
        // present, e.g. es_AR before es_MX.
        const QStringList found =
            dir.entryList({tag.language + QStringLiteral("_*.aff")}, QDir::Files, QDir::Name);
        for (const QString& aff : found) {
            const QString dic = aff.chopped(4) + QStringLiteral(".dic");
            if (dir.exists(dic))
                return dir.filePath(aff);
        }
    }
    return {};
}

QString LWSpeller::packageFor(const QString& language) {
    Tag tag = parseTag(language);
    // Both Norwegian codes map to "no", the only Norwegian name in the list; names then follow
    // findDictionary's order with a hyphen and a lower-case region, e.g. "pt_BR" →
    // "hunspell-pt-br" and "en" → "hunspell-en-us" through QLocale's default region.
    if (tag.language == u"nb" || tag.language == u"nn")
        tag.language = QStringLiteral("no");
    if (tag.language.isEmpty())
        return {};
    QStringList names;
    if (!tag.region.isEmpty())
        names << tag.language + u'-' + tag.region.toLower();
    if (const QString region = defaultRegion(tag.language); !region.isEmpty())
        names << tag.language + u'-' + region.toLower();
    names << tag.language;
    for (const QString& name : std::as_const(names)) {
        if (debianDictionaries().contains(name))
            return QStringLiteral("hunspell-") + name;
    }
    return {};
}

QString LWSpeller::languageName(const QString& language) {
    const Tag tag = parseTag(language);
    const QLocale locale(tag.region.isEmpty() ? tag.language : tag.language + u'_' + tag.region);
    // Unknown or unparsable input is returned trimmed as given, and blank input as "this
    // language"; a region is added only when the tag had one, e.g. "de-AT" → "German (Austria)".
    if (tag.language.isEmpty() || locale.language() == QLocale::C)
        return language.trimmed().isEmpty() ? QStringLiteral("this language") : language.trimmed();
    QString name = QLocale::languageToString(locale.language());
    if (!tag.region.isEmpty() && locale.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return name;
}

QString LWSpeller::statusText(const QString& language, const QStringList& folders) {
    const QString aff = findDictionary(language, folders);
    if (!aff.isEmpty()) {
        // The name comes from the found file's own base name, so an "es" request served by
        // es_MX.aff reads as Spanish (Mexico).
        return QStringLiteral("Spelling is checked with the %1 dictionary (%2).")
            .arg(languageName(QFileInfo(aff).completeBaseName()),
                 QFileInfo(aff).absolutePath() + u'/' + QFileInfo(aff).completeBaseName() +
                     QStringLiteral(".dic"));
    }
    const QString package = packageFor(language);
    if (package.isEmpty())
        return QStringLiteral("No spelling dictionary for %1 is installed, so spelling is not "
                              "checked.")
            .arg(languageName(language));
    return QStringLiteral("No spelling dictionary for %1 is installed. Install the %2 package to "
                          "check spelling.")
        .arg(languageName(parseTag(language).language), package);
}

QList<LWSpeller::Word> LWSpeller::words(const QString& text) {
    QList<Word> out;
    if (text.isEmpty())
        return out;
    // The spans of web addresses, skipped whole.
    QList<std::pair<qsizetype, qsizetype>> addresses;
    if (text.contains(u'/') || text.contains(u'@') || text.contains(QLatin1String("www."))) {
        for (auto it = addressPattern().globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            addresses.append({m.capturedStart(), m.capturedEnd()});
        }
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The finder starts at position 0, which is a start only when the text begins with a word;
    // otherwise start stays -1 until one is found.
    qsizetype start = (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) ? 0 : -1;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        const auto reasons = finder.boundaryReasons();
        if (start >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            const QStringView word = QStringView(text).mid(start, at - start);
            const bool inAddress =
                std::any_of(addresses.begin(), addresses.end(), [&](const auto& span) {
                    // Spans are half-open, so a word ending exactly where an address begins is
                    // still checked.
                    return start < span.second && at > span.first;
                });
            if (!inAddress && checkable(word))
                out.append({start, at - start, word.toString()});
        }
        // Set on every boundary, so text between words, such as spaces or punctuation, never
        // becomes part of the next word.
        start = (reasons & QTextBoundaryFinder::StartOfItem) ? at : -1;
    }
    return out;
}

LWSpeller::LWSpeller(const QString& affPath) : m_affPath(affPath) {
    // Loading into a local Data means a failure throws before m_data is set; any std::exception
    // from nuspell becomes a BCError naming the dictionary by its base name, with nuspell's own
    // text as the second argument.
    auto data = std::make_unique<Data>();
    try {
        data->dictionary.load_aff_dic(std::filesystem::path(affPath.toStdString()));
    } catch (const std::exception& error) {
        throw BCError(QStringLiteral("The spelling dictionary “%1” couldn't be read.")
                          .arg(QFileInfo(affPath).completeBaseName()),
                      QString::fromUtf8(error.what()));
    }
    m_data = std::move(data);
}

LWSpeller::~LWSpeller() = default;

std::unique_ptr<LWSpeller> LWSpeller::forLanguage(const QString& language,
                                                  const QStringList& folders) {
    // Nothing when no dictionary is found; the constructor's BCError still passes through when the
    // one found can't be read.
    const QString aff = findDictionary(language, folders);
    if (aff.isEmpty())
        return nullptr;
    return std::make_unique<LWSpeller>(aff);
}

bool LWSpeller::check(const QString& word) const {
    return m_data->dictionary.spell(utf8(word));
}

QStringList LWSpeller::suggestions(const QString& word, int most) const {
    std::vector<std::string> found;
    m_data->dictionary.suggest(utf8(word), found);
    // When the word uses a curly apostrophe, plain ones in the suggestions are turned back into
    // curly ones; repeats that this creates are dropped, keeping nuspell's order up to `most`
    // entries.
    const bool curly = word.contains(u'\u2019');
    QStringList out;
    for (const std::string& one : found) {
        QString text = QString::fromUtf8(one.data(), qsizetype(one.size()));
        if (curly)
            text.replace(u'\'', u'\u2019'); // keep the apostrophe the caption uses
        if (!out.contains(text))
            out << text;
        if (out.size() >= most)
            break;
    }
    return out;
}

QList<LWSpeller::Word> LWSpeller::misspelled(const QString& text,
                                             const LWPersonalWords* personal) const {
    QList<Word> out;
    // A word is reported when the dictionary rejects it and the personal list, if one is given,
    // doesn't hold it; start and length come from words() and index the original text in UTF-16
    // units.
    for (Word& word : words(text)) {
        if (!check(word.text) && !(personal && personal->contains(word.text)))
            out.append(std::move(word));
    }
    return out;
}
