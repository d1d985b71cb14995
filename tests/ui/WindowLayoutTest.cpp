// Nothing in the window is cut off. At every zoom level, at the default size and at the least
// size the window allows, no control of the Style bay, the Export bay, the header or the selected
// caption row lies outside its parent or over a sibling, and each gets the room its text needs.
// Once the Style bay ran past its column ("Clean Outli…", slider values cut), the Nudge controls
// covered the selected row's times and the header squeezed the file name and the clock at 125 %.
#include "BCControls.h"
#include "BCUI.h"
#include "FakePlayer.h"
#include "LWCaptionRow.h"
#include "LWExportBay.h"
#include "LWHeader.h"
#include "LWLane.h"
#include "LWLyricsSheet.h"
#include "LWMainWindow.h"
#include "LWModelsDialog.h"
#include "LWStack.h"
#include "LWStatusBar.h"
#include "LWStore.h"
#include "LWTimingRulesDialog.h"
#include "TestServices.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString nameOf(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        name += QStringLiteral(" “%1”").arg(button->text());
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        name += QStringLiteral(" “%1”").arg(label->text());
    else if (!widget->accessibleName().isEmpty())
        name += QStringLiteral(" “%1”").arg(widget->accessibleName());
    return name;
}

// Widgets a scroll area or list moves over their parent: only their width must fit.
bool scrolls(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && parent->objectName() == QStringLiteral("qt_scrollarea_viewport");
}

// What keeps `widget` from showing all of its text, or an empty text when nothing does.
QString cut(QWidget* widget) {
    const QSize size = widget->size();
    const auto narrower = [&](int needed) {
        return size.width() < needed
                   ? QStringLiteral("%1 px wide, needs %2").arg(size.width()).arg(needed)
                   : QString();
    };
    if (qobject_cast<LWExportTile*>(widget)) { // its description wraps
        if (size.height() < widget->heightForWidth(size.width()))
            return QStringLiteral("%1 px high, its wrapped description needs %2")
                .arg(size.height())
                .arg(widget->heightForWidth(size.width()));
        return narrower(widget->minimumSizeHint().width());
    }
    if (auto* toggle = qobject_cast<BCSwitch*>(widget)) {
        if (size.height() < toggle->heightForWidth(size.width()))
            return QStringLiteral("%1 px high, its wrapped title needs %2")
                .arg(size.height())
                .arg(toggle->heightForWidth(size.width()));
        return narrower(toggle->minimumSizeHint().width());
    }
    if (qobject_cast<BCChromeButton*>(widget) || qobject_cast<BCLCD*>(widget) ||
        qobject_cast<QPushButton*>(widget))
        return narrower(widget->sizeHint().width());
    if (auto* elided = qobject_cast<BCElidedLabel*>(widget)) {
        // What shows fits, and a shortened text is whole in the tooltip.
        const int shown = elided->fontMetrics().horizontalAdvance(elided->text());
        if (shown > elided->contentsRect().width())
            return QStringLiteral("shows %1 px of its %2 px text")
                .arg(elided->contentsRect().width())
                .arg(shown);
        if (elided->elided() && elided->toolTip() != elided->fullText())
            return QStringLiteral("shortened without the whole text at hand");
        return {};
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap())
            return size.height() < label->heightForWidth(size.width())
                       ? QStringLiteral("wrapped text needs %1 px of height")
                             .arg(label->heightForWidth(size.width()))
                       : QString();
        return narrower(label->sizeHint().width());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const int text = combo->fontMetrics().horizontalAdvance(combo->currentText());
        return field.width() < text
                   ? QStringLiteral("shows %1 px of its %2 px text").arg(field.width()).arg(text)
                   : QString();
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        // A caption's text never scrolls: its box has a line for every line of it.
        const auto* row = qobject_cast<LWCaptionRow*>(text->parentWidget());
        return row && text->verticalScrollBar()->maximum() > 0
                   ? QStringLiteral("scrolls its %1 lines in a box of %2")
                         .arg(text->document()->lineCount())
                         .arg(row->textLines())
                   : QString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? 1 : 0;
        const QRect contents =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const int text = edit->fontMetrics().horizontalAdvance(edit->text()) + 4; // its margins
        return contents.width() < text
                   ? QStringLiteral("shows %1 px of its %2 px text").arg(contents.width()).arg(text)
                   : QString();
    }
    return {};
}

