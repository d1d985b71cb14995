// The open video's shot changes in the store: found after opening, kept beside the project,
// used by the checks and by the timing rules.
#include "BCPreferences.h"
#include "FakePlayer.h"
#include "LWProject.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class StoreShots : public ::testing::Test {
protected:
    void SetUp() override {
        clearPreferences();
        QDir(LWProject::folder()).removeRecursively();
        store = makeStore();
        // Two seconds of one shot, then two of another, at 25 frames a second.
        clip = fixtures.shots(QStringLiteral("cut.mp4"), QStringLiteral("25"), {50, 50});
    }

    std::unique_ptr<LWStore> makeStore() {
        auto s = std::make_unique<LWStore>(hooks, services.get(), QStringLiteral("en_US"));
        s->setPlayer(std::make_unique<FakePlayer>());
        return s;
    }

    void openAndWait() {
        store->open(clip);
        ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }, 60000));
        ASSERT_TRUE(store->media().has_value()) << hooks.alerts.value(0).message.toStdString();
    }

    MediaFixtures fixtures;
    TestServices services;
    ScriptedHooks hooks;
    std::unique_ptr<LWStore> store;
    QString clip;
};

TEST_F(StoreShots, FoundAfterOpeningAndAtOnceTheNextTime) {
    openAndWait();
    ASSERT_TRUE(spinUntil([&] { return !store->shotChanges().empty(); }, 30000));
    ASSERT_EQ(store->shotChanges().size(), 1u);
    EXPECT_NEAR(store->shotChanges()[0], 2.0, 0.04);
    EXPECT_DOUBLE_EQ(store->frameRate(), 25.0);
    EXPECT_FALSE(store->shotProgress().has_value());
    EXPECT_TRUE(QFileInfo::exists(LWProject::shotsFileFor(clip)));

    // Opened again: the kept shot changes are there when the opening ends.
    store = makeStore();
    openAndWait();
    EXPECT_EQ(store->shotChanges().size(), 1u);
    EXPECT_FALSE(store->shotProgress().has_value());

    // Another threshold finds them again; none at all at the top of the scale.
    store->setShotThreshold(0.99);
    EXPECT_TRUE(store->shotProgress().has_value());
    ASSERT_TRUE(spinUntil([&] { return !store->shotProgress().has_value(); }, 30000));
    EXPECT_TRUE(store->shotChanges().empty());
}

TEST_F(StoreShots, TimingRulesAndChecksUseThem) {
    openAndWait();
    ASSERT_TRUE(spinUntil([&] { return !store->shotChanges().empty(); }, 30000));
    // A ends a frame before the cut (1.95 s is frame 48.75), B starts 2.5 frames after it.
    const Captions before = {Caption::make(0.5, 1.95, QStringLiteral("A")),
                             Caption::make(2.1, 3.5, QStringLiteral("B"))};
    store->setCaptions(before);
    const qsizetype undoDepth = store->history().undoStack.size();

    store->applyTimingRules(false);
    const Captions& after = store->captions();
    ASSERT_EQ(after.size(), 2);
    EXPECT_NEAR(after[0].end, 1.92, 1e-9);
    EXPECT_NEAR(after[1].start, 2.0, 1e-9);
    EXPECT_EQ(store->note(), QStringLiteral("The timing rules moved 2 captions."));
    EXPECT_EQ(store->history().undoStack.size(), undoDepth + 1);
    store->applyTimingRules(false);
    EXPECT_EQ(store->note(), QStringLiteral("The captions already follow the timing rules."));
    store->undo();
    EXPECT_EQ(store->captions(), before);

    // A caption across the cut is a problem of its own kind.
    store->setCaptions({Caption::make(1.0, 3.0, QStringLiteral("Across"))});
    const auto problems = store->problemsOf(store->captions()[0].id);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_EQ(problems[0].kind, CaptionChecks::Kind::crossesShot);
}

