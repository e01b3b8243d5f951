// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/HelpWindow.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/BackupDialog.h"
#include "app/ui/ForwardingRulesDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PreferencesDialog.h"
#include "app/ui/SpamListDialog.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "keys/ui/NoticeDialog.h"
#include "resources/HelpPages.h"
#include "support/TestContext.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::HelpWindow;

namespace {

// An empty anchor counts as present, since a link to a whole page names none. Otherwise the page
// must hold the anchor tag spelled exactly as here: an id attribute, or a further attribute before
// the name, would not be found.
bool hasAnchor(const QString& page, const QString& anchor) {
    return anchor.isEmpty() ||
           resources::helpPageHtml(page).contains(u"<a name=\"%1\">"_s.arg(anchor));
}

// Where a topic leads, as "page#anchor", or why it leads nowhere.
QString resolve(const QString& topic) {
    // The three failures come back as text that opens with a parenthesis instead of as an error.
    // The tests tell a dead topic from a good one by that first character, so a new failure text
    // has to start the same way.
    const std::optional<resources::HelpTarget> target = resources::helpTopic(topic);
    if (!target)
        return u"(no such topic)"_s;
    if (resources::helpPageHtml(target->page).isEmpty())
        return u"(no page %1)"_s.arg(target->page);
    if (!hasAnchor(target->page, target->anchor))
        return u"(no anchor %1 in %2)"_s.arg(target->anchor, target->page);
    // The hash sign stays even when the anchor is empty, so a topic for a whole page gives
    // "backup.html#". Callers compare the page name plus the hash sign, which keeps a longer name
    // with the same beginning from matching.
    return target->page + u'#' + target->anchor;
}

// Records the topics opened while it lives.
struct RecordedHelp {
    QStringList topics;
    RecordedHelp() {
        // The opener keeps a pointer to this object, so the recorder must stay where it was built
        // for as long as the opener is in force.
        resources::setHelpOpener([this](const QString& topic) { topics << topic; });
    }
    // An empty opener is set here, not the one that was in force before the recorder was built.
    ~RecordedHelp() { resources::setHelpOpener({}); }
};

} // namespace

// Checks the topics from two sides: a fixed list with the page expected for each, then the names
// the manual itself reports. The entry "RSA" beside "rsa" shows that the lookup ignores case.
TEST(Help, EveryTopicAWindowNamesLeadsToItsPage) {
    // The topics the windows open, with the page each must reach.
    const struct {
        const char16_t* topic;
        const char16_t* page;
    } named[] = {
        {u"overview", u"overview.html"},       {u"rsa", u"encryption.html"},
        {u"publickeys", u"publickeys.html"},   {u"attachkey", u"encryption.html"},
        {u"preferences", u"preferences.html"}, {u"accounts", u"accounts.html"},
        {u"forwarding", u"forwarding.html"},   {u"spamlists", u"spam.html"},
        {u"backup", u"backup.html"},           {u"contents", u"index.html"},
        {u"RSA", u"encryption.html"},
    };
    for (const auto& n : named) {
        const QString topic = QString::fromUtf16(n.topic);
        EXPECT_TRUE(resolve(topic).startsWith(QString::fromUtf16(n.page) + u'#'))
            << topic.toStdString() << " -> " << resolve(topic).toStdString();
    }
    // This pass takes in topics that are missing from the list above; for them it is enough that
    // the page and the anchor exist.
    for (const QString& topic : resources::helpTopicNames())
        EXPECT_FALSE(resolve(topic).startsWith(u'('))
            << topic.toStdString() << " -> " << resolve(topic).toStdString();
    // Names outside the topic table must give an empty optional, also when they look like a path,
    // and the page lookup must give empty text for a path out of the manual.
    EXPECT_FALSE(resources::helpTopic(u"no-such-topic"_s));
    EXPECT_FALSE(resources::helpTopic(u"../secret.html"_s));
    EXPECT_TRUE(resources::helpPageHtml(u"../HelpPages.cpp"_s).isEmpty());
}

