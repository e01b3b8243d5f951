// SPDX-License-Identifier: GPL-3.0-or-later
// The forwarding rules: the check of one rule, and the rules window with its rule window
// offscreen, writing b13.ini on OK and nothing on Cancel.
#include "app/ui/ForwardingRulesDialog.h"
#include "app/ui/ForwardingRuleDialog.h"
#include "crypto/EncryptedFiles.h"
#include "retrieval/ForwardingRules.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::ForwardingRuleDialog;
using app::ui::ForwardingRulesDialog;
using retrieval::ForwardRule;
using retrieval::RuleProblem;

namespace {

// Tests forwarding rules as plain texts, as lines joined by "###", and as rows edited through two
// dialogs. The window tests share a fixture with one account, whose prompter logs each message and
// hands out queued answers. A modal rule window blocks the click that opens it, so the code that
// fills and closes it must be queued before that click. Rules stay in the rows of the dialog until
// OK writes the file and updates the list in the context, and the tests compare these places with
// each other.
const QString kWrong = QString::fromUtf16(retrieval::kRuleFieldsWrongText);

// One row of the check table; `what` is printed when the row fails.
struct RuleCase {
    const char* what;
    ForwardRule rule;
    RuleProblem expected;
};

// Shows the limits of each field and which problem is reported. Separators are named as such, even
// where the text would also fail as an address.
TEST(ForwardingRuleCheck, AcceptsAndRefusesAsTheRuleWindowShould) {
    // The single account gives the own-account rows at the end something to match.
    config::AccountList accounts(1);
    accounts[0].UserEmail = u"me@example.test"_s;
    const QString to = u"ann@example.test"_s;
    const QString fwd = u"bob@example.org"_s;
    const std::vector<RuleCase> cases = {
        {"any sender, any recipient", {u"*"_s, u"*"_s, fwd}, RuleProblem::None},
        {"fields are trimmed first", {u"  *  "_s, u" * "_s, u" "_s + fwd}, RuleProblem::None},
        {"a domain", {u"@a.com"_s, to, fwd}, RuleProblem::None},
        {"display forms",
         {u"Ann <ann@x.org>"_s, u"Me <me@x.org>"_s, u"Bob <b@x.org>"_s},
         RuleProblem::None},
        {"From of six characters", {u"ab@c.d"_s, u"*"_s, fwd}, RuleProblem::None},
        {"From of five characters", {u"a@b.c"_s, u"*"_s, fwd}, RuleProblem::From},
        {"empty From", {u""_s, u"*"_s, fwd}, RuleProblem::From},
        {"blank From", {u"   "_s, u"*"_s, fwd}, RuleProblem::From},
        {"To of seven with @", {u"*"_s, u"a@bc.de"_s, fwd}, RuleProblem::None},
        {"To of six with @", {u"*"_s, u"a@b.co"_s, fwd}, RuleProblem::To},
        {"To with @ first only", {u"*"_s, u"@example.test"_s, fwd}, RuleProblem::To},
        {"empty To", {u"*"_s, u""_s, fwd}, RuleProblem::To},
        {"Forward To of seven", {u"*"_s, u"*"_s, u"a@bc.de"_s}, RuleProblem::None},
        {"Forward To of six", {u"*"_s, u"*"_s, u"a@b.co"_s}, RuleProblem::ForwardTo},
        {"Forward To any", {u"*"_s, u"*"_s, u"*"_s}, RuleProblem::ForwardTo},
        {"empty Forward To", {u"*"_s, u"*"_s, u""_s}, RuleProblem::ForwardTo},
        {"### in From", {u"a###b@example.test"_s, u"*"_s, fwd}, RuleProblem::Separator},
        {"### in To", {u"*"_s, u"ann###@example.test"_s, fwd}, RuleProblem::Separator},
        {"### in Forward To", {u"*"_s, u"*"_s, u"bob@ex###ample.org"_s}, RuleProblem::Separator},
        {"two @", {u"*"_s, u"*"_s, u"bob@@example.org"_s}, RuleProblem::BadAddress},
        {"blank in address", {u"*"_s, u"*"_s, u"bob smith@example.org"_s}, RuleProblem::BadAddress},
        {"empty domain label", {u"*"_s, u"*"_s, u"bob@example..org"_s}, RuleProblem::BadAddress},
        {"no domain", {u"*"_s, u"*"_s, u"bobsmith@"_s}, RuleProblem::BadAddress},
        {"two addresses", {u"*"_s, u"*"_s, u"a@x.org,b@x.org"_s}, RuleProblem::BadAddress},
        {"unclosed bracket", {u"*"_s, u"*"_s, u"Bob <bob@x.org"_s}, RuleProblem::BadAddress},
        {"text after bracket", {u"*"_s, u"*"_s, u"<bob@x.org> more"_s}, RuleProblem::BadAddress},
        {"bad To", {u"*"_s, u"ann@exa mple.test"_s, fwd}, RuleProblem::BadAddress},
        {"bad From address", {u"ann@@example.test"_s, u"*"_s, fwd}, RuleProblem::BadAddress},
        {"bad From domain", {u"@exa mple.com"_s, u"*"_s, fwd}, RuleProblem::BadAddress},
        {"own account", {u"*"_s, u"*"_s, u"me@example.test"_s}, RuleProblem::OwnAccount},
        {"own account in another case and form",
         {u"*"_s, u"*"_s, u"Me <ME@Example.Test>"_s},
         RuleProblem::OwnAccount},
    };
    for (const RuleCase& c : cases) {
        const retrieval::RuleCheck check = retrieval::checkForwardRule(c.rule, accounts);
        EXPECT_EQ(check.problem, c.expected) << c.what << ": " << check.reason.toStdString();
        // The reason is empty exactly when there is no problem, so a refusal without an
        // explanation fails too.
        EXPECT_EQ(check.reason.isEmpty(), c.expected == RuleProblem::None) << c.what;
    }
}

// The line form keeps display name and letter case, so a rule survives the way out and back
// unchanged. A line must split into exactly three parts; two or four give no rule.
TEST(ForwardingRuleCheck, LinesSplitAtTheSeparatorAndReduceToTheAddress) {
    const ForwardRule rule{u"@Example.test"_s, u"*"_s, u"Bob <Bob@Example.org>"_s};
    EXPECT_EQ(rule.line(), u"@Example.test###*###Bob <Bob@Example.org>"_s);
    EXPECT_EQ(ForwardRule::fromLine(rule.line()), rule);
    EXPECT_FALSE(ForwardRule::fromLine(u"a@b.c###x@y.z"_s));
    EXPECT_FALSE(ForwardRule::fromLine(u"a###b###c###d"_s));
    // Reducing trims the text, drops the display name and lowers the case; a domain keeps its
    // leading @.
    EXPECT_EQ(retrieval::reducedRuleText(u"  Bob <Bob@Example.org> "_s), u"bob@example.org"_s);
    EXPECT_EQ(retrieval::reducedRuleText(u" @Example.ORG "_s), u"@example.org"_s);
}

// Runs `action` on the modal rule window once it is open.
void whenRuleWindow(std::function<void(ForwardingRuleDialog*)> action) {
    // The timer fires in the event loop that the modal window starts, so this has to be called
    // before the click that opens the window. The action is copied into the lambda because the
    // parameter is gone by then.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<ForwardingRuleDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no rule window";
            // Another modal window would keep its own loop running and the test would hang, so it
            // is closed after the failure is recorded.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        action(dialog);
    });
}

