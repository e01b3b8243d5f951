// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"

#include "support/TestContext.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;

// Esc is the user's "stop" for work that runs; pressed while nothing runs it must not reach
// the next operation, which would then end at once as stopped by the user.
TEST(EscapeKey, StopsOnlyWorkThatRuns) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    ASSERT_FALSE(QApplication::overrideCursor());

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(t->cancel.isRequested()) << "Esc while idle";

    // Work runs under the hour-glass (busy panel or progress window); Esc stops it.
    w.showBusy(true);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(t->cancel.isRequested()) << "Esc while busy";
    w.showBusy(false);
    EXPECT_FALSE(QApplication::overrideCursor());

    t->cancel.reset();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(t->cancel.isRequested()) << "Esc once the work is over";
    t.prompter.answer(true);
    w.close();
}
