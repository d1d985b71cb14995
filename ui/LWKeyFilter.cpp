/*
 * Turns key presses in one main window into playback and caption commands on an LWStore and routes
 * undo and redo to the store. It works as an event filter in two phases. During ShortcutOverride
 * it claims Ctrl+Z, Ctrl+Shift+Z and a bare Delete outside the delete areas, so that the window's
 * shortcuts do not take them. During KeyPress it runs undo or redo first. Other keys are acted on
 * only when reachesHandler says the focused widget would not use them, and handle() then maps them
 * to store calls. Keys are ignored unless this window is active and no popup or modal widget is
 * open.
 */
#include "LWKeyFilter.h"

#include "CaptionMath.h"
#include "LWStore.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

LWKeyFilter::LWKeyFilter(LWStore& store, QWidget& window)
    : QObject(&window), m_store(store), m_window(window) {}

bool LWKeyFilter::windowHasKeys() const {
    if (QApplication::activeWindow() != &m_window || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    // With no focus widget the window still takes keys; focus in another top-level window does
    // not.
    return !focus || focus->window() == &m_window;
}

bool LWKeyFilter::inDeleteArea(const QWidget* focus) const {
    // A focus widget inside one of m_deleteAreas keeps a bare Delete for itself; everywhere else
    // the filter claims Delete.
    return focus && std::any_of(m_deleteAreas.begin(), m_deleteAreas.end(), [focus](QWidget* area) {
               return area == focus || area->isAncestorOf(focus);
           });
}

bool LWKeyFilter::reachesHandler(const QObject* focus, Qt::KeyboardModifiers modifiers, int key) {
    // Chords with Ctrl, Alt or Meta are left to shortcuts and widgets. Shift alone passes, so it
    // can widen seeks and nudges.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // A slider moves with the arrows.
    if (qobject_cast<const QAbstractSlider*>(focus) &&
        (key == Qt::Key_Left || key == Qt::Key_Right))
        return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
        return false;
    // Editable text widgets keep every key for typing; read-only ones let the keys through as
    // commands.
    if (const auto* text = qobject_cast<const QTextEdit*>(focus))
        return text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        return plain->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(focus))
        return !combo->isEditable();
    return true;
}

bool LWKeyFilter::isCommand(int key, const QString& text) {
    if (key == Qt::Key_Right || key == Qt::Key_Left || key == Qt::Key_Space)
        return true;
    // The typed character is lowercased, so "J" and "j" both count as commands.
    return text.size() == 1 && QStringLiteral("[]jlkns").contains(text.front().toLower());
}

bool LWKeyFilter::handle(LWStore& store, int key, bool shift, const QString& text) {
    switch (key) {
    case Qt::Key_Right:
        // Example: Right moves the playhead 0.2 s forward, and Shift+Right moves it 5 s.
        store.seek(store.time() + (shift ? 5.0 : 0.2));
        return true;
    case Qt::Key_Left:
        store.seek(store.time() - (shift ? 5.0 : 0.2));
        return true;
    case Qt::Key_Space:
        store.togglePlay();
        return true;
    default:
        break;
    }
    if (text.size() != 1)
        return false;
    const QChar typed = text.front();
    if (typed == u'[' || typed == u']') {
        if (const auto id = store.selected())
            store.nudgeCaption(*id, (typed == u'[' ? -1 : 1) * (shift ? 5 : 1) * store.nudgeStep());
        return true;
    }
    switch (typed.toLower().unicode()) {
    case u'j':
        store.seek(store.time() - 2);
        return true;
    case u'l':
        store.seek(store.time() + 2);
        return true;
    case u'k':
        // K only pauses: when playback is stopped it does nothing, but the key is still consumed.
        if (store.playing())
            store.togglePlay();
        return true;
    case u'n':
        store.addCaption();
        return true;
    case u's': {
        std::optional<QUuid> id = store.selected();
        if (!id) {
            // Without a selection, the caption active at the playhead is split; if none is active
            // the key is consumed with no effect.
            if (const auto index = CaptionMath::active(store.captions(), store.time()))
                id = store.captions()[*index].id;
        }
        if (id)
            store.splitAtPlayhead(*id);
        return true;
    }
    default:
        return false;
    }
}

namespace {

enum class Edit { none, undo, redo };

// A field with typing of its own not yet handed on keeps its undo.
bool keepsUndo(const QWidget* focus) {
    const auto* field = qobject_cast<const QLineEdit*>(focus);
    // Only a line edit flagged "keepsUndo" and modified since its last handover keeps Ctrl+Z for
    // its own undo.
    return field && field->property("keepsUndo").toBool() && field->isModified();
}

Edit editKey(const QKeyEvent* key) {
    // The keypad flag is removed so the same key combination counts as undo or redo whether or not
    // the keypad flag is set. Any extra modifier, such as Alt, gives none.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_Z)
        return Edit::none;
    if (modifiers == Qt::ControlModifier)
        return Edit::undo;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return Edit::redo;
    return Edit::none;
}

} // namespace

bool LWKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Other event types, non-widget objects, or a moment when the window doesn't have the keys
    // pass through unchanged.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        !watched->isWidgetType() || !windowHasKeys())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* focus = QApplication::focusWidget();
    if (type == QEvent::ShortcutOverride) {
        // Claiming the override keeps the key from the window's shortcuts and sends it here as
        // a key press: undo and redo then go to the store even where a text field would keep
        // them for its own undo, and Delete outside the list and lane deletes nothing.
        const bool bareDelete = key->key() == Qt::Key_Delete &&
                                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((editKey(key) != Edit::none && !keepsUndo(focus)) ||
            (bareDelete && !inDeleteArea(focus))) {
            key->accept();
            return true;
        }
        return false;
    }
    // This check runs before reachesHandler, so undo and redo reach the store even from a text
    // field unless keepsUndo holds.
    switch (keepsUndo(focus) ? Edit::none : editKey(key)) {
    case Edit::undo:
        m_store.undo();
        return true;
    case Edit::redo:
        m_store.redo();
        return true;
    case Edit::none:
        break;
    }
    // Key presses reach the focus widget first and then each widget up the parent chain; a
    // command consumes the press, so one press is one command.
    if (!reachesHandler(focus, key->modifiers(), key->key()))
        return false;
    // The Shift flag is reduced to a bool; handle()'s result decides whether the press is consumed
    // or continues on to the widget.
    return handle(m_store, key->key(), key->modifiers() & Qt::ShiftModifier, key->text());
}
