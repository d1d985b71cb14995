/*
 * Wraps the apertium command as a translation engine that translates a whole batch in one process
 * run. modes() runs the command once with -l and caches the mode names shaped like lang-lang;
 * modeFor() and targetsFor() match caller codes against that list through CaptionTranslation's
 * code conversions. translate() writes the fragments as numbered paragraphs of one HTML file, runs
 * apertium on it with the chosen mode, and reads the paragraphs back by id with fragmentsOf(). The
 * answer is accepted only when each id returns exactly once. Failures become BCError sentences
 * that name the package to install, built by packageFor().
 */
#include "TRApertium.h"

#include "BCChildProcess.h"
#include "BCError.h"
#include "CaptionTranslation.h"
#include "TRTranslate.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>

namespace {

// The language part of a mode's side: "cat" of "cat_valencia_uni".
QString base(const QString& side) {
    // section takes everything before the first underscore; a side without one comes back whole,
    // so "eng" stays "eng".
    return side.section(u'_', 0, 0);
}

} // namespace

TRApertium::TRApertium(QString program) : m_program(std::move(program)) {}

QStringList TRApertium::modes(std::stop_token stop) {
    // The result, empty or not, is kept for the engine's life, so a pair installed later shows up
    // only in a new engine.
    if (m_modes)
        return *m_modes;
    QStringList found;
    // The command runs only when it is found along PATH or names an existing file; otherwise the
    // empty list is cached.
    if (!QStandardPaths::findExecutable(m_program).isEmpty() || QFileInfo(m_program).isFile()) {
        QByteArray out;
        try {
            BCChildProcess::run(m_program, {QStringLiteral("-l")},
                                {.out = [&](const QByteArray& piece) { out += piece; }, .err = {}},
                                stop, QStringLiteral("Apertium could not be started."));
        } catch (const BCError&) {
            // A failed start or run counts as no modes at all rather than an error, so callers see
            // Apertium as not installed.
            out.clear();
        }
        for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
            const QString mode = line.trimmed();
            // Keeps only lines shaped like lang-lang with optional underscore variants, such as
            // "eng-cat_valencia"; blank lines and any other text in the listing are dropped.
            static const QRegularExpression shape(
                QStringLiteral("^[a-z]{2,3}(_\\w+)?-[a-z]{2,3}(_\\w+)?$"));
            if (shape.match(mode).hasMatch())
                found.append(mode);
        }
    }
    m_modes = found;
    return found;
}

std::optional<QString> TRApertium::modeFor(const QStringList& modes, const QString& from,
                                           const QString& to) {
    const QString source = CaptionTranslation::threeLetter(base(from));
    const QString targetBase = CaptionTranslation::threeLetter(base(to));
    // section(u'_', 1) keeps everything after the first underscore, so "cat_valencia_uni" gives
    // the variant "valencia_uni".
    const QString variant = to.contains(u'_') ? to.section(u'_', 1) : QString();
    const QString target = variant.isEmpty() ? targetBase : targetBase + u'_' + variant;
    // The first match in list order wins. For `to` "cat_valencia" only a right side equal to the
    // converted base plus "_valencia" matches; for plain "cat" a right side "cat" matches but
    // "cat_valencia" does not, so a plain request never lands on a variant.
    for (const QString& mode : modes) {
        const QString left = mode.section(u'-', 0, 0);
        const QString right = mode.section(u'-', 1);
        if (CaptionTranslation::threeLetter(left) == source &&
            (right == target || (CaptionTranslation::threeLetter(base(right)) == targetBase &&
                                 variant.isEmpty() && !right.contains(u'_'))))
            return mode;
    }
    return std::nullopt;
}