// Every visible control under `root` inside its parent, clear of its siblings and showing its
// whole text; each fault as a sentence.
QStringList audit(QWidget* root) {
    QStringList faults;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        if (const QString problem = cut(widget); !problem.isEmpty())
            faults << nameOf(widget) + QStringLiteral(" cut: ") + problem;
        QWidget* parent = widget->parentWidget();
        if (widget == root || !parent)
            continue;
        const QRect place = widget->geometry();
        const QRect room = parent->rect();
        const auto* area = scrolls(widget)
                               ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
                               : nullptr;
        const bool sideways = area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        const bool inside = sideways || (scrolls(widget) ? place.left() >= room.left() &&
                                                               place.right() <= room.right()
                                                         : room.contains(place));
        if (!inside) {
            faults << QStringLiteral("%1 at (%2,%3 %4x%5) outside %6 (%7x%8)")
                          .arg(nameOf(widget))
                          .arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height())
                          .arg(nameOf(parent))
                          .arg(room.width())
                          .arg(room.height());
        }
        if (scrolls(widget))
            continue;
        for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (sibling <= widget || !sibling->isVisible() ||
                sibling->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            if (sibling->geometry().intersects(place))
                faults << nameOf(widget) + QStringLiteral(" overlaps ") + nameOf(sibling);
        }
    }
    return faults;
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// The laptop screen of the test program (1366 x 768) beside its full-HD one.
QScreen* smallScreen() {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QStringLiteral("small"))
            return screen;
    }
    return nullptr;
}

// Where `widget` or one of its parents up to the window is cut by the one holding it (a scroll
// area's content only across: it scrolls up and down), or an empty text when all of it shows.
QString hidden(const QWidget* widget) {
    if (!widget->isVisible())
        return QStringLiteral("hidden");
    QRect place = widget->rect();
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        place.translate(w->pos());
        const bool scrolled = parent->objectName() == QStringLiteral("qt_scrollarea_viewport");
        const bool inside = scrolled ? place.left() >= 0 && place.right() < parent->width()
                                     : parent->rect().contains(place);
        if (!inside)
            return QStringLiteral("cut by %1 (%2 x %3 at %4,%5 in %6 x %7)")
                .arg(nameOf(parent))
                .arg(place.width())
                .arg(place.height())
                .arg(place.x())
                .arg(place.y())
                .arg(parent->width())
                .arg(parent->height());
        if (scrolled)
            place = parent->rect(); // what the scroll area shows of it
    }
    return {};
}

