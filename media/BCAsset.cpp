#include "BCAsset.h"

#include "BCError.h"
#include "BCFFmpeg.h"

#include <QLocale>

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

double rateOf(AVRational rational) {
    return rational.num > 0 && rational.den > 0 ? av_q2d(rational) : 0.0;
}

// The display matrix {a b u; c d v; x y w} (a..d, x, y in 16.16 fixed point) as a transform
// with the same row-vector convention: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
QTransform transformOf(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return {};
    auto fixed = [&](int i) { return matrix[i] / 65536.0; };
    return QTransform(fixed(0), fixed(1), fixed(3), fixed(4), fixed(6), fixed(7));
}

BCVideoTrack videoTrack(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    BCVideoTrack track;
    track.codedSize = QSize(par->width, par->height);
    double aspect = rateOf(stream->sample_aspect_ratio);
    if (aspect <= 0)
        aspect = rateOf(par->sample_aspect_ratio);
    track.naturalSize = track.codedSize;
    if (aspect > 0 && aspect != 1)
        track.naturalSize.setWidth(int(std::lround(par->width * aspect)));
    track.transform = transformOf(stream);
    track.frameRate = rateOf(stream->avg_frame_rate);
    if (track.frameRate <= 0)
        track.frameRate = rateOf(stream->r_frame_rate);
    track.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
    switch (par->field_order) {
    case AV_FIELD_UNKNOWN:
        track.scan = BCVideoTrack::Scan::unknown;
        break;
    case AV_FIELD_PROGRESSIVE:
        track.scan = BCVideoTrack::Scan::progressive;
        break;
    default:
        track.scan = BCVideoTrack::Scan::interlaced;
        break;
    }
    return track;
}

// The real length of a file whose duration FFmpeg only estimated from the bit rate (raw ADTS
// AAC, VBR MP3 without a header): the end of its last packet, read once to the end of the file
// without decoding. Nothing when no packet carries a time.
std::optional<double> measuredDuration(AVFormatContext* context, const std::stop_token& stop) {
    const BCFFmpeg::PacketPtr packet = BCFFmpeg::makePacket();
    const double origin =
        context->start_time != AV_NOPTS_VALUE ? double(context->start_time) / AV_TIME_BASE : 0.0;
    double end = -1;
    for (unsigned count = 0; av_read_frame(context, packet.get()) >= 0; ++count) {
        const AVStream* stream = context->streams[packet->stream_index];
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (at != AV_NOPTS_VALUE)
            end = std::max(end, double(at + std::max<int64_t>(packet->duration, 0)) *
                                    av_q2d(stream->time_base));
        av_packet_unref(packet.get());
        if (count % 512 == 0 && stop.stop_requested())
            throw BCCancelled{};
    }
    if (!(end > origin))
        return std::nullopt;
    return end - origin;
}

// The exact rate of the video stream `index`, judged from its headers and the times of its first
// frames. Reads from the file's start: the caller has just opened or sought it there.
// The rate a stream's headers give: the average, else FFmpeg's guess at the base rate.
AVRational givenRate(const AVStream* stream) {
    const AVRational given = stream->avg_frame_rate;
    return given.num > 0 && given.den > 0 ? given : stream->r_frame_rate;
}

BCFrameRate frameRateOf(AVFormatContext* context, int index, const std::stop_token& stop) {
    const AVStream* stream = context->streams[index];
    const AVRational given = givenRate(stream);
    std::vector<int64_t> times;
    const BCFFmpeg::PacketPtr packet = BCFFmpeg::makePacket();
    // Enough frames for a few seconds of steady video and a phone's changes of pace, read in
    // well under a second even for 4K; other streams' packets are skipped unread.
    constexpr std::size_t frames = 150;
    for (unsigned count = 0;
         times.size() < frames && count < 4000 && av_read_frame(context, packet.get()) >= 0;
         ++count) {
        if (packet->stream_index == index) {
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE)
                times.push_back(at);
        }
        av_packet_unref(packet.get());
        if (count % 256 == 0 && stop.stop_requested())
            throw BCCancelled{};
    }
    return BCFrameRate::judge(std::max(given.num, 0), std::max(given.den, 0), std::move(times),
                              stream->time_base.num, stream->time_base.den);
}

bool decodable(const AVFormatContext* context, int index) {
    return index < 0 || avcodec_find_decoder(context->streams[index]->codecpar->codec_id);
}

// A stream's metadata entry, empty when it has none.
QString tagOf(const AVStream* stream, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

} // namespace

QString BCTrackName(const QString& language, const QString& title, int number) {
    QString name;
    if (!language.isEmpty()) {
        // "eng", "ger", "de", "pt-BR": ISO 639 codes of two or three letters, a region after.
        const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0);
        const QLocale::Language known = QLocale::codeToLanguage(code);
        name = known == QLocale::AnyLanguage || known == QLocale::C
                   ? language
                   : QLocale::languageToString(known);
    }
    const QString kept = title.trimmed();
    if (name.isEmpty())
        return kept.isEmpty() ? QStringLiteral("Track %1").arg(number) : kept;
    if (kept.isEmpty())
        return name;
    if (kept.startsWith(name, Qt::CaseInsensitive))
        return kept; // the title names the language itself: "English (SDH)"
    return QStringLiteral("%1 (%2)").arg(name, kept);
}

