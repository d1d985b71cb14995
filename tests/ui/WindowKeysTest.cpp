// The main window's keyboard as a captioner meets it: single keys belong to the window only while
// it has the keys, a time field gives the focus back on Return and Escape, Ctrl+Z / Ctrl+Shift+Z
// are the store's undo and redo everywhere in the window, and Delete deletes only from the list
// or the lane. Driven with real key and mouse events on the whole window.
#include "BCUI.h"
#include "FakePlayer.h"
#include "LWCaptionRow.h"
#include "LWFindBar.h"
#include "LWHeader.h"
#include "LWLane.h"
#include "LWMainWindow.h"
#include "LWStack.h"
#include "LWStatusBar.h"
#include "LWStore.h"
#include "LWWordMarks.h"
#include "TestServices.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {

class WindowKeys : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<LWMainWindow>(services.get());
        LWStore& s = window->store();
        auto fake = std::make_unique<FakePlayer>();
        player = fake.get();
        s.setPlayer(std::move(fake));
        BCOpenedMedia media;
        media.original = QUrl::fromLocalFile(QStringLiteral("/tmp/keys.mp4"));
        media.playable = media.original;
        media.duration = 30;
        media.hasVideo = true;
        media.hasAudio = true;
        media.naturalSize = QSize(1920, 1080);
        s.setMedia(media);
        s.setCaptions({Caption::make(1, 2, QStringLiteral("First")),
                       Caption::make(3, 4, QStringLiteral("Second")),
                       Caption::make(5, 6, QStringLiteral("Third"))});
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override { window.reset(); }

    LWStore& store() { return window->store(); }
    LWCaptionRow* row(int index) {
        return window->stack()->list()->rowFor(store().captions()[index].id);
    }
    QAction* action(const QString& text) {
        for (QAction* a : window->findChildren<QAction*>()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
    // Types each character of `text` into the focus widget.
    static void type(const QString& text) {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }

    TestServices services; // outlives the window
    std::unique_ptr<LWMainWindow> window;
    FakePlayer* player = nullptr;
};

TEST_F(WindowKeys, SingleKeysActOnlyWhileTheWindowHasTheKeys) {
    const Captions before = store().captions();
    // In the window, Space plays and K pauses.
    window->stack()->list()->setFocus();
    QTest::keyClick(window->stack()->list(), Qt::Key_Space);
    EXPECT_TRUE(store().playing());
    QTest::keyClick(window->stack()->list(), Qt::Key_K);
    EXPECT_FALSE(store().playing());

    // A message box over the window: Space presses its button, nothing else happens.
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Ask"), QStringLiteral("Sure?"),
                        QMessageBox::Ok | QMessageBox::Cancel, window.get());
        box.setDefaultButton(QMessageBox::Cancel);
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        box.button(QMessageBox::Ok)->setFocus();
        QTest::keyClick(box.button(QMessageBox::Ok), Qt::Key_Space);
        EXPECT_EQ(box.result(), QMessageBox::Ok);
        EXPECT_FALSE(store().playing());
    }

    // Another window of the application with a list: type-ahead and arrows stay in it.
    QWidget other;
    auto* list = new QListWidget(&other);
    list->addItems({QStringLiteral("alpha"), QStringLiteral("north"), QStringLiteral("south")});
    (new QVBoxLayout(&other))->addWidget(list);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    list->setFocus();
    store().seek(10);
    QTest::keyClick(list, 'n');
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("north"));
    for (const char key : {'s', ' '})
        QTest::keyClick(list, key);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(store().captions(), before);
    EXPECT_DOUBLE_EQ(store().time(), 10);
    EXPECT_FALSE(store().playing());
    other.hide();

    // An open drop-down of the window: its type-ahead adds and splits nothing.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QComboBox* language = window->stack()->languagePicker();
    language->setFocus();
    language->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    for (const char key : {'n', 's'})
        QTest::keyClick(QApplication::activePopupWidget(), key);
    EXPECT_EQ(store().captions(), before);
    language->hidePopup();
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // A slider of the style bay moves with the arrows; the playhead stays.
    window->showBay(1);
    auto* slider = window->findChild<QAbstractSlider*>();
    ASSERT_TRUE(slider);
    slider->setFocus();
    const int value = slider->value();
    QTest::keyClick(slider, slider->value() < slider->maximum() ? Qt::Key_Right : Qt::Key_Left);
    EXPECT_NE(slider->value(), value);
    EXPECT_DOUBLE_EQ(store().time(), 10);
    // Back in the window, the keys work again.
    window->showBay(0);
    window->stack()->list()->setFocus();
    QTest::keyClick(window->stack()->list(), Qt::Key_N);
    EXPECT_EQ(store().captions().size(), before.size() + 1);
}