TEST(Help, EveryPageHasATitleAndEveryLinkInTheManualLeadsSomewhere) {
    // Captures what stands between the quotes of a link, which is the form the loop below takes
    // apart.
    static const QRegularExpression href(u"href=\"([^\"]*)\""_s);
    const QStringList pages = resources::helpPages();
    for (const QString& page : pages) {
        const QString html = resources::helpPageHtml(page);
        // An empty page ends the test here, because the checks that follow need its text.
        ASSERT_FALSE(html.isEmpty()) << page.toStdString();
        // A title equal to the file name is taken as a sign that the page has none of its own.
        EXPECT_NE(resources::helpPageTitle(page), page) << page.toStdString() << " has no title";
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString link = it.next().captured(1);
            // Three forms of link are split here. "encryption.html#rsa" has its hash sign at 15
            // and gives that page and "rsa"; "#rsa" has it at 0 and stays on the current page;
            // "backup.html" gives -1, so the whole link is the page and the anchor is empty.
            const qsizetype hash = link.indexOf(u'#');
            const QString target = hash == 0 ? page : link.left(hash < 0 ? link.size() : hash);
            const QString anchor = hash < 0 ? QString() : link.mid(hash + 1);
            EXPECT_TRUE(pages.contains(target) && hasAnchor(target, anchor))
                << page.toStdString() << " links to " << link.toStdString();
        }
    }
    // Every page is reachable from the contents page.
    const QString index = resources::helpPageHtml(u"index.html"_s);
    // The search text leaves out the closing quote, so a contents entry that goes to an anchor
    // within the page counts as well.
    for (const QString& page : pages)
        EXPECT_TRUE(page == u"index.html"_s || index.contains(u"href=\"%1"_s.arg(page)))
            << page.toStdString();
    // The messages of the key windows send the user to this page by its title.
    EXPECT_EQ(resources::helpPageTitle(u"publickeys.html"_s), u"Validating Public Keys"_s);
}

TEST(Help, QuestionButtonsAndLinksOfTheWindowsOpenTheirTopics) {
    test::TestContext t;
    app::ui::MainWindow w(*t); // for the account window's transport
    // Built after the main window, so this recorder's opener is the one in force while the buttons
    // are clicked, whatever was set before.
    RecordedHelp help;
    // Clicks the question buttons at any depth of the window. A window without one passes through
    // silently here and shows up as a gap in the list of topics compared at the end.
    const auto click = [](QWidget& window) {
        window.show();
        for (QPushButton* b : window.findChildren<QPushButton*>()) {
            if (b->text() == u"?"_s) {
                EXPECT_TRUE(b->isEnabled()) << window.metaObject()->className();
                b->click();
            }
        }
    };
    app::ui::PreferencesDialog preferences(*t);
    click(preferences);
    app::ui::AccountSettingsDialog accounts(*t, w.transport());
    click(accounts);
    app::ui::ForwardingRulesDialog forwarding(*t);
    click(forwarding);
    app::ui::SpamListDialog spamList(*t, app::SpamList::White);
    click(spamList);
    app::ui::BackupDialog backup(*t);
    click(backup);
    keys::ui::KeyPairDialog keyPair(*t);
    click(keyPair);
    keys::ui::NoticeDialog notice;
    // The signal is sent directly, in place of a mouse click on the link. The notice translates
    // "PK" into the topic "publickeys".
    Q_EMIT notice.Browser->anchorClicked(QUrl(u"PK"_s));
    keys::ui::KeyWizardPanel wizard;
    static const QRegularExpression href(u"href=\"([^\"]*)\""_s);
    for (auto it = href.globalMatch(keys::ui::KeyWizardPanel::pageHtml()); it.hasNext();)
        Q_EMIT wizard.Browser->anchorClicked(QUrl(it.next().captured(1)));
    // The order follows the calls above: five topics from the settings windows, "rsa" from the key
    // pair window, "publickeys" from the notice, then the two links of the wizard page. Moving a
    // block above means moving its entry here.
    EXPECT_EQ(help.topics,
              (QStringList{u"preferences"_s, u"accounts"_s, u"forwarding"_s, u"spamlists"_s,
                           u"backup"_s, u"rsa"_s, u"publickeys"_s, u"rsa"_s, u"publickeys"_s}));
    for (const QString& topic : help.topics)
        EXPECT_FALSE(resolve(topic).startsWith(u'(')) << topic.toStdString();
}

