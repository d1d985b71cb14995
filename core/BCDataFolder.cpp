#include "BCDataFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace BCDataFolder {

namespace {

QString genericData() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Moves one file to `target` (which does not exist): a rename, or across file systems a copy
// under a temporary name renamed into place and only then the original removed.
bool moveFile(const QString& source, const QString& target) {
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    if (QFile::rename(source, target))
        return true;
    const QString part = target + QStringLiteral(".moving");
    QFile::remove(part);
    if (!QFile::copy(source, part))
        return false;
    if (QFileInfo(part).size() != QFileInfo(source).size() || QFileInfo::exists(target) ||
        !QFile::rename(part, target)) {
        QFile::remove(part);
        return false;
    }
    if (!QFile::remove(source)) {
        // Both copies stay; the old one is kept with what else couldn't move.
        return false;
    }
    return true;
}

} // namespace

QString path() {
    return genericData() + QStringLiteral("/Brindlecote/Lorowen Pro");
}

QString oldPath() {
    return genericData() + QStringLiteral("/BRCT Lorowen Pro");
}

Merged merge(const QString& from, const QString& to) {
    Merged merged;
    const QDir source(from);
    if (from.isEmpty() || !source.exists())
        return merged;
    const QDir target(to);
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    QStringList all;
    while (files.hasNext())
        all.append(files.next());
    for (const QString& file : all) {
        const QString relative = source.relativeFilePath(file);
        const QString destination = target.filePath(relative);
        // Never over a file (or a folder, or a link) already there.
        if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink() ||
            !moveFile(file, destination)) {
            merged.kept.append(relative);
            continue;
        }
        ++merged.moved;
    }
    // The folders emptied by the move, deepest first; rmdir refuses any that still hold a file.
    QDirIterator folders(from, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    QStringList emptied;
    while (folders.hasNext())
        emptied.append(folders.next());
    std::sort(emptied.begin(), emptied.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : emptied)
        QDir().rmdir(folder);
    merged.removed = QDir().rmdir(from);
    return merged;
}

Merged adoptOldFolder() {
    const QString old = oldPath();
    if (!QFileInfo(old).isDir())
        return {};
    return merge(old, path());
}

} // namespace BCDataFolder
