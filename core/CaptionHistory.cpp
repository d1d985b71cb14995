/*
 * Keeps whole-list snapshots on an undo stack and a redo stack. `record` takes the list before and
 * after each change, while `undo` and `redo` take the current list and return the snapshot to
 * show. Successive edits that `key` maps to the same merge key within `mergeWindow` seconds reuse
 * the snapshot already on the undo stack, so one undo reverts them all. Undo, redo and reset clear
 * `lastKey`, so the next edit always starts a new step.
 */
#include "CaptionHistory.h"

#include <chrono>

double CaptionHistory::defaultClock() {
    using namespace std::chrono;
    // A steady clock keeps wall-clock adjustments from affecting merging.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<QString> CaptionHistory::key(const Captions& a, const Captions& b) {
    // A change in size, such as an insert or a delete, never merges.
    if (a.size() != b.size() || a.isEmpty())
        return std::nullopt;
    std::optional<qsizetype> changed;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        // A second changed caption means a wider edit, which gets no key.
        if (changed)
            return std::nullopt;
        changed = i;
    }
    if (!changed)
        return std::nullopt;
    const Caption& before = a[*changed];
    const Caption& after = b[*changed];
    if (before.id != after.id)
        return std::nullopt;
    const QString id = before.id.toString(QUuid::WithoutBraces).toUpper();
    // Text is compared first, so a change to both text and translation keys as ":text". Any other
    // difference, in times or in other fields, keys as ":time".
    if (before.text != after.text)
        return id + QStringLiteral(":text");
    if (before.translation != after.translation)
        return id + QStringLiteral(":translation");
    return id + QStringLiteral(":time");
}

void CaptionHistory::record(const Captions& oldList, const Captions& newList) {
    if (suspended || oldList == newList)
        return;
    const auto k = key(oldList, newList);
    const double t = now();
    // A merge only moves `lastTime` forward, so the window slides: edits 1 s apart keep merging
    // for as long as they continue.
    if (k && k == lastKey && t - lastTime < mergeWindow && !undoStack.isEmpty()) {
        lastTime = t;
        redoStack.clear();
        return;
    }
    undoStack.append(oldList);
    // The oldest snapshots are dropped first once the stack grows past `limit`.
    while (undoStack.size() > limit)
        undoStack.removeFirst();
    redoStack.clear();
    lastKey = k;
    lastTime = t;
}

// Takes the newest snapshot of `from` and keeps `current` on `to`. The limit is not applied to
// `to`: a redo may leave one snapshot more than the limit until the next recorded change.
std::optional<Captions> CaptionHistory::step(QList<Captions>& from, QList<Captions>& to,
                                             const Captions& current) {
    if (from.isEmpty())
        return std::nullopt;
    Captions snapshot = from.takeLast();
    // The current list goes onto the other stack so that the opposite operation can return to it.
    to.append(current);
    lastKey.reset();
    return snapshot;
}

std::optional<Captions> CaptionHistory::undo(const Captions& current) {
    return step(undoStack, redoStack, current);
}

std::optional<Captions> CaptionHistory::redo(const Captions& current) {
    return step(redoStack, undoStack, current);
}

void CaptionHistory::reset() {
    undoStack.clear();
    redoStack.clear();
    lastKey.reset();
}
