// The help pages, their search and the one help window, offscreen.
#include "BCIcons.h"
#include "BCUI.h"
#include "LWHelpWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Turns pages into their ids, in the same order, so page lists can be compared as string lists.
QStringList ids(const QList<HelpPage>& pages) {
    QStringList list;
    for (const HelpPage& page : pages)
        list.append(page.id);
    return list;
}

// Pins the catalogue order, and requires each page to have at least one block and a symbol that
// maps to an icon file.
TEST(Help, PagesComeInCatalogueOrderWithTheirSymbols) {
    EXPECT_EQ(ids(LWHelpPages::all()),
              QStringList({"look", "about", "overview", "quickstart", "open", "transcribe",
                           "engines", "songs", "edit", "checks", "lane", "timing", "translation",
                           "style", "export", "elevenlabs", "keys", "tips"}));
    for (const HelpPage& page : LWHelpPages::all()) {
        SCOPED_TRACE(page.id.toStdString());
        EXPECT_FALSE(page.blocks.isEmpty());
        EXPECT_FALSE(BCIcons::file(page.symbol).isEmpty()) << page.symbol.toStdString();
    }
    EXPECT_FALSE(BCIcons::file(QStringLiteral("lightbulb.fill")).isEmpty()); // the tip mark
}

TEST(Help, SearchTrimsFoldsCaseAndKeepsOrder) {
    const QList<HelpPage>& all = LWHelpPages::all();
    // An exact case must return `expected` and nothing else; other cases only require `expected`
    // among the results. Empty and blank searches both list every page, and " ZOOM " matches
    // despite its spaces and capitals.
    const struct {
        QString search;
        QStringList expected; // pages that must be found (in this order among the results)
        bool exact;           // the results are exactly `expected`
    } cases[] = {
        {"", ids(all), true},
        {"   ", ids(all), true},
        {" ZOOM ", {"look"}, false},
        // A word found only in a shortcut's action.
        {"nudge", {"keys"}, true},
        {"keyboard SHORTCUTS", {"keys"}, true},
        {"Developers > API Keys", {"elevenlabs"}, false},
        {"no page says this", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        // `filter` is what the sidebar uses, checked here without any window.
        const QStringList found = ids(BCHelpView::filter(all, c.search));
        if (c.exact) {
            EXPECT_EQ(found, c.expected);
            continue;
        }
        for (const QString& id : c.expected)
            EXPECT_TRUE(found.contains(id)) << found.join(u' ').toStdString();
        // Results must keep catalogue order: catalogue ids minus those not found must equal what
        // was found. If `found` were {"tips", "look"}, this gives {"look", "tips"} and the check
        // fails.
        QStringList inOrder = ids(all);
        inOrder.removeIf([&](const QString& id) { return !found.contains(id); });
        EXPECT_EQ(found, inOrder);
    }
}

TEST(Help, SearchableTextOfEachBlockKind) {
    // Steps join their texts with one space; a shortcut joins its keys and its action the same
    // way.
    EXPECT_EQ(HelpBlock::steps({"one", "two"}).searchable(), QStringLiteral("one two"));
    EXPECT_EQ(HelpBlock::key("Ctrl+O", "Open").searchable(), QStringLiteral("Ctrl+O Open"));
    EXPECT_EQ(HelpBlock::tip("Careful").searchable(), QStringLiteral("Careful"));
}

TEST(Help, EachOpeningShowsTheRequestedPageWithAnEmptySearch) {
    // `show` returns the view it opened; `window()` returns the single help window that holds it.
    BCHelpView* view = BCHelpWindow::show(QStringLiteral("look"));
    QWidget* window = BCHelpWindow::window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("BRCT Lorowen Pro Help"));
    EXPECT_EQ(view->selected(), QStringLiteral("look"));
    // Setting the text filters the sidebar at once: "  nudge " leaves only the shortcuts page.
    view->searchField()->setText(QStringLiteral("  nudge "));
    EXPECT_EQ(view->sidebar()->count(), 1);

    // A second `show` keeps the window but replaces the view, so the search is empty again and
    // every page is listed.
    view = BCHelpWindow::show(QStringLiteral("keys"));
    EXPECT_EQ(BCHelpWindow::window(), window); // the same window, a fresh view
    EXPECT_EQ(view->selected(), QStringLiteral("keys"));
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_EQ(view->sidebar()->count(), LWHelpPages::all().size());
    EXPECT_EQ(view->sidebar()->currentItem()->text(), QStringLiteral("Keyboard Shortcuts"));
    const auto* title = view->pageWidget()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Keyboard Shortcuts"));
    // Only one view remains in the window, so the earlier one was removed, not stacked.
    EXPECT_EQ(window->findChildren<BCHelpView*>().size(), 1);

    // Without a page: the first one. Clicking in the sidebar selects.
    view = BCHelpWindow::show();
    EXPECT_EQ(view->selected(), QStringLiteral("look"));
    // Item 3 is the fourth page in catalogue order (look, about, overview, quickstart); the signal
    // is emitted directly, without a mouse event.
    emit view->sidebar()->itemClicked(view->sidebar()->item(3));
    EXPECT_EQ(view->selected(), QStringLiteral("quickstart"));
    // Each test deletes the window so the next `show()` starts from a new one.
    delete window; // the next show() makes a new one
}

