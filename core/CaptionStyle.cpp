/*
 * Builds the caption presets and offered faces, converts colours and positions to and from their
 * stored text, serializes styles to JSON and resolves a stored face name to an installed QFont.
 * qfont first looks the face up in a fixed substitute table; only a face absent from that table is
 * searched among the installed families by installedFace, and every failure falls back to bold
 * DejaVu Sans. The lookup tables are function-local statics, built on first use and shared
 * afterwards.
 */
#include "CaptionStyle.h"

#include <QFontDatabase>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Fills every field but shown, which keeps its default; the outline colour is always black.
CaptionStyle preset(const char* name, const char* font, double size, const char* text,
                    const char* box, double boxOpacity, bool outline, bool uppercase,
                    CaptionStyle::Position position, double margin) {
    CaptionStyle s;
    s.name = QString::fromLatin1(name);
    s.font = QString::fromLatin1(font);
    s.sizePercent = size;
    s.textHex = QString::fromLatin1(text);
    s.boxHex = QString::fromLatin1(box);
    s.boxOpacity = boxOpacity;
    s.outline = outline;
    s.outlineHex = QStringLiteral("000000");
    s.uppercase = uppercase;
    s.position = position;
    s.marginPercent = margin;
    return s;
}

// Free faces installed by the setup script that stand in for the stored face names.
struct Substitute {
    const char* family;
    QFont::Weight weight;
};

const QHash<QString, Substitute>& substitutes() {
    static const QHash<QString, Substitute> table = {
        {QStringLiteral("HelveticaNeue-Bold"), {"Nimbus Sans", QFont::Bold}},
        {QStringLiteral("AvenirNext-Heavy"), {"URW Gothic", QFont::Bold}},
        {QStringLiteral("Futura-Bold"), {"URW Gothic", QFont::Bold}},
        {QStringLiteral("Arial-BoldMT"), {"Liberation Sans", QFont::Bold}},
        {QStringLiteral("ArialRoundedMTBold"), {"DejaVu Sans", QFont::Bold}},
        {QStringLiteral("Impact"), {"Nimbus Sans Narrow", QFont::Bold}},
        {QStringLiteral("Georgia-Bold"), {"C059", QFont::Bold}},
        {QStringLiteral("Menlo-Bold"), {"DejaVu Sans Mono", QFont::Bold}},
    };
    return table;
}

// The family qfont uses when neither a substitute nor an installed face matches; weight then stays
// bold.
constexpr const char* fallbackFamily = "DejaVu Sans";

// The installed family a face name stands for, and its weight: the family itself (regular), or a
// family followed by a style word after a space or a hyphen. Spaces missing from PostScript-style
// names ("DejaVuSerif") are matched by comparing names without spaces.
std::optional<std::pair<QString, QFont::Weight>> installedFace(const QString& face) {
    const QString name = face.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Removes spaces and lowers case, so "DejaVuSerif" and "DejaVu Serif" both become
    // "dejavuserif".
    auto squeezed = [](QString s) { return s.remove(u' ').toLower(); };
    const QStringList families = QFontDatabase::families();
    // An exact case-insensitive match is tried over all families before the space-free comparison,
    // so a family equal only when squeezed never wins over one equal as written.
    auto familyNamed = [&](const QString& wanted) -> std::optional<QString> {
        for (const QString& f : families)
            if (f.compare(wanted, Qt::CaseInsensitive) == 0)
                return f;
        const QString key = squeezed(wanted);
        for (const QString& f : families)
            if (squeezed(f) == key)
                return f;
        return std::nullopt;
    };
    if (const auto f = familyNamed(name))
        return std::pair{*f, QFont::Normal};
    // Cuts at whichever separator comes last: "DejaVuSerif-Bold" gives family "DejaVuSerif" and
    // style "bold". A cut of -1 (no separator) or 0 (a leading one) leaves no family part.
    const qsizetype cut = std::max(name.lastIndexOf(u' '), name.lastIndexOf(u'-'));
    if (cut <= 0)
        return std::nullopt;
    const auto f = familyNamed(name.left(cut));
    if (!f)
        return std::nullopt;
    const QString style = name.mid(cut + 1).toLower();
    QFont::Weight weight = QFont::Normal;
    // Style words match by substring, so "semibold" counts as bold and "extralight" as light; any
    // other word, such as "italic", keeps the regular weight.
    if (style.contains(QStringLiteral("black")) || style.contains(QStringLiteral("heavy")))
        weight = QFont::Black;
    else if (style.contains(QStringLiteral("bold")))
        weight = QFont::Bold;
    else if (style.contains(QStringLiteral("light")))
        weight = QFont::Light;
    return std::pair{*f, weight};
}

} // namespace

