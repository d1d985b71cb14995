#pragma once

#include "TREngine.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

// The offline engine: Debian's `apertium` with its language-pair packages. One process
// translates a whole batch: each caption is one <p id="cN"> paragraph of an HTML document run
// through Apertium's html format, which keeps paragraphs, <br> and tags as they are and moves
// inline tags with their words, so every caption comes back under its own id.
class TRApertium : public TREngine {
public:
    // `program` is the apertium command ("apertium" looks along PATH).
    explicit TRApertium(QString program = QStringLiteral("apertium"));

    QString name() const override { return QStringLiteral("Apertium"); }
    qsizetype batchSize() const override { return 0; }
    QStringList translate(const QStringList& fragments, const QString& from, const QString& to,
                          std::stop_token stop,
                          const std::function<void(const QString&)>& status) override;

    // The translation directions installed ("eng-spa", "spa-eng", "eng-cat_valencia"…), as
    // `apertium -l` lists them; empty when Apertium is not installed. Read once per engine.
    QStringList modes(std::stop_token stop = {});
    // The mode that translates `from` into `to` (two- or three-letter codes; `to` may name a
    // variant such as "cat_valencia"), or nothing.
    static std::optional<QString> modeFor(const QStringList& modes, const QString& from,
                                          const QString& to);
    // The target languages offered for `from` by `modes` (two-letter codes where there is one,
    // variants as Apertium names them), sorted.
    static QStringList targetsFor(const QStringList& modes, const QString& from);
    // The Debian package that brings the pair: "apertium-eng-spa" (either direction).
    static QString packageFor(const QString& from, const QString& to);
    // "Apertium can't translate English into French here: install the package apertium-eng-fra."
    static QString missingPairSentence(const QString& from, const QString& to);

    // The HTML document given to Apertium for `fragments`, and the fragments read back from its
    // answer (nothing unless every paragraph came back exactly once).
    static QByteArray document(const QStringList& fragments);
    static std::optional<QStringList> fragmentsOf(const QString& answer, qsizetype count);

private:
    QString m_program;
    std::optional<QStringList> m_modes;
};
