#pragma once

#include "LWUiHooks.h"

#include <QList>
#include <QStringList>
#include <deque>

// UI hooks with scripted answers that record every call, for headless store tests.
class ScriptedHooks : public LWUiHooks {
public:
    struct Alert {
        QString title;
        QString message;
    };
    struct Question {
        QString title;
        QString message;
        QStringList buttons;
    };

    std::deque<std::optional<QString>> openAnswers; // nothing = cancel
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<int> questionAnswers;

    // Panels are kept in the order they were shown, so a test can check both how many appeared and
    // what each one asked for.
    QList<OpenPanel> openPanels;
    QList<SavePanel> savePanels;
    QList<Alert> alerts;
    QList<Question> questions;
    QStringList revealed;
    int beeps = 0;

    std::optional<QString> openPanel(const OpenPanel& panel) override {
        openPanels.append(panel);
        return next(openAnswers);
    }
    std::optional<QString> savePanel(const SavePanel& panel) override {
        savePanels.append(panel);
        return next(saveAnswers);
    }
    int question(const QString& title, const QString& message,
                 const QStringList& buttons) override {
        questions.append({title, message, buttons});
        // With no scripted answer the last button is chosen: for buttons {"Save", "Cancel"} that
        // is 1, and an empty button list gives -1.
        if (questionAnswers.empty())
            return int(buttons.size()) - 1;
        const int answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    void alert(const QString& title, const QString& message) override {
        alerts.append({title, message});
    }
    void beep() override { ++beeps; }
    void reveal(const QString& path) override { revealed.append(path); }

private:
    // A queue that runs dry reads the same as a queued nothing, so a test that scripts too few
    // answers sees cancels instead of failing.
    static std::optional<QString> next(std::deque<std::optional<QString>>& answers) {
        if (answers.empty())
            return std::nullopt;
        const bool chosen = answers.front().has_value();
        const QString path = chosen ? *answers.front() : QString();
        answers.pop_front();
        return chosen ? std::optional<QString>(path) : std::nullopt;
    }
};
