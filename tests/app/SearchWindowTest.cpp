// SPDX-License-Identifier: GPL-3.0-or-later
// The search window and the saved searches, as a user works them: search, sort, save, list the
// saved search in the main window, lose a message, delete the saved search; rows and Stop.
#include "app/ui/SearchWindow.h"
#include "app/ui/MainWindow.h"
#include "display/ui/MessageWindow.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::SearchWindow;

namespace {

QString storeOne(test::TestContext& t, const QString& folder, const QString& subject,
                 const QString& body, int minute) {
    mime::MailMessage m;
    m.setFrom(u"Alice <alice@example.org>"_s);
    m.setTo({u"me@example.org"_s});
    m.setSubject(subject);
    m.setDate(QDateTime(QDate(2026, 6, 1), QTime(10, minute)));
    m.setBodyLines({body});
    QString path;
    store::StoreOptions o;
    o.storedPath = &path;
    EXPECT_EQ(store::storeMessage(*t, folder, m, o), store::StoreResult::Stored);
    return path;
}

bool waitForSearch(SearchWindow& w) {
    if (!w.searching())
        return true;
    QSignalSpy done(&w, &SearchWindow::searchFinished);
    return done.wait(10000);
}

QStringList gridColumn(QTableWidget* grid, int column) {
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        cells.append(grid->item(r, column)->text());
    return cells;
}

struct SearchWindowTest : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::ui::MainWindow> main;
    QString archive, trash;
    void SetUp() override {
        t.prompter.answer(u"pw"_s);
        main = std::make_unique<app::ui::MainWindow>(*t);
        ASSERT_TRUE(main->startUp());
        archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
        trash = store::getLocalSpecialFolder(*t, u"Trash"_s);
        storeOne(t, archive, u"Invoice March"_s, u"Please pay soon"_s, 1);
        storeOne(t, archive, u"invoice April"_s, u"Paid, thanks"_s, 2);
        storeOne(t, archive, u"Lunch"_s, u"pizza?"_s, 3);
        storeOne(t, trash, u"Invoice old"_s, u"gone"_s, 4);
        main->show();
        ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s}));
    }
};

TEST_F(SearchWindowTest, SearchSortSaveListAndDelete) {
    SearchWindow* w = main->openSearchWindow(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->searchRoot(), store::getLocalFoldersRoot(*t));
    EXPECT_EQ(w->visibleRows(), 1);
    EXPECT_FALSE(w->saveButton()->isEnabled());

    // An empty text is refused with the window's own message.
    EXPECT_FALSE(w->startSearch());
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"warning: Check your search "_s));
    EXPECT_TRUE(
        t.prompter.log.last().endsWith(u"Text cannot be empty and zero values cannot be used."_s));

    w->rows()[0].text->setText(u"invoice"_s);
    ASSERT_TRUE(w->startSearch());
    ASSERT_TRUE(waitForSearch(*w));
    EXPECT_EQ(w->grid()->rowCount(), 3);
    EXPECT_TRUE(w->windowTitle().endsWith(u" - 3 messages were found"_s));
    EXPECT_TRUE(w->progressLabel()->text().startsWith(u"4 messages looked at, 3 found"_s))
        << w->progressLabel()->text().toStdString();

    w->excludeTrashBox()->setChecked(true);
    ASSERT_TRUE(w->startSearch());
    ASSERT_TRUE(waitForSearch(*w));
    EXPECT_EQ(w->grid()->rowCount(), 2);
    EXPECT_TRUE(w->saveButton()->isEnabled());

    // Sorting by subject ignores the case of A-Z; the second sort reverses; the result list
    // follows the grid.
    w->sortByColumn(1);
    EXPECT_EQ(gridColumn(w->grid(), 1), (QStringList{u"invoice April"_s, u"Invoice March"_s}));
    w->sortByColumn(1);
    EXPECT_EQ(gridColumn(w->grid(), 1), (QStringList{u"Invoice March"_s, u"invoice April"_s}));
    EXPECT_TRUE(w->results()[0].contains(archive));
    EXPECT_EQ(gridColumn(w->grid(), 0), (QStringList{u"Archive"_s, u"Archive"_s}));

    // A hit opens in a window that belongs to the search window: the search window is modal,
    // and a window of the application's own would not take a click while it is open.
    w->openHit(0);
    const auto opened = w->findChildren<display::ui::MessageWindow*>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0]->isWindow());
    EXPECT_TRUE(opened[0]->isVisible());
    opened[0]->close();

    // Saved under a typed name; a name with a forbidden character is asked again.
    QStringList typed = {u"bad|name"_s, u"C:\\x\\Invoices.txt"_s};
    std::function<void()> answerDialog = [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* input = qobject_cast<QInputDialog*>(top); input && input->isVisible()) {
                input->setTextValue(typed.takeFirst());
                input->accept();
                if (!typed.isEmpty())
                    QTimer::singleShot(0, answerDialog);
                return;
            }
        }
        QTimer::singleShot(10, answerDialog);
    };
    QTimer::singleShot(0, answerDialog);
    w->saveSearch();
    EXPECT_TRUE(typed.isEmpty());
    const QString saved = store::getLocalSpecialFolder(*t, u"Searches"_s) + u"Invoices.search"_s;
    EXPECT_TRUE(QFile::exists(saved));
    w->close();

    // The saved search is a node of the tree; choosing it lists its hits.
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Searches"_s, u"Invoices"_s}));
    ASSERT_EQ(main->listModel().rowCount(), 2);
    EXPECT_EQ(main->listModel().rowAt(0).info.subject, u"Invoice March"_s);
    EXPECT_EQ(main->statusText(1), u"This Search Result has 2 messages."_s);

    // A message that is gone drops out and is counted.
    QFile::remove(main->listModel().rowAt(0).address);
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s}));
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Searches"_s, u"Invoices"_s}));
    EXPECT_EQ(main->listModel().rowCount(), 1);
    EXPECT_EQ(main->statusText(1), u"This Search Result has 1 messages. (1 no longer found)"_s);

    // "Delete Search Results": No keeps it; Yes removes the file and the node, not the mail.
    t.prompter.answer(false);
    main->deleteSearchResults();
    EXPECT_TRUE(QFile::exists(saved));
    t.prompter.answer(true);
    main->deleteSearchResults();
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_FALSE(main->itemOf({u"Local Folders"_s, u"Searches"_s, u"Invoices"_s}));
    EXPECT_EQ(QDir(archive).entryList({u"*.msg"_s}).size(), 2);
}