// The shortcut `key` pressed on the active window.
void press(QWidget* window, int key) {
    QTest::keyClick(window, Qt::Key(key), Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// What the layout tests show: a file open with four captions, the second selected.
void fill(LWMainWindow& window) {
    LWStore& s = window.store();
    s.setPlayer(std::make_unique<FakePlayer>());
    BCOpenedMedia media;
    media.original = QUrl::fromLocalFile(QStringLiteral("/tmp/interview-take-3.mp4"));
    media.playable = media.original;
    media.duration = 754.5;
    media.hasVideo = true;
    media.hasAudio = true;
    media.naturalSize = QSize(1920, 1080);
    s.setMedia(media);
    s.setCaptions({Caption::make(601.5, 604.25, QStringLiteral("Welcome back to the programme.")),
                   Caption::make(604.25, 609,
                                 QStringLiteral("Every caption is timed to the speech,\n"
                                                "and every line can be edited here.")),
                   Caption::make(609, 612, QStringLiteral("Thank you.")),
                   Caption::make(612, 616,
                                 QStringLiteral("A caption long enough to wrap onto a "
                                                "third line in the box."))});
    s.setSelected(s.captions()[1].id);
}

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<LWMainWindow>(services.get());
        LWStore& s = window->store();
        auto fake = std::make_unique<FakePlayer>();
        s.setPlayer(std::move(fake));
        BCOpenedMedia media;
        media.original = QUrl::fromLocalFile(QStringLiteral("/tmp/interview-take-3.mp4"));
        media.playable = media.original;
        media.duration = 754.5;
        media.hasVideo = true;
        media.hasAudio = true;
        media.naturalSize = QSize(1920, 1080);
        s.setMedia(media);
        s.setCaptions(
            {Caption::make(601.5, 604.25, QStringLiteral("Welcome back to the programme.")),
             Caption::make(604.25, 609,
                           QStringLiteral("Every caption is timed to the speech,\n"
                                          "and every line can be edited here.")),
             Caption::make(609, 612, QStringLiteral("Thank you.")),
             Caption::make(612, 616,
                           QStringLiteral("A caption long enough to wrap onto a "
                                          "third line in the box."))});
        s.setSelected(s.captions()[1].id);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        BCUI::shared().setZoom(1.0);
    }

    LWStore& store() { return window->store(); }
    void zoomOnASmallScreen(bool whole);
    // Shows bay `index` and returns its content.
    QWidget* bay(int index) {
        window->showBay(index);
        settle();
        auto* pages = qobject_cast<QStackedWidget*>(window->stack()->parentWidget());
        QWidget* page = pages->widget(index);
        if (auto* scroll = qobject_cast<QScrollArea*>(page))
            return scroll->widget();
        return page;
    }

    TestServices services; // outlives the window
    std::unique_ptr<LWMainWindow> window;
};

// A new window starts within the screen's free area, however small the screen.
TEST_F(WindowLayout, StartsWithinTheScreen) {
    const QSize free = QApplication::primaryScreen()->availableSize();
    LWMainWindow fresh(services.get());
    EXPECT_LE(fresh.width(), free.width());
    EXPECT_LE(fresh.height(), free.height());
}