const QList<CaptionStyle>& CaptionStyle::presets() {
    using P = Position;
    // The first entry holds exactly the member defaults, so presets().front() compares equal to a
    // default-constructed style.
    static const QList<CaptionStyle> list = {
        preset("Broadcast", "HelveticaNeue-Bold", 5.2, "FFFFFF", "000000", 0.72, false, false,
               P::bottom, 7.0),
        preset("Social Pop", "AvenirNext-Heavy", 6.5, "FFE14D", "000000", 0, true, true, P::middle,
               7.0),
        preset("Clean Outline", "HelveticaNeue-Bold", 5.0, "FFFFFF", "000000", 0, true, false,
               P::bottom, 7.0),
        preset("Cinema", "Georgia-Bold", 4.4, "F4F1E8", "000000", 0, true, false, P::bottom, 9.0),
        preset("Headline Top", "Futura-Bold", 5.6, "FFFFFF", "D2232A", 0.9, false, true, P::top,
               7.0),
    };
    return list;
}

const QList<CaptionStyle::FontChoice>& CaptionStyle::offeredFonts() {
    // Each offered face is also a key of the substitutes table, so qfont resolves it through that
    // table whenever the substitute family is installed.
    static const QList<FontChoice> list = {
        {QStringLiteral("HelveticaNeue-Bold"), QStringLiteral("Helvetica Neue Bold")},
        {QStringLiteral("AvenirNext-Heavy"), QStringLiteral("Avenir Next Heavy")},
        {QStringLiteral("Futura-Bold"), QStringLiteral("Futura Bold")},
        {QStringLiteral("Arial-BoldMT"), QStringLiteral("Arial Bold")},
        {QStringLiteral("ArialRoundedMTBold"), QStringLiteral("Arial Rounded")},
        {QStringLiteral("Impact"), QStringLiteral("Impact")},
        {QStringLiteral("Georgia-Bold"), QStringLiteral("Georgia Bold")},
        {QStringLiteral("Menlo-Bold"), QStringLiteral("Menlo Bold")},
    };
    return list;
}

QColor CaptionStyle::color(const QString& hex, double opacity) {
    QString digits = hex;
    // Only leading and trailing "#" and spaces are stripped; one inside the digits makes the
    // string invalid. " #ff8000 " becomes "FF8000", red 255, green 128, blue 0.
    while (!digits.isEmpty() && (digits.front() == u'#' || digits.front() == u' '))
        digits.remove(0, 1);
    while (!digits.isEmpty() && (digits.back() == u'#' || digits.back() == u' '))
        digits.chop(1);
    digits = digits.toUpper();
    // Exactly six digits are accepted; three-digit shorthand or eight digits with alpha fall back
    // to white.
    bool ok = digits.size() == 6;
    for (QChar c : digits)
        ok = ok && ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    // The fallback is opaque whatever `opacity` was passed.
    if (!ok)
        return QColor::fromRgbF(1, 1, 1, 1);
    const uint value = digits.toUInt(nullptr, 16);
    QColor c = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    // A NaN or infinite opacity counts as opaque; other values are clamped to 0 to 1.
    c.setAlphaF(float(std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0)));
    return c;
}

QString CaptionStyle::hex(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    // Rounds each component to the nearest step: a component of 0.5 gives 128, written "80"; the
    // clamp keeps out-of-range floats within two hex digits.
    auto channel = [](float v) { return std::clamp(int(v * 255.0f + 0.5f), 0, 255); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()),
                  channel(rgb.blueF()));
    return QString::fromLatin1(buffer);
}

QString CaptionStyle::positionName(Position position) {
    // Every value that is neither bottom nor middle reaches the final return, so each input gets a
    // name.
    switch (position) {
    case Position::bottom:
        return QStringLiteral("bottom");
    case Position::middle:
        return QStringLiteral("middle");
    case Position::top:
        break;
    }
    return QStringLiteral("top");
}

std::optional<CaptionStyle::Position> CaptionStyle::positionFromName(const QString& name) {
    // Matches the exact lower-case names only; "Bottom" gives nothing.
    for (Position p : {Position::bottom, Position::middle, Position::top}) {
        if (positionName(p) == name)
            return p;
    }
    return std::nullopt;
}

QString CaptionStyle::shownLabel(Shown shown) {
    switch (shown) {
    case Shown::original:
        return QStringLiteral("Original");
    case Shown::translation:
        return QStringLiteral("Translation");
    case Shown::both:
        return QStringLiteral("Both, translation below");
    }
    // Reached only for a value outside the three listed; the label is then empty.
    return {};
}