TEST_F(WindowKeys, TimeFieldHandsTheFocusBackAndUndoIsTheStores) {
    QLineEdit* start = row(1)->startField();
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(start->hasFocus());
    start->selectAll();
    type(QStringLiteral("00:00:02.500"));
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store().captions()[1].start, 2.5);
    EXPECT_FALSE(start->hasFocus());
    EXPECT_TRUE(window->stack()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == window->stack());
    // The single keys are the window's again, not typed into the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(store().playing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
    EXPECT_FALSE(store().playing());
    EXPECT_EQ(row(1)->startField()->text(), QStringLiteral("00:00:02.500"));

    // Ctrl+Z and Ctrl+Shift+Z undo and redo the store's change.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(store().captions()[1].start, 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(store().captions()[1].start, 2.5);

    // A change made elsewhere is undone from inside a time field too.
    store().nudgeCaption(store().captions()[0].id, 0.1);
    EXPECT_DOUBLE_EQ(store().captions()[0].start, 1.1);
    start = row(1)->startField();
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(start->hasFocus());
    QTest::keyClick(start, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(store().captions()[0].start, 1);

    // Escape drops what was typed and leaves the field.
    start->selectAll();
    type(QStringLiteral("00:00:09"));
    QTest::keyClick(start, Qt::Key_Escape);
    EXPECT_FALSE(start->hasFocus());
    EXPECT_EQ(row(1)->startField()->text(), QStringLiteral("00:00:02.500"));
    EXPECT_DOUBLE_EQ(store().captions()[1].start, 2.5);
}

// A time field once took every key: "00:00:00.150" followed by Space K J L S N read
// "00:00:00.150 kjlsn" and nothing played or split; Ctrl+Z undid earlier caption edits while the
// field kept its typing, Enter threw invalid text away without a word, and a start typed after
// the end made a 0.1 s caption. A person's keys, on the real field in the real window.
TEST_F(WindowKeys, TimeFieldTakesOnlyATimeAndHandsTheWindowItsKeys) {
    store().setCaptions({Caption::make(1, 4, QStringLiteral("one two three four")),
                         Caption::make(5, 6, QStringLiteral("Second"))});
    store().resetHistory();
    store().seek(2.5);
    QLineEdit* start = row(0)->startField();
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(start->hasFocus());
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("00:00:00.150"));
    EXPECT_EQ(start->text(), QStringLiteral("00:00:00.150"));
    EXPECT_DOUBLE_EQ(store().captions()[0].start, 1); // not yet handed on

    // Space hands the time to the caption, gives the keys back to the window and plays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_DOUBLE_EQ(store().captions()[0].start, 0.15);
    EXPECT_TRUE(store().playing());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(row(0)->startField()->text(), QStringLiteral("00:00:00.150"));
    // K pauses, J and L jump, S splits the selected caption at the playhead, N adds one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
    EXPECT_FALSE(store().playing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
    EXPECT_DOUBLE_EQ(store().time(), 0.5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L);
    EXPECT_DOUBLE_EQ(store().time(), 2.5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    ASSERT_EQ(store().captions().size(), 3);
    EXPECT_DOUBLE_EQ(store().captions()[0].end, 2.5);
    store().seek(4.3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N);
    EXPECT_EQ(store().captions().size(), 4);
    EXPECT_EQ(store().captions()[0].start, 0.15);

    // A letter in a time field is refused at the key.
    store().setCaptions({Caption::make(1, 4, QStringLiteral("First")),
                         Caption::make(5, 6, QStringLiteral("Second"))});
    const Captions before = store().captions();
    QLineEdit* end = row(0)->endField();
    QTest::mouseClick(end, Qt::LeftButton);
    QTest::keyClick(end, Qt::Key_End);
    QTest::keyClick(end, Qt::Key_X);
    EXPECT_EQ(end->text(), QStringLiteral("00:00:04.000"));

    // Ctrl+Z over typing drops the typing and leaves the captions alone; once the field shows
    // the stored time again, Ctrl+Z is the window's undo.
    QTest::keyClick(end, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("00:00:03"));
    QTest::keyClick(end, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(end->text(), QStringLiteral("00:00:04.000"));
    EXPECT_TRUE(end->hasFocus());
    EXPECT_EQ(store().captions(), before);
    QTest::keyClick(end, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().captions().size(), 4); // the list before the last assignment

    // Times that can't be taken: the reason in the status bar, nothing changed, the field kept.
    store().setCaptions(before);
    struct Refused {
        bool start;
        QString typed;
        QString why;
    };
    const Refused refused[] = {
        {true, QStringLiteral("00:00:09"), QStringLiteral("A caption can't start after it ends.")},
        {false, QStringLiteral("0.5"), QStringLiteral("A caption can't end before it starts.")},
        {false, QStringLiteral("1:2:3:4"),
         QStringLiteral("“1:2:3:4” isn't a time. Type one like 00:01:02.500.")},
        {false, QStringLiteral("00:01:00"),
         QStringLiteral("The recording ends at 00:00:30.000; a caption can't end later.")},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.typed.toStdString());
        QLineEdit* field = r.start ? row(0)->startField() : row(0)->endField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        type(r.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(store().captions(), before);
        EXPECT_EQ(window->findChild<LWStatusBar*>()->text(), r.why);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text(), r.typed);
        // Space does not leave a field whose time is refused.
        QTest::keyClick(field, Qt::Key_Space);
        EXPECT_FALSE(store().playing());
        // Escape restores the stored time and gives the keys back.
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(field->text(), LWCaptionRow::timeText(r.start ? 1 : 4));
    }

    // Tab hands the time on and moves to the next field.
    start = row(0)->startField();
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("2"));
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(store().captions()[0].start, 2);
    EXPECT_EQ(QApplication::focusWidget(), row(0)->endField());
}

