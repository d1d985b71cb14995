// whisper-vad: the speech probability of every window of a recording, from whisper.cpp's Silero
// voice detector.
//
//   whisper-vad -m MODEL -f SAMPLES [-t THREADS]
//   whisper-vad --version      prints "whisper-vad (whisper.cpp version: X.Y.Z)"
//
// SAMPLES: raw 32-bit little-endian float mono samples at 16 000 Hz. The detector runs over the
// samples in pieces of eight seconds without resetting its state between them (the same result as
// one pass), printing "progress = N%" on standard error after each piece. Standard output gets
// one JSON object: {"rate":16000,"window":SAMPLES_PER_WINDOW,"probs":[p0,p1,...]}, one
// probability per window from the start of the file.
//
// Exit status: 0 done, 1 bad arguments, 2 the samples can't be read, 3 the model can't be loaded,
// 4 the detector failed.
#include "whisper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void quiet(enum ggml_log_level, const char*, void*) {}

bool readSamples(const char* path, std::vector<float>& samples) {
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    float buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, sizeof(float), 4096, file)) > 0)
        samples.insert(samples.end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string model;
    std::string input;
    int threads = 2;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("whisper-vad (whisper.cpp version: %s)\n", whisper_version());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "error: %s needs a value\n", arg.c_str());
            return 1;
        }
        if (arg == "-m")
            model = argv[++i];
        else if (arg == "-f")
            input = argv[++i];
        else if (arg == "-t")
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "error: unknown argument %s\n", arg.c_str());
            return 1;
        }
    }
    if (model.empty() || input.empty() || threads < 1) {
        std::fprintf(stderr, "usage: whisper-vad -m MODEL -f SAMPLES [-t THREADS]\n");
        return 1;
    }
    whisper_log_set(quiet, nullptr);

    std::vector<float> samples;
    if (!readSamples(input.c_str(), samples)) {
        std::fprintf(stderr, "error: the samples in %s can't be read\n", input.c_str());
        return 2;
    }

    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = threads;
    params.use_gpu = false;
    whisper_vad_context* vad = whisper_vad_init_from_file_with_params(model.c_str(), params);
    if (!vad) {
        std::fprintf(stderr, "error: the voice detector model %s can't be loaded\n", model.c_str());
        return 3;
    }

    // Eight seconds, a whole number of the detector's windows (512 samples for Silero v5). The
    // window is told by one piece of silence first: whisper.cpp does not say it otherwise.
    const size_t piece = 128000;
    const std::vector<float> silence(piece, 0.0f);
    if (!whisper_vad_detect_speech(vad, silence.data(), int(piece)) ||
        whisper_vad_n_probs(vad) <= 0 || piece % size_t(whisper_vad_n_probs(vad)) != 0) {
        std::fprintf(stderr, "error: the voice detector failed\n");
        whisper_vad_free(vad);
        return 4;
    }
    const int window = int(piece / size_t(whisper_vad_n_probs(vad)));

    std::vector<float> probs;
    whisper_vad_reset_state(vad);
    for (size_t at = 0; at < samples.size(); at += piece) {
        const size_t count = std::min(piece, samples.size() - at);
        if (!whisper_vad_detect_speech_no_reset(vad, samples.data() + at, int(count))) {
            std::fprintf(stderr, "error: the voice detector failed\n");
            whisper_vad_free(vad);
            return 4;
        }
        const float* p = whisper_vad_probs(vad);
        probs.insert(probs.end(), p, p + whisper_vad_n_probs(vad));
        std::fprintf(stderr, "progress = %d%%\n",
                     int(100.0 * double(at + count) / double(samples.size())));
    }
    whisper_vad_free(vad);

    std::printf("{\"rate\":16000,\"window\":%d,\"probs\":[", window);
    for (size_t i = 0; i < probs.size(); ++i)
        std::printf(i ? ",%.4f" : "%.4f", probs[i]);
    std::printf("]}\n");
    return 0;
}
