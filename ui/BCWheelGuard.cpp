#include "BCWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// A control whose value the wheel would change.
bool valued(const QWidget* widget) {
    return (qobject_cast<const QAbstractSlider*>(widget) &&
            !qobject_cast<const QScrollBar*>(widget)) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget);
}

} // namespace

void BCWheelGuard::install() {
    static QPointer<BCWheelGuard> installed;
    if (installed || !qApp)
        return;
    installed = new BCWheelGuard(qApp);
    qApp->installEventFilter(installed);
}

bool BCWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!valued(widget))
        return false;
    // The application gives the focus to a control with Qt::WheelFocus (spin boxes and combo
    // boxes have it) before any filter sees the wheel: such controls take the focus from a
    // click or Tab only.
    if (type == QEvent::Polish) {
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus())
        return false;
    // The wheel goes to the scrolling area around the control instead.
    auto* wheel = static_cast<QWheelEvent*>(event);
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area)
            continue;
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent moved(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source());
        QCoreApplication::sendEvent(viewport, &moved);
        break;
    }
    return true;
}
