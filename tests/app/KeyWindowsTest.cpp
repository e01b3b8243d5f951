// SPDX-License-Identifier: GPL-3.0-or-later
// The key and address-book windows, driven offscreen: generation, management, validation,
// the notice window, the fake sender/subject and unencrypted-text dialogs, and the books.
#include "compose/ui/FakeHeadersDialog.h"
#include "compose/ui/UnencryptedBodyDialog.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/ContactDialog.h"
#include "keys/ui/KeyManagerDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "keys/ui/NoticeDialog.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp::crypto;
using namespace qp;
using namespace qp::keys;
using namespace qp::keys::ui;

// A test context ready for keys and address books. The password is set before the books are
// loaded, the same order the move test repeats after its restart.
struct Keys : qp::test::TestContext {
    Keys() {
        ctx->setMainPassword(u"window test"_s);
        loadAddressBooks(*ctx, 0);
    }
    void own(const QString& name) {
        // The pair is generated once and shared by later calls, which saves time. Pairs saved
        // under different names therefore have the same contents, and tests must tell them apart
        // by name, not by key or fingerprint.
        static const KeyPair pair = *generateKeyPair(512, {});
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(saveKeys(*ctx, name, pair));
    }
};

// Call this before the code that opens the dialog. The action is queued, and it runs once the
// dialog's blocking event loop starts; queued afterwards, it would come too late and the test
// would hang. The action is copied into the timer because this function has returned by then.
template <typename T> void whenModal(std::function<void(T*)> action) {
    QTimer::singleShot(0, [action] {
        // The cast gives null both when no modal window is open and when it has another type; both
        // are reported as a failure.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected type";
            // An unexpected dialog is closed, since the code that opened it would otherwise wait
            // for an answer that does not come.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        action(dialog);
    });
}

TEST(TFRSA1Window, GeneratesSavesAndActivatesANamedPair) {
    Keys k;
    keys::ui::KeyPairDialog window(*k);
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Generate Privacy Keys (public & private)"_s);
    // A new pair starts at 2048 bits; 512 stays available with a warning.
    EXPECT_EQ(window.keySize(), 2048);
    EXPECT_TRUE(window.WarningLabel->isHidden());
    // The first entry of the list is the 512-bit size, which also brings up the warning.
    window.SizeList->setCurrentIndex(0);
    EXPECT_EQ(window.keySize(), 512);
    EXPECT_TRUE(window.WarningLabel->isVisible());
    EXPECT_TRUE(window.WarningLabel->text().contains(u"can be broken"_s));
    // One click uses both names. The first is refused because of the colon, and the window asks
    // again, so the log holds the question at 0, the warning at 1 and the final information
    // message at the end.
    k.prompter.answer(u"bad:name"_s).answer(u"mine"_s);
    QTest::mouseClick(window.GenerateBtn, Qt::LeftButton);
    const QString done = u"Done. Public and Private RSA keys were successfully created."_s;
    EXPECT_EQ(k.prompter.log.value(1), u"warning: The File Name is invalid"_s);
    EXPECT_EQ(k.prompter.log.last(), u"information: "_s + done);
    // The status bar text starts with a space, which is part of the comparison.
    EXPECT_EQ(window.StatusBar->currentMessage(), u" "_s + done);
    EXPECT_EQ(window.ProgressBar->value(), 100);
    EXPECT_EQ(window.CloseBtn->text(), u"Close"_s);
    // Saving the new pair also makes it the active one, without a separate step.
    EXPECT_EQ(k->options.ActiveKey, u"mine"_s);
    EXPECT_EQ(ownKeyNames(*k), QStringList{u"mine"_s});
    // Reading the private key back shows that a usable file was written and not merely a name
    // added to the list.
    EXPECT_TRUE(loadPrivateKeyFile(*k, privateKeyPath(*k, u"mine"_s)).has_value());
}

