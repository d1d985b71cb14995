// The open video's shot changes in the store: found after opening, kept beside the project,
// used by the checks and by the timing rules.
#include "FakePlayer.h"
#include "LWProject.h"
#include "LWStore.h"
#include "MediaFixtures.h"
#include "ScriptedHooks.h"
#include "TestFiles.h"
#include "TestServices.h"

#include <QDir>
#include <QFileInfo>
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

} // namespace
