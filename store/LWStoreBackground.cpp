// Work the store does beside the person's jobs (shot changes, the spectrogram): no busy status,
// no alert, nothing that stops or waits for another job.
#include "LWStore.h"
#include "Spectrogram.h"

#include <QCoreApplication>
#include <QPointer>

void LWStore::startBackground(const QString& name, const std::stop_source& stop,
                              std::function<void(std::optional<double>)> onProgress,
                              BackgroundBody body) {
    onProgress(0.0);
    const QPointer<LWStore> self(this);
    m_jobs.start(
        name, stop,
        [self, stop, onProgress,
         body = std::move(body)](std::stop_token token) -> std::function<void()> {
            const BackgroundProgress progress = [self, stop, onProgress](double fraction) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, stop, onProgress, fraction] {
                        if (self && !stop.stop_requested())
                            onProgress(fraction);
                    },
                    Qt::QueuedConnection);
            };
            auto apply = body(token, progress);
            return [self, stop, onProgress, apply = std::move(apply)] {
                if (!self || stop.stop_requested())
                    return;
                onProgress(std::nullopt);
                apply(*self);
            };
        },
        this,
        [self, stop, onProgress](const LWJobRunner::Outcome& outcome) {
            if (outcome.apply)
                outcome.apply();
            else if (self && !stop.stop_requested())
                onProgress(std::nullopt); // failed: nothing to show, the file still works
        });
}

void LWStore::setSpectrogramProgress(std::optional<double> fraction) {
    if (m_spectrogramProgress == fraction)
        return;
    m_spectrogramProgress = fraction;
    emit spectrogramChanged();
}

void LWStore::setSpectrogram(std::shared_ptr<const Spectrogram> spectrogram) {
    m_spectrogram = std::move(spectrogram);
    emit spectrogramChanged();
}

void LWStore::forgetSpectrogram() {
    m_spectrogramStop.request_stop();
    m_spectrogramStop = std::stop_source();
    m_spectrogram.reset();
    m_spectrogramProgress.reset();
    emit spectrogramChanged();
}

void LWStore::requestSpectrogram() {
    if (m_spectrogram || m_spectrogramProgress || !m_media || !m_media->hasAudio)
        return;
    // The file the person chose (the sound of a converted copy is its first track), or the one
    // the chosen sound track is read from.
    const bool copy = m_media->converted && m_sound.path == m_media->asset.path;
    const QString media = copy ? m_media->original.toLocalFile() : m_sound.path;
    const int track = m_sound.soundTrack;
    startBackground(
        QStringLiteral("spectrogram"), m_spectrogramStop,
        [this](std::optional<double> fraction) { setSpectrogramProgress(fraction); },
        [media, track](std::stop_token stop, const BackgroundProgress& progress) {
            auto found = std::make_shared<const Spectrogram>(
                Spectrogram::compute(media, stop, progress, track));
            return [found](LWStore& store) { store.setSpectrogram(found); };
        });
}
