// SPDX-License-Identifier: GPL-3.0-or-later
// Reply from the main window: the editor filled as the view asks, the quoted HTML made safe,
// a selection quoted alone.
#include "app/ui/MainWindow.h"
#include "app/ui/MessageEditor.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MessageEditor;

namespace {

TEST(ReplyWindow, ReplyFollowsTheViewAndQuotesSafely) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    config::Account a;
    a.UserName = u"Ann"_s;
    a.UserEmail = u"ann@example.org"_s;
    a.signature = u"Ann"_s;
    // The only account has the address the message was sent to, so the reply is expected to choose
    // index 0.
    t->accounts = {a};
    mime::MailMessage m;
    // The two parts hold different words, so the quoted text shows which one was used: "Plain
    // words here" or "HTML words". The HTML part also carries an onclick attribute, a script and a
    // remote image, which the reply must drop.
    ASSERT_TRUE(m.loadFromBytes(
        "From: Bob <bob@x.org>\r\nTo: Ann <ann@example.org>\r\nSubject: Plans\r\n"
        "Date: Tue, 01 Dec 2026 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain words here\r\n"
        "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p onclick=\"x()\">"
        "HTML <b>words</b></p><script>alert(1)</script>"
        "<img src=\"http://tracker.example/p.png\"></body></html>\r\n--b--\r\n"));
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    ASSERT_EQ(store::storeMessage(*t, archive, m), store::StoreResult::Stored);
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    w.list()->selectRow(0);
    ASSERT_TRUE(w.pane()->hasMessage());

    QComboBox* view = w.pane()->viewCombo();
    // Found by its label, so the order of the entries does not matter; a missing label gives -1,
    // which leaves nothing chosen.
    view->setCurrentIndex(view->findText(u"HTML Text"_s));
    MessageEditor* html = w.replyToShown();
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->plainMode());
    EXPECT_EQ(html->edtTo->text(), u"Bob <bob@x.org>"_s);
    EXPECT_EQ(html->edtSubject->text(), u"Re: Plans"_s);
    EXPECT_EQ(html->accounts->currentIndex(), 0);
    EXPECT_EQ(html->replay_folder, archive);
    EXPECT_TRUE(html->notsaved);
    // The HTML source is needed here, because attributes and image addresses do not show up in
    // toPlainText().
    const QString sent = html->fields().html;
    EXPECT_TRUE(html->editorRTF->toPlainText().contains(u"HTML words"_s));
    EXPECT_TRUE(html->editorRTF->toPlainText().contains(u"Bob <bob@x.org> wrote:"_s));
    // One word for each removed piece: the image's host, the script's body and the event
    // attribute.
    for (const QString& gone : {u"tracker.example"_s, u"alert"_s, u"onclick"_s})
        EXPECT_FALSE(sent.contains(gone)) << gone.toStdString();
    // The test deletes each editor itself before it asks for the next reply.
    delete html;

    view->setCurrentIndex(view->findText(u"Plain Text"_s));
    MessageEditor* plain = w.replyToShown();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->plainMode());
    EXPECT_TRUE(plain->editorRTF->toPlainText().contains(u"  > Plain words here"_s));
    delete plain;

    // A selection in the viewer is quoted alone, as plain text.
    view->setCurrentIndex(view->findText(u"HTML Text"_s));
    // textCursor() returns a copy, so the selection takes effect only when setTextCursor() hands
    // it back.
    QTextCursor c = w.pane()->viewer()->textCursor();
    const qsizetype at = w.pane()->viewer()->toPlainText().indexOf(u"words"_s);
    ASSERT_GE(at, 0);
    c.setPosition(int(at));
    // KeepAnchor leaves the anchor at the start of the word, and 5 is the length of "words", so
    // exactly that word is selected.
    c.setPosition(int(at) + 5, QTextCursor::KeepAnchor);
    w.pane()->viewer()->setTextCursor(c);
    MessageEditor* selected = w.replyToShown();
    ASSERT_TRUE(selected);
    const QString text = selected->editorRTF->toPlainText();
    EXPECT_TRUE(text.contains(u"  > words"_s)) << text.toStdString();
    // "HTML" stands right before the selected word in the message, so finding it would mean more
    // than the selection was quoted.
    EXPECT_FALSE(text.contains(u"HTML"_s));
    delete selected;
    // Queued before close(), so that a question asked while closing gets a yes.
    t.prompter.answer(true);
    w.close();
}

} // namespace