// N once made a caption that broke the app's own checks, and the typing after it went nowhere.
// Now the new caption passes the checks where there is room and its text takes the typing.
TEST_F(WindowKeys, NewCaptionPassesTheChecksAndTakesTheTyping) {
    store().setCaptions({Caption::make(1, 2, QStringLiteral("First")),
                         Caption::make(3, 4, QStringLiteral("Second")),
                         Caption::make(9.5, 11, QStringLiteral("Third"))});
    store().seek(8);
    window->stack()->list()->setFocus();
    QTest::keyClick(window->stack()->list(), Qt::Key_N);
    ASSERT_EQ(store().captions().size(), 4);
    const Caption added = store().captions()[2];
    EXPECT_DOUBLE_EQ(added.start, 8);
    EXPECT_NEAR(added.end, 9.417, 1e-9);
    EXPECT_TRUE(store().problemsOf(added.id).isEmpty());
    ASSERT_EQ(QApplication::focusWidget(), row(2)->textField());
    type(QStringLiteral("Hello there"));
    EXPECT_EQ(store().captions()[2].text, QStringLiteral("Hello there"));
    // Escape gives the keys back: Space plays again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(store().playing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);

    // From the Style bay, N brings the list forward with the new caption's text to type in.
    window->showBay(1);
    store().seek(20);
    window->lane()->setFocus();
    QTest::keyClick(window->lane(), Qt::Key_N);
    EXPECT_EQ(window->bay(), 0);
    ASSERT_EQ(store().captions().size(), 5);
    ASSERT_EQ(QApplication::focusWidget(), row(4)->textField());
    type(QStringLiteral("Late"));
    EXPECT_EQ(store().captions()[4].text, QStringLiteral("Late"));

    // Where there is no room the status bar says so.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    store().seek(2.96);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N);
    EXPECT_EQ(store().captions().size(), 5);
    EXPECT_EQ(window->findChild<LWStatusBar*>()->text(),
              QStringLiteral("There's no room for a new caption at the playhead."));
}