TEST(TFRSA1Window, CancelStopsOnlyThisGeneration) {
    Keys k;
    keys::ui::KeyPairDialog window(*k);
    window.show();
    // The large size gives the queued click time to arrive while the generation is still running.
    window.setKeySize(2048);
    k.prompter.answer(u"later"_s);
    // The click arrives while the generation lets window messages run.
    QTimer::singleShot(0, &window, [&] {
        // The button that closes the window doubles as the cancel button during a generation. The
        // click must stop the work and leave the window open, which is checked below.
        EXPECT_EQ(window.CloseBtn->text(), u"Cancel"_s);
        QTest::mouseClick(window.CloseBtn, Qt::LeftButton);
    });
    // The call returns once the generation has ended, with false after a cancel, so the checks
    // that follow need no waiting.
    EXPECT_FALSE(window.generateKeyPair());
    EXPECT_EQ(window.StatusBar->currentMessage(), u" Canceled by user."_s);
    EXPECT_EQ(window.ProgressBar->value(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(ownKeyNames(*k).isEmpty());
    // The next generation is not affected.
    window.setKeySize(512);
    k.prompter.answer(u"later"_s);
    EXPECT_TRUE(window.generateKeyPair());
}

TEST(TFRSA2Window, OwnPairsActiveBoldDeleteAndInfo) {
    Keys k;
    // Both names hold the same shared pair, so the list can tell them apart by name alone.
    for (const QString& name : {u"one"_s, u"two"_s})
        k.own(name);
    keys::ui::KeyManagerDialog window(*k, KeyManagerDialog::Mode::OwnKeys);
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Manage RSA Key Pairs"_s);
    EXPECT_FALSE(window.ValidateBtn->isVisible());
    ASSERT_EQ(window.KeyList->count(), 2);
    window.selectName(u"two"_s);
    QTest::mouseClick(window.SetActiveBtn, Qt::LeftButton);
    EXPECT_EQ(k->options.ActiveKey, u"two"_s);
    // Bold type marks the active pair in the list.
    EXPECT_TRUE(window.KeyList->findItems(u"two"_s, Qt::MatchExactly).first()->font().bold());
    EXPECT_EQ(window.InfoPanel->text(), u"Active Key Pair - Key Size: 512 bits "_s);
    window.selectName(u"two"_s);
    // Answers the question asked before the deletion. The deleted pair is the active one, so the
    // window has to choose another.
    k.prompter.answer(true);
    QTest::mouseClick(window.DeleteBtn, Qt::LeftButton);
    ASSERT_EQ(window.KeyList->count(), 1);
    EXPECT_EQ(k->options.ActiveKey, u"one"_s); // the only one left
    window.close();
}

TEST(TFRSA2Window, ContactKeysValidateWithTheWarningPage) {
    Keys k;
    k.own(u"theirs"_s);
    // A contact key is made by copying the public half of an own pair to the place of a contact's
    // key.
    ASSERT_TRUE(writeKeyFile(*k, contactKeyPath(*k, u"friend"_s),
                             *readKeyFile(*k, publicKeyPath(*k, u"theirs"_s))));
    keys::ui::KeyManagerDialog window(*k, KeyManagerDialog::Mode::ContactKeys);
    QStringList warnings;
    // Takes the place of the warning window and records two entries a call, the caption and the
    // page. A size of 2 below therefore means one warning.
    window.showWarning = [&](const QString& caption, const QString& html) {
        warnings << caption << html;
    };
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Manage Public Keys in your keyring"_s);
    EXPECT_FALSE(window.SetActiveBtn->isVisible());
    EXPECT_EQ(window.ExportImportBtn->text(), u"Import"_s);
    window.selectName(u"friend"_s);
    EXPECT_EQ(
        window.InfoPanel->text(),
        u"Key Size: 512 bits - Not Validated\nThis Public Key is not linked to any email address."_s);
    k.prompter.answer(u"0000-1111"_s);
    QTest::mouseClick(window.ValidateBtn, Qt::LeftButton);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0], u"Warning!"_s);
    // The fingerprint of the contact's own key file is the answer that validates the key; the
    // made-up one before it brought the warning page.
    k.prompter.answer(keyFileFingerprint(*k, contactKeyPath(*k, u"friend"_s)));
    QTest::mouseClick(window.ValidateBtn, Qt::LeftButton);
    // The comparison stops after the word that matters, because the text goes on with details not
    // tested here.
    EXPECT_TRUE(window.InfoPanel->text().startsWith(u"Key Size: 512 bits - Validated"_s));
}

