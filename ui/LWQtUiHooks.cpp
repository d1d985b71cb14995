#include "LWQtUiHooks.h"

#include "BCUI.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

namespace {

// "MP4, MOV (*.mp4 *.MP4 *.mov *.MOV)", or `name` before the patterns when given: file names on
// Linux are matched case by case.
QString nameFilter(const QStringList& extensions, const QString& name = {}) {
    if (extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension.toLower());
        patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    return QStringLiteral("%1 (%2)").arg(
        name.isEmpty() ? extensions.join(QStringLiteral(", ")).toUpper() : name,
        patterns.join(u' '));
}

// Shows a panel's message under its file list (the panel drawn by Qt has a grid layout), or in
// its title when the desktop draws the panel.
void showMessage(QFileDialog& dialog, const QString& message) {
    if (message.isEmpty())
        return;
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(message, &dialog);
        label->setObjectName(QStringLiteral("panelMessage"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (dialog.windowTitle().isEmpty()) {
        dialog.setWindowTitle(message);
    }
}

} // namespace

QString LWQtUiHooks::firstFolder() {
    // The user's Videos folder where there is one, else the home folder; never the folder the
    // program happened to be started from.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

void LWQtUiHooks::dress(QFileDialog& dialog) {
    // The panel drawn by Qt sizes its toolbar from the style's small icon size, which the
    // window's style sheet leaves at the platform's (a few pixels without a desktop theme).
    const BCUI& ui = BCUI::shared();
    const int side =
        std::max({16, ui.px(16), dialog.style()->pixelMetric(QStyle::PM_SmallIconSize)});
    for (auto* tool : dialog.findChildren<QToolButton*>())
        tool->setIconSize(QSize(side, side));
    // Room for the zoomed text's columns, within the screen's free area.
    const QScreen* screen =
        dialog.parentWidget() ? dialog.parentWidget()->screen() : dialog.screen();
    QSize size = dialog.sizeHint().expandedTo(QSize(ui.px(720), ui.px(460)));
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size());
    dialog.resize(size);
    // The details' columns (size, kind, date) and the places take what their zoomed text
    // needs once the folder is read, rather than the platform's widths.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (tree && model) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] {
            for (int column = 1; column < tree->header()->count(); ++column)
                tree->resizeColumnToContents(column);
        });
    }
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && splitter && splitter->count() == 2) {
        const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() + ui.px(12);
        const int whole = std::max(1, size.width() - ui.px(40));
        const int placesWidth = std::min(wanted, whole / 3);
        splitter->setSizes({placesWidth, whole - placesWidth});
    }
}

std::optional<QString> LWQtUiHooks::openPanel(const OpenPanel& panel) {
    QFileDialog dialog(m_window, panel.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The listed kinds first; any other file can still be picked, and the opener converts
    // what it can.
    if (!panel.extensions.isEmpty())
        dialog.setNameFilters(
            {nameFilter(panel.extensions, panel.filterName), QStringLiteral("All files (*)")});
    dialog.setDirectory(m_openFolder.isEmpty() || !QFileInfo(m_openFolder).isDir() ? firstFolder()
                                                                                   : m_openFolder);
    showMessage(dialog, panel.message);
    dress(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    m_openFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> LWQtUiHooks::savePanel(const SavePanel& panel) {
    QFileDialog dialog(m_window, panel.title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!panel.extensions.isEmpty()) {
        dialog.setNameFilter(nameFilter(panel.extensions));
        dialog.setDefaultSuffix(panel.extensions.first());
    }
    dialog.setDirectory(panel.startFolder.isEmpty() ? firstFolder() : panel.startFolder);
    showMessage(dialog, panel.message);
    dress(dialog);
    dialog.selectFile(panel.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

int LWQtUiHooks::question(const QString& title, const QString& message,
                          const QStringList& buttons) {
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Question);
    box.setText(title);
    box.setInformativeText(message);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (i == buttons.size() - 1 ? QMessageBox::RejectRole
                                                            : QMessageBox::DestructiveRole);
        made.append(box.addButton(buttons[i], role));
    }
    if (!made.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
        box.setEscapeButton(made.last());
    }
    box.exec();
    const auto index = made.indexOf(box.clickedButton());
    return index < 0 ? int(made.size()) - 1 : int(index);
}

void LWQtUiHooks::alert(const QString& title, const QString& message) {
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(message);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void LWQtUiHooks::beep() {
    QApplication::beep();
}

void LWQtUiHooks::reveal(const QString& path) {
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