// Turns the mouse wheel one notch down with the pointer over the middle of `target`, delivered
// to the widget under the pointer as the window system delivers it: spontaneous, so the
// application gives the focus by the widget's policy and passes the wheel up the parents.
void wheelOver(QWidget* target) {
    const QPoint global = target->mapToGlobal(target->rect().center());
    QWidget* window = target->window();
    QWidget* under = window->childAt(window->mapFromGlobal(global));
    if (!under)
        under = target;
    QWheelEvent wheel(under->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() would take the spontaneity away again.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(under, &wheel);
}

template <typename T> T* named(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>()) {
        if (w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

// Scrolling the Style bay once moved Edge margin from 7 % to 6 % and Characters per line from 42
// to 40 on the way (and the line-length check follows that limit). Sliders, spin boxes and
// combo boxes take the wheel only when they have the focus; otherwise the bay scrolls.
TEST_F(WindowKeys, TheWheelScrollsTheBaysWithoutChangingTheirSettings) {
    BCUI::shared().setZoom(1.25);
    window->resize(1100, 700);
    window->showBay(1);
    QApplication::processEvents();
    auto* margin = named<QAbstractSlider>(window.get(), QStringLiteral("Edge margin"));
    auto* chars = named<QAbstractSlider>(window.get(), QStringLiteral("Characters per line"));
    auto* font = named<QComboBox>(window.get(), QStringLiteral("Font"));
    ASSERT_TRUE(margin && chars && font);
    QScrollArea* bay = nullptr;
    for (QWidget* up = margin->parentWidget(); up && !bay; up = up->parentWidget())
        bay = qobject_cast<QScrollArea*>(up);
    ASSERT_TRUE(bay);
    QScrollBar* bar = bay->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the bay needs to scroll for this test";
    window->lane()->setFocus();
    const CaptionStyle style = store().style();
    const CaptionMath::Rules rules = store().rules();
    for (QWidget* control : {static_cast<QWidget*>(font), static_cast<QWidget*>(margin),
                             static_cast<QWidget*>(chars)}) {
        bay->ensureWidgetVisible(control);
        QApplication::processEvents();
        const int before = bar->value();
        wheelOver(control);
        EXPECT_EQ(store().style().font, style.font) << control->accessibleName().toStdString();
        EXPECT_EQ(store().style(), style) << control->accessibleName().toStdString();
        EXPECT_EQ(store().rules(), rules) << control->accessibleName().toStdString();
        if (before < bar->maximum()) {
            EXPECT_GT(bar->value(), before) << control->accessibleName().toStdString();
        }
    }
    // Clicked first, a slider takes the wheel.
    bay->ensureWidgetVisible(margin);
    margin->setFocus(Qt::MouseFocusReason);
    wheelOver(margin);
    EXPECT_NE(store().style().marginPercent, style.marginPercent);
    store().setStyle(style); // remembered: the next tests start from the same look

    // The same in Settings.
    action(QStringLiteral("Settings…"))->trigger();
    QWidget* settings = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Settings"))
            settings = w;
    }
    ASSERT_TRUE(settings);
    window->lane()->setFocus();
    const CaptionChecks::Limits limits = store().checkLimits();
    for (QAbstractSpinBox* box : settings->findChildren<QAbstractSpinBox*>()) {
        if (auto* area = settings->findChild<QScrollArea*>())
            area->ensureWidgetVisible(box);
        wheelOver(box);
    }
    for (QComboBox* box : settings->findChildren<QComboBox*>()) {
        const int index = box->currentIndex();
        if (box->isVisible())
            wheelOver(box);
        EXPECT_EQ(box->currentIndex(), index) << box->accessibleName().toStdString();
    }
    EXPECT_EQ(store().checkLimits(), limits);
    settings->close();
    BCUI::shared().setZoom(1.0);
}

TEST_F(WindowKeys, DeleteOnlyFromTheListOrTheLane) {
    store().setSelected(store().captions()[0].id);
    // The focus on a header button: Delete deletes nothing.
    auto* button = window->header()->findChild<QAbstractButton*>();
    ASSERT_TRUE(button);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Delete);
    EXPECT_EQ(store().captions().size(), 3);
    // In the list it deletes the selected caption.
    window->stack()->list()->setFocus();
    QTest::keyClick(window->stack()->list(), Qt::Key_Delete);
    ASSERT_EQ(store().captions().size(), 2);
    EXPECT_EQ(store().captions()[0].text, QStringLiteral("Second"));
    // A click on the lane gives it the keys.
    store().setSelected(store().captions()[0].id);
    QTest::mouseClick(window->lane(), Qt::LeftButton, {}, QPoint(4, window->lane()->height() - 4));
    ASSERT_TRUE(window->lane() == QApplication::focusWidget() ||
                window->lane()->isAncestorOf(QApplication::focusWidget()));
    store().setSelected(store().captions()[0].id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(store().captions().size(), 1);
    // The menu command still deletes from anywhere.
    button->setFocus();
    store().setSelected(store().captions()[0].id);
    action(QStringLiteral("Delete Caption"))->trigger();
    EXPECT_TRUE(store().captions().isEmpty());
}

// Quitting during a job once threw the job away without a word. File > Quit now asks while a
// job runs; "Keep Working" keeps both, "Stop and Quit" stops the job and closes the window.
TEST_F(WindowKeys, QuittingDuringAJobAsksFirst) {
    std::atomic<bool> stopped = false;
    LWJobSpec plan;
    plan.status = QStringLiteral("Transcribing…");
    plan.name = QStringLiteral("the transcription");
    plan.body = [&stopped](const LWJobContext& job) -> std::function<void()> {
        while (!job.stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = true;
        job.checkStop();
        return {};
    };
    ASSERT_TRUE(store().startJob(plan));
    QAction* quit = action(QStringLiteral("Quit"));
    ASSERT_TRUE(quit);
    // Answers the question the window asks, recording its words.
    const auto answer = [](const QString& button, QString* asked) {
        QTimer::singleShot(0, [button, asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            *asked = box->text();
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == button)
                    b->click();
            }
        });
    };
    QString asked;
    answer(QStringLiteral("Keep Working"), &asked);
    quit->trigger();
    EXPECT_EQ(asked, QStringLiteral("Stop the transcription and quit?"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(store().isBusy());
    EXPECT_FALSE(stopped);

    asked.clear();
    answer(QStringLiteral("Stop and Quit"), &asked);
    quit->trigger();
    EXPECT_EQ(asked, QStringLiteral("Stop the transcription and quit?"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !store().isBusy(); }, 5000));
    EXPECT_TRUE(stopped);

    // With no job running the window closes at once.
    window->show();
    asked.clear();
    answer(QStringLiteral("Keep Working"), &asked);
    quit->trigger();
    EXPECT_FALSE(window->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(WindowKeys, RestorePreviousIsOnlyOfferedWithSomethingToRestore) {
    QAction* restore = action(QStringLiteral("Restore Previous Captions"));
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->isEnabled());
    store().setPreviousCaptions(Captions{Caption::make(0, 1, QStringLiteral("Old"))});
    EXPECT_TRUE(restore->isEnabled());
    restore->trigger();
    EXPECT_EQ(store().captions().size(), 1);
    EXPECT_TRUE(restore->isEnabled()); // the replaced list can be restored in turn
    store().setPreviousCaptions(std::nullopt);
    EXPECT_FALSE(restore->isEnabled());
}

} // namespace

namespace {
class WindowChecks : public WindowKeys {};
} // namespace

TEST_F(WindowChecks, ProblemsAreMarkedCountedAndWalkedWithF8) {
    const QString fast = QStringLiteral("far too many characters for one second");
    store().setCaptions({Caption::make(1, 2, fast), Caption::make(3, 4, QStringLiteral("fine")),
                         Caption::make(5, 6, fast)});
    auto* status = window->findChild<QLabel*>(QStringLiteral("problemCount"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().contains(QStringLiteral("2 captions need attention")));
    EXPECT_EQ(row(0)->problems(),
              QStringList{QStringLiteral("38.0 characters per second; the limit is 17.")});
    EXPECT_TRUE(row(1)->problems().isEmpty());

    // F8 and Shift+F8 walk the problems from the playhead, round the list.
    store().seek(2.5);
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(store().selected(), store().captions()[2].id);
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(store().selected(), store().captions()[0].id);
    QTest::keyClick(window.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(store().selected(), store().captions()[2].id);

    // Mending the text clears the mark and the count as one types.
    store().setText(store().captions()[0].id, QStringLiteral("short"));
    store().setText(store().captions()[2].id, QStringLiteral("short"));
    EXPECT_TRUE(row(0)->problems().isEmpty());
    EXPECT_FALSE(status->isVisible());
}

// F8 once moved the selection while the status bar kept its last message ("Undone.") and the
// reason showed only as a tooltip. Now the status bar and the selected row say it in words.
TEST_F(WindowChecks, F8SaysWhatIsWrongInTheStatusBarAndTheRow) {
    const QString fast = QStringLiteral("far too many characters for one second");
    store().setCaptions({Caption::make(1, 2, QStringLiteral("fine")),
                         Caption::make(3, 4, QStringLiteral("fine too")),
                         Caption::make(5, 6, fast)});
    store().setText(store().captions()[1].id, QStringLiteral("changed"));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    auto* status = window->findChild<LWStatusBar*>();
    EXPECT_EQ(status->text(), QStringLiteral("Undone."));
    store().seek(2.5);
    QTest::keyClick(window.get(), Qt::Key_F8);
    ASSERT_EQ(store().selected(), store().captions()[2].id);
    const QString reason = QStringLiteral("38.0 characters per second; the limit is 17.");
    EXPECT_EQ(status->text(), QStringLiteral("Caption 3: ") + reason);
    QApplication::processEvents();
    QLabel* reasons = row(2)->reasonsLabel();
    ASSERT_TRUE(reasons->isVisible());
    EXPECT_EQ(reasons->text(), reason);
    // All of it shows, inside the row.
    EXPECT_TRUE(row(2)->rect().contains(reasons->geometry()));
    EXPECT_GE(reasons->height(), reasons->heightForWidth(reasons->width()));
    EXPECT_FALSE(row(0)->reasonsLabel()->isVisible());
    // A row that is not selected keeps the reason as its number's help only.
    store().setSelected(store().captions()[0].id);
    EXPECT_FALSE(row(2)->reasonsLabel()->isVisible());
}

// An unsure word is underlined in its row until it is typed over in that row.
TEST_F(WindowChecks, UnsureWordsAreUnderlinedUntilTypedOver) {
    Caption heard = Caption::make(1, 3, QStringLiteral("meet me in Ardenne"));
    heard.confidence = {{0, QStringLiteral("meet"), 0.9f}, {11, QStringLiteral("Ardenne"), 0.2f}};
    store().setCaptions({heard, Caption::make(4, 5.5, QStringLiteral("fine"))});
    EXPECT_EQ(row(0)->unsureWords(), QStringList{QStringLiteral("Ardenne")});
    EXPECT_EQ(row(0)->problems(),
              QStringList{QStringLiteral("The recogniser was unsure of “Ardenne” (20 %).")});
    EXPECT_TRUE(row(1)->unsureWords().isEmpty());

    QPlainTextEdit* text = row(0)->textField();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(store().captions()[0].text, QStringLiteral("meet me in Arde"));
    EXPECT_TRUE(row(0)->unsureWords().isEmpty());
    EXPECT_TRUE(row(0)->problems().isEmpty());
}

// After a transcription every caption "needed attention" because the unsure-word marks counted
// as delivery problems. They are counted apart, F8 walks the delivery problems and Ctrl+F8 the
// unsure words.
TEST_F(WindowChecks, UnsureWordsAreCountedAndWalkedApartFromProblems) {
    Caption a = Caption::make(1, 3, QStringLiteral("meet me in Ardenne"));
    a.confidence = {{0, QStringLiteral("meet"), 0.3f}, {11, QStringLiteral("Ardenne"), 0.2f}};
    Caption b = Caption::make(4, 5.5, QStringLiteral("at the old mill"));
    b.confidence = {{11, QStringLiteral("mill"), 0.4f}};
    const QString fast = QStringLiteral("far too many characters for one second");
    store().setCaptions({a, b, Caption::make(7, 8, fast)});
    auto* problems = window->findChild<QLabel*>(QStringLiteral("problemCount"));
    auto* unsure = window->findChild<QLabel*>(QStringLiteral("unsureCount"));
    ASSERT_TRUE(problems && unsure);
    EXPECT_TRUE(problems->text().contains(QStringLiteral("1 caption needs attention")));
    EXPECT_TRUE(unsure->isVisible());
    EXPECT_TRUE(unsure->text().contains(QStringLiteral("3 unsure words")));
    // The rows keep the underline; only the caption that fails a check carries the amber mark.
    EXPECT_EQ(row(0)->unsureWords(),
              (QStringList{QStringLiteral("meet"), QStringLiteral("Ardenne")}));
    EXPECT_FALSE(row(0)->marked());
    EXPECT_TRUE(row(2)->marked());

    auto* status = window->findChild<LWStatusBar*>();
    store().seek(0);
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(store().selected(), store().captions()[2].id);
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(store().selected(), store().captions()[2].id); // the only one
    store().setSelected(std::nullopt);
    store().seek(0);
    const QStringList walk = {
        QStringLiteral("Caption 1: the recogniser was unsure of “meet” (30 %)."),
        QStringLiteral("Caption 1: the recogniser was unsure of “Ardenne” (20 %)."),
        QStringLiteral("Caption 2: the recogniser was unsure of “mill” (40 %)."),
        QStringLiteral("Caption 1: the recogniser was unsure of “meet” (30 %).")};
    for (const QString& expected : walk) {
        QTest::keyClick(window.get(), Qt::Key_F8, Qt::ControlModifier);
        EXPECT_EQ(status->text(), expected);
    }
    EXPECT_EQ(store().selected(), store().captions()[0].id);

    // Typing over the words takes them out of the count.
    store().setText(store().captions()[0].id, QStringLiteral("meat me in Arden"));
    EXPECT_TRUE(unsure->text().contains(QStringLiteral("1 unsure word")));
    store().setText(store().captions()[1].id, QStringLiteral("at the old mill!"));
    EXPECT_FALSE(unsure->isVisible());
}

// The underline styles drawn over the row's text, as (from, length, style) in the first line.
QList<std::tuple<int, int, int>> underlines(LWCaptionRow* row) {
    QList<std::tuple<int, int, int>> out;
    const QTextBlock block = row->textField()->document()->firstBlock();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.format.underlineStyle() != QTextCharFormat::NoUnderline)
            out.append({range.start, range.length, int(range.format.underlineStyle())});
    }
    return out;
}

TEST_F(WindowChecks, MisspelledWordsAreUnderlinedAndCorrectedFromTheMenu) {
    if (!store().spelling().statusText().startsWith(QStringLiteral("Spelling is checked")))
        GTEST_SKIP() << store().spelling().statusText().toStdString();
    const QString text = QStringLiteral("NASA sent teh data");
    store().setCaptions({Caption::make(1, 2, text), Caption::make(3, 4, QStringLiteral("Fine"))});
    store().resetHistory();
    const int wavy = QTextCharFormat::SpellCheckUnderline;
    const int dotted = QTextCharFormat::DotLine;
    ASSERT_TRUE(spinUntil([&] { return !underlines(row(0)).isEmpty(); }));
    EXPECT_EQ(underlines(row(0)), (QList<std::tuple<int, int, int>>{{10, 3, wavy}}));
    EXPECT_TRUE(underlines(row(1)).isEmpty());

    // The recogniser's unsure words: a dotted line, beside the spelling mark.
    row(0)->wordMarks()->setUnsure({{0, 4}});
    EXPECT_EQ(underlines(row(0)),
              (QList<std::tuple<int, int, int>>{{0, 4, dotted}, {10, 3, wavy}}));
    row(0)->wordMarks()->setUnsure({});

    // Right-click on the word: corrections first, then Add to Dictionary and Ignore, then the
    // field's own items; a correction is one undo step.
    QPlainTextEdit* field = row(0)->textField();
    QTextCursor on(field->document());
    on.setPosition(11);
    std::unique_ptr<QMenu> menu(row(0)->textMenu(field->cursorRect(on).center()));
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items[0], QStringLiteral("the"));
    EXPECT_TRUE(items.contains(QStringLiteral("Add to Dictionary")));
    EXPECT_LT(items.indexOf(QStringLiteral("Add to Dictionary")),
              items.indexOf(QStringLiteral("Ignore")));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [](const QString& item) { return item.startsWith(u"&Copy"); }));
    menu->actions()[0]->trigger();
    EXPECT_EQ(store().captions()[0].text, QStringLiteral("NASA sent the data"));
    EXPECT_TRUE(spinUntil([&] { return underlines(row(0)).isEmpty(); }));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().captions()[0].text, text);

    // A word typed wrong is marked as one types; "Ignore" takes the mark away.
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    type(QStringLiteral(" wrnog"));
    EXPECT_EQ(store().captions()[0].text, text + QStringLiteral(" wrnog"));
    EXPECT_TRUE(spinUntil([&] { return underlines(row(0)).size() == 2; }));
    EXPECT_EQ(row(0)->wordMarks()->misspelledWords(),
              (QStringList{QStringLiteral("teh"), QStringLiteral("wrnog")}));
    on.setPosition(int(text.size()) + 3);
    menu.reset(row(0)->textMenu(field->cursorRect(on).center()));
    for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("Ignore"))
            a->trigger();
    }
    EXPECT_EQ(row(0)->wordMarks()->misspelledWords(), QStringList{QStringLiteral("teh")});
    EXPECT_EQ(underlines(row(0)).size(), 1);
}

