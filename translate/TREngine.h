#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>

// A translation engine: turns HTML caption fragments (CaptionTranslation::prepare) of one
// language into another. Made and used on one job's worker thread.
class TREngine {
public:
    virtual ~TREngine() = default;

    // The engine's name as the person sees it: "Apertium".
    virtual QString name() const = 0;
    // How many fragments one call should get at most (0: all of them at once).
    virtual qsizetype batchSize() const = 0;
    // The fragments translated from `from` to `to` (two-letter codes such as "en", "es"), as
    // many as were given and in their order. Throws BCError with the person's sentence when it
    // can't, and BCCancelled once `stop` is requested. `status` may be called with a sentence
    // about a delay ("The server is busy; trying again in 2 s.").
    virtual QStringList translate(const QStringList& fragments, const QString& from,
                                  const QString& to, std::stop_token stop,
                                  const std::function<void(const QString&)>& status) = 0;
};
