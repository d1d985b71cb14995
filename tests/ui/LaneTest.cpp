#include "LWLane.h"
#include "LWTimingRulesDialog.h"
#include "UiFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cmath>

TEST(LaneMath, ScaleNeverZoomsOutPastTheWholeFile) {
    // A 10-minute file in a 600-point lane fits at 1 pixel per second; a smaller zoom keeps it.
    EXPECT_DOUBLE_EQ(LWLaneMath::scale(0, 600, 600), 1);
    EXPECT_DOUBLE_EQ(LWLaneMath::scale(0.5, 600, 600), 1);
    EXPECT_DOUBLE_EQ(LWLaneMath::scale(40, 600, 600), 40);
    EXPECT_DOUBLE_EQ(LWLaneMath::scale(0, 600, 0), 1);
    EXPECT_DOUBLE_EQ(LWLaneMath::contentWidth(40, 600, 600), 24000);
    EXPECT_DOUBLE_EQ(LWLaneMath::contentWidth(1, 100, 600), 600);
}

TEST(LaneMath, RulerSpacingFollowsTheScale) {
    const std::pair<double, double> cases[] = {{100, 1}, {80.1, 1}, {80, 5}, {30, 5},
                                               {20, 15}, {6, 15},   {5, 60}, {0.5, 60}};
    for (auto [scale, step] : cases)
        EXPECT_EQ(LWLaneMath::rulerStep(scale), step) << scale;
}

TEST(LaneMath, GesturesTakeHoldByWhereTheyStart) {
    Captions list{Caption::make(1, 2, QStringLiteral("a")),
                  Caption::make(2, 3, QStringLiteral("b")),
                  Caption::make(5, 8, QStringLiteral("c"))};
    const double scale = 100; // 6 points = 0.06 s
    struct Case {
        double t0;
        double y;
        int edge;
        int caption; // index, -1 for none
    };
    const Case cases[] = {
        {1.5, 0.3, 3, -1}, // the upper band scrubs even over a caption
        {1.04, 0.8, 0, 0}, // near a start edge
        {1.96, 0.8, 0, 1}, // within reach of b's start before a's end
        {2.0, 0.8, 0, 1},  // the shared boundary grabs the later caption's start
        {2.99, 0.8, 1, 1}, // near an end edge
        {6.5, 0.8, 2, 2},  // the body
        {4.0, 0.8, 3, -1}, // between captions: scrubbing
        {5.07, 0.8, 2, 2}, // just outside the tolerance: body
    };
    for (const Case& c : cases) {
        const LWLaneMath::Grab grab = LWLaneMath::classify(list, c.t0, c.y, scale);
        EXPECT_EQ(grab.edge, c.edge) << c.t0;
        if (c.caption < 0)
            EXPECT_FALSE(grab.id) << c.t0;
        else
            EXPECT_EQ(grab.id, list[c.caption].id) << c.t0;
    }
}

class Lane : public UiFixture {};

TEST_F(Lane, DraggingAnEdgeRetimesInOneUndoStep) {
    openMedia(10);
    setCaptions({{1, 2}, {4, 6}});
    const Captions before = store->captions();
    LWLane lane(*store);
    lane.resize(1000 + 2, 200);
    lane.show();
    lane.setPps(100);
    QWidget* canvas = lane.canvas();
    const int low = int(canvas->height() * 0.8);
    const int x0 = int(4 * lane.scale());
    lane.scroller()->ensureVisible(x0, low);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(x0 + 2, low));
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(canvas, QPoint(x0 - step * 10, low));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(x0 - 50, low));
    EXPECT_NEAR(store->captions()[1].start, 3.5, 0.011);
    EXPECT_EQ(store->captions()[1].end, 6);
    EXPECT_FALSE(store->selected()); // an edge drag does not select
    store->undo();
    EXPECT_EQ(store->captions(), before);
}

// At 25 frames a second with a cut at 4 s: a dragged end lands on the cut within 7 frames of it,
// and stays where it is let go with Shift held or further away.
TEST_F(Lane, DraggedEdgesSnapToShotChanges) {
    struct Case {
        const char* what;
        double to;
        Qt::KeyboardModifiers keys;
        double expected;
    };
    for (const Case& c :
         {Case{"5 frames before", 3.8, {}, 4.0}, Case{"with Shift", 3.8, Qt::ShiftModifier, 3.8},
          Case{"10 frames before", 3.6, {}, 3.6}}) {
        SCOPED_TRACE(c.what);
        openMedia(10);
        setCaptions({{1, 2}, {6, 7}});
        store->setShotChanges({4.0}, 25);
        LWLane lane(*store);
        lane.resize(1000 + 2, 200);
        lane.show();
        lane.setPps(100);
        QWidget* canvas = lane.canvas();
        const int low = int(canvas->height() * 0.8);
        lane.scroller()->ensureVisible(int(3 * lane.scale()), low);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(int(2 * lane.scale()) - 1, low));
        const QPointF to(c.to * lane.scale(), low);
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, c.keys);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, c.keys, to.toPoint());
        EXPECT_NEAR(store->captions()[0].end, c.expected, 0.011);
    }
}