TEST(Help, WindowOpensAtATopicWithContentsHistoryAndFind) {
    HelpWindow* help = HelpWindow::showTopic(u"publickeys"_s, nullptr);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->browser()->source().fileName(), u"publickeys.html"_s);
    EXPECT_EQ(help->browser()->source().fragment(), QString());
    EXPECT_TRUE(help->windowTitle().endsWith(u"Validating Public Keys"_s));
    EXPECT_TRUE(help->browser()->toPlainText().contains(u"fingerprint"_s, Qt::CaseInsensitive));
    // The contents list every page and follow the page shown.
    EXPECT_EQ(help->contents()->topLevelItemCount(), resources::helpPages().size());
    ASSERT_TRUE(help->contents()->currentItem());
    const QTreeWidgetItem* current = help->contents()->currentItem();
    // The current entry may be a section below a page, so the check climbs one level to reach the
    // page's own title.
    const QTreeWidgetItem* page = current->parent() ? current->parent() : current;
    EXPECT_EQ(page->text(0), u"Validating Public Keys"_s);

    // The same window serves the next topic; back and forward walk the pages seen.
    EXPECT_EQ(HelpWindow::showTopic(u"backup"_s, nullptr), help);
    EXPECT_EQ(help->browser()->source().fileName(), u"backup.html"_s);
    ASSERT_TRUE(help->backAction()->isEnabled());
    help->backAction()->trigger();
    EXPECT_EQ(help->browser()->source().fileName(), u"publickeys.html"_s);
    ASSERT_TRUE(help->forwardAction()->isEnabled());
    help->forwardAction()->trigger();
    EXPECT_EQ(help->browser()->source().fileName(), u"backup.html"_s);

    // A link in the page opens its page; one leading out of the manual is not followed.
    Q_EMIT help->browser()->anchorClicked(QUrl(u"encryption.html#rsa"_s));
    EXPECT_EQ(help->browser()->source().fileName(), u"encryption.html"_s);
    Q_EMIT help->browser()->anchorClicked(QUrl(u"file:///etc/passwd"_s));
    Q_EMIT help->browser()->anchorClicked(QUrl(u"https://example.org/"_s));
    EXPECT_EQ(help->browser()->source().fileName(), u"encryption.html"_s);

    // Find within the page, wrapping round; a missing text says so.
    help->findField()->setText(u"key pair"_s);
    // Setting the text of the field is enough to start the search; no key press or button is
    // involved.
    EXPECT_TRUE(help->browser()->textCursor().hasSelection());
    EXPECT_EQ(help->browser()->textCursor().selectedText().toLower(), u"key pair"_s);
    const int first = help->browser()->textCursor().position();
    EXPECT_TRUE(help->findInPage(u"key pair"_s));
    // The second search has to move forward, so the page needs the text at least twice. Wrapping
    // straight back to the first match would leave the position unchanged.
    EXPECT_GT(help->browser()->textCursor().position(), first);
    EXPECT_FALSE(help->findInPage(u"zqxjw"_s));
    EXPECT_EQ(help->findStatus()->text(), u"Not found"_s);
    help->findField()->clear();

    // An unknown topic shows the contents page.
    EXPECT_FALSE(help->openTopic(u"nothing-like-this"_s));
    EXPECT_EQ(help->browser()->source().fileName(), u"index.html"_s);
    help->close();
    // Running the event loop briefly gives a deferred deletion the chance to happen before
    // instance() is asked.
    QTest::qWait(1);
    EXPECT_FALSE(HelpWindow::instance());
}

