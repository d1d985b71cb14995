#pragma once

#include "LWUiHooks.h"

#include <QPointer>
#include <QWidget>

class QFileDialog;

// The UI hooks answered by real dialogs parented to the main window.
class LWQtUiHooks : public LWUiHooks {
public:
    explicit LWQtUiHooks(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }

    std::optional<QString> openPanel(const OpenPanel& panel) override;
    std::optional<QString> savePanel(const SavePanel& panel) override;
    int question(const QString& title, const QString& message, const QStringList& buttons) override;
    void alert(const QString& title, const QString& message) override;
    void beep() override;
    void reveal(const QString& path) override;

    // Where the file panels start when nothing else is known: the user's Videos folder, or the
    // home folder when there is none.
    static QString firstFolder();

private:
    // Gives a file panel drawn by Qt toolbar icons of a readable size.
    static void dress(QFileDialog& dialog);

    QPointer<QWidget> m_window;
    QString m_openFolder; // the folder of the last file opened
};
