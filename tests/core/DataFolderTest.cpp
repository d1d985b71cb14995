// The one data folder, and the models an earlier version kept in "BRCT Lorowen Pro" moving into
// it at start: nothing written over, nothing lost, the old folder kept while anything is left.
#include "BCDataFolder.h"
#include "LWProject.h"
#include "LWSpeller.h"
#include "WhisperModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A data folder of its own ($XDG_DATA_HOME) for one test, the previous one restored after.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }
    QString data(const QString& relative) const { return m_home.filePath(relative); }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};

TEST_F(DataFolder, ModelsProjectsAndTheDictionaryLiveInOneFolder) {
    const QString one = data(QStringLiteral("Brindlecote/Lorowen Pro"));
    EXPECT_EQ(BCDataFolder::path(), one);
    EXPECT_EQ(WhisperModels::folder(), one + QStringLiteral("/Whisper Models"));
    EXPECT_EQ(LWProject::folder(), one + QStringLiteral("/Projects"));
    EXPECT_EQ(LWPersonalWords::defaultPath(), one + QStringLiteral("/Dictionary.txt"));
    EXPECT_EQ(BCDataFolder::oldPath(), data(QStringLiteral("BRCT Lorowen Pro")));
}

TEST_F(DataFolder, TheOldLayoutMovesInOnceAndNothingIsWrittenOver) {
    const QString old = data(QStringLiteral("BRCT Lorowen Pro/Whisper Models/"));
    const QString now = data(QStringLiteral("Brindlecote/Lorowen Pro/"));
    // The old layout: two models with their markers, a half download; the new folder already
    // has projects, the dictionary, and its own copy of one model's marker.
    write(old + QStringLiteral("ggml-small.bin"), "small model");
    write(old + QStringLiteral("ggml-small.bin.verified"), "old marker");
    write(old + QStringLiteral("ggml-large-v3-turbo.bin"), "turbo model");
    write(old + QStringLiteral("ggml-large-v3-turbo.bin.verified"), "turbo marker");
    write(old + QStringLiteral("ggml-base.bin.part"), "half");
    write(now + QStringLiteral("Projects/abc.json"), "{}");
    write(now + QStringLiteral("Dictionary.txt"), "Lorowen\n");
    write(now + QStringLiteral("Whisper Models/ggml-small.bin.verified"), "new marker");

    const BCDataFolder::Merged merged = BCDataFolder::adoptOldFolder();
    EXPECT_EQ(merged.moved, 4);
    EXPECT_EQ(merged.kept, QStringList{QStringLiteral("Whisper Models/ggml-small.bin.verified")});
    EXPECT_FALSE(merged.removed);

    const QString models = now + QStringLiteral("Whisper Models/");
    EXPECT_EQ(read(models + QStringLiteral("ggml-small.bin")), "small model");
    EXPECT_EQ(read(models + QStringLiteral("ggml-large-v3-turbo.bin")), "turbo model");
    EXPECT_EQ(read(models + QStringLiteral("ggml-large-v3-turbo.bin.verified")), "turbo marker");
    EXPECT_EQ(read(models + QStringLiteral("ggml-base.bin.part")), "half");
    // The file already there stays; the old one is kept where it was.
    EXPECT_EQ(read(models + QStringLiteral("ggml-small.bin.verified")), "new marker");
    EXPECT_EQ(read(old + QStringLiteral("ggml-small.bin.verified")), "old marker");
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("ggml-small.bin")));
    EXPECT_EQ(read(now + QStringLiteral("Projects/abc.json")), "{}");
    EXPECT_EQ(read(now + QStringLiteral("Dictionary.txt")), "Lorowen\n");

    // Once the clash is gone, the next start moves the rest and the old folder goes.
    QFile::remove(models + QStringLiteral("ggml-small.bin.verified"));
    const BCDataFolder::Merged again = BCDataFolder::adoptOldFolder();
    EXPECT_EQ(again.moved, 1);
    EXPECT_TRUE(again.kept.isEmpty());
    EXPECT_TRUE(again.removed);
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("BRCT Lorowen Pro"))));
    EXPECT_EQ(read(models + QStringLiteral("ggml-small.bin.verified")), "old marker");

    // With no old folder, a start changes nothing.
    const BCDataFolder::Merged none = BCDataFolder::adoptOldFolder();
    EXPECT_EQ(none.moved, 0);
    EXPECT_FALSE(none.removed);
}

TEST_F(DataFolder, AMoveThatFailsKeepsTheOldFolderWhole) {
    const QString old = data(QStringLiteral("BRCT Lorowen Pro/Whisper Models/"));
    write(old + QStringLiteral("ggml-small.bin"), "small model");
    write(old + QStringLiteral("ggml-small.bin.verified"), "marker");
    write(data(QStringLiteral("BRCT Lorowen Pro/notes.txt")), "notes");
    // A file where the models folder should be: nothing can be moved into it.
    write(data(QStringLiteral("Brindlecote/Lorowen Pro/Whisper Models")), "in the way");

    const BCDataFolder::Merged merged = BCDataFolder::adoptOldFolder();
    EXPECT_EQ(merged.moved, 1); // notes.txt
    EXPECT_EQ(merged.kept.size(), 2);
    EXPECT_FALSE(merged.removed);
    EXPECT_EQ(read(old + QStringLiteral("ggml-small.bin")), "small model");
    EXPECT_EQ(read(old + QStringLiteral("ggml-small.bin.verified")), "marker");
    EXPECT_EQ(read(data(QStringLiteral("Brindlecote/Lorowen Pro/Whisper Models"))), "in the way");
    EXPECT_EQ(read(data(QStringLiteral("Brindlecote/Lorowen Pro/notes.txt"))), "notes");
}

} // namespace
