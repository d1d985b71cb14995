/*
 * Extracts one text subtitle track of a media file to an ASS file. The file is first loaded as a
 * BCAsset to check the track number and that the track holds text. The converter program is then
 * run to map that single subtitle stream and write it as ASS. A load failure is rethrown with a
 * user-facing message that keeps the original detail.
 */
#include "BCSubtitleTracks.h"

#include "BCAsset.h"
#include "BCError.h"
#include "BCMediaOpener.h"

#include <QFileInfo>

namespace BCSubtitleTracks {

void extractAss(const QString& media, int number, const QString& assOut, std::stop_token stop) {
    const QString name = QStringLiteral("“%1”").arg(QFileInfo(media).fileName());
    BCAsset asset;
    try {
        asset = BCAsset::load(media, stop);
    } catch (const BCError& e) {
        throw BCError(name + QStringLiteral(" couldn't be opened. It may be damaged, protected "
                                            "(DRM) or in a format this app can't read."),
                      e.detail());
    }
    const auto count = int(asset.subtitleTracks.size());
    // Numbers count from 1, so with 3 tracks only 1 to 3 pass; 0 or 4 is refused, and a file with
    // no tracks gets its own message.
    if (number < 1 || number > count)
        throw BCError(count == 0 ? name + QStringLiteral(" has no subtitle tracks.")
                                 : name + QStringLiteral(" has no subtitle track %1 (it has %2).")
                                              .arg(number)
                                              .arg(count));
    const BCSubtitleTrack& track = asset.subtitleTracks[std::size_t(number - 1)];
    if (!track.text)
        throw BCError(QStringLiteral("Subtitle track %1 of %2 holds pictures (%3), not text.")
                          .arg(number)
                          .arg(name, track.codec));
    const std::optional<QString> converter = BCMediaOpener::converterURL();
    if (!converter)
        throw BCError(
            QStringLiteral("The built-in converter is missing from this copy of the app."));
    // "0:s:N" picks input 0's subtitle streams counting from zero, so track 2 becomes 0:s:1; "-y"
    // overwrites an existing assOut and "-nostdin" keeps the converter from reading the terminal.
    BCMediaOpener::runConverter(*converter,
                                {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                 QStringLiteral("-y"), QStringLiteral("-i"), media,
                                 QStringLiteral("-map"), QStringLiteral("0:s:%1").arg(number - 1),
                                 QStringLiteral("-c:s"), QStringLiteral("ass"),
                                 QStringLiteral("-f"), QStringLiteral("ass"), assOut},
                                0, {}, stop);
}

} // namespace BCSubtitleTracks