// On a laptop's 1366 x 768 screen, zoomed with the keys through every level: the window stays
// within the screen's free area and its content within the window, and Actual Size (Ctrl+0)
// gives the window back the size it had before the zooming. With `whole`, nothing in it is cut
// or lies over another control either. At 200 % the window once grew past the screen, cutting
// off the Export tab, the language box, the list's menu button and its scroll bar.
void WindowLayout::zoomOnASmallScreen(bool whole) {
    QScreen* small = smallScreen();
    ASSERT_NE(small, nullptr);
    window.reset();
    window = std::make_unique<LWMainWindow>(services.get());
    window->setScreen(small);
    window->move(small->availableGeometry().topLeft() + QPoint(40, 30));
    fill(*window);
    // Captions enough for the list to scroll.
    Captions many = store().captions();
    for (int i = 0; i < 30; ++i)
        many.append(
            Caption::make(620 + 3 * i, 622 + 3 * i, QStringLiteral("More words %1.").arg(i)));
    store().setCaptions(many);
    store().setSelected(many[1].id);
    window->resize(1100, 650);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    ASSERT_EQ(window->screen(), small);
    const QSize before = window->size();

    const auto check = [&] {
        const std::string where = QStringLiteral("at %1 % in %2 x %3")
                                      .arg(qRound(BCUI::shared().zoom() * 100))
                                      .arg(window->width())
                                      .arg(window->height())
                                      .toStdString();
        const QRect free = small->availableGeometry();
        EXPECT_TRUE(free.contains(window->frameGeometry()))
            << where << ": the window at " << window->frameGeometry().x() << ","
            << window->frameGeometry().y() << " " << window->frameGeometry().width() << " x "
            << window->frameGeometry().height();
        EXPECT_TRUE(window->rect().contains(window->centralWidget()->geometry())) << where;
        if (!whole)
            return;
        for (int index : {0, 1, 2}) {
            bay(index);
            QStringList faults = audit(window->centralWidget());
            // Each control shows whole within the window and every panel holding it (a
            // scroll area's content only across).
            for (QWidget* widget : window->centralWidget()->findChildren<QWidget*>()) {
                if (widget->isVisible() && !widget->objectName().startsWith(QStringLiteral("qt_")))
                    if (const QString problem = hidden(widget); !problem.isEmpty())
                        faults << nameOf(widget) + QStringLiteral(" ") + problem;
            }
            EXPECT_TRUE(faults.isEmpty()) << where << ", bay " << index << ":\n"
                                          << faults.join(u'\n').toStdString();
        }
        // The controls people missed, each shown whole.
        bay(0);
        LWStack* stack = window->stack();
        QList<QWidget*> named = {stack->languagePicker(),
                                 stack->list()->verticalScrollBar()->parentWidget(),
                                 window->lane()->hint()};
        for (auto* tool : stack->findChildren<QToolButton*>()) {
            if (tool->accessibleName() == QStringLiteral("More caption commands"))
                named << tool;
        }
        for (auto* segment : window->findChildren<BCSegment*>()) {
            for (auto* button : segment->buttons())
                named << button;
        }
        ASSERT_GE(named.size(), 7) << where;
        for (QWidget* widget : named) {
            const QString problem = hidden(widget);
            EXPECT_TRUE(problem.isEmpty())
                << where << ": " << nameOf(widget).toStdString() << " " << problem.toStdString();
        }
        EXPECT_TRUE(stack->list()->verticalScrollBar()->isVisible()) << where;
    };

    check();
    while (BCUI::shared().zoom() < 2.0) {
        press(window.get(), Qt::Key_Equal);
        check();
    }
    EXPECT_DOUBLE_EQ(BCUI::shared().zoom(), 2.0);
    press(window.get(), Qt::Key_0);
    EXPECT_DOUBLE_EQ(BCUI::shared().zoom(), 1.0);
    EXPECT_EQ(window->size(), before);
    check();
    while (BCUI::shared().zoom() > 0.85) {
        press(window.get(), Qt::Key_Minus);
        check();
    }
    press(window.get(), Qt::Key_0);
    EXPECT_EQ(window->size(), before);
}

// Zoomed to 200 % on the full-HD screen and then moved to the laptop's screen, the window
// takes that screen's measure: within it, and nothing in it cut.
TEST_F(WindowLayout, MovedToASmallScreenTheWindowFitsIt) {
    QScreen* small = smallScreen();
    ASSERT_NE(small, nullptr);
    BCUI::shared().setZoom(2.0);
    settle();
    ASSERT_NE(window->screen(), small);
    window->windowHandle()->setScreen(small);
    window->move(small->availableGeometry().topLeft());
    settle();
    ASSERT_EQ(window->screen(), small);
    EXPECT_TRUE(small->availableGeometry().contains(window->frameGeometry()));
    for (int index : {0, 1, 2}) {
        bay(index);
        QStringList faults = audit(window->centralWidget());
        for (QWidget* widget : window->centralWidget()->findChildren<QWidget*>()) {
            if (widget->isVisible() && !widget->objectName().startsWith(QStringLiteral("qt_")))
                if (const QString problem = hidden(widget); !problem.isEmpty())
                    faults << nameOf(widget) + QStringLiteral(" ") + problem;
        }
        EXPECT_TRUE(faults.isEmpty()) << "bay " << index << ":\n"
                                      << faults.join(u'\n').toStdString();
    }
}

TEST_F(WindowLayout, ASmallScreenHoldsTheWindowAtEveryZoom) {
    zoomOnASmallScreen(false);
}