// Sets the edit text of the two combo boxes, so a rule can hold addresses that are not in their
// lists.
void fill(ForwardingRuleDialog* d, const ForwardRule& r) {
    d->fromt->setText(r.from);
    d->toc->setEditText(r.to);
    d->forwardt->setEditText(r.forwardTo);
}

struct ForwardingRulesWindow : ::testing::Test {
    test::TestContext tc;
    QString file;
    void SetUp() override {
        tc->setMainPassword(u"main password"_s);
        config::Account a;
        a.UserName = u"Me"_s;
        a.UserEmail = u"me@example.test"_s;
        tc->accounts.push_back(a);
        file = tc.path(u"b13.ini"_s);
    }
    // Reads the file itself and not the list in memory, so a test can tell whether OK really wrote
    // it. The check is a non-fatal one because fatal assertions need a function returning void.
    QStringList saved() {
        QStringList lines;
        EXPECT_TRUE(crypto::loadEncryptedList(*tc, lines, file));
        return lines;
    }
    // Adds a rule through the rule window; returns what the prompter was told meanwhile.
    QStringList addThroughWindow(ForwardingRulesDialog& d, const ForwardRule& r) {
        // Without this, messages from an earlier call would be returned as well.
        tc.prompter.log.clear();
        whenRuleWindow([r](ForwardingRuleDialog* w) {
            fill(w, r);
            w->okButton->click();
            // A refused rule leaves the rule window open; it has to be cancelled or the click on
            // the add button would never return.
            if (w->isVisible())
                w->cancelButton->click();
        });
        // Returns only after the rule window has closed, so the log is complete by then.
        d.addbtn->click();
        return tc.prompter.log;
    }
};

