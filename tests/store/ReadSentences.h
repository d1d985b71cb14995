#pragma once

// Recordings assembled at test time from the read sentences of pocketsphinx-testdata: where each
// sentence's voice begins, what it says, a room-tone version, and how far captions start from
// the sentences.
#include "BCAudio.h"
#include "Caption.h"
#include "MediaFixtures.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ReadSentences {

inline const QString kLibrivox = QStringLiteral(LOROWEN_SPHINX_LIBRIVOX);

// A recording assembled from read sentences with silence between them, and where each sentence
// starts and ends in it (seconds).
struct Assembled {
    QString path;
    double duration = 0;
    struct Sentence {
        double start = 0; // where the voice begins
        double end = 0;
        QString text; // as the book writes it
    };
    std::vector<Sentence> sentences;
    std::vector<float> samples; // 16 000 per second, as written to `path`
};

// Where the voice begins in `samples`: the first 10 ms whose peak passes a tenth of the loudest.
inline double voiceOnset(const std::vector<float>& samples, int rate) {
    float loudest = 0;
    for (const float x : samples)
        loudest = std::max(loudest, std::fabs(x));
    const size_t frame = size_t(rate / 100);
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        float peak = 0;
        for (size_t i = at; i < at + frame; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        if (peak > 0.1f * loudest)
            return double(at) / rate;
    }
    return 0;
}

// The five read sentences of the test data, `rounds` times over, each followed by the next of
// `gaps` (taken in turn) seconds of silence.
inline Assembled assemble(const QString& path, int rounds, const std::vector<double>& gaps) {
    constexpr int rate = 16000;
    const QStringList names = {QStringLiteral("0870"), QStringLiteral("0880"),
                               QStringLiteral("0890"), QStringLiteral("0920"),
                               QStringLiteral("0930")};
    const QStringList texts = {
        QStringLiteral("And Mr. John Dashwood had then leisure to consider how much there might "
                       "be prudently in his power to do for them."),
        QStringLiteral("He was not an ill-disposed young man,"),
        QStringLiteral("unless to be rather cold-hearted and rather selfish is to be "
                       "ill-disposed:"),
        QStringLiteral("Had he married a more amiable woman, he might have been made still more "
                       "respectable than he was;"),
        QStringLiteral("he might even have been made amiable himself;")};
    Assembled out;
    out.path = path;
    std::vector<float>& all = out.samples;
    all.assign(size_t(1.5 * rate), 0.0f);
    size_t spoken = 0;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype n = 0; n < names.size(); ++n) {
            const QString& name = names[n];
            const std::vector<float> sentence = BCAudio::monoSamples(
                kLibrivox +
                    QStringLiteral("/sense_and_sensibility_01_austen_64kb-%1.wav").arg(name),
                rate, 60);
            const double at = double(all.size()) / rate;
            out.sentences.push_back(
                {at + voiceOnset(sentence, rate), at + double(sentence.size()) / rate, texts[n]});
            all.insert(all.end(), sentence.begin(), sentence.end());
            all.insert(all.end(), size_t(gaps[spoken++ % gaps.size()] * rate), 0.0f);
        }
    }
    out.duration = double(all.size()) / rate;
    BCAudio::writeWAV(all, rate, path);
    return out;
}

// The root mean square of the stretches of `recording` where its sentences are spoken.
inline double speechLevel(const Assembled& recording) {
    double sum = 0;
    size_t count = 0;
    for (const Assembled::Sentence& sentence : recording.sentences) {
        const size_t end = std::min(recording.samples.size(), size_t(sentence.end * 16000));
        for (size_t i = size_t(sentence.start * 16000); i < end; ++i) {
            sum += double(recording.samples[i]) * recording.samples[i];
            ++count;
        }
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// `recording` with a steady pink noise floor `belowDb` under its speech (room tone), resampled
// to 48 000 Hz stereo by ffmpeg into `path` (its container and codec by the name's extension).
// Returns the same recording at its new path; times are unchanged.
inline Assembled withRoomTone(Assembled recording, const QString& path, double belowDb) {
    const QString noisePath = path + QStringLiteral(".noise.wav");
    const bool made = MediaFixtures::ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=color=pink:sample_rate=16000:seed=7:duration=%1")
             .arg(recording.duration + 1.0, 0, 'f', 3),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), noisePath});
    EXPECT_TRUE(made) << "ffmpeg made no pink noise";
    const std::vector<float> noise = made ? BCAudio::monoSamples(noisePath, 16000, 600)
                                          : std::vector<float>(recording.samples.size(), 0.0f);
    double sum = 0;
    for (const float x : noise)
        sum += double(x) * x;
    const double noiseLevel = noise.empty() ? 0 : std::sqrt(sum / double(noise.size()));
    const double gain =
        noiseLevel > 0 ? speechLevel(recording) * std::pow(10.0, -belowDb / 20) / noiseLevel : 0;
    for (size_t i = 0; i < recording.samples.size() && i < noise.size(); ++i)
        recording.samples[i] += float(gain * noise[i]);
    const QString mixed = path + QStringLiteral(".mixed.wav");
    BCAudio::writeWAV(recording.samples, 16000, mixed);
    EXPECT_TRUE(MediaFixtures::ffmpeg({QStringLiteral("-i"), mixed, QStringLiteral("-ar"),
                                       QStringLiteral("48000"), QStringLiteral("-ac"),
                                       QStringLiteral("2"), path}))
        << "ffmpeg made no " << path.toStdString();
    QFile::remove(noisePath);
    QFile::remove(mixed);
    recording.path = path;
    return recording;
}

// How far each sentence's first caption starts from where the sentence's voice begins
// (seconds), in sentence order; a sentence without a caption of its own gives nothing.
inline std::vector<std::optional<double>> startErrors(const Assembled& recording,
                                                      const Captions& made) {
    std::vector<std::optional<double>> errors;
    for (const Assembled::Sentence& sentence : recording.sentences) {
        // The first caption that starts within this sentence's stretch of the file.
        const auto first = std::find_if(made.begin(), made.end(), [&](const Caption& c) {
            return c.start >= sentence.start - 1.0 && c.start < sentence.end;
        });
        if (first == made.end())
            errors.push_back(std::nullopt);
        else
            errors.push_back(first->start - sentence.start);
    }
    return errors;
}

inline void printErrors(const char* what, std::vector<std::optional<double>> found) {
    std::vector<double> errors;
    for (const auto& error : found)
        if (error)
            errors.push_back(std::fabs(*error));
    if (errors.empty())
        return;
    std::sort(errors.begin(), errors.end());
    std::printf("%s: caption start error over %zu sentences: median %.2f s, worst %.2f s\n", what,
                errors.size(), errors[errors.size() / 2], errors.back());
}

} // namespace ReadSentences