// From 150 % the header's file name once ran under the product title (hidden while it was being
// shown, it was drawn outside the layout), at 200 % the bay column was wider than what the
// monitor column leaves (the Export tab, the language box, the list's menu button and scroll
// bar were cut), the selected row's times lay under their labels, and after zooming back the
// Style bay kept the wider layout it had been given while hidden.
TEST_F(WindowLayout, NothingIsCutOnASmallScreenAtAnyZoom) {
    zoomOnASmallScreen(true);
}

// The timing rules and Whisper models dialogs and the lyrics sheet on a laptop's screen at every
// zoom: within the screen, their rows whole and apart, nothing scrolling where all of it fits.
// At 200 % the screen's height squeezed the timing rules over one another, the models' rows ran
// past the screen's right edge with their notes cut, and the sheet's buttons lay below it.
TEST_F(WindowLayout, DialogsFitASmallScreenAtEveryZoom) {
    QScreen* small = smallScreen();
    ASSERT_NE(small, nullptr);
    window->setScreen(small);
    window->move(small->availableGeometry().topLeft());
    settle();
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [this] { return std::make_unique<LWTimingRulesDialog>(store(), window.get()); },
        [this] {
            return std::make_unique<LWModelsDialog>(store().services().models, window.get());
        },
        [this] { return std::make_unique<LWLyricsSheet>(store(), window.get()); },
    };
    for (const auto& make : dialogs) {
        for (double zoom : BCUI::zoomLevels) {
            BCUI::shared().setZoom(zoom);
            settle();
            const std::unique_ptr<QDialog> dialog = make();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            settle();
            const std::string where =
                QStringLiteral("%1 at %2 % in %3 x %4")
                    .arg(QString::fromLatin1(dialog->metaObject()->className()))
                    .arg(qRound(zoom * 100))
                    .arg(dialog->width())
                    .arg(dialog->height())
                    .toStdString();
            EXPECT_TRUE(small->availableGeometry().contains(dialog->frameGeometry())) << where;
            QStringList faults = audit(dialog.get());
            for (QWidget* widget : dialog->findChildren<QWidget*>()) {
                if (widget->isVisible() && !widget->objectName().startsWith(QStringLiteral("qt_")))
                    if (const QString problem = hidden(widget); !problem.isEmpty())
                        faults << nameOf(widget) + QStringLiteral(" ") + problem;
            }
            EXPECT_TRUE(faults.isEmpty()) << where << ":\n" << faults.join(u'\n').toStdString();
            if (zoom <= 1.0 && !qobject_cast<LWLyricsSheet*>(dialog.get())) {
                auto* scroll = dialog->findChild<QScrollArea*>();
                EXPECT_NE(scroll, nullptr) << where;
                if (scroll) {
                    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << where;
                }
            }
        }
    }
}

TEST_F(WindowLayout, NothingIsCutAtAnyZoomOrWindowSize) {
    for (double zoom : BCUI::zoomLevels) {
        BCUI::shared().setZoom(zoom);
        settle();
        for (const QSize size : {QSize(1360, 860), window->minimumSize()}) {
            window->resize(size);
            settle();
            const std::string where = QStringLiteral("at %1 % in %2 x %3")
                                          .arg(qRound(zoom * 100))
                                          .arg(window->width())
                                          .arg(window->height())
                                          .toStdString();
            // The window's content fits the window.
            EXPECT_TRUE(window->rect().contains(window->centralWidget()->geometry()))
                << where << ": content " << window->centralWidget()->width() << " x "
                << window->centralWidget()->height();
            const QStringList header = audit(window->header());
            EXPECT_TRUE(header.isEmpty()) << where << ", header:\n"
                                          << header.join(u'\n').toStdString();
            // The document title shows in full.
            bool titled = false;
            for (auto* label : window->header()->findChildren<QLabel*>())
                titled = titled || label->text() == QStringLiteral("interview-take-3.mp4");
            EXPECT_TRUE(titled) << where << ": the file name is shortened";
            // The header gives up the product title and the words only when it must.
            if (zoom == 1.0 && size == QSize(1360, 860)) {
                EXPECT_EQ(window->header()->form(), LWHeader::Form::full) << where;
            }

            QWidget* captions = bay(0);
            const QStringList list = audit(captions);
            EXPECT_TRUE(list.isEmpty()) << where << ", captions bay:\n"
                                        << list.join(u'\n').toStdString();
            LWCaptionRow* row = window->stack()->list()->rowFor(store().captions()[1].id);
            ASSERT_NE(row, nullptr) << where;
            const QStringList selected = audit(row);
            EXPECT_TRUE(selected.isEmpty()) << where << ", selected row:\n"
                                            << selected.join(u'\n').toStdString();
            for (int index : {1, 2}) {
                const QStringList faults = audit(bay(index));
                EXPECT_TRUE(faults.isEmpty())
                    << where << (index == 1 ? ", style bay:\n" : ", export bay:\n")
                    << faults.join(u'\n').toStdString();
            }
        }
    }
}

} // namespace