const BCAudioTrack* BCAsset::chosenAudio() const {
    if (soundTrack < 0 || std::size_t(soundTrack) >= audioTracks.size())
        return audioTracks.empty() ? nullptr : &audioTracks.front();
    return &audioTracks[std::size_t(soundTrack)];
}

BCAsset BCAsset::load(const QString& path, std::stop_token stop) {
    int error = 0;
    const BCFFmpeg::InputPtr context = BCFFmpeg::openInput(path, &stop, &error);
    if (stop.stop_requested())
        throw BCCancelled{};
    if (!context)
        throw BCError(QStringLiteral("not readable"), BCFFmpeg::errorText(error));

    BCAsset asset;
    asset.path = path;
    asset.duration = BCFFmpeg::duration(context.get());
    if (context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        if (const auto measured = measuredDuration(context.get(), stop))
            asset.duration = *measured;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            asset.videoTracks.push_back(videoTrack(stream));
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            BCSubtitleTrack track;
            track.number = int(asset.subtitleTracks.size()) + 1;
            track.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
            track.language = tagOf(stream, "language");
            if (track.language == QStringLiteral("und"))
                track.language.clear();
            track.title = tagOf(stream, "title");
            track.isDefault = stream->disposition & AV_DISPOSITION_DEFAULT;
            track.forced = stream->disposition & AV_DISPOSITION_FORCED;
            const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
            track.text = descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
            asset.subtitleTracks.push_back(track);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // A sound track may start after the picture (or after a gap at the file's start).
            double start = 0;
            if (stream->start_time != AV_NOPTS_VALUE) {
                start = double(stream->start_time) * av_q2d(stream->time_base);
                if (context->start_time != AV_NOPTS_VALUE)
                    start -= double(context->start_time) / AV_TIME_BASE;
            }
            BCAudioTrack track;
            track.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
            track.start = std::isfinite(start) ? std::max(start, 0.0) : 0.0;
            track.number = int(asset.audioTracks.size()) + 1;
            track.language = tagOf(stream, "language");
            if (track.language == QStringLiteral("und"))
                track.language.clear();
            track.title = tagOf(stream, "title");
            track.isDefault = stream->disposition & AV_DISPOSITION_DEFAULT;
            asset.audioTracks.push_back(track);
        }
    }
    // The container's default sound stream, else the first.
    for (const BCAudioTrack& track : asset.audioTracks) {
        if (track.isDefault) {
            asset.soundTrack = track.number - 1;
            break;
        }
    }
    // The exact frame rate from the first frames, after the duration's read to the end (if any)
    // from the start again.
    if (const int video = BCFFmpeg::firstStream(context.get(), AVMEDIA_TYPE_VIDEO);
        video >= 0 && !asset.videoTracks.empty()) {
        const bool atStart = context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE ||
                             avformat_seek_file(context.get(), -1, INT64_MIN, 0, INT64_MAX, 0) >= 0;
        BCVideoTrack& track = asset.videoTracks.front();
        const AVRational given = givenRate(context->streams[video]);
        track.rate = atStart ? frameRateOf(context.get(), video, stop)
                             : BCFrameRate::exact(given.num, given.den);
        if (track.rate.known())
            track.frameRate = track.rate.value();
    }
    asset.readable =
        decodable(context.get(), BCFFmpeg::firstStream(context.get(), AVMEDIA_TYPE_VIDEO)) &&
        decodable(context.get(), BCFFmpeg::firstStream(context.get(), AVMEDIA_TYPE_AUDIO));
    return asset;
}

BCVideoTrack::Scan BCAsset::probeScan(const QString& path, std::stop_token stop) {
    using Scan = BCVideoTrack::Scan;
    const BCFFmpeg::InputPtr input = BCFFmpeg::openInput(path, &stop);
    if (stop.stop_requested())
        throw BCCancelled{};
    if (!input)
        return Scan::unknown;
    const int index = BCFFmpeg::firstStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (index < 0)
        return Scan::unknown;
    const AVCodecParameters* par = input->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    BCFFmpeg::CodecPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return Scan::unknown;
    const BCFFmpeg::PacketPtr packet = BCFFmpeg::makePacket();
    const BCFFmpeg::FramePtr frame = BCFFmpeg::makeFrame();
    constexpr int pictures = 12; // a few GOP fields' worth; camcorders code every picture alike
    int seen = 0;
    bool interlaced = false;
    const auto drain = [&] {
        while (seen < pictures && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ++seen;
            interlaced = interlaced || frame->interlaced_frame;
            av_frame_unref(frame.get());
        }
    };
    for (int read = 0;
         seen < pictures && read < 600 && av_read_frame(input.get(), packet.get()) >= 0; ++read) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
        if (stop.stop_requested())
            throw BCCancelled{};
    }
    if (seen < pictures && avcodec_send_packet(decoder.get(), nullptr) >= 0)
        drain();
    if (interlaced)
        return Scan::interlaced;
    return seen > 0 ? Scan::progressive : Scan::unknown;
}