TEST(Help, HelpAskedFromAModalWindowStaysUsableAndOutlivesIt) {
    QWidget owner;
    owner.show();
    // A QPointer turns null when its object is deleted, so the check after the block can tell a
    // deleted window from a living one.
    QPointer<HelpWindow> help;
    bool usable = false;
    {
        QDialog modal(&owner);
        // exec() blocks until the dialog ends, so the work is queued first and runs inside the
        // dialog's own event loop. Without the reject() at its end the test would not get past
        // exec().
        QTimer::singleShot(0, &modal, [&] {
            help = HelpWindow::showTopic(u"preferences"_s, &owner);
            // A window of the modal one is not blocked by it.
            usable = !QApplication::activeModalWidget() ||
                     help->parentWidget() == QApplication::activeModalWidget();
            modal.reject();
        });
        modal.exec();
    }
    ASSERT_TRUE(help) << "the help closed with the modal window";
    EXPECT_TRUE(usable);
    // Qt deletes child widgets with their parent. A help window placed under the modal dialog
    // therefore has to be moved to the owner before the dialog is destroyed, or the pointer above
    // would be null.
    EXPECT_EQ(help->parentWidget(), &owner);
    EXPECT_TRUE(help->isVisible());
    help->close();
    QTest::qWait(1);
}

TEST(Help, TipsComeFromTheManualOneAtATime) {
    const QList<resources::HelpTip> tips = resources::helpTips();
    ASSERT_GE(tips.size(), 10);
    for (const resources::HelpTip& tip : tips)
        EXPECT_TRUE(resources::helpPages().contains(tip.page));
    test::TestContext t;
    RecordedHelp help;
    display::ui::TipsAndErrorLogDialog d(*t, display::ui::TipsAndErrorLogDialog::Mode::Tips);
    const int shown = d.tipIndex();
    // Brings a tip to plain text with single spaces, so that tags and line breaks make no
    // difference when it is looked for in the viewer.
    const auto text = [](const QString& html) {
        QTextDocument doc;
        doc.setHtml(html);
        return doc.toPlainText().simplified();
    };
    EXPECT_TRUE(d.viewer()->toPlainText().simplified().contains(text(tips[shown].html)));
    d.nextTip()->click();
    // The index wraps round: with 10 tips and tip 9 shown, the next is (9 + 1) % 10 = 0. The
    // starting tip is read from the dialog because the test does not fix it.
    EXPECT_EQ(d.tipIndex(), (shown + 1) % int(tips.size()));
    EXPECT_TRUE(d.viewer()->toPlainText().simplified().contains(text(tips[d.tipIndex()].html)));
    // "More in the help" opens the tip's page.
    Q_EMIT d.viewer()->anchorClicked(QUrl(tips[d.tipIndex()].page));
    EXPECT_EQ(help.topics, QStringList{tips[d.tipIndex()].page});
    // The dialog hands over a page name as the topic, so the topic lookup has to accept page names
    // too.
    EXPECT_TRUE(resources::helpTopic(help.topics.value(0)));
}

TEST(Help, F1InTheMainWindowOpensTheOverview) {
    test::TestContext t;
    app::ui::MainWindow w(*t);
    QAction* help = nullptr;
    // The action is found by the end of its text; if several matched, the last one found would be
    // used.
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text().endsWith(u" Help"_s))
            help = a;
    ASSERT_TRUE(help);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(help->isEnabled());
    help->trigger();
    ASSERT_TRUE(HelpWindow::instance());
    EXPECT_EQ(HelpWindow::instance()->browser()->source().fileName(), u"overview.html"_s);
    // The main window is the parent, so the help is closed here while that window still exists.
    EXPECT_EQ(HelpWindow::instance()->parentWidget(), &w);
    // Windows of lower layers reach the same window.
    resources::helpOpener()(u"rsa"_s);
    EXPECT_EQ(HelpWindow::instance()->browser()->source().fragment(), u"rsa"_s);
    HelpWindow::instance()->close();
    QTest::qWait(1);
}
