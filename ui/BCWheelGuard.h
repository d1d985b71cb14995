#pragma once

#include <QObject>

// Sliders, spin boxes and combo boxes take the mouse wheel only while they have the focus (a
// click gives it); otherwise the wheel scrolls the area they stand in, or does nothing, so
// scrolling a bay or the settings never changes a value on the way. One filter for the whole
// application, installed once; main thread only.
class BCWheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application (again: nothing).
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
