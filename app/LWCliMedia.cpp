// lorowen-cli probe and wav: a media file opened exactly as the application opens it.
#include "BCAudio.h"
#include "BCContainer.h"
#include "BCError.h"
#include "BCMediaOpener.h"
#include "LWCli.h"
#include "LWCliCommands.h"
#include "LWCliProgress.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <stop_token>

namespace LWCli {

namespace {

// Adapts the opener's status callback to the progress bar. A missing fraction becomes -1, which
// update draws as the label alone.
BCMediaOpener::Status statusOn(LWCliProgress& progress) {
    return [&progress](const QString& text, std::optional<double> fraction) {
        progress.update(text, fraction.value_or(-1));
    };
}

// Uses the JSON words, so the text output shows booleans the same way --json does.
QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Prints up to 12 significant digits in the shortest form: 2.0 prints as 2, and 23.976023976023978
// prints as 23.976023976.
QString number(double value) {
    return QString::number(value, 'g', 12);
}

// A text for JSON, null when there is none.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// `subtitles`: the tracks of the original file (a converted copy keeps none); `sound`: the asset
// the sound is read from, with every sound track and the one read by default.
QByteArray describe(const BCOpenedMedia& m, const std::vector<BCSubtitleTrack>& subtitles,
                    const BCAsset& sound, const QString& container, bool json) {
    // The six affine entries in the order m11 m12 m21 m22 dx dy, used by both output forms.
    const QTransform& t = m.preferredTransform;
    const QList<double> transform = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    // JSON keeps numbers and booleans typed and uses null for missing text. The text form below
    // prints a fixed list of key: value lines.
    if (json) {
        QJsonArray tracks;
        for (const BCSubtitleTrack& track : subtitles)
            tracks.append(QJsonObject{
                {QStringLiteral("number"), track.number},
                {QStringLiteral("codec"), track.codec},
                {QStringLiteral("language"), textOrNull(track.language)},
                {QStringLiteral("title"), textOrNull(track.title)},
                {QStringLiteral("default"), track.isDefault},
                {QStringLiteral("forced"), track.forced},
                {QStringLiteral("kind"),
                 track.text ? QStringLiteral("text") : QStringLiteral("picture")},
            });
        QJsonArray sounds;
        for (const BCAudioTrack& track : sound.audioTracks)
            sounds.append(QJsonObject{
                {QStringLiteral("number"), track.number},
                {QStringLiteral("codec"), track.codec},
                {QStringLiteral("language"), textOrNull(track.language)},
                {QStringLiteral("title"), textOrNull(track.title)},
                {QStringLiteral("default"), track.isDefault},
                {QStringLiteral("channels"), track.channels},
                {QStringLiteral("sampleRate"), track.sampleRate},
            });
        QJsonArray matrix;
        for (const double v : transform)
            matrix.append(v);
        // frameRateExact is null and variableFrameRate false when there is no video. audioTrack is
        // soundTrack + 1, so a zero-based soundTrack of 0 is reported as 1. It is null when the
        // sound asset has no tracks.
        const QJsonObject record{
            {QStringLiteral("container"), container},
            {QStringLiteral("original"), m.original.toLocalFile()},
            {QStringLiteral("playable"), m.playable.toLocalFile()},
            {QStringLiteral("duration"), m.duration},
            {QStringLiteral("hasVideo"), m.hasVideo},
            {QStringLiteral("hasAudio"), m.hasAudio},
            {QStringLiteral("naturalSize"),
             QJsonObject{{QStringLiteral("width"), m.naturalSize.width()},
                         {QStringLiteral("height"), m.naturalSize.height()}}},
            {QStringLiteral("transform"), matrix},
            {QStringLiteral("frameRate"), m.nominalFrameRate},
            {QStringLiteral("frameRateExact"),
             m.hasVideo ? QJsonValue(m.frameRate.text()) : QJsonValue()},
            {QStringLiteral("variableFrameRate"), m.hasVideo && m.frameRate.variable},
            {QStringLiteral("converted"), m.converted},
            {QStringLiteral("playback"),
             m.converted ? QStringLiteral("copy") : QStringLiteral("direct")},
            {QStringLiteral("playbackReason"), textOrNull(m.playbackReason)},
            {QStringLiteral("note"), textOrNull(m.note)},
            {QStringLiteral("subtitleTracks"), tracks},
            {QStringLiteral("audioTracks"), sounds},
            {QStringLiteral("audioTrack"),
             sound.audioTracks.empty() ? QJsonValue() : QJsonValue(sound.soundTrack + 1)},
        };
        // Indented JSON, so the --json output is readable as it stands.
        return QJsonDocument(record).toJson(QJsonDocument::Indented);
    }
    // The text form gives the matrix as numbers joined by spaces; an unrotated picture shows 1 0 0
    // 1 0 0.
    QStringList matrix;
    for (const double v : transform)
        matrix.append(number(v));
    // Keys come in a fixed order. An empty note or frameRateExact still prints its key with an
    // empty value, and a copied file shows its playback reason in parentheses.
    const QList<std::pair<const char*, QString>> lines = {
        {"container", container},
        {"original", m.original.toLocalFile()},
        {"playable", m.playable.toLocalFile()},
        {"duration", number(m.duration)},
        {"hasVideo", yesNo(m.hasVideo)},
        {"hasAudio", yesNo(m.hasAudio)},
        {"naturalSize",
         QStringLiteral("%1x%2").arg(m.naturalSize.width()).arg(m.naturalSize.height())},
        {"transform", matrix.join(u' ')},
        {"frameRate", number(m.nominalFrameRate)},
        {"frameRateExact", m.hasVideo ? m.frameRate.text() : QString()},
        {"variableFrameRate", yesNo(m.hasVideo && m.frameRate.variable)},
        {"converted", yesNo(m.converted)},
        {"playback", m.converted ? QStringLiteral("copy (%1)").arg(m.playbackReason)
                                 : QStringLiteral("direct")},
        {"note", m.note},
    };
    QByteArray out;
    // Each line is the key, a colon, a space and the UTF-8 value, for example "duration: 93.5".
    for (const auto& [key, value] : lines)
        out += QByteArray(key) + ": " + value.toUtf8() + '\n';
    // "audioTrack: 2 opus de “Commentary” default 2ch 48000Hz", one line a track, the one read
    // by default marked "(read)".
    for (const BCAudioTrack& track : sound.audioTracks) {
        QStringList parts = {QString::number(track.number), track.codec};
        if (!track.language.isEmpty())
            parts.append(track.language);
        if (!track.title.isEmpty())
            parts.append(QStringLiteral("“%1”").arg(track.title));
        if (track.isDefault)
            parts.append(QStringLiteral("default"));
        parts.append(QStringLiteral("%1ch").arg(track.channels));
        parts.append(QStringLiteral("%1Hz").arg(track.sampleRate));
        // The track whose number equals soundTrack + 1 is marked; with soundTrack 0 that is track
        // 1.
        if (track.number == sound.soundTrack + 1)
            parts.append(QStringLiteral("(read)"));
        out += "audioTrack: " + parts.join(u' ').toUtf8() + '\n';
    }
    // "subtitleTrack: 2 ass de “German (SDH)” default forced text", one line a track.
    for (const BCSubtitleTrack& track : subtitles) {
        QStringList parts = {QString::number(track.number), track.codec};
        if (!track.language.isEmpty())
            parts.append(track.language);
        if (!track.title.isEmpty())
            parts.append(QStringLiteral("“%1”").arg(track.title));
        if (track.isDefault)
            parts.append(QStringLiteral("default"));
        if (track.forced)
            parts.append(QStringLiteral("forced"));
        // Every subtitle line ends with text or picture, as the JSON kind field does.
        parts.append(track.text ? QStringLiteral("text") : QStringLiteral("picture"));
        out += "subtitleTrack: " + parts.join(u' ').toUtf8() + '\n';
    }
    return out;
}

// Opens the media as the application does, converting it when needed, then prints a report. The
// bar is cleared before anything goes to standard output, so the report doesn't share a line with
// the bar on a terminal.
int probe(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {}, {QStringLiteral("--json")}, parsed, status))
        return status;
    if (parsed.positional.size() != 1)
        return usageError(self, QStringLiteral("probe takes one media file"));
    const QString path = parsed.positional[0];
    const bool json = parsed.flags.contains(QStringLiteral("--json"));