TEST_F(ForwardingRulesWindow, RulesAddedAndEditedAreWrittenOnOkAndReadBack) {
    ForwardingRulesDialog d(*tc);
    EXPECT_EQ(d.windowTitle(), u"Message Forwarding Rules"_s);
    // With no rules the table still has one blank row, which the first rule added will fill.
    EXPECT_EQ(d.ff->rowCount(), 1);
    EXPECT_FALSE(d.helpBtn->isEnabled());
    // The help button stays disabled until a handler is set.
    d.setHelp([] {});
    EXPECT_TRUE(d.helpBtn->isEnabled());
    // The rule window offers the accounts in both combo boxes.
    whenRuleWindow([](ForwardingRuleDialog* w) {
        EXPECT_EQ(w->windowTitle(), u"Message Forwarding Rule"_s);
        EXPECT_EQ(w->forwardt->itemText(0), u"Me <me@example.test>"_s);
        EXPECT_EQ(w->toc->itemText(0), u"Me <me@example.test>"_s);
        EXPECT_TRUE(w->fromt->toolTip().startsWith(u"Write only @ + domain name"_s));
        w->cancelButton->click();
    });
    d.addbtn->click();
    // The one row is the blank one; cancelling the rule window added nothing.
    EXPECT_EQ(d.rows().size(), 1u);

    const ForwardRule first{u"@example.org"_s, u"Me <me@example.test>"_s, u"ann@example.org"_s};
    const ForwardRule second{u"*"_s, u"*"_s, u"bob@example.org"_s};
    // An empty log means the rule was accepted without a warning.
    EXPECT_TRUE(addThroughWindow(d, first).isEmpty());
    EXPECT_TRUE(addThroughWindow(d, second).isEmpty());
    ASSERT_EQ(d.ff->rowCount(), 2); // the first rule took the empty row
    EXPECT_EQ(d.ff->item(0, 2)->text(), u"ann@example.org"_s);

    // Edit: the row selected takes the new texts.
    d.ff->selectRow(1);
    whenRuleWindow([](ForwardingRuleDialog* w) {
        EXPECT_EQ(w->forwardt->currentText(), u"bob@example.org"_s);
        // The blanks around the address are there to be trimmed; the row below holds the bare
        // address.
        w->forwardt->setEditText(u" carol@example.org "_s);
        w->okButton->click();
    });
    d.editbtn->click();
    EXPECT_EQ(d.rows()[1].forwardTo, u"carol@example.org"_s);

    EXPECT_FALSE(QFile::exists(file)); // nothing before OK
    d.OKbtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Rules are saved as typed apart from the trimming: the display name in the To field is kept,
    // not reduced to its address.
    const QStringList lines{u"@example.org###Me <me@example.test>###ann@example.org"_s,
                            u"*###*###carol@example.org"_s};
    // OK has to update both the file and the list in the context.
    EXPECT_EQ(saved(), lines);
    EXPECT_EQ(tc->lists.forwardRules, lines);

    // The next window shows what was saved.
    ForwardingRulesDialog again(*tc);
    ASSERT_EQ(again.ff->rowCount(), 2);
    EXPECT_EQ(again.ff->item(1, 0)->text(), u"*"_s);
    EXPECT_EQ(again.ff->item(1, 2)->text(), u"carol@example.org"_s);
}

TEST_F(ForwardingRulesWindow, BadInputIsToldWithItsReasonAndNothingIsTaken) {
    ForwardingRulesDialog d(*tc);
    struct Bad {
        ForwardRule rule;
        QString reasonPart;
    };
    // The rows fail for different reasons: an empty From, a malformed address, the separator
    // inside a field, and the user's own account.
    const std::vector<Bad> bad = {
        {{u""_s, u"*"_s, u"ann@example.org"_s}, u"From must be"_s},
        {{u"*"_s, u"*"_s, u"ann@@example.org"_s}, u"not a valid e-mail address"_s},
        {{u"*"_s, u"x###y@example.org"_s, u"ann@example.org"_s}, u"\"###\""_s},
        {{u"*"_s, u"*"_s, u"Me <me@example.test>"_s}, u"your account me@example.test"_s},
    };
    for (const Bad& b : bad) {
        const QStringList told = addThroughWindow(d, b.rule);
        // One refusal gives exactly one message; the assertion also protects the access to
        // told[0].
        ASSERT_EQ(told.size(), 1) << b.rule.line().toStdString();
        // The message is the fixed text, an empty line and then the particular reason.
        EXPECT_TRUE(told[0].startsWith(u"warning: "_s + kWrong + u"\n\n"_s))
            << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(b.reasonPart)) << told[0].toStdString();
    }
    // Still the blank starting row, as no refused rule reached the table.
    EXPECT_EQ(d.rows().size(), 1u);
    EXPECT_TRUE(d.rows()[0].from.isEmpty());
    d.cancelbtn->click();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(tc->lists.forwardRules.isEmpty());
}

