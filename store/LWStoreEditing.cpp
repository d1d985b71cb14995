// The store's caption editing operations. Each computes a whole new list and assigns it through
// setCaptions, so every edit is one undo step (or merges into the running one).
#include "BCText.h"
#include "CaptionEditing.h"
#include "CaptionMath.h"
#include "CaptionTiming.h"
#include "LWStore.h"

#include <algorithm>
#include <limits>

namespace {

// Stable sort by start, as adding and splitting leave the list.
void sortByStart(Captions& captions) {
    std::stable_sort(captions.begin(), captions.end(),
                     [](const Caption& a, const Caption& b) { return a.start < b.start; });
}

} // namespace

void LWStore::undo() {
    // Hands the current list to the history, which answers the list to show, or nothing when there
    // is no step to undo; applyHistoryStep handles both cases.
    applyHistoryStep(m_history.undo(m_captions), QStringLiteral("Undone."));
}

void LWStore::redo() {
    applyHistoryStep(m_history.redo(m_captions), QStringLiteral("Redone."));
}

// With no snapshot it only beeps: the captions, selection, tick and note stay as they were.
void LWStore::applyHistoryStep(const std::optional<Captions>& snapshot, const QString& note) {
    if (!snapshot) {
        m_hooks.beep();
        return;
    }
    // The flag covers just this one assignment. It must be cleared again before any later edit, or
    // that edit would not become an undo step.
    m_history.suspended = true;
    setCaptions(*snapshot); // autosaved, but not recorded again
    m_history.suspended = false;
    // The restored list may no longer hold the selected caption, so the selection is checked only
    // after the captions are in place.
    fixSelection();
    ++m_historyTick;
    emit historyTickChanged();
    setNote(note);
}

// Linear scan that returns the first caption with that id. A missing id and an id not in the list
// both give nothing.
std::optional<qsizetype> LWStore::indexOf(std::optional<QUuid> id) const {
    if (!id)
        return std::nullopt;
    for (qsizetype i = 0; i < m_captions.size(); ++i) {
        if (m_captions[i].id == *id)
            return i;
    }
    return std::nullopt;
}

// Clears the selection only when it names a caption that is no longer in the list. No selection at
// all is left alone.
void LWStore::fixSelection() {
    if (m_selected && !indexOf(m_selected))
        setSelected(std::nullopt);
}

void LWStore::addCaption() {
    if (!m_media)
        return;
    // The new caption keeps the rules it is checked against: the shortest time on screen and
    // the gap before the next caption, where there is room for them.
    const double shortest = m_rules.minDuration;
    // The gap comes from checkLimits() rather than from m_rules, so the new caption is spaced by
    // the same limit the problem checks use.
    const double gap = checkLimits().minGap;
    const double t = std::clamp(m_time, 0.0, m_media->duration);
    // A caption showing at the playhead (or ending just before it) is not covered: the new
    // one starts after it.
    double start = t;
    bool after = false; // moved past a caption at the playhead
    // Passes repeat until one moves nothing, because stepping past one caption can land inside
    // another that comes earlier in the list. The 0.01 lets a caption that starts within 10 ms
    // after the point count as being at it. Example with gap 0.1 and playhead 3: [2,4] pushes
    // start to 4.1, then [4.05,6] pushes it to 6.1.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Caption& c : m_captions) {
            if (c.start <= start + 0.01 && c.end + gap > start) {
                start = c.end + gap;
                moved = after = true;
            }
        }
    }
    // It ends a gap before the next caption, at the recording's end, or after 3 s.
    double limit = m_media->duration;
    // The limit is the earliest later start minus the gap, and never past the media's duration.
    // Example: start 5, next caption at 6.5, gap 0.1 gives limit 6.4, room 1.4 and end 6.4; with
    // no next caption and a 60 s file the end is 8.
    for (const Caption& c : m_captions) {
        if (c.start > start + 0.01 && c.start - gap < limit)
            limit = c.start - gap;
    }
    const double room = limit - start;
    // Under 0.1 s of room nothing is added. That is the same shortest length setStart and setEnd
    // keep.
    if (room < 0.1) {
        m_hooks.beep();
        setNote(QStringLiteral("There's no room for a new caption at the playhead."));
        return;
    }
    double end = start + std::min(room, 3.0);
    if (snapsToFrames()) {
        // On the video's frames, still within the room found.
        const double fps = frameRate();
        // The start snaps within [start, limit]. The end snaps no earlier than 0.1 s after the
        // snapped start, so snapping can't make the caption too short or push it into the next
        // one.
        start = CaptionTiming::onFrameGridWithin(start, fps, start, limit);
        end = CaptionTiming::onFrameGridWithin(end, fps, start + 0.1, limit);
    }
    const Caption added = Caption::make(start, end, QStringLiteral("New caption"));
    Captions list = m_captions;
    list.append(added);
    sortByStart(list);
    setCaptions(list);
    // Selection and the captionAdded signal come after setCaptions, so listeners find the id
    // already in the list.
    setSelected(added.id);
    emit captionAdded(added.id);
    const auto seconds = [](double s) { return QString::number(s, 'f', 1); };
    // A room shorter than the minimum duration is reported first, even when the caption was also
    // moved past one at the playhead.
    if (room < shortest)
        setNote(QStringLiteral("Added a %1 s caption: there's no room for the %2 s a caption "
                               "should last.")
                    .arg(seconds(room), seconds(shortest)));
    else if (after)
        setNote(QStringLiteral("Added a caption after the one at the playhead."));
    else
        setNote(QStringLiteral("Added a caption at %1.").arg(CaptionMath::stamp(start, u'.')));
}

