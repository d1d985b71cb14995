/*
 * Fetches a LibreTranslate server's language pairs on a worker thread and hands the targets of one
 * source language back as the answered signal. Each ask numbers its question, and the worker's
 * result is posted to the main thread and emitted only if the object still exists and no later
 * question has been asked.
 */
#include "LWServerLanguages.h"

#include "BCError.h"
#include "TRLibreTranslate.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

LWServerLanguages::LWServerLanguages(QObject* parent) : QObject(parent) {}

LWServerLanguages::~LWServerLanguages() = default; // the thread is asked to stop and joined

void LWServerLanguages::ask(const QString& typedServer, const QString& from) {
    // Raised before the server check, so even a question that fails at once makes any earlier
    // answer still in flight be dropped.
    const quint64 question = ++m_question;
    const QPointer<LWServerLanguages> self(this);
    // Delivered on the main thread, where the pointer may be read; an answer to an earlier
    // question is dropped.
    const auto deliver = [self, question](const QStringList& targets, const QString& failure) {
        // Posted to the application object rather than to this one, so the call still runs after
        // this object is gone, when the QPointer reads null.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, question, targets, failure] {
                if (self && self->m_question == question)
                    emit self->answered(targets, failure);
            },
            Qt::QueuedConnection);
    };
    const QUrl server = TRLibreTranslate::serverFrom(typedServer);
    if (server.isEmpty()) {
        deliver({}, QStringLiteral("No LibreTranslate server is set in Settings."));
        return;
    }
    // Assigning a new jthread requests stop on the previous worker and joins it, so ask waits
    // until that worker has returned.
    m_thread = std::jthread([server, from, deliver](std::stop_token stop) {
        try {
            // The list of languages needs no key.
            const QHash<QString, QStringList> pairs =
                TRLibreTranslate(server, QString()).languages(stop);
            QStringList targets = pairs.value(from);
            std::sort(targets.begin(), targets.end());
            deliver(targets, targets.isEmpty() ? QStringLiteral("The LibreTranslate server "
                                                                "translates nothing from this "
                                                                "language.")
                                               : QString());
        } catch (const BCCancelled&) {
        } catch (const BCError& e) {
            // A BCError is sent as its message with an empty list; a cancellation sends nothing.
            deliver({}, e.message());
        }
    });
}
