#pragma once

#include <QString>
#include <QStringList>

// The application's one data folder, "<data folder>/Brindlecote/Lorowen Pro" (on Linux
// ~/.local/share/Brindlecote/Lorowen Pro, or under $XDG_DATA_HOME): the Whisper models, the
// projects and the personal dictionary live in it, beside the cache folder of the same name.
namespace BCDataFolder {

QString path();
// The folder earlier versions kept the Whisper models in: "<data folder>/BRCT Lorowen Pro".
QString oldPath();

// What merging an old folder into the data folder did.
struct Merged {
    int moved = 0;        // files now in the data folder
    QStringList kept;     // files left in the old folder (the data folder has its own, or the
                          // move failed), relative to it
    bool removed = false; // the old folder is gone (everything in it moved)
};

// Moves every file of `from` (with its subfolders) to the same place under `to`, only where `to`
// has no file there: nothing is ever written over, and a file that can't be moved stays where it
// was. Folders emptied by the move are removed; `from` itself only when nothing is left in it.
Merged merge(const QString& from, const QString& to);

// Once per start, before anything reads the data folder: merges the old folder into the data
// folder when there is one (a quick test when there isn't).
Merged adoptOldFolder();

} // namespace BCDataFolder