TEST_F(WindowChecks, FindAndReplaceFromTheKeyboard) {
    const Captions before = {Caption::make(1, 2, QStringLiteral("the colour of sound")),
                             Caption::make(3, 4, QStringLiteral("no match")),
                             Caption::make(5, 6, QStringLiteral("colour again"))};
    store().setCaptions(before);
    LWFindBar* bar = window->stack()->findBar();
    EXPECT_FALSE(bar->isVisible());

    // Ctrl+F opens the bar; typed letters go into its field, not to the single-key commands.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), bar->findField());
    type(QStringLiteral("colour ns"));
    QTest::keyClick(bar->findField(), Qt::Key_Backspace);
    QTest::keyClick(bar->findField(), Qt::Key_Backspace);
    QTest::keyClick(bar->findField(), Qt::Key_Backspace);
    EXPECT_EQ(bar->findField()->text(), QStringLiteral("colour"));
    EXPECT_EQ(store().captions(), before);

    // Return finds the next match: its caption is selected and the match highlighted.
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    EXPECT_EQ(store().selected(), before[0].id);
    EXPECT_EQ(row(0)->highlighted(), QStringLiteral("colour"));
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_EQ(store().selected(), before[2].id);
    EXPECT_EQ(row(2)->highlighted(), QStringLiteral("colour"));
    EXPECT_TRUE(row(0)->highlighted().isEmpty());

    // Ctrl+H, a replacement, Replace All: one undo step.
    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), bar->replaceField());
    type(QStringLiteral("color"));
    bar->replaceAll();
    EXPECT_EQ(store().captions()[0].text, QStringLiteral("the color of sound"));
    EXPECT_EQ(store().captions()[2].text, QStringLiteral("color again"));
    EXPECT_EQ(store().note(), QStringLiteral("Replaced 2 matches in 2 captions."));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().captions(), before);

    // Escape closes the bar and gives the keys back to the list.
    bar->findField()->setFocus();
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), window->stack()->list());
}

