// SPDX-License-Identifier: GPL-3.0-or-later
// Lists that gather messages of several folders (a saved search, the Global Inbox) get the
// message commands of a folder, and say where each message lives; the Queue's node offers to
// send it.
#include "AppFixtures.h"
#include "app/ui/MainWindow.h"

#include "store/MessageStore.h"
#include "store/SavedSearches.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;

namespace {

// Drives the main window through its menu actions and checks what they do to the message files and
// the prompter's log. The stores are filled before the window starts, and answers are queued
// before the step that asks for them. Actions are fetched by object name through a helper that
// first processes pending events and announces the Messages menu as about to show, so their state
// is read as after opening that menu. It has to be called again after each change of folder or
// selection.
QAction* command(MainWindow& w, const QString& name) {
    QCoreApplication::processEvents();
    for (QMenu* menu : w.menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == u"&Messages"_s)
            Q_EMIT menu->aboutToShow();
    }
    return w.findChild<QAction*>(name);
}

} // namespace

TEST(GatheredListsWindow, ASavedSearchReadsDeletesAndTellsWhereEachMessageIs) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    const QString projects = archive + u"Projects/"_s;
    QDir().mkpath(projects);
    ASSERT_EQ(test::importCorpusMessages(*t, archive, 1), 1);
    ASSERT_EQ(test::importCorpusMessages(*t, projects, 2), 2);
    QStringList hits;
    // Archive comes first, so hits.last() is a message from Projects, the nested folder whose path
    // the location text must show.
    for (const QString& folder : {archive, projects}) {
        for (const QString& name : QDir(folder).entryList({u"*.msg"_s}, QDir::Files))
            hits.append(folder + name);
    }
    ASSERT_EQ(hits.size(), 3);
    const QString searches = store::getLocalSpecialFolder(*t, u"Searches"_s);
    QDir().mkpath(searches);
    ASSERT_TRUE(store::writeSavedSearch(*t, searches + u"Found.search"_s, hits));
    // Queued in advance because startUp asks for the password.
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Searches"_s, u"Found"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 3);

    // One message of Projects: its folder, from the menus.
    const int row = w.listModel().rowOfAddress(hits.last());
    w.displayHold = true;
    w.list()->selectRow(row);
    w.displayHold = false;
    QAction* location = command(w, u"showLocation"_s);
    ASSERT_TRUE(location && location->isEnabled());
    location->trigger();
    EXPECT_EQ(t.prompter.log.last(), u"information: Location: Local Folders/Archive/Projects"_s);
    for (const QString& name : {u"markRead"_s, u"markUnread"_s, u"delete"_s, u"export"_s})
        EXPECT_TRUE(command(w, name)->isEnabled()) << name.toStdString();

    // Read and unread marks reach the message's own folder.
    command(w, u"markRead"_s)->trigger();
    // Read back through the message's own path and not through the list: 'S' after marking read,
    // 'U' after marking unread.
    EXPECT_EQ(store::readInfo(*t, hits.last()).unseen, u'S');
    command(w, u"markUnread"_s)->trigger();
    EXPECT_EQ(store::readInfo(*t, hits.last()).unseen, u'U');
    // Delete sends it to the Trash; the hit leaves the list.
    t.prompter.answer(true);
    // The queued yes answers the question before deletion. The list then goes from three rows to
    // two, the file leaves Projects, and the Trash holds one message.
    command(w, u"delete"_s)->trigger();
    EXPECT_FALSE(QFile::exists(hits.last()));
    EXPECT_EQ(w.listModel().rowCount(), 2);
    EXPECT_EQ(QDir(store::getLocalSpecialFolder(*t, u"Trash"_s))
                  .entryList({u"*.msg"_s}, QDir::Files)
                  .size(),
              1);

    // Several selected: no single location.
    w.displayHold = true;
    w.list()->selectAll();
    w.displayHold = false;
    // The two messages left are both selected, so the command is disabled.
    EXPECT_FALSE(command(w, u"showLocation"_s)->isEnabled());
    // A plain folder names itself.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    w.list()->selectRow(0);
    EXPECT_FALSE(command(w, u"showLocation"_s)->isEnabled());
    // Lets a question asked while the window closes find its answer.
    t.prompter.answer(true);
    w.close();
}

TEST(GatheredListsWindow, TheQueuesNodeOffersToSendIt) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Queue"_s}));
    EXPECT_FALSE(command(w, u"treeSendQueue"_s)->isVisible()) << "nothing to send";
    // The message is put in the folder from outside, with the window already open on the Queue.
    ASSERT_EQ(test::importCorpusMessages(*t, store::getLocalSpecialFolder(*t, u"Queue"_s), 1), 1);
    // Going to Sent and back makes the Queue a newly chosen folder, so the command is worked out
    // again with the message in place.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Queue"_s}));
    EXPECT_TRUE(command(w, u"treeSendQueue"_s)->isVisible());
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    // The Queue still holds its message; the command is hidden because another folder is current.
    EXPECT_FALSE(command(w, u"treeSendQueue"_s)->isVisible());
    t.prompter.answer(true);
    w.close();
}