TEST_F(ForwardingRulesWindow, RemoveAndClearAllAskFirstAndCancelChangesNothing) {
    const QStringList lines{u"*###*###a@example.org"_s, u"*###*###b@example.org"_s,
                            u"*###*###c@example.org"_s};
    // The rules are put in the file and in the context alike, the state that a successful OK
    // leaves.
    ASSERT_TRUE(retrieval::saveForwardRules(*tc, lines));
    tc->lists.forwardRules = lines;
    // Taken before the window opens, to show at the end that no file under the configuration path
    // changed.
    const auto before = test::snapshotFiles(tc->configPath());
    {
        // The inner scope destroys the window before the comparison, so a write during its
        // destruction would be noticed too.
        ForwardingRulesDialog d(*tc);
        d.ff->selectRow(1);
        // The question is asked within the click, so its answer has to be queued first.
        tc.prompter.answer(false); // "No" keeps the row
        d.Button1->click();
        EXPECT_EQ(d.rows().size(), 3u);
        tc.prompter.answer(true);
        d.Button1->click();
        ASSERT_EQ(d.rows().size(), 2u);
        EXPECT_EQ(d.rows()[1].forwardTo, u"c@example.org"_s); // the rows below moved up
        EXPECT_EQ(tc.prompter.log.last(),
                  u"yesno: Are you sure you want to remove the selected forwarding rule?"_s);
        tc.prompter.answer(true);
        d.clearallBtn->click();
        EXPECT_EQ(tc.prompter.log.last(),
                  u"yesno: Are you sure you want to clear all Forwarding Rules?"_s);
        // Clearing leaves one blank row, not an empty table.
        ASSERT_EQ(d.ff->rowCount(), 1);
        EXPECT_TRUE(d.rows()[0].from.isEmpty());
        d.cancelbtn->click();
    }
    // Three answers were queued and three questions asked; an answer left over would mean a
    // missing question.
    EXPECT_TRUE(tc.prompter.scriptUsedUp());
    EXPECT_EQ(test::snapshotFiles(tc->configPath()), before);
    EXPECT_EQ(tc->lists.forwardRules, lines);

    // A single rule removed leaves its row empty.
    ForwardingRulesDialog d(*tc);
    d.setRows({ForwardRule{u"*"_s, u"*"_s, u"a@example.org"_s}});
    tc.prompter.answer(true);
    d.Button1->click();
    ASSERT_EQ(d.rows().size(), 1u);
    EXPECT_TRUE(d.rows()[0].forwardTo.isEmpty());
}

// A blank first row counts as having no rules at all: the file goes, and the rule in the second
// row is dropped with it.
TEST_F(ForwardingRulesWindow, AnEmptyFirstRowRemovesTheFileEvenWithRulesBelow) {
    ASSERT_TRUE(retrieval::saveForwardRules(*tc, {u"*###*###a@example.org"_s}));
    ASSERT_TRUE(QFile::exists(file));
    ForwardingRulesDialog d(*tc);
    d.setRows({ForwardRule{}, ForwardRule{u"*"_s, u"*"_s, u"b@example.org"_s}});
    d.OKbtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(tc->lists.forwardRules.isEmpty());
    // And OK with no rule and no file is no failure.
    ForwardingRulesDialog none(*tc);
    // The file was removed above, so there is nothing to delete this time; OK must still accept
    // without a message.
    none.OKbtn->click();
    EXPECT_EQ(none.result(), QDialog::Accepted);
    EXPECT_TRUE(tc.prompter.log.isEmpty());
}

TEST_F(ForwardingRulesWindow, AFailedWriteIsToldAndKeepsTheRulesAndTheWindow) {
    // A folder where the file should be: the atomic write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(file));
    // The list in memory holds a@ while the row holds b@, so replacing it despite the failed write
    // would show.
    const QStringList lines{u"*###*###a@example.org"_s};
    tc->lists.forwardRules = lines;
    ForwardingRulesDialog d(*tc);
    // The window has to be shown first, or the later check that it is still visible would mean
    // nothing.
    d.setVisible(true);
    d.setRows({ForwardRule{u"*"_s, u"*"_s, u"b@example.org"_s}});
    d.OKbtn->click();
    ASSERT_EQ(tc.prompter.log.size(), 1);
    EXPECT_TRUE(tc.prompter.log[0].startsWith(u"error: The forwarding rules could not be saved"_s));
    EXPECT_TRUE(d.isVisible());
    // The list in the context changes only once the file is written, so memory does not run ahead
    // of the disk.
    EXPECT_EQ(tc->lists.forwardRules, lines);
    d.cancelbtn->click();
}

} // namespace