// The rules' values typed into the dialog: remembered, described, and counted at once.
TEST_F(Lane, TheTimingRulesDialogCountsWithTheValuesTyped) {
    openMedia(10);
    store->setShotChanges({4.0}, 25);
    setCaptions({{1, 3.84}}); // ends 4 frames before the cut
    LWTimingRulesDialog dialog(*store);
    dialog.show();
    EXPECT_EQ(dialog.preview(), QStringLiteral("1 caption will move."));
    EXPECT_TRUE(dialog.description().contains(
        QStringLiteral("an end within 12 frames of one stops 2 frames before it")));

    QSpinBox* zone = dialog.valueField(QStringLiteral("endZone"));
    ASSERT_NE(zone, nullptr);
    zone->setFocus();
    zone->selectAll();
    QTest::keyClicks(zone, QStringLiteral("3"));
    EXPECT_EQ(store->timingRules().endZone, 3);
    EXPECT_EQ(dialog.preview(), QStringLiteral("Nothing will move."));
    EXPECT_TRUE(dialog.description().contains(QStringLiteral("an end within 3 frames of one")));

    QTest::mouseClick(dialog.defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(zone->value(), 12);
    EXPECT_EQ(dialog.preview(), QStringLiteral("1 caption will move."));
}

TEST_F(Lane, ClicksSeekAndSelectByBand) {
    openMedia(10);
    setCaptions({{1, 3}});
    LWLane lane(*store);
    lane.resize(1000, 200);
    lane.show();
    QWidget* canvas = lane.canvas();
    const double scale = lane.scale();
    // In the waveform band: seek only.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(int(2 * scale), canvas->height() / 4));
    EXPECT_NEAR(player->at, 2, 0.02);
    EXPECT_FALSE(store->selected());
    // On the block: select and seek.
    QTest::mouseClick(canvas, Qt::LeftButton, {},
                      QPoint(int(2.5 * scale), int(canvas->height() * 0.85)));
    EXPECT_NEAR(player->at, 2.5, 0.02);
    EXPECT_EQ(store->selected(), store->captions()[0].id);
}

TEST_F(Lane, FitShowsTheWholeFileAndZoomWidensTheCanvas) {
    openMedia(600);
    LWLane lane(*store);
    lane.resize(600, 200);
    lane.show();
    const int view = lane.scroller()->viewport()->width();
    EXPECT_EQ(lane.canvas()->width(), view);
    lane.setPps(30);
    EXPECT_EQ(lane.canvas()->width(), 18000);
    lane.setPps(0);
    EXPECT_EQ(lane.canvas()->width(), view);
}

// Zooming in with the lane's own button, at the playhead: the playhead stays where it was on the
// screen (it once zoomed around the middle, leaving a range without the playhead). With the
// playhead scrolled out of view the lane zooms around the middle as before.
TEST_F(Lane, ZoomingInKeepsThePlayheadInView) {
    openMedia(600);
    LWLane lane(*store);
    lane.resize(600, 200);
    lane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lane));
    QToolButton* in = nullptr;
    for (auto* tool : lane.findChildren<QToolButton*>()) {
        if (tool->accessibleName() == QStringLiteral("Zoom the lane in"))
            in = tool;
    }
    ASSERT_NE(in, nullptr);
    const auto playheadX = [&] {
        return store->time() * lane.scale() - lane.scroller()->horizontalScrollBar()->value();
    };
    const int view = lane.scroller()->viewport()->width();
    for (double at : {30.0, 412.5, 590.0}) {
        lane.setPps(0);
        store->seek(at);
        const double before = playheadX();
        for (int i = 0; i < 6; ++i) {
            QTest::mouseClick(in, Qt::LeftButton);
            const double x = playheadX();
            EXPECT_GE(x, 0) << at << " s, click " << i + 1;
            EXPECT_LE(x, view) << at << " s, click " << i + 1;
        }
        // Where the lane ends allows it, the playhead did not move on the screen.
        if (at == 412.5) {
            EXPECT_NEAR(playheadX(), before, 1.5);
        }
        EXPECT_GT(lane.scale(), 2.0);
    }
}