QJsonObject CaptionStyle::toJson() const {
    QJsonObject object{{"name", name},
                       {"font", font},
                       {"sizePercent", sizePercent},
                       {"textHex", textHex},
                       {"boxHex", boxHex},
                       {"boxOpacity", boxOpacity},
                       {"outline", outline},
                       {"outlineHex", outlineHex},
                       {"uppercase", uppercase},
                       {"position", positionName(position)},
                       {"marginPercent", marginPercent}};
    // The original is written by leaving the key out, which fromJson reads back as the original,
    // so a round trip keeps the value.
    if (shown == Shown::translation)
        object.insert(QStringLiteral("shown"), QStringLiteral("translation"));
    else if (shown == Shown::both)
        object.insert(QStringLiteral("shown"), QStringLiteral("both"));
    return object;
}

std::optional<CaptionStyle> CaptionStyle::fromJson(const QJsonObject& o) {
    auto string = [&](const char* key) { return o.value(QLatin1String(key)).isString(); };
    auto number = [&](const char* key) { return o.value(QLatin1String(key)).isDouble(); };
    auto boolean = [&](const char* key) { return o.value(QLatin1String(key)).isBool(); };
    // Every key but "shown" must be present with its JSON type, or the whole style is rejected;
    // numbers are not range-checked here, and fontSize and color bound them when used.
    if (!string("name") || !string("font") || !number("sizePercent") || !string("textHex") ||
        !string("boxHex") || !number("boxOpacity") || !boolean("outline") ||
        !string("outlineHex") || !boolean("uppercase") || !string("position") ||
        !number("marginPercent"))
        return std::nullopt;
    const auto position = positionFromName(o.value(QStringLiteral("position")).toString());
    if (!position)
        return std::nullopt;
    CaptionStyle s;
    s.name = o.value(QStringLiteral("name")).toString();
    s.font = o.value(QStringLiteral("font")).toString();
    s.sizePercent = o.value(QStringLiteral("sizePercent")).toDouble();
    s.textHex = o.value(QStringLiteral("textHex")).toString();
    s.boxHex = o.value(QStringLiteral("boxHex")).toString();
    s.boxOpacity = o.value(QStringLiteral("boxOpacity")).toDouble();
    s.outline = o.value(QStringLiteral("outline")).toBool();
    s.outlineHex = o.value(QStringLiteral("outlineHex")).toString();
    s.uppercase = o.value(QStringLiteral("uppercase")).toBool();
    s.position = *position;
    s.marginPercent = o.value(QStringLiteral("marginPercent")).toDouble();
    // A missing or non-string "shown" gives an empty string, which falls to the original.
    const QString shown = o.value(QStringLiteral("shown")).toString();
    s.shown = shown == u"translation" ? Shown::translation
              : shown == u"both"      ? Shown::both
                                      : Shown::original;
    return s;
}

double CaptionStyle::fontSize(double height) const {
    // Size 5.2 at height 1080 gives 56.16 px; 10 at height 60 gives 6, raised to 8. A non-finite
    // result also gives 8.
    const double size = sizePercent * height / 100.0;
    return std::isfinite(size) ? std::max(size, 8.0) : 8.0;
}

QFont CaptionStyle::qfont(double height) const {
    QString family = QString::fromLatin1(fallbackFamily);
    QFont::Weight weight = QFont::Bold;
    // A listed face whose substitute family is installed takes that family and weight; a listed
    // face whose substitute is missing goes straight to the fallback without searching installed
    // faces; an unlisted face tries installedFace, then the fallback.
    const auto found = substitutes().constFind(font);
    if (found != substitutes().cend() &&
        QFontDatabase::hasFamily(QString::fromLatin1(found->family))) {
        family = QString::fromLatin1(found->family);
        weight = found->weight;
    } else if (found == substitutes().cend()) {
        // Any installed face, by family name ("DejaVu Serif") or family and style
        // ("DejaVu Serif Bold", "DejaVuSerif-Bold"), as the font database knows it.
        if (const std::optional<std::pair<QString, QFont::Weight>> face = installedFace(font)) {
            family = face->first;
            weight = face->second;
        }
    }
    QFont f(family);
    f.setWeight(weight);
    // Points at the renderer's fixed 96 dots per inch, so fractional pixel sizes stay exact.
    f.setPointSizeF(fontSize(height) * 72.0 / 96.0);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Hinting off, so glyph outlines are not snapped to the pixel grid at fractional sizes.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

QString CaptionStyle::displayText(const QString& text) const {
    return uppercase ? text.toUpper() : text;
}