void LWStore::deleteCaption(const QUuid& id) {
    // The index is read before removal, for the 1-based number in the note. An unknown id still
    // goes through setCaptions with an unchanged list, but gets no note.
    const auto i = indexOf(id);
    Captions list = m_captions;
    list.removeIf([&](const Caption& c) { return c.id == id; });
    // Read before setCaptions so the selection is cleared only when the deleted caption held it.
    const bool wasSelected = m_selected == id;
    setCaptions(list);
    if (wasSelected)
        setSelected(std::nullopt);
    if (i)
        setNote(QStringLiteral("Deleted caption %1.").arg(*i + 1));
}

void LWStore::nudgeCaption(const QUuid& id, double by) {
    const auto i = indexOf(id);
    if (!i)
        return;
    Captions list = m_captions;
    Caption& c = list[*i];
    // The caption's length is kept. last is the latest start that keeps the end within the
    // recording; without media there is no upper limit. Example: length 2, duration 10, start 7
    // nudged by +3 clamps to 8, so the end is 10.
    const double length = c.end - c.start;
    // Never before the recording's start nor past its end: a nudge there moves it up to the edge.
    const double last =
        m_media ? std::max(m_media->duration - length, 0.0) : std::numeric_limits<double>::max();
    double start = std::clamp(c.start + by, 0.0, last);
    if (snapsToFrames())
        start = CaptionTiming::onFrameGridWithin(start, frameRate(), 0.0, last);
    c.start = start;
    c.end = start + length;
    // Snapping the end may change the length by a fraction of a frame; it stays at least 0.1 s.
    // m_media is set here, because snapsToFrames() requires it.
    if (snapsToFrames())
        c.end = CaptionTiming::onFrameGridWithin(c.end, frameRate(), c.start + 0.1,
                                                 std::max(m_media->duration, c.start + 0.1));
    setCaptions(list);
}

void LWStore::setStart(const QUuid& id, double t) {
    const auto i = indexOf(id);
    if (!i)
        return;
    Captions list = m_captions;
    Caption& c = list[*i];
    // The start can move no closer than 0.1 s to the end, and never below 0. Example: end 5 and
    // typed 4.95 give start 4.9.
    const double latest = std::max(c.end - 0.1, 0.0);
    c.start = snapsToFrames() ? CaptionTiming::onFrameGridWithin(t, frameRate(), 0.0, latest)
                              : std::clamp(t, 0.0, latest);
    setCaptions(list);
}

void LWStore::setEnd(const QUuid& id, double t) {
    const auto i = indexOf(id);
    if (!i)
        return;
    Captions list = m_captions;
    Caption& c = list[*i];
    const double duration = m_media ? m_media->duration : 0.0;
    // The end lies between start + 0.1 and the duration. When the duration is shorter than that,
    // start + 0.1 is used.
    const double upper = std::max(duration, c.start + 0.1);
    c.end = snapsToFrames() ? CaptionTiming::onFrameGridWithin(t, frameRate(), c.start + 0.1, upper)
                            : std::min(upper, std::max(c.start + 0.1, t));
    setCaptions(list);
}

// The checks here match the limits setStart and setEnd apply, so a typed time outside them is
// refused with a beep and a note instead of being quietly clamped. It returns true only when the
// time was applied.
bool LWStore::typeTime(const QUuid& id, bool start, const QString& text) {
    const auto i = indexOf(id);
    if (!i)
        return false;
    const Caption& c = m_captions[*i];
    const auto refuse = [this](const QString& why) {
        m_hooks.beep();
        setNote(why);
        return false;
    };
    const std::optional<double> value = readTime(text);
    const QString like = showsTimecode() ? timeText(62.5) : QStringLiteral("00:01:02.500");
    if (!value)
        return refuse(
            text.trimmed().isEmpty()
                ? QStringLiteral("Type a time like %1.").arg(like)
                : QStringLiteral("“%1” isn't a time. Type one like %2.").arg(text.trimmed(), like));
    constexpr double shortest = 0.1; // as setStart and setEnd keep it
    if (start) {
        if (*value >= c.end)
            return refuse(QStringLiteral("A caption can't start after it ends."));
        // Example: with end 5.0, a typed 4.95 passes the check above but fails this one, because
        // 4.95 > 4.9.
        if (*value > c.end - shortest)
            return refuse(QStringLiteral("A caption must last at least 0.1 s."));
        setStart(id, *value);
    } else {
        if (*value <= c.start)
            return refuse(QStringLiteral("A caption can't end before it starts."));
        if (*value < c.start + shortest)
            return refuse(QStringLiteral("A caption must last at least 0.1 s."));
        if (m_media && *value > m_media->duration)
            return refuse(QStringLiteral("The recording ends at %1; a caption can't end later.")
                              .arg(timeText(m_media->duration)));
        setEnd(id, *value);
    }
    return true;
}