namespace {

QPushButton* buttonTitled(QWidget* root, const QString& title) {
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Rows once cut off their own text: a two-line caption wrapped to three or four lines in a box
// of two and a half, with a scroll bar inside the row. A box takes every line of its text.
TEST_F(WindowLayout, TextBoxesGrowWithTheirCaptionsToShowEveryLine) {
    store().setCaptions({Caption::make(1, 2, QStringLiteral("Thank you.")),
                         Caption::make(2, 3, QStringLiteral("One line,\nand another.")),
                         Caption::make(3, 4, QStringLiteral("One,\ntwo,\nthree.")),
                         Caption::make(4, 5, QStringLiteral("1\n2\n3\n4\n5"))});
    bay(0);
    settle();
    const auto row = [this](int index) {
        return window->stack()->list()->rowFor(store().captions()[index].id);
    };
    struct Case {
        int index;
        int lines;
        bool scrolls;
    };
    for (const Case& c :
         {Case{0, 2, false}, Case{1, 2, false}, Case{2, 3, false}, Case{3, 5, false}}) {
        ASSERT_NE(row(c.index), nullptr) << c.index;
        EXPECT_EQ(row(c.index)->textLines(), c.lines) << c.index;
        EXPECT_EQ(row(c.index)->textField()->verticalScrollBar()->maximum() > 0, c.scrolls)
            << c.index;
    }
    // Rows stand one under the other, their heights following their text boxes.
    EXPECT_GT(row(2)->height(), row(1)->height());
    EXPECT_LE(row(1)->geometry().bottom(), row(2)->geometry().top());
    EXPECT_FALSE(row(3)->textField()->verticalScrollBar()->isVisible());
    // The rules' line limit does not cut the box short.
    CaptionMath::Rules rules = store().rules();
    rules.maxLines = 1;
    store().setRules(rules);
    settle();
    EXPECT_EQ(row(2)->textLines(), 3);
    // A caption typed longer takes more lines at once.
    store().setText(store().captions()[0].id, QStringLiteral("Thank you.\nVery much."));
    rules.maxLines = 2;
    store().setRules(rules);
    store().setText(store().captions()[0].id, QStringLiteral("Thank\nyou\nvery much."));
    settle();
    EXPECT_EQ(row(0)->textLines(), 3);
}

// Every row shows all of its text at every zoom and window size: two full lines of the rules'
// 42 characters wrap in the narrow column, and the box grows with them instead of scrolling.
TEST_F(WindowLayout, EveryRowShowsAllOfItsTextAtEveryZoomAndWidth) {
    const QStringList texts = {
        QStringLiteral("Every caption is timed to the speech, and\nevery line of it can be edited "
                       "in the list."),
        QStringLiteral("Thank you."),
        QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\nmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"
                       "mmmmmmmmmmmm"),
        QStringLiteral("The quick brown fox jumps over the lazy dog\nwhile the band plays on "
                       "and on and on."),
    };
    Captions list;
    for (qsizetype i = 0; i < texts.size(); ++i)
        list.append(Caption::make(10.0 * double(i), 10.0 * double(i) + 4, texts[i]));
    store().setCaptions(list);
    for (double zoom : {1.0, 1.25, 2.0}) {
        BCUI::shared().setZoom(zoom);
        settle();
        for (const QSize size : {QSize(1366, 768), window->minimumSize()}) {
            window->resize(size);
            bay(0);
            for (qsizetype i = 0; i < list.size(); ++i) {
                store().setSelected(i == 0 ? std::optional(list[i].id) : std::nullopt);
                window->stack()->list()->centreOn(i, false);
                settle();
                const std::string where = QStringLiteral("caption %1 at %2 % in %3 x %4")
                                              .arg(i + 1)
                                              .arg(qRound(zoom * 100))
                                              .arg(window->width())
                                              .arg(window->height())
                                              .toStdString();
                LWCaptionRow* row = window->stack()->list()->rowFor(list[i].id);
                ASSERT_NE(row, nullptr) << where;
                QPlainTextEdit* text = row->textField();
                EXPECT_EQ(text->verticalScrollBar()->maximum(), 0) << where;
                EXPECT_FALSE(text->verticalScrollBar()->isVisible()) << where;
                int lines = 0;
                for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
                    lines += b.layout()->lineCount();
                const double needed = lines * QFontMetricsF(text->font()).lineSpacing() +
                                      2 * text->document()->documentMargin();
                EXPECT_LE(needed, text->viewport()->height() + 0.5)
                    << where << ": " << lines << " lines";
                EXPECT_TRUE(row->rect().contains(text->geometry())) << where;
            }
        }
    }
}

TEST_F(WindowLayout, PresetsTakeAsManyColumnsAsFit) {
    for (double zoom : {0.85, 1.0, 1.5, 2.0}) {
        BCUI::shared().setZoom(zoom);
        settle();
        QWidget* style = bay(1);
        QList<QPushButton*> presets;
        for (auto* button : style->findChildren<QPushButton*>(QStringLiteral("preset")))
            presets << button;
        ASSERT_EQ(presets.size(), 5);
        int least = BCUI::shared().px(110);
        QSet<int> columns;
        for (QPushButton* button : presets) {
            least = std::max(least, button->sizeHint().width());
            columns.insert(button->x());
        }
        const int gap = BCUI::shared().px(6);
        const int room = style->layout()->contentsRect().width();
        const int fit = std::min<int>(5, (room + gap) / (least + gap));
        EXPECT_EQ(columns.size(), fit) << zoom;
        EXPECT_GE(columns.size(), 2) << zoom;
        for (QPushButton* button : presets)
            EXPECT_GE(button->width(), least) << zoom << " " << button->text().toStdString();
    }
}

TEST_F(WindowLayout, PositionAndLinesAlwaysKeepAChoice) {
    QWidget* style = bay(1);
    QPushButton* bottom = buttonTitled(style, QStringLiteral("Bottom"));
    QPushButton* top = buttonTitled(style, QStringLiteral("Top"));
    QPushButton* two = buttonTitled(style, QStringLiteral("2 lines"));
    ASSERT_TRUE(bottom && top && two);
    ASSERT_TRUE(bottom->isChecked());
    // Clicking the chosen one keeps it chosen (it once unchecked it, leaving no choice shown).
    QTest::mouseClick(bottom, Qt::LeftButton);
    EXPECT_TRUE(bottom->isChecked());
    EXPECT_EQ(store().style().position, CaptionStyle::Position::bottom);
    QTest::mouseClick(top, Qt::LeftButton);
    EXPECT_TRUE(top->isChecked());
    EXPECT_FALSE(bottom->isChecked());
    EXPECT_EQ(store().style().position, CaptionStyle::Position::top);
    ASSERT_TRUE(two->isChecked());
    QTest::mouseClick(two, Qt::LeftButton);
    EXPECT_TRUE(two->isChecked());
    EXPECT_EQ(store().rules().maxLines, 2);
}

// Long texts at 125 % in the least window: the status line's note and the lane's hint end in
// "…" with the whole text as their tooltip (they were cut mid-word: "…Restore Previous Capti"),
// the export tiles' descriptions wrap (they ended in "…"), and the colour buttons show their
// colour whole beside the word (the swatch was clipped).
TEST_F(WindowLayout, LongTextsWrapOrShortenWithTheWholeTextAtHand) {
    BCUI::shared().setZoom(1.25);
    settle();
    window->resize(window->minimumSize());
    settle();
    const QString note = QStringLiteral(
        "Made 39 captions with Whisper on this computer (processor). Check names and spellings "
        "before exporting. Previous captions: Captions > Restore Previous Captions.");
    store().setNote(note);
    settle();
    for (BCElidedLabel* label :
         {window->findChild<LWStatusBar*>()->label(), window->lane()->hint()}) {
        SCOPED_TRACE(label->fullText().toStdString());
        EXPECT_TRUE(cut(label).isEmpty()) << cut(label).toStdString();
        ASSERT_TRUE(label->elided()) << "the test needs a text longer than the room";
        EXPECT_TRUE(label->text().endsWith(u'…'));
        EXPECT_EQ(label->toolTip(), label->fullText());
    }
    EXPECT_EQ(window->findChild<LWStatusBar*>()->label()->fullText(), note);
    // A note that fits shows whole, without a tooltip.
    store().setNote(QStringLiteral("Undone."));
    settle();
    EXPECT_EQ(window->findChild<LWStatusBar*>()->label()->text(), QStringLiteral("Undone."));
    EXPECT_TRUE(window->findChild<LWStatusBar*>()->label()->toolTip().isEmpty());

    // Tiles as tall as their wrapped descriptions: a long one takes more lines than a short one.
    bay(2);
    QPushButton* burn = window->exportBay()->tile(QStringLiteral("Burned-in MP4"));
    QPushButton* plain = window->exportBay()->tile(QStringLiteral("TXT"));
    ASSERT_TRUE(burn && plain);
    EXPECT_GT(burn->height(), plain->height());
    for (QPushButton* tile : {burn, plain})
        EXPECT_GE(tile->height(), tile->heightForWidth(tile->width()));

    // Each colour button shows its swatch, in the style's colour, beside the word.
    QWidget* style = bay(1);
    const QStringList wells = {QStringLiteral("Text colour"), QStringLiteral("Box colour"),
                               QStringLiteral("Outline colour")};
    const QString hexes[] = {store().style().textHex, store().style().boxHex,
                             store().style().outlineHex};
    for (qsizetype i = 0; i < wells.size(); ++i) {
        QPushButton* well = nullptr;
        for (auto* button : style->findChildren<QPushButton*>()) {
            if (button->accessibleName() == wells[i])
                well = button;
        }
        ASSERT_NE(well, nullptr) << wells[i].toStdString();
        ASSERT_FALSE(well->icon().isNull()) << wells[i].toStdString();
        EXPECT_GE(well->iconSize().width(), BCUI::shared().px(12));
        EXPECT_GE(well->width(), well->sizeHint().width()) << wells[i].toStdString();
        const QImage swatch = well->icon().pixmap(well->iconSize()).toImage();
        EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)).name(),
                  CaptionStyle::color(hexes[i], 1).name())
            << wells[i].toStdString();
        // The swatch lies inside the button, with the word beside it.
        const QImage face = well->grab().toImage();
        int coloured = 0;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x)
                coloured +=
                    QColor(face.pixel(x, y)).name() == CaptionStyle::color(hexes[i], 1).name();
        }
        EXPECT_GE(coloured, (BCUI::shared().px(14) - 4) * (BCUI::shared().px(14) - 4) / 2)
            << wells[i].toStdString();
    }
}

} // namespace