TEST(TFShowMWindow, FormsBecomeButtonsAndOkAccepts) {
    keys::ui::NoticeDialog window;
    window.setPage(u"Attach your RSA Public Key"_s,
                   u"<p>text</p><form method=\"Get\" action=\"OK\"><input type=\"submit\" "
                   u"value=\"OK\"></form><form method=\"Get\" action=\"CANCEL\"><input "
                   u"type=\"submit\" value=\"Cancel\"></form>"_s);
    const QString html = window.Browser->toHtml();
    // The two forms are turned into links made of "submit:" and the form's action. A click on such
    // a link then reaches the window through the same signal as an ordinary link.
    EXPECT_TRUE(html.contains(u"submit:OK"_s));
    EXPECT_TRUE(html.contains(u"submit:CANCEL"_s));
    QString helpTopic;
    window.openHelp = [&](const QString& topic) { helpTopic = topic; };
    Q_EMIT window.Browser->anchorClicked(QUrl(u"PK"_s));
    EXPECT_EQ(helpTopic, u"publickeys"_s);
    window.show();
    Q_EMIT window.Browser->anchorClicked(QUrl(u"submit:OK"_s));
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST(EncryptionDialogsWindows, FakesRefuseEmptyBoxesAndBodyTextResets) {
    qp::compose::ui::FakeHeadersDialog fakes;
    QStringList warned;
    // Collects the warnings so that the test can count them and compare their text.
    fakes.warn = [&](QWidget*, const QString& text) { warned << text; };
    // The sender holds nothing but spaces, which must count as empty: the window warns and stays
    // open until an entry from the list is chosen.
    fakes.setValues(u"Real"_s, {u"Real"_s}, u"  "_s, {u"Me <me@x.example>"_s});
    fakes.show();
    QTest::mouseClick(fakes.OKBtn, Qt::LeftButton);
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned[0].startsWith(u"Either the Subject or the Sender are empty"_s));
    EXPECT_TRUE(fakes.isVisible());
    fakes.FakeSender->setCurrentIndex(0);
    QTest::mouseClick(fakes.OKBtn, Qt::LeftButton);
    EXPECT_EQ(fakes.result(), QDialog::Accepted);
    EXPECT_EQ(fakes.sender(), u"Me <me@x.example>"_s);

    qp::compose::ui::UnencryptedBodyDialog body(u"custom"_s, u"default"_s, false, QFont());
    body.show();
    // The third constructor argument decides whether the box for asking again is shown: false
    // hides it here, true shows it below, already ticked.
    EXPECT_FALSE(body.AlwaysAsk->isVisible());
    QTest::mouseClick(body.DefaultBtn, Qt::LeftButton);
    EXPECT_EQ(body.text(), u"default"_s);
    qp::compose::ui::UnencryptedBodyDialog sending(u"x"_s, u"default"_s, true, QFont());
    sending.show();
    EXPECT_TRUE(sending.AlwaysAsk->isVisible());
    EXPECT_TRUE(sending.alwaysAsk());
}