// Enter in a text field starts the search once (it once both started and stopped it), and a
// double click on a hit opens one window, not two.
TEST_F(SearchWindowTest, EnterSearchesOnceAndADoubleClickOpensOneWindow) {
    SearchWindow* w = main->openSearchWindow(false);
    ASSERT_TRUE(w);
    w->rows()[0].text->setText(u"invoice"_s);
    QTest::keyClick(w->rows()[0].text, Qt::Key_Return);
    ASSERT_TRUE(waitForSearch(*w));
    EXPECT_EQ(w->grid()->rowCount(), 3);
    EXPECT_FALSE(w->progressLabel()->text().contains(u"stopped"_s))
        << w->progressLabel()->text().toStdString();

    QTableWidget* grid = w->grid();
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->findChildren<display::ui::MessageWindow*>().size(), 1);
    // Enter on the chosen hit opens it too.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(w->findChildren<display::ui::MessageWindow*>().size(), 2);
    for (auto* opened : w->findChildren<display::ui::MessageWindow*>())
        opened->close();
    w->close();
}

TEST_F(SearchWindowTest, RowsFieldsAndStop) {
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Trash"_s}));
    SearchWindow* w = main->openSearchWindow(false);
    EXPECT_EQ(w->searchRoot(), trash);
    EXPECT_FALSE(w->excludeTrashBox()->isEnabled()) << "the Trash itself is chosen";

    // Ten rows at most, one at least; "-" moves the rows below up.
    for (int i = 0; i < 12; ++i)
        w->addRow();
    EXPECT_EQ(w->visibleRows(), 10);
    EXPECT_FALSE(w->rows()[0].add->isEnabled());
    w->rows()[1].text->setText(u"second"_s);
    w->chooseField(2, int(store::SearchField::Size));
    w->rows()[2].size->setValue(7);
    w->removeRow(1);
    EXPECT_EQ(w->visibleRows(), 9);
    EXPECT_EQ(w->rows()[1].field->currentText(), u"Size (KB)"_s);
    EXPECT_EQ(w->rows()[1].size->value(), 7);
    EXPECT_TRUE(w->rows()[1].size->isVisibleTo(w));
    EXPECT_FALSE(w->rows()[1].text->isVisibleTo(w));
    for (int i = 0; i < 12; ++i)
        w->removeRow(0);
    EXPECT_EQ(w->visibleRows(), 1);
    EXPECT_FALSE(w->rows()[0].remove->isEnabled());

    // A field change shows its own input and conditions.
    w->chooseField(0, int(store::SearchField::Date));
    EXPECT_EQ(w->rows()[0].condition->count(), 3);
    EXPECT_TRUE(w->rows()[0].date->isVisibleTo(w));
    w->chooseField(0, int(store::SearchField::Attachments));
    EXPECT_EQ(w->rows()[0].condition->currentText(), u"has attachments"_s);

    // Stop ends a running search and the window is ready for the next one.
    w->chooseField(0, int(store::SearchField::Body));
    w->rows()[0].text->setText(u"anything"_s);
    ASSERT_TRUE(w->startSearch());
    EXPECT_EQ(w->searchButton()->text(), u"&Stop"_s);
    w->searchButton()->click();
    ASSERT_TRUE(waitForSearch(*w));
    EXPECT_FALSE(w->searching());
    EXPECT_EQ(w->searchButton()->text(), u"&Search"_s);
    w->close();
}

TEST_F(SearchWindowTest, QuickFilterNarrowsTheFolderUntilAnotherIsChosen) {
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    ASSERT_EQ(main->listModel().rowCount(), 3);
    main->quickFilter()->setText(u"APRIL"_s);
    ASSERT_EQ(main->listModel().rowCount(), 1);
    EXPECT_EQ(main->listModel().rowAt(0).info.subject, u"invoice April"_s);
    EXPECT_EQ(main->statusText(1), u"1 of 3 messages match the filter"_s);
    main->quickFilter()->clear();
    EXPECT_EQ(main->listModel().rowCount(), 3);

    main->quickFilter()->setText(u"lunch"_s);
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Trash"_s}));
    EXPECT_TRUE(main->quickFilter()->text().isEmpty());
    EXPECT_EQ(main->listModel().rowCount(), 1);
    ASSERT_TRUE(main->chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    EXPECT_EQ(main->listModel().rowCount(), 3);
}

} // namespace