// On a laptop's 1366 x 768 screen, opened at each zoom and zoomed while open: the window stays
// within the screen and the page's text within the page's column. At 200 % the pages once ran
// past the right edge of a window of the unzoomed size.
TEST(Help, PagesFitTheWindowOnASmallScreenAtEveryZoom) {
    // The test needs a screen named "small" in the environment it runs in and fails at once
    // without one.
    QScreen* small = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QStringLiteral("small"))
            small = screen;
    }
    ASSERT_NE(small, nullptr);
    const auto check = [small](BCHelpView* view, const char* how) {
        QWidget* window = BCHelpWindow::window();
        // Several rounds of events and posted layout requests let nested layouts settle after a
        // zoom or a new view before sizes are read.
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        const std::string where =
            std::string(how) + " at " + std::to_string(qRound(BCUI::shared().zoom() * 100)) + " %";
        // The frame geometry includes the window's frame, so the whole window, borders too, must
        // lie within the screen's available area.
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(small->availableGeometry().contains(frame))
            << where << ": the window at " << frame.x() << "," << frame.y() << " " << frame.width()
            << " x " << frame.height();
        QWidget* page = view->pageWidget();
        // The page sits in the scroll area's viewport, so its width and minimum width must not
        // exceed the viewport's, or text would run out of the column.
        const QWidget* shown = page->parentWidget(); // the scroll area's viewport
        EXPECT_LE(page->width(), shown->width()) << where;
        EXPECT_LE(page->minimumSizeHint().width(), shown->width()) << where;
        // The viewport's right edge, mapped into window coordinates, must not pass the window's
        // right edge.
        EXPECT_LE(shown->mapTo(window, QPoint(shown->width(), 0)).x(), window->width()) << where;
    };
    BCHelpView* view = BCHelpWindow::show(QStringLiteral("keys"));
    // The window moves to the small screen before any zoom, so each later `show` sizes it against
    // that screen.
    BCHelpWindow::window()->setScreen(small);
    for (double zoom : {1.0, 1.5, 2.0}) {
        BCUI::shared().setZoom(zoom);
        // Showing again after each zoom checks the window as it opens at 100, 150 and 200 %.
        view = BCHelpWindow::show(QStringLiteral("keys"));
        check(view, "opened");
    }
    BCUI::shared().setZoom(1.0);
    view = BCHelpWindow::show(QStringLiteral("keys"));
    // Zooming with the view already open must also refit it.
    BCUI::shared().setZoom(2.0);
    check(view, "zoomed while open");
    // The zoom is shared by everything, so it goes back to 100 % before the next test.
    BCUI::shared().setZoom(1.0);
    delete BCHelpWindow::window();
}

