#include "BCPlayback.h"

#include "BCAsset.h"
#include "BCError.h"

extern "C" {
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
}

#include <QStringList>
#include <memory>
#include <mutex>

namespace BCPlayback {

namespace {

template <typename T> struct GObjectFree {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A file that stalls the discoverer this long is left to the player to try.
constexpr GstClockTime kTimeout = 8 * GST_SECOND;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// "H.265 (Main Profile) decoder" from an installer detail
// "gstreamer|1.0|app|H.265 (Main Profile) decoder|decoder-video/x-h265"; the caps when there is
// no description.
QString describeMissing(const char* detail) {
    const QStringList fields = QString::fromUtf8(detail).split(u'|');
    if (fields.size() >= 4 && !fields[3].isEmpty())
        return fields[3];
    return fields.value(4, QStringLiteral("a plugin"));
}

} // namespace

Verdict discover(const QString& path) {
    initialiseOnce();
    GError* raw = nullptr;
    const GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(kTimeout, &raw));
    GErrorPtr error(raw);
    if (!discoverer)
        return {false,
                QStringLiteral("the system's media player couldn't be started (%1)")
                    .arg(QString::fromUtf8(error ? error->message : "GStreamer")),
                false};
    raw = nullptr;
    const GCharPtr uri(gst_filename_to_uri(path.toUtf8().constData(), &raw));
    error.reset(raw);
    if (!uri)
        return {false, QStringLiteral("the player can't name the file"), false};
    raw = nullptr;
    const GObjectPtr<GstDiscovererInfo> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &raw));
    error.reset(raw);
    if (!info)
        return {false, QStringLiteral("the player can't read it"), false};

    switch (gst_discoverer_info_get_result(info.get())) {
    case GST_DISCOVERER_OK:
        break;
    case GST_DISCOVERER_MISSING_PLUGINS: {
        QStringList missing;
        bool decoder = false;
        int ignored = 0;
        if (const gchar** details =
                gst_discoverer_info_get_missing_elements_installer_details(info.get())) {
            for (const gchar** d = details; *d; ++d) {
                const QString detail = QString::fromUtf8(*d);
                // The player shows no subtitle or data streams: their decoders don't matter.
                if (!detail.contains(QStringLiteral("|decoder-audio/")) &&
                    !detail.contains(QStringLiteral("|decoder-video/")) &&
                    detail.contains(QStringLiteral("|decoder-"))) {
                    ++ignored;
                    continue;
                }
                // Containers are "decoders" of their own caps too ("… demuxer").
                const QString what = describeMissing(*d);
                missing.append(what);
                decoder = decoder || (detail.contains(QStringLiteral("|decoder-")) &&
                                      !what.contains(QStringLiteral("demux")));
            }
        }
        if (missing.isEmpty() && ignored > 0)
            break; // only subtitle decoders were missing
        missing.removeDuplicates();
        // A missing demuxer: the streams go into a MOV as they are. A missing decoder: they
        // are re-encoded into what the player decodes.
        return {false,
                QStringLiteral("the system's player lacks the %1")
                    .arg(missing.isEmpty() ? QStringLiteral("plugin it needs")
                                           : missing.join(QStringLiteral(" and the "))),
                decoder || missing.isEmpty()};
    }
    case GST_DISCOVERER_TIMEOUT:
        // Undecided (a busy machine loading the decoders for the first time takes seconds): the
        // file is shown as it is, and a player that then fails to load it still gets the copy.
        return {true, {}, false};
    case GST_DISCOVERER_URI_INVALID:
    case GST_DISCOVERER_ERROR:
    case GST_DISCOVERER_BUSY:
        return {false,
                QStringLiteral("the player can't read it (%1)")
                    .arg(QString::fromUtf8(error ? error->message : "unknown error")),
                true};
    }
    // Audio or video the player would show (a file of only subtitles or data is no use).
    GList* audio = gst_discoverer_info_get_audio_streams(info.get());
    GList* video = gst_discoverer_info_get_video_streams(info.get());
    const bool streams = audio || video;
    gst_discoverer_stream_info_list_free(audio);
    gst_discoverer_stream_info_list_free(video);
    if (!streams)
        return {false, QStringLiteral("the player finds no picture or sound in it"), true};
    // Without an index the player could only play from the start: seeking is what editing
    // captions needs most.
    if (!gst_discoverer_info_get_seekable(info.get()))
        return {false, QStringLiteral("the player can't seek in it (its index is missing)"), false};
    return {true, {}, false};
}

Verdict judge(const QString& path, const BCAsset& asset, std::stop_token stop) {
    if (!asset.videoTracks.empty()) {
        // Interlaced pictures are deinterlaced in the copy; the player would show them combed.
        // The headers of H.264, HEVC and MPEG-2 often don't say, so their first pictures do.
        BCVideoTrack::Scan scan = asset.videoTracks.front().scan;
        const QString& codec = asset.videoTracks.front().codec;
        if (scan != BCVideoTrack::Scan::interlaced &&
            (codec == QStringLiteral("h264") || codec == QStringLiteral("hevc") ||
             codec == QStringLiteral("mpeg2video")))
            scan = BCAsset::probeScan(path, stop);
        if (stop.stop_requested())
            throw BCCancelled{};
        if (scan == BCVideoTrack::Scan::interlaced)
            return {false, QStringLiteral("its picture is interlaced"), true};
    }
    return discover(path);
}

} // namespace BCPlayback