TEST(AddressBookWindows, ContactWindowReadsAndWritesLines) {
    Keys k;
    // The contents do not matter here, only that a key file exists. Its name differs in case from
    // the one in the book line, and the box is expected to show the spelling of the line.
    ASSERT_TRUE(writeKeyFile(*k, contactKeyPath(*k, u"KeyOfAnn"_s), QByteArray("x")));
    *k->personalBook = QStringList{u"Smith, Ann\x0F"
                                   u"ann@a.example,ann2@a.example\tACME\x07"
                                   u"2keyofann"_s};
    // The line above is read from left to right: the name up to \x0F, addresses split by commas up
    // to the tab, the organization up to \x07, one digit for the chosen option, then the key name.
    // The literals are broken after the hex escapes because a following hex digit or letter from a
    // to f would be read as part of the escape.
    keys::ui::ContactDialog edit(*k);
    // The first argument is the contact's place in the book, or -1 for a new one; the last selects
    // the book, 1 for the personal and 2 for the collected one, as the titles show.
    edit.configure(0, ContactDialog::Edit, 1);
    EXPECT_EQ(edit.windowTitle(), u"Edit Contact [Personal Address Book]"_s);
    EXPECT_EQ(edit.LastName->text(), u"Smith"_s);
    EXPECT_EQ(edit.FirstName->text(), u"Ann"_s);
    EXPECT_EQ(edit.Organization->text(), u"ACME"_s);
    EXPECT_TRUE(edit.Options[2]->isChecked());
    EXPECT_EQ(edit.RsaKey->currentText(), u"keyofann"_s);
    ASSERT_EQ(edit.Emails->count(), 2);
    // The capital letters show that duplicates are found without regard to case. The second answer
    // serves the second call of addAddress().
    k.prompter.answer(u"ANN2@a.example"_s).answer(u"new@a.example"_s);
    edit.addAddress();
    EXPECT_EQ(k.prompter.log.last(), u"warning: The email address is already in the list."_s);
    edit.addAddress();
    // What is not an address is refused where it is typed and asked for again.
    for (const QString& bad : {u"not-an-email"_s, u"a@b"_s, u"a b@c.example"_s, u"@c.example"_s}) {
        k.prompter.log.clear();
        // The empty answer cancels the repeated question. Three log entries result: the question,
        // the refusal and the question again.
        k.prompter.answer(bad).answer(QString());
        edit.addAddress();
        EXPECT_EQ(k.prompter.log.count(), 3) << bad.toStdString();
        EXPECT_TRUE(k.prompter.log.value(1).contains(u"is not an email address"_s))
            << bad.toStdString();
    }
    // Two addresses from the line and one added; the duplicate and the four bad ones left nothing
    // behind.
    ASSERT_EQ(edit.Emails->count(), 3);
    // This changes the digit before the key name from 2 to 1 in the saved line.
    edit.Options[1]->setChecked(true);
    // A key name the book's code page cannot keep is refused with the reason, the book unchanged.
    const QStringList before = *k->personalBook;
    edit.RsaKey->setEditText(u"Łukasz"_s);
    edit.saveContact();
    EXPECT_TRUE(k.prompter.log.last().startsWith(u"warning: The File Name is invalid"_s))
        << k.prompter.log.last().toStdString();
    EXPECT_TRUE(k.prompter.log.last().contains(u"Ł"_s));
    EXPECT_EQ(*k->personalBook, before);
    edit.RsaKey->setEditText(u"keyofann"_s);
    edit.saveContact();
    EXPECT_EQ(k->personalBook->value(0), u"Smith, Ann\x0F"
                                         u"ann@a.example,ann2@a.example,new@a.example\tACME\x07"
                                         u"1keyofann"_s);

    // A new contact without a name is refused; with one it joins the personal book.
    keys::ui::ContactDialog add(*k);
    add.configure(-1, ContactDialog::New, 2);
    EXPECT_EQ(add.windowTitle(), u"New Contact [Automatically Collected Address Book]"_s);
    k.prompter.answer(u"bob@b.example"_s);
    add.addAddress();
    add.saveContact();
    EXPECT_TRUE(k.prompter.log.last().startsWith(u"warning: You cannot add a contact"_s));
    add.FirstName->setText(u" Bob "_s);
    add.saveContact();
    // The spaces round the name are gone. With no organization the tab stands directly before
    // \x07, and 0 is written when no option and no key are chosen.
    EXPECT_EQ(k->personalBook->value(1), u"Bob\x0F"
                                         u"bob@b.example\t\x07"
                                         u"0"_s);
}

