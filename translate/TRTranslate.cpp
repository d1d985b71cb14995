/*
 * Runs a caption list through a translation engine. Captions picked by id are prepared into html
 * fragments, and those with nothing to translate get their answer at once. The rest go to the
 * engine in batches of its size, and each answer is restored with the wrapping rules into a copy
 * of the list. Progress reports the count done and passes on the engine's delay sentences. A
 * cancel from the engine, or a stop between batches, returns what is finished.
 */
#include "TRTranslate.h"

#include "BCError.h"
#include "CaptionTranslation.h"

#include <algorithm>

namespace TRTranslate {

QString wrongCountSentence(qsizetype got, qsizetype sent) {
    return QStringLiteral("The translation came back with %1 texts for %2 captions, so none of "
                          "it was used.")
        .arg(got)
        .arg(sent);
}

Outcome run(TREngine& engine, const Captions& captions, const QSet<QUuid>& only,
            const QString& from, const QString& to, const CaptionMath::Rules& rules,
            std::stop_token stop, const Progress& progress) {
    Outcome outcome;
    outcome.captions = captions;
    // The captions to send, with what they were turned into.
    QList<qsizetype> sent;
    QList<CaptionTranslation::Prepared> prepared;
    qsizetype total = 0;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (!only.isEmpty() && !only.contains(captions[i].id))
            continue;
        ++total;
        CaptionTranslation::Prepared p = CaptionTranslation::prepare(captions[i].text);
        if (p.html.isEmpty()) {
            // Nothing to translate: empty stays empty, a lone "[music]" stays as it is.
            outcome.captions[i].translation =
                p.original.trimmed().isEmpty() ? QString() : p.original;
            ++outcome.translated;
            outcome.done.append(i);
            continue;
        }
        sent.append(i);
        prepared.append(std::move(p));
    }
    // An engine with no positive batch size gets every caption in one batch. With size 50 and 120
    // captions sent, the loop makes batches of 50, 50 and 20.
    const qsizetype size = engine.batchSize() > 0 ? engine.batchSize() : sent.size();
    // Captions answered without the engine count as done before the first batch is sent.
    qsizetype done = total - sent.size();
    if (progress)
        progress(done, total, {});
    for (qsizetype first = 0; first < sent.size(); first += size) {
        const qsizetype count = std::min(size, sent.size() - first);
        QStringList fragments;
        for (qsizetype k = first; k < first + count; ++k)
            fragments.append(prepared[k].html);
        QStringList answers;
        try {
            answers = engine.translate(fragments, from, to, stop, [&](const QString& status) {
                if (progress)
                    progress(done, total, status);
            });
        } catch (const BCCancelled&) {
            outcome.stopped = true;
            return outcome;
        }
        if (answers.size() != fragments.size())
            throw BCError(wrongCountSentence(answers.size(), fragments.size()),
                          engine.name() + QStringLiteral(" batch at ") + QString::number(first));
        for (qsizetype k = 0; k < count; ++k) {
            const qsizetype i = sent[first + k];
            outcome.captions[i].translation =
                CaptionTranslation::restore(prepared[first + k], answers[k], rules);
            outcome.done.append(i);
        }
        outcome.translated += count;
        done += count;
        if (progress)
            progress(done, total, {});
        // The stop is checked only after a whole batch, and only while batches remain. A stop seen
        // after the last batch still returns a complete outcome that is not marked stopped.
        if (stop.stop_requested() && first + count < sent.size()) {
            outcome.stopped = true;
            return outcome;
        }
    }
    return outcome;
}

} // namespace TRTranslate