    LWCliProgress progress;
    return runStoppable(progress, [&](std::stop_token stop) {
        progress.update(QStringLiteral("Opening %1…").arg(QFileInfo(path).fileName()), -1);
        const BCOpenedMedia media = BCMediaOpener::open(path, statusOn(progress), stop);
        progress.finish();
        // Checked right after opening, so an interrupt during the open exits with interrupted
        // instead of printing a report.
        if (interruptRequested())
            return int(interrupted);
        // The container is sniffed from the path that was given, not from any converted copy.
        const QString container = BCContainer::sniff(path).rawValue();
        // Subtitle tracks come from the original asset because a converted copy keeps none. The
        // sound asset is then worked out from the opened media and the original.
        const BCAsset original = BCMediaOpener::originalAsset(media, stop);
        const QByteArray text =
            describe(media, original.subtitleTracks, BCMediaOpener::soundAsset(media, original),
                     container, json);
        // Writes the bytes with an explicit size, so the UTF-8 text is copied to stdout unchanged.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        return int(ok);
    });
}

int wav(const Command& self, const QStringList& args) {
    ParsedArgs parsed;
    int status = ok;
    if (!parseArgs(self, args, {QStringLiteral("--rate"), QStringLiteral("--audio-track")}, {},
                   parsed, status))
        return status;
    if (parsed.positional.size() != 2)
        return usageError(self, QStringLiteral("wav takes a media file and an output file"));
    // 0 means no --audio-track was given: the opened media's own asset is used with its default
    // sound track.
    int audioTrack = 0;
    if (parsed.options.contains(QStringLiteral("--audio-track"))) {
        bool number = false;
        const QString given = parsed.options.value(QStringLiteral("--audio-track"));
        audioTrack = given.toInt(&number);
        if (!number || audioTrack < 1)
            return usageError(self, QStringLiteral("--audio-track takes a sound track number "
                                                   "from 1, as probe lists them, not “%1”")
                                        .arg(given));
    }
    const QString in = parsed.positional[0];
    const QString out = parsed.positional[1];
    // The .wav check ignores case, so OUT.WAV is accepted.
    if (!out.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        return usageError(self, QStringLiteral("the output must end in .wav"));
    // The default is 16000 samples per second. --rate must be a whole number from 1 to 192000:
    // "44100" passes, while "44.1k" and 0 fail.
    int rate = 16000;
    if (parsed.options.contains(QStringLiteral("--rate"))) {
        bool okay = false;
        const QString given = parsed.options.value(QStringLiteral("--rate"));
        rate = given.toInt(&okay);
        if (!okay || rate < 1 || rate > 192000)
            return usageError(self,
                              QStringLiteral("--rate needs a whole number from 1 to 192000, not "
                                             "“%1”")
                                  .arg(given));
    }

    LWCliProgress progress;
    return runStoppable(progress, [&](std::stop_token stop) {
        const QString name = QFileInfo(in).fileName();
        progress.update(QStringLiteral("Opening %1…").arg(name), -1);
        const BCOpenedMedia media = BCMediaOpener::open(in, statusOn(progress), stop);
        BCAsset sound = media.asset;
        if (audioTrack > 0) {
            // A converted copy keeps only the first sound track: the others come from the file.
            sound = BCMediaOpener::soundAsset(media, BCMediaOpener::originalAsset(media, stop));
            // Takes the track number counted from 1, as the user gave it and as probe prints it.
            BCMediaOpener::chooseSoundTrack(sound, audioTrack);
        }
        progress.update(QStringLiteral("Reading the sound track…"), 0);
        // Straight from the decoder into the file: the same bytes as monoSamples + writeWAV.
        const uint64_t written = BCAudio::writeMonoWAV(
            sound.path, rate, 21600, out,
            [&](double fraction) {
                progress.update(QStringLiteral("Reading the sound track…"), fraction);
            },
            stop, sound.soundTrack);
        // Thrown inside runStoppable's callback, and it names only the file, not its folder.
        if (written == 0)
            throw BCError(QStringLiteral("The sound track in “%1” is empty or damaged.").arg(name));
        progress.finish();
        return int(ok);
    });
}

} // namespace

