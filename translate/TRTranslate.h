#pragma once

#include "Caption.h"
#include "CaptionRules.h"
#include "TREngine.h"

#include <QSet>
#include <QUuid>
#include <functional>
#include <stop_token>

// Translating a caption list with an engine, batch by batch.
namespace TRTranslate {

struct Outcome {
    Captions captions;        // the list with the translations put in
    qsizetype translated = 0; // captions given a translation
    QList<qsizetype> done;    // their places in the list
    bool stopped = false;     // stopped before the end: only the batches finished are in
};

// Called after each batch with the captions done so far of `total`, and with the engine's
// sentences about delays (`done` unchanged then).
using Progress = std::function<void(qsizetype done, qsizetype total, const QString& status)>;

// Translates the captions whose ids are in `only` (all when empty) from `from` to `to` with
// `engine`, in batches of its size. An empty caption stays empty, and one without words (only
// a sound tag) keeps its text as its translation. Markup, speaker marks and sound tags stay in
// place; line breaks are kept or the text wrapped again by `rules`. A stop keeps the batches
// finished (Outcome::stopped). Throws BCError when the engine fails or answers with another
// number of texts than it was given: then nothing of the list is changed.
Outcome run(TREngine& engine, const Captions& captions, const QSet<QUuid>& only,
            const QString& from, const QString& to, const CaptionMath::Rules& rules,
            std::stop_token stop, const Progress& progress = {});

// "The translation came back with %1 texts for %2 captions, so none of it was used."
QString wrongCountSentence(qsizetype got, qsizetype sent);

} // namespace TRTranslate