// The page list used to change the page only on a click: Up, Down, Home and End moved the
// highlight while the page stayed where it was.
TEST(Help, ThePageListWorksFromTheKeyboard) {
    BCHelpView* view = BCHelpWindow::show();
    QWidget* window = BCHelpWindow::window();
    // Focus and key events need an active window, including on an offscreen platform.
    QApplication::setActiveWindow(window);
    view->searchField()->setFocus();
    ASSERT_TRUE(view->searchField()->hasFocus());
    // Tab from the search field must land on the page list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->sidebar()) << "Tab reaches the page list";

    const QStringList all = ids(LWHelpPages::all());
    const struct {
        Qt::Key key;
        QString page;
    } presses[] = {{Qt::Key_Down, all[1]},
                   {Qt::Key_Down, all[2]},
                   {Qt::Key_Up, all[1]},
                   {Qt::Key_End, all.last()},
                   {Qt::Key_Home, all.first()}};
    // Each key must change the page shown, not only the highlight: the page title must match the
    // current item.
    for (const auto& press : presses) {
        QTest::keyClick(view->sidebar(), press.key);
        EXPECT_EQ(view->selected(), press.page) << QTest::toString(press.key);
        const auto* title = view->pageWidget()->findChild<QLabel*>(QStringLiteral("pageTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), view->sidebar()->currentItem()->text());
    }

    // Return in the search moves on to the pages found; the keys then walk them.
    const QStringList found = ids(BCHelpView::filter(LWHelpPages::all(), QStringLiteral("zoom")));
    // At least two matches are needed so that Return (first match) and End (last match) land on
    // different pages.
    ASSERT_GE(found.size(), 2);
    // Starts from a page that "zoom" does not find, so landing on the first match proves that
    // Return moved the selection.
    const auto elsewhere = std::find_if(all.begin(), all.end(),
                                        [&](const QString& id) { return !found.contains(id); });
    ASSERT_NE(elsewhere, all.end());
    view->select(*elsewhere);
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("zoom"));
    EXPECT_EQ(ids(view->filtered()), found);
    // Return moves focus to the page list and selects the first page found.
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), view->sidebar());
    EXPECT_EQ(view->selected(), found.first());
    QTest::keyClick(view->sidebar(), Qt::Key_End);
    EXPECT_EQ(view->selected(), found.last());
    delete window;
}

TEST(Help, ASearchWithoutAMatchSaysSo) {
    BCHelpView* view = BCHelpWindow::show();
    QWidget* window = BCHelpWindow::window();
    // The no-match label is hidden while pages are listed.
    EXPECT_TRUE(view->noMatchLabel()->isHidden());
    view->searchField()->setText(QStringLiteral("  no page says this "));
    EXPECT_EQ(view->sidebar()->count(), 0);
    EXPECT_FALSE(view->noMatchLabel()->isHidden());
    // The sentence quotes the search trimmed of its spaces.
    EXPECT_EQ(view->noMatchLabel()->text(),
              QStringLiteral("No help page mentions “no page says this”. Try another word."));
    view->searchField()->setText(QStringLiteral("nudge"));
    EXPECT_TRUE(view->noMatchLabel()->isHidden());
    EXPECT_EQ(view->sidebar()->count(), 1);
    delete window;
}

TEST(Help, AnIdThatNamesNoPageOpensTheFirstPage) {
    // It used to open an empty page under no highlighted entry.
    BCHelpView* view = BCHelpWindow::show(QStringLiteral("no-such-page"));
    QWidget* window = BCHelpWindow::window();
    EXPECT_EQ(view->selected(), LWHelpPages::all().first().id);
    ASSERT_NE(view->sidebar()->currentItem(), nullptr);
    EXPECT_EQ(view->sidebar()->currentItem()->text(), LWHelpPages::all().first().title);
    delete window;
}

// The word searched for lights up on the page found, and the first place it stands comes into
// view (the page showed it unmarked, wherever it was).
TEST(Help, TheWordSearchedForIsLitOnThePageFound) {
    BCHelpView* view = BCHelpWindow::show();
    QWidget* window = BCHelpWindow::window();
    // The window must be exposed so that the scroll area has real sizes to bring the match into
    // view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("Nudge"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    ASSERT_EQ(view->sidebar()->count(), 1);
    // Extra event rounds let scrolling that is queued until after layout take place.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QList<QLabel*> lit;
    for (auto* label : view->pageWidget()->findChildren<QLabel*>()) {
        // Labels holding a match carry the "found" property.
        if (label->property("found").toBool())
            lit << label;
    }
    ASSERT_FALSE(lit.isEmpty());
    // A match is wrapped in a span with six-digit hex background and text colours; the search is
    // "Nudge" and the match is case-insensitive.
    const QRegularExpression mark(QStringLiteral("<span style=\"background-color:#[0-9a-f]{6}; "
                                                 "color:#[0-9a-f]{6}\">nudge</span>"),
                                  QRegularExpression::CaseInsensitiveOption);
    for (QLabel* label : lit) {
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        EXPECT_TRUE(mark.match(label->text()).hasMatch()) << label->text().toStdString();
    }
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The first lit label's rectangle in viewport coordinates must overlap the viewport, so at
    // least part of it is in view.
    const QRect first(lit.first()->mapTo(scroll->viewport(), QPoint()), lit.first()->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(first));
    // An empty search lights nothing.
    view->searchField()->clear();
    for (auto* label : view->pageWidget()->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->property("found").toBool());
        EXPECT_FALSE(label->text().contains(QStringLiteral("<span")))
            << label->text().toStdString();
    }
    delete window;
}

} // namespace