namespace {
class WindowTimecode : public WindowKeys {};
} // namespace

// View > Time Display > Timecode on a 29.97 video: the rows show drop-frame timecode, a typed
// timecode is taken (and seconds still are), and sound-only files keep seconds.
TEST_F(WindowTimecode, RowsShowAndTakeTimecodeOfTheVideo) {
    BCOpenedMedia media = *store().media();
    media.frameRate = BCFrameRate{30000, 1001};
    store().setMedia(media);
    QAction* timecode = action(QStringLiteral("Timecode (HH:MM:SS:FF)"));
    ASSERT_TRUE(timecode);
    timecode->trigger();
    QLineEdit* start = row(1)->startField();
    EXPECT_EQ(start->text(), QStringLiteral("00:00:03;00")); // 3 s is frame 89.91: frame 90
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("00:01:00;02")); // frame 1800
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(store().note(), QStringLiteral("A caption can't start after it ends."));
    QTest::keyClick(start, Qt::Key_Escape);
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("00:00:02;15"));
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_NEAR(store().captions()[1].start, 75 * 1001 / 30000.0, 1e-9);
    EXPECT_EQ(row(1)->startField()->text(), QStringLiteral("00:00:02;15"));
    // Seconds are always taken, onto the nearest frame as every edit of a video's captions.
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("2.9"));
    QTest::keyClick(start, Qt::Key_Return);
    const double frame87 = 87 * 1001 / 30000.0;
    EXPECT_NEAR(store().captions()[1].start, frame87, 1e-9);

    media.hasVideo = false;
    store().setMedia(media);
    EXPECT_EQ(row(1)->startField()->text(), LWCaptionRow::timeText(frame87));
    action(QStringLiteral("Seconds (HH:MM:SS.mmm)"))->trigger();
    EXPECT_FALSE(store().timecodeChosen());
}