void LWStore::setText(const QUuid& id, const QString& text) {
    const auto i = indexOf(id);
    // An unchanged text returns early, so nothing is assigned and no empty undo step is made.
    if (!i || m_captions[*i].text == text)
        return;
    Captions list = m_captions;
    list[*i].text = text;
    setCaptions(list);
}

void LWStore::setTranslation(const QUuid& id, const QString& text) {
    const auto i = indexOf(id);
    if (!i || m_captions[*i].translation == text)
        return;
    Captions list = m_captions;
    list[*i].translation = text;
    setCaptions(list);
}

void LWStore::splitAtPlayhead(const QUuid& id) {
    const auto i = indexOf(id);
    const double at = editTime(m_time);
    // The split point is the playhead, snapped to a frame when snapping is on. An unknown id or a
    // split that CaptionMath refuses gives a beep only.
    const auto halves = i ? CaptionMath::split(m_captions[*i], at) : std::nullopt;
    if (!halves) {
        m_hooks.beep();
        return;
    }
    Caption first = halves->first;
    // The first half keeps the original id, so anything that holds that id still finds it. The
    // second half goes in just after it and becomes the selection.
    first.id = id;
    Captions list = m_captions;
    list[*i] = first;
    list.insert(*i + 1, halves->second);
    setCaptions(list);
    setSelected(halves->second.id);
    setNote(QStringLiteral("Split caption %1 at %2.").arg(*i + 1).arg(timeText(at)));
}

void LWStore::mergeWithNext(const QUuid& id) {
    const auto i = indexOf(id);
    if (!i || *i + 1 >= m_captions.size()) {
        m_hooks.beep();
        return;
    }
    const Caption& a = m_captions[*i];
    const Caption& b = m_captions[*i + 1];
    QString text = a.text + u' ' + b.text;
    text.replace(u'\n', u' ');
    // The span runs from the earlier start to the later end, so it covers both captions even when
    // they overlap. The two texts are joined on one line with a space.
    Caption merged{
        a.id, std::min(a.start, b.start), std::max(a.end, b.end), BCText::trimBlanks(text), {}};
    // Each side's marks, the second's only where its words now stand.
    merged.confidence = CaptionMath::carryConfidence(a, merged.text);
    // The offset in the merged text where the second caption's words begin. Example: "Hello" +
    // "world" gives "Hello world", and 11 − 5 = 6.
    const qsizetype second = merged.text.size() - b.text.trimmed().size();
    for (const WordConfidence& w : CaptionMath::carryConfidence(b, merged.text)) {
        if (w.at >= second)
            merged.confidence.append(w);
    }
    Captions list = m_captions;
    list[*i] = merged;
    list.removeAt(*i + 1);
    setCaptions(list);
    setNote(QStringLiteral("Merged captions %1 and %2.").arg(*i + 1).arg(*i + 2));
}

void LWStore::shiftAll(double by) {
    Captions list = m_captions;
    for (Caption& c : list) {
        // Captions shifted before zero collect at 0 and keep at least 0.1 s. Example: [1,2]
        // shifted by −3 becomes [0,0.1]. Nothing is clamped to the duration.
        c.start = std::max(c.start + by, 0.0);
        c.end = std::max(c.end + by, c.start + 0.1);
    }
    setCaptions(list);
}

void LWStore::rewrap() {
    Captions list = m_captions;
    // Every caption is rewrapped to the rules' line length and line count, and the whole list is
    // assigned at once, as a single step.
    for (Caption& c : list)
        c.text = CaptionMath::wrap(c.text, m_rules.maxCharsPerLine, m_rules.maxLines);
    setCaptions(list);
}

void LWStore::restorePrevious() {
    if (!m_previousCaptions) {
        m_hooks.beep();
        return;
    }
    const Captions previous = *m_previousCaptions;
    // The two lists swap places, so a second restore brings the current list back. An empty
    // current list is not kept; the previous one is cleared instead.
    setPreviousCaptions(m_captions.isEmpty() ? std::nullopt : std::optional(m_captions));
    setCaptions(previous);
    setSelected(std::nullopt);
    setNote(QStringLiteral("Restored the previous %1 captions.").arg(previous.size()));
}
