#pragma once

#include <QObject>
#include <QStringList>
#include <thread>

// Asks a LibreTranslate server which languages it translates one language into, on a thread of
// its own so that the window never waits on the network. A later question, or the object's end,
// stops the one before; only the last one's answer arrives. Made and used on the main thread.
class LWServerLanguages : public QObject {
    Q_OBJECT
public:
    explicit LWServerLanguages(QObject* parent = nullptr);
    ~LWServerLanguages() override;

    // Asks the server at `typedServer` (as typed in Settings) for the targets of `from` ("en").
    void ask(const QString& typedServer, const QString& from);

signals:
    // The server's targets for the language asked about, sorted; or the sentence why there are
    // none (an empty list with a failure).
    void answered(const QStringList& targets, const QString& failure);

private:
    std::jthread m_thread;
    quint64 m_question = 0;
};