TEST(AddressBookWindows, ChoosingOneOfTwoAddresses) {
    Keys k;
    *k->personalBook = QStringList{u"Zed\x0Fz@z.example\t\x07"
                                   u"0"_s,
                                   u"Ann\x0F"
                                   u"ann@a.example,ann2@a.example\t\x07"
                                   u"0"_s};
    keys::ui::AddressBookDialog window(*k);
    // Set before show(), so that the window comes up for choosing and its button reads "Select".
    window.choosing = true;
    window.show();
    EXPECT_EQ(window.CloseBtn->text(), u"Select"_s);
    ASSERT_EQ(window.lista->topLevelItemCount(), 2);
    EXPECT_EQ(window.lista->topLevelItem(0)->text(0), u"Ann"_s); // sorted by name
    window.lista->setCurrentItem(window.lista->topLevelItem(0));
    // A contact with two addresses does not end the choice; the list of addresses opens and a
    // second double click decides.
    window.listDoubleClick();
    ASSERT_TRUE(window.emails->isVisible());
    ASSERT_EQ(window.emails->count(), 2);
    window.emails->setCurrentRow(1);
    window.emailsDoubleClick();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.chosen.name, u"Ann"_s);
    EXPECT_EQ(window.chosen.email, u"ann2@a.example"_s);
}

TEST(AddressBookWindows, DeleteAndMoveSaveTheBooksOnClose) {
    Keys k;
    *k->personalBook = QStringList{u"Ann\x0F"
                                   u"ann@a.example\t\x07"
                                   u"0"_s};
    k->collectedBook = QStringList{u"\x0F"
                                   u"c@c.example\t\x07"_s,
                                   u"Dee\x0F"
                                   u"d@d.example\t\x07"_s};
    keys::ui::AddressBookDialog window(*k);
    window.show();
    QTest::mouseClick(window.CollectedBtn, Qt::LeftButton);
    EXPECT_EQ(window.book(), 2);
    EXPECT_TRUE(window.MoveBtn->isEnabled());
    // The contact without a name sorts first, which puts Dee in the second row.
    window.lista->setCurrentItem(window.lista->topLevelItem(1)); // Dee
    // Queued ahead of moveContacts(), which opens the contact window and waits for it.
    whenModal<keys::ui::ContactDialog>([](ContactDialog* contact) {
        EXPECT_EQ(contact->windowTitle(), u"Move Contact from Auto to Personal"_s);
        EXPECT_TRUE(contact->MoveInto->isVisible());
        contact->FirstName->setText(u"Dee"_s);
        contact->saveContact();
    });
    window.moveContacts();
    // After the move the window shows the personal book, so the deletion below works there, on Ann
    // in the first row.
    EXPECT_EQ(window.book(), 1);
    EXPECT_EQ(k->collectedBook->size(), 1);
    EXPECT_EQ(k->personalBook->size(), 2);
    window.lista->setCurrentItem(window.lista->topLevelItem(0));
    window.lista->topLevelItem(0)->setSelected(true);
    k.prompter.answer(true);
    window.deleteContacts();
    EXPECT_EQ(k->personalBook->size(), 1);
    window.saveAndClose();
    // The restart and the fresh load make the comparison use what was written to disk, not the
    // lists in memory. Dee's line had nothing after \x07 before the move and now ends in 0.
    k.restart();
    k->setMainPassword(u"window test"_s);
    loadAddressBooks(*k, 0);
    EXPECT_EQ(*k->personalBook, QStringList{u"Dee\x0F"
                                            u"d@d.example\t\x07"
                                            u"0"_s});
    EXPECT_EQ(k->collectedBook->size(), 1);
}

TEST(WizardPanelWindow, FourStepsLinksAndClose) {
    keys::ui::KeyWizardPanel panel;
    panel.show();
    QStringList topics;
    panel.openHelp = [&](const QString& topic) { topics << topic; };
    EXPECT_GE(panel.minimumWidth(), 330);
    EXPECT_EQ(KeyWizardPanel::pageHtml().count(u"<li>"_s), 4);
    // The panel passes the link on unchanged as the help topic.
    Q_EMIT panel.Browser->anchorClicked(QUrl(u"publickeys"_s));
    EXPECT_EQ(topics, QStringList{u"publickeys"_s});
    QTest::mouseClick(panel.CloseBtn, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
