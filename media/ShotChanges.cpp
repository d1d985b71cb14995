/*
 * Finds shot changes by decoding the first video stream, shrinking each frame to a small RGB
 * picture and passing it to Scorer. Scorer compares each picture with the one before and reports a
 * cut one frame late, once the change out of that frame is also known. detect opens the file
 * through openVideo, discards the other streams and sets up a fast decoder. It then reads packets,
 * sends them to the decoder and drains frames through take, collecting cuts and reporting progress
 * against the file's duration. frameRateOnly shares openVideo and setFrameRate but decodes
 * nothing.
 */
#include "ShotChanges.h"

#include "BCError.h"
#include "BCFFmpeg.h"
#include "BCFrameRate.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ShotChanges {

namespace {

const QString kNoPicture = QStringLiteral("This file has no picture.");
const QString kCantDecode = QStringLiteral("The picture can't be decoded.");

// Deleter that frees the swscale context when ScalerPtr replaces it or goes out of scope.
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

} // namespace

Scorer::Scorer(double threshold, double shortestShot)
    : m_threshold(threshold), m_shortestShot(shortestShot) {}

std::optional<double> Scorer::add(std::span<const std::uint8_t> pixels, double seconds) {
    // The first frame, or a picture of a different size, restarts the history: it becomes the
    // reference, gets no score, and m_frames = 1 marks that no change is known yet.
    if (m_previous.size() != pixels.size()) {
        m_previous.assign(pixels.begin(), pixels.end());
        m_before = m_change = 0;
        m_frames = 1;
        return std::nullopt;
    }
    long long sum = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        sum += std::abs(int(pixels[i]) - int(m_previous[i]));
    std::copy(pixels.begin(), pixels.end(), m_previous.begin());
    // Mean absolute difference per byte, on a 0..1 scale: if every byte moves by 51, after is 51 /
    // 255 = 0.2.
    const double after = double(sum) / double(pixels.size()) / 255.0;

    // The change into the last frame, judged now that the change out of it is known.
    std::optional<double> cut;
    if (m_frames >= 2) {
        // The change into the last frame, less the larger of its neighbours: before 0.02, change
        // 0.3, after 0.05 gives 0.25, a cut at the default 0.08; a flash with 0.3 in and 0.3 out
        // scores 0.
        const double score = std::min(m_change, m_change - std::max(m_before, after));
        // A change sooner than m_shortestShot after the last kept cut is dropped; m_lastCut starts
        // far negative, so the first qualifying change always passes.
        if (score >= m_threshold && m_changeAt - m_lastCut >= m_shortestShot) {
            m_lastCut = m_changeAt;
            cut = m_changeAt;
        }
    }
    // On the first change, m_before takes that same change, so the change into the second frame
    // scores at most 0 and is never a cut at a positive threshold; after that, the window shifts
    // by one.
    m_before = m_frames >= 2 ? m_change : after;
    m_change = after;
    m_changeAt = seconds;
    ++m_frames;
    return cut;
}

namespace {

// The file opened for reading its first video stream (`*stop` must outlive it), and the index.
std::pair<BCFFmpeg::InputPtr, int> openVideo(const QString& path, const std::stop_token* stop) {
    int error = 0;
    BCFFmpeg::InputPtr format = BCFFmpeg::openInput(path, stop, &error);
    // Stop is checked before the null test, so a cancelled open reports BCCancelled rather than a
    // decode error.
    if (stop->stop_requested())
        throw BCCancelled{};
    if (!format)
        throw BCError(kCantDecode, BCFFmpeg::errorText(error));
    const int index = BCFFmpeg::firstStream(format.get(), AVMEDIA_TYPE_VIDEO);
    if (index < 0)
        throw BCError(kNoPicture);
    return {std::move(format), index};
}

// The container's rate, made exact as the opened media keeps it (Matroska's 19001/317 is
// 60000/1001).
void setFrameRate(Detection& found, AVFormatContext* format, int index) {
    const AVRational given = av_guess_frame_rate(format, format->streams[index], nullptr);
    const BCFrameRate rate = BCFrameRate::exact(given.num, given.den);
    // When the rate is unknown, Detection keeps 0/0 and frameRate() returns 0.
    if (rate.known()) {
        found.frameRateNumerator = rate.num;
        found.frameRateDenominator = rate.den;
    }
}

} // namespace

Detection frameRateOnly(const QString& path, std::stop_token stop) {
    const auto [format, index] = openVideo(path, &stop);
    Detection found;
    setFrameRate(found, format.get(), index);
    return found;
}

