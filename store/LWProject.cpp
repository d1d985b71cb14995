/*
 * Builds the project file paths inside the data folder and turns a Project into JSON bytes and
 * back. encode writes the text by hand so that keys keep a fixed order and numbers are printed
 * without the locale, using number() for doubles and jsonString() for escaped strings.
 * decodeProject reads the bytes through QJsonDocument and accepts either a bare caption array or
 * an object wrapping one. The project-wide translationLanguage and engine are written into and
 * read from the first caption only, filtered through isLanguageCode both ways. setAside renames an
 * unreadable file to an unused name beside it.
 */
#include "LWProject.h"

#include "BCDataFolder.h"
#include "BCMediaOpener.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <charconv>
#include <cmath>

namespace LWProject {

namespace {

// Shortest text that reads back as the same double, without the locale.
QByteArray number(double value) {
    if (!std::isfinite(value))
        value = 0; // JSON has no infinities; caption times never need them
    char buffer[32];
    // With no format given, to_chars writes the shortest text that reads back exactly and always
    // uses '.', e.g. 1.5 → "1.5" and 0.1 → "0.1"; 32 bytes hold any double written this way.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray jsonString(const QString& text) {
    // QJsonDocument does the escaping by writing a one-element array, e.g. a"b gives ["a\"b"];
    // cutting the first and last byte leaves the quoted string.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2); // without the array's brackets
}

} // namespace

QString folder() {
    const QString path = BCDataFolder::path() + QStringLiteral("/Projects");
    QDir().mkpath(path);
    return path;
}

QString fileFor(const QString& originalMediaPath) {
    // The project file and the shots file share the cacheName stem and differ only in suffix, so
    // they always sit side by side.
    return folder() + u'/' + BCMediaOpener::cacheName(originalMediaPath) + QStringLiteral(".json");
}

QString shotsFileFor(const QString& originalMediaPath) {
    return folder() + u'/' + BCMediaOpener::cacheName(originalMediaPath) +
           QStringLiteral(".shots.json");
}

bool isLanguageCode(const QString& code) {
    // The unicode() < 128 test rejects letters and digits outside ASCII that isLetterOrNumber
    // accepts, e.g. "é"; "pt-BR" and "zh_Hant" pass, "en US" fails on the space.
    if (code.isEmpty() || code.size() > 20)
        return false;
    for (const QChar c : code) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

QByteArray encode(const Captions& captions, std::optional<int> soundTrack,
                  const QString& translationLanguage) {
    // No engine is given here, so files written through this overload never carry an "engine" key.
    return encode(Project{.captions = captions,
                          .soundTrack = soundTrack,
                          .translationLanguage = translationLanguage,
                          .engine = {}});
}

QByteArray encode(const Project& project) {
    const Captions& captions = project.captions;
    const std::optional<int>& soundTrack = project.soundTrack;
    const QString& translationLanguage = project.translationLanguage;
    // With a sound track the output opens as an object, e.g. {"soundTrack":2,"captions":[, and the
    // closing brace is added after the array at the end.
    QByteArray out = soundTrack
                         ? "{\"soundTrack\":" + QByteArray::number(*soundTrack) + ",\"captions\":["
                         : QByteArray("[");
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const Caption& c = captions[i];
        if (i > 0)
            out += ',';
        out += "{\"id\":\"" + c.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() +
               "\",\"start\":" + number(c.start) + ",\"end\":" + number(c.end) +
               ",\"text\":" + jsonString(c.text);
        // Older readers ignore this key; Caption::fromJson reads it back.
        if (!c.confidence.isEmpty()) {
            out += ",\"confidence\":[";
            for (qsizetype k = 0; k < c.confidence.size(); ++k) {
                const WordConfidence& w = c.confidence[k];
                if (k > 0)
                    out += ',';
                // Each word becomes [at, word, value], with value rounded to three decimals, e.g.
                // 0.87654 → 0.877.
                out += '[' + QByteArray::number(w.at) + ',' + jsonString(w.word) + ',' +
                       number(std::round(double(w.value) * 1000) / 1000) + ']';
            }
            out += ']';
        }
        if (!c.translation.isEmpty())
            out += ",\"translation\":" + jsonString(c.translation);
        // Only the first caption carries the project-wide keys; a code that fails isLanguageCode
        // is left out, and with no captions neither key is written at all.
        if (i == 0 && isLanguageCode(translationLanguage))
            out += ",\"translationLanguage\":" + jsonString(translationLanguage);
        if (i == 0 && isLanguageCode(project.engine))
            out += ",\"engine\":" + jsonString(project.engine);
        out += '}';
    }
    out += ']';
    if (soundTrack)
        out += '}';
    return out;
}

std::optional<Project> decodeProject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A parse error, a top-level value that is neither array nor object, an object without a
    // "captions" array, or any caption that is not an object or that Caption::fromJson rejects
    // makes the whole result nothing; one bad caption is never skipped.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    Project project;
    QJsonArray list;
    if (document.isArray()) {
        list = document.array();
    } else if (document.isObject()) {
        const QJsonObject object = document.object();
        if (!object.value(QStringLiteral("captions")).isArray())
            return std::nullopt;
        list = object.value(QStringLiteral("captions")).toArray();
        const QJsonValue track = object.value(QStringLiteral("soundTrack"));
        const double number = track.toDouble(0);
        if (track.isDouble() && number >= 1 && number <= 1e6 && number == std::floor(number))
            project.soundTrack = int(number);
    } else {
        return std::nullopt;
    }
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            return std::nullopt;
        auto caption = Caption::fromJson(value.toObject());
        if (!caption)
            return std::nullopt;
        // Read while the list is still empty, so only the first caption's keys count; a bad code
        // becomes empty instead of failing the decode.
        if (project.captions.isEmpty()) {
            const QString code =
                value.toObject().value(QStringLiteral("translationLanguage")).toString();
            project.translationLanguage = isLanguageCode(code) ? code : QString();
            const QString engine = value.toObject().value(QStringLiteral("engine")).toString();
            project.engine = isLanguageCode(engine) ? engine : QString();
        }
        project.captions.append(*caption);
    }
    return project;
}

std::optional<Captions> decode(const QByteArray& bytes) {
    auto project = decodeProject(bytes);
    if (!project)
        return std::nullopt;
    // The sound track, language and engine are dropped here.
    return std::move(project->captions);
}

std::optional<QString> setAside(const QString& path) {
    QString target = path + QStringLiteral(".damaged");
    // Tries path.damaged, then path.damaged-2, -3 and so on until a name is free, e.g. with
    // x.json.damaged taken the file becomes x.json.damaged-2.
    for (int n = 2; QFile::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + QString::number(n);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

} // namespace LWProject