TEST_F(StoreShots, EditsLandOnTheVideosFramesWhenChosen) {
    openAndWait();
    EXPECT_TRUE(store->snapsToFrames());
    EXPECT_DOUBLE_EQ(store->nudgeStep(), 0.04);
    store->setCaptions({Caption::make(0.5, 1.5, QStringLiteral("A")),
                        Caption::make(2.52, 3.52, QStringLiteral("B"))});
    const QUuid a = store->captions()[0].id;
    const auto frameOf = [](double t) { return t * 25 - std::round(t * 25); };

    // Typed, dragged and nudged times land on frames (every 0.04 s).
    store->setStart(a, 0.517);
    EXPECT_DOUBLE_EQ(store->captions()[0].start, 0.52);
    store->setEnd(a, 1.234);
    EXPECT_DOUBLE_EQ(store->captions()[0].end, 1.24);
    ASSERT_TRUE(store->typeTime(a, false, QStringLiteral("00:00:01.310")));
    EXPECT_DOUBLE_EQ(store->captions()[0].end, 1.32);
    store->nudgeCaption(a, store->nudgeStep());
    EXPECT_DOUBLE_EQ(store->captions()[0].start, 0.56);
    EXPECT_DOUBLE_EQ(store->captions()[0].end, 1.36);
    // A start pushed against the end stays a frame inside the 0.1 s a caption keeps.
    store->setStart(a, 5.0);
    EXPECT_NEAR(store->captions()[0].start, 1.24, 1e-9);

    // A split at the playhead and a new caption start on frames too.
    store->seek(2.913);
    store->splitAtPlayhead(store->captions()[1].id);
    ASSERT_EQ(store->captions().size(), 3);
    EXPECT_NEAR(frameOf(store->captions()[2].start), 0, 1e-9);
    EXPECT_NEAR(store->captions()[2].start, 2.92, 1e-9);
    store->seek(3.777);
    store->addCaption();
    ASSERT_EQ(store->captions().size(), 4);
    for (const Caption& c : store->captions()) {
        EXPECT_NEAR(frameOf(c.start), 0, 1e-9) << c.text.toStdString();
        EXPECT_NEAR(frameOf(c.end), 0, 1e-9) << c.text.toStdString();
    }

    // A nudge later never takes a caption past the recording's end.
    const Caption lastBefore = store->captions().back();
    ASSERT_NEAR(lastBefore.end, store->media()->duration, 0.05);
    store->nudgeCaption(lastBefore.id, 5 * store->nudgeStep());
    EXPECT_LE(store->captions().back().end, store->media()->duration + 1e-9);
    EXPECT_NEAR(store->captions().back().end - store->captions().back().start,
                lastBefore.end - lastBefore.start, 1e-9);

    // Turned off, times are taken as given and the nudge is 0.1 s.
    store->setSnapToFramesChosen(false);
    EXPECT_FALSE(store->snapsToFrames());
    EXPECT_DOUBLE_EQ(store->nudgeStep(), 0.1);
    store->setStart(a, 0.517);
    EXPECT_DOUBLE_EQ(store->captions()[0].start, 0.517);
    // …and stays off for the next window.
    EXPECT_FALSE(makeStore()->snapToFramesChosen());
}

TEST_F(StoreShots, TheRulesValuesAreRememberedAndUsedByTheRulesAndTheChecks) {
    openAndWait();
    ASSERT_TRUE(spinUntil([&] { return !store->shotChanges().empty(); }, 30000));
    CaptionTiming::Rules defaults;
    defaults.fps = 25;
    CaptionTiming::Rules rules = store->timingRules();
    EXPECT_EQ(rules, defaults);
    // An end 4 frames before the cut: near it with the default zone of 12, not with a zone of 3.
    store->setCaptions({Caption::make(0.5, 1.84, QStringLiteral("A"))});
    const QUuid a = store->captions()[0].id;
    ASSERT_FALSE(store->problemsOf(a).isEmpty());
    EXPECT_EQ(store->problemsOf(a)[0].kind, CaptionChecks::Kind::nearShot);
    rules.endZone = 3;
    rules.gap = 4;
    store->setTimingRules(rules);
    EXPECT_TRUE(store->problemsOf(a).isEmpty());
    EXPECT_EQ(store->timingRules().endZone, 3);
    EXPECT_EQ(makeStore()->timingRules().gap, 4) << "remembered";
    // A gap of 4 frames: an end 6 frames before the cut (in a zone of 6) moves to 4 before it.
    rules.endZone = 6;
    store->setTimingRules(rules);
    store->setCaptions({Caption::make(0.5, 1.76, QStringLiteral("A"))});
    store->applyTimingRules(false);
    EXPECT_NEAR(store->captions()[0].end, 1.84, 1e-9);

    // Stored values out of their ranges are not used.
    services.preferences->setValue(BCPref::timingRules,
                                   QByteArray(R"({"gap": 500, "endZone": -1, "maxMove": 2.5})"));
    EXPECT_EQ(store->timingRules(), defaults);
}

} // namespace