Detection detect(const QString& path, double threshold, std::stop_token stop,
                 const Progress& progress) {
    const auto checkStop = [&] {
        if (stop.stop_requested())
            throw BCCancelled{};
    };
    const auto [format, index] = openVideo(path, &stop);
    // Discarding the other streams lets the demuxer skip their packets; the stream_index check in
    // the read loop still drops any that arrive.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* stream = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw BCError(
            kCantDecode,
            QStringLiteral("no decoder for %1").arg(avcodec_get_name(stream->codecpar->codec_id)));
    const BCFFmpeg::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        throw std::bad_alloc();
    int status = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (status >= 0) {
        // Lets the decoder give best_effort_timestamp in the stream's time base, which take
        // converts with timeBase.
        codec->pkt_timebase = stream->time_base;
        // Only a small picture is looked at: every core decodes, and the deblocking
        // filter, which only smooths block edges, is skipped.
        codec->thread_count = 0;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        codec->skip_loop_filter = AVDISCARD_ALL;
        codec->flags2 |= AV_CODEC_FLAG2_FAST;
        status = avcodec_open2(codec.get(), decoder, nullptr);
    }
    if (status < 0)
        throw BCError(kCantDecode, BCFFmpeg::errorText(status));

    const double timeBase = av_q2d(stream->time_base);
    // Times count from the media's start: the container's start_time in AV_TIME_BASE units first,
    // else the stream's own, else 0; a stream starting at 10 s puts a frame at 10.5 s at 0.5.
    const double start =
        format->start_time != AV_NOPTS_VALUE
            ? double(format->start_time) / AV_TIME_BASE
            : (stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * timeBase : 0.0);
    const double duration = BCFFmpeg::duration(format.get());
    Detection found;
    setFrameRate(found, format.get(), index);
    // Step used for frames with no usable timestamp: one frame at the file's rate, or 0.04 s when
    // the rate is unknown.
    const double frameTime = found.frameRate() > 0 ? 1 / found.frameRate() : 0.04;

    Scorer scorer(threshold);
    std::vector<double>& cuts = found.cuts;
    std::vector<std::uint8_t> picture(static_cast<size_t>(pictureBytes));
    ScalerPtr scaler;
    double last = -1;
    double reported = -1;
    const BCFFmpeg::PacketPtr packet = BCFFmpeg::makePacket();
    const BCFFmpeg::FramePtr frame = BCFFmpeg::makeFrame();

    const auto take = [&](const AVFrame* f) {
        if (f->width <= 0 || f->height <= 0)
            return;
        // sws_getCachedContext reuses the context while the frame size and format stay the same
        // and otherwise replaces it, so release hands it over and reset takes back the result.
        scaler.reset(sws_getCachedContext(scaler.release(), f->width, f->height,
                                          AVPixelFormat(f->format), pictureWidth, pictureHeight,
                                          AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
        if (!scaler)
            throw BCError(kCantDecode, QStringLiteral("no conversion from %1")
                                           .arg(av_get_pix_fmt_name(AVPixelFormat(f->format))));
        uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        // Packed RGB24 uses a single plane of 3 bytes a pixel.
        const int strides[4] = {pictureWidth * 3, 0, 0, 0};
        if (sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides) <= 0)
            return;
        const int64_t pts = f->best_effort_timestamp;
        // A frame without a finite timestamp is placed one step after the last; since last starts
        // at -1, an early one lands below zero, which is why cuts are clamped to 0.
        double seconds = pts != AV_NOPTS_VALUE ? double(pts) * timeBase - start : last + frameTime;
        if (!std::isfinite(seconds))
            seconds = last + frameTime;
        last = seconds;
        if (const auto cut = scorer.add(picture, seconds))
            cuts.push_back(std::max(0.0, *cut));
        // Reports only after the time has advanced by 1/200 of the duration, so at most about 200
        // calls.
        if (progress && duration > 0 && seconds - reported >= duration / 200) {
            reported = seconds;
            progress(std::clamp(seconds / duration, 0.0, 1.0));
        }
    };
    const auto receiveAll = [&] {
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            // EAGAIN means the decoder wants another packet, and EOF means it is drained after the
            // flush; either one ends this drain.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            // A damaged frame is skipped, and receiving continues.
            if (received == AVERROR_INVALIDDATA)
                continue;
            if (received < 0)
                throw BCError(kCantDecode, BCFFmpeg::errorText(received));
            take(frame.get());
            av_frame_unref(frame.get());
            checkStop();
        }
    };

    while (true) {
        checkStop();
        const int read = av_read_frame(format.get(), packet.get());
        // A read aborted with AVERROR_EXIT becomes BCCancelled when a stop was requested;
        // otherwise it is handled as an error below.
        if (read == AVERROR_EXIT)
            checkStop();
        // An error at the end of the input is taken as the end of the file, not as a failure.
        if (read == AVERROR_EOF || (read < 0 && format->pb && avio_feof(format->pb)))
            break;
        if (read < 0)
            throw BCError(kCantDecode, BCFFmpeg::errorText(read));
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        // EAGAIN and invalid data are not failures here: the packet is released and decoding goes
        // on.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            throw BCError(kCantDecode, BCFFmpeg::errorText(sent));
        receiveAll();
    }
    // A null packet starts draining, so the frames the decoder still holds are scored too.
    if (avcodec_send_packet(codec.get(), nullptr) >= 0)
        receiveAll();
    // Frames come out in presentation order; a damaged file may still disorder a time or two.
    std::sort(cuts.begin(), cuts.end());
    if (progress)
        progress(1.0);
    return found;
}

} // namespace ShotChanges