// Each factory returns the command's name, usage line, help text and handler.
Command probeCommand() {
    return {
        QStringLiteral("probe"), QStringLiteral("MEDIA [--json]"),
        QStringLiteral("Opens a video or audio file as the application does (converting it\n"
                       "into the cache when needed) and prints what was found: container,\n"
                       "playable path, duration, picture and sound, size, transform, frame\n"
                       "rate (also as an exact fraction such as 24000/1001, and whether it\n"
                       "varies), whether it was converted, how the window plays it (\"direct\",\n"
                       "or \"copy\" and why), the note, the sound tracks (number, codec,\n"
                       "language, title, default, channels, rate; the one read unless\n"
                       "--audio-track says otherwise) and the subtitle tracks inside (number,\n"
                       "codec, language, title, default/forced, text or picture). --json\n"
                       "prints JSON."),
        probe};
}

Command wavCommand() {
    return {
        QStringLiteral("wav"), QStringLiteral("MEDIA OUT.wav [--rate 16000] [--audio-track N]"),
        QStringLiteral("Writes the sound track of a video or audio file as a mono 16-bit WAV\n"
                       "file, exactly as the recognisers get it (16 000 samples per second\n"
                       "unless --rate says otherwise). --audio-track N reads sound track N of a\n"
                       "file with several (as probe numbers them, from 1)."),
        wav};
}

} // namespace LWCli
