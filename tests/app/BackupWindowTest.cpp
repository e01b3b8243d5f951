// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppFixtures.h"
#include "app/ui/BackupDialog.h"
#include "app/ui/MainWindow.h"

#include "config/AccountsFile.h"
#include "store/DataBackup.h"
#include "store/ImportExport.h"
#include "store/LocalFolders.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(BackupWindow, BackUpRestoreLogOnAndUndo) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    ASSERT_TRUE(config::saveAccounts(*t));
    store::ensureSpecialFolders(*t);
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    ASSERT_EQ(test::importCorpusMessages(*t, archive, 2), 2);
    const QString data = QDir::cleanPath(t->configPath());
    const auto atBackup = test::snapshotFiles(data);
    QTemporaryDir place;
    const QString file = place.filePath(u"mail.qpbackup"_s);
    {
        app::ui::BackupDialog window(*t);
        window.show();
        // Not while mail is being fetched.
        window.retrievalBusy = [] { return true; };
        EXPECT_FALSE(window.backUpTo(file));
        EXPECT_TRUE(window.Status->text().startsWith(u"Mail is being fetched"_s));
        window.retrievalBusy = [] { return false; };
        int pauses = 0;
        window.pauseRetrieval = [&](bool paused) { pauses += paused ? 1 : 10; };
        ASSERT_TRUE(window.backUpTo(file)) << window.Status->text().toStdString();
        EXPECT_EQ(pauses, 11);
        EXPECT_TRUE(window.Status->text().startsWith(u"Done: "_s));
        EXPECT_FALSE(window.UndoBtn->isEnabled());
    }
    // The data changes after the backup.
    const QStringList messages = QDir(archive).entryList({u"*.msg"_s}, QDir::Files);
    ASSERT_EQ(messages.size(), 2);
    ASSERT_TRUE(QFile::remove(archive + messages.first()));
    const auto changed = test::snapshotFiles(data);
    {
        app::ui::BackupDialog window(*t);
        EXPECT_FALSE(window.restoreFrom(file, u"not the password"_s));
        EXPECT_TRUE(window.Status->text().contains(u"password"_s));
        EXPECT_FALSE(window.dataReplaced());
        EXPECT_EQ(test::snapshotFiles(data), changed);
        ASSERT_TRUE(window.restoreFrom(file, u"pw"_s)) << window.Status->text().toStdString();
        EXPECT_TRUE(window.dataReplaced());
        EXPECT_FALSE(window.BackupBtn->isEnabled()); // this run's data is gone: close first
        EXPECT_EQ(test::snapshotFiles(data), atBackup);
    }
    // The next start logs on with the same password, says once where the data from before
    // went, and lists both messages.
    const auto notices = [&] { return t.prompter.log.filter(u"Undo the Last Restore"_s).size(); };
    t.restart();
    t.prompter.answer(u"pw"_s);
    {
        app::ui::MainWindow window(*t);
        ASSERT_TRUE(window.startUp());
        EXPECT_EQ(notices(), 1);
        window.show();
        ASSERT_TRUE(window.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
        EXPECT_EQ(window.listModel().rowCount(), 2);
        t.prompter.answer(true);
        window.close();
    }
    t.restart();
    t.prompter.answer(u"pw"_s);
    {
        app::ui::MainWindow window(*t);
        ASSERT_TRUE(window.startUp());
        EXPECT_EQ(notices(), 1) << "the notice comes once";
        t.prompter.answer(true);
        window.close();
    }
    // Undone once: the data from before the restore is back.
    app::ui::BackupDialog window(*t);
    EXPECT_TRUE(window.UndoBtn->isEnabled());
    ASSERT_TRUE(window.undoLastRestore());
    auto back = test::snapshotFiles(data);
    back.remove(u"listcolumns.dat"_s);
    back.remove(u"b4.ini"_s);
    auto expected = changed;
    expected.remove(u"b4.ini"_s);
    EXPECT_EQ(back.keys(), expected.keys());
    EXPECT_FALSE(QFileInfo::exists(store::previousDataFolder(data)));
}