QStringList TRApertium::targetsFor(const QStringList& modes, const QString& from) {
    const QString source = CaptionTranslation::threeLetter(base(from));
    QStringList targets;
    for (const QString& mode : modes) {
        const QString left = mode.section(u'-', 0, 0);
        const QString right = mode.section(u'-', 1);
        if (CaptionTranslation::threeLetter(left) != source)
            continue;
        // Targets come back in two-letter form with Apertium's variant suffix kept as is, so
        // "eng-cat_valencia" yields the converted "cat" plus "_valencia"; a target reached by
        // several modes appears once.
        const QString two = CaptionTranslation::twoLetter(base(right));
        const QString code = right.contains(u'_') ? two + u'_' + right.section(u'_', 1) : two;
        if (!targets.contains(code))
            targets.append(code);
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

QString TRApertium::packageFor(const QString& from, const QString& to) {
    // The pairs Debian packages under the other language first.
    static const QStringList reversed = {
        QStringLiteral("fra-cat"), QStringLiteral("hbs-eng"), QStringLiteral("isl-eng"),
        QStringLiteral("mkd-eng"), QStringLiteral("oci-fra"), QStringLiteral("por-cat"),
        QStringLiteral("spa-cat"), QStringLiteral("spa-ita"), QStringLiteral("spa-arg"),
        QStringLiteral("spa-ast"), QStringLiteral("srd-ita"), QStringLiteral("cat-ita"),
        QStringLiteral("cat-srd"), QStringLiteral("afr-nld"), QStringLiteral("arg-cat"),
        QStringLiteral("bel-rus"), QStringLiteral("dan-nor"), QStringLiteral("fra-frp"),
        QStringLiteral("hbs-mkd"), QStringLiteral("hbs-slv"), QStringLiteral("ind-zlm"),
        QStringLiteral("isl-swe"), QStringLiteral("mkd-bul"), QStringLiteral("nno-nob"),
        QStringLiteral("pol-szl"), QStringLiteral("rus-ukr"), QStringLiteral("swe-dan"),
        QStringLiteral("swe-nor"), QStringLiteral("urd-hin"), QStringLiteral("eng-cat"),
        QStringLiteral("eng-spa")};
    const QString a = CaptionTranslation::threeLetter(base(from));
    const QString b = CaptionTranslation::threeLetter(base(to));
    const QString forward = a + u'-' + b;
    const QString backward = b + u'-' + a;
    // Example: with sides "cat" and "spa", forward "cat-spa" is not listed but "spa-cat" is, so
    // the package is "apertium-spa-cat"; a pair whose forward name is listed keeps its forward
    // order.
    if (!reversed.contains(forward) && reversed.contains(backward))
        return QStringLiteral("apertium-") + backward;
    return QStringLiteral("apertium-") + forward;
}

QString TRApertium::missingPairSentence(const QString& from, const QString& to) {
    return QStringLiteral("Apertium can't translate %1 into %2 on this computer: install the "
                          "package %3.")
        .arg(CaptionTranslation::languageName(base(from)),
             CaptionTranslation::languageName(base(to)), packageFor(from, to));
}

QByteArray TRApertium::document(const QStringList& fragments) {
    // Each fragment goes in as raw HTML, unescaped, so its tags reach Apertium's html format; the
    // ids c0, c1, … follow input order and are how fragmentsOf() puts answers back in place.
    QByteArray html = "<html><body>\n";
    for (qsizetype i = 0; i < fragments.size(); ++i)
        html += "<p id=\"c" + QByteArray::number(i) + "\">" + fragments[i].toUtf8() + "</p>\n";
    html += "</body></html>\n";
    return html;
}

std::optional<QStringList> TRApertium::fragmentsOf(const QString& answer, qsizetype count) {
    // Non-greedy, so each match ends at the first following </p>; DotMatchesEverythingOption lets
    // a paragraph span lines.
    static const QRegularExpression paragraph(QStringLiteral(R"re(<p id="c([0-9]+)">(.*?)</p>)re"),
                                              QRegularExpression::DotMatchesEverythingOption);
    QStringList out(count);
    QList<bool> seen(count, false);
    qsizetype found = 0;
    auto it = paragraph.globalMatch(answer);
    while (it.hasNext()) {
        const auto m = it.next();
        bool ok = false;
        const qsizetype i = m.captured(1).toLongLong(&ok);
        // An id that is not a number, falls outside 0..count-1 or repeats voids the whole answer
        // instead of being skipped.
        if (!ok || i < 0 || i >= count || seen[i])
            return std::nullopt;
        seen[i] = true;
        out[i] = m.captured(2).trimmed();
        ++found;
    }
    // Missing paragraphs also fail: with 3 fragments, ids c0 and c2 alone leave found at 2 and
    // nothing is returned.
    if (found != count)
        return std::nullopt;
    return out;
}

QStringList TRApertium::translate(const QStringList& fragments, const QString& from,
                                  const QString& to, std::stop_token stop,
                                  const std::function<void(const QString&)>&) {
    if (fragments.isEmpty())
        return {};
    // modes() is cached, so only the first translation per engine runs apertium -l.
    const QStringList installed = modes(stop);
    if (installed.isEmpty())
        throw BCError(QStringLiteral("Apertium is not installed: install the package apertium "
                                     "and the language pair %1.")
                          .arg(packageFor(from, to)));
    const auto mode = modeFor(installed, from, to);
    if (!mode)
        throw BCError(missingPairSentence(from, to));

    // The XXXXXX is replaced by a unique name; the file lives until this function returns, when
    // QTemporaryFile removes it.
    QTemporaryFile input(QDir::tempPath() + QStringLiteral("/brct-lw-translate-XXXXXX.html"));
    // The flush must succeed before the child starts, or apertium could read a partly written
    // file.
    if (!input.open() || input.write(document(fragments)) < 0 || !input.flush())
        throw BCError(QStringLiteral("The captions could not be handed to Apertium: the "
                                     "temporary folder can't be written."),
                      input.errorString());
    QByteArray out;
    QByteArray err;
    // -f html matches the document() format. Stderr keeps only its first 4096 bytes for the error
    // detail, since left() of the remaining room takes nothing once it is full.
    const int status = BCChildProcess::run(
        m_program,
        {QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("html"), *mode,
         input.fileName()},
        {.out = [&](const QByteArray& piece) { out += piece; },
         .err = [&](const QByteArray& piece) { err += piece.left(4096 - err.size()); }},
        stop, QStringLiteral("Apertium could not be started."));
    // Any non-zero exit is a failure; a run that exits with 0 still has to pass fragmentsOf().
    if (status != 0)
        throw BCError(QStringLiteral("Apertium could not translate the captions."),
                      QString::fromUtf8(err).trimmed());
    const QString answer = QString::fromUtf8(out);
    const auto translated = fragmentsOf(answer, fragments.size());
    if (!translated) {
        static const QRegularExpression opening(QStringLiteral("<p id=\"c"));
        // The sentence compares paragraph openings in the raw answer with fragments sent, so a
        // repeated id counts twice.
        throw BCError(TRTranslate::wrongCountSentence(answer.count(opening), fragments.size()));
    }
    return *translated;
}
