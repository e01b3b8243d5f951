// SPDX-License-Identifier: GPL-3.0-or-later
// Window texts speak of the Linux desktop and in plain English: none of the message table, the
// manual, the main window's commands or the Preferences window holds a word that new users
// stumbled on.
#include "app/ui/MainWindow.h"
#include "app/ui/PreferencesDialog.h"
#include "resources/HelpPages.h"
#include "resources/MessageStrings.h"
#include "support/TestContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(WindowWords, NoWindowTextHoldsTheOldWords) {
    const QStringList oldWords = {u"Windows Tray"_s, u"Notepad"_s,     u"Publik"_s,
                                  u"will moved"_s,   u"images into"_s, u"Unenc. Body"_s,
                                  u"was/were"_s};
    QList<std::pair<QString, QString>> texts; // where, text
    for (int id = 0; id < 2000; ++id)
        texts.append({u"message %1"_s.arg(id), resources::loadMessage(id)});
    for (const QString& page : resources::helpPages())
        texts.append({page, resources::helpPageHtml(page)});
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    for (const QAction* a : w.findChildren<QAction*>())
        texts.append({u"main window command"_s, a->text() + u' ' + a->toolTip()});
    app::ui::PreferencesDialog preferences(*t);
    for (const QAbstractButton* b : preferences.findChildren<QAbstractButton*>())
        texts.append({u"Preferences"_s, b->text() + u' ' + b->toolTip()});
    for (const QLabel* l : preferences.findChildren<QLabel*>())
        texts.append({u"Preferences"_s, l->text()});
    for (const QString& word : oldWords) {
        for (const auto& [where, text] : texts)
            EXPECT_FALSE(text.contains(word)) << where.toStdString() << ": " << word.toStdString();
    }
    t.prompter.answer(true);
    w.close();
}

} // namespace
