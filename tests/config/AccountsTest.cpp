// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AccountsFile.h"
#include "store/AccountFolders.h"

#include "crypto/EncryptedFiles.h"
#include "platform/TextLines.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// Derives each field from n so that a mix-up between accounts or between fields shows. Account 10
// has ports 1000 and 590, Pop3ServerSSL 2 and SmtpSecurity 1, is IMAP and dormant, and is not
// active. The two security values add up to 3 and therefore differ for every n, and IMAP is the
// opposite of POPActive.
config::Account account(int n) {
    config::Account a;
    a.UserEmail = u"user%1@example.org"_s.arg(n);
    a.Pop3ServerName = u"imap%1.example.org"_s.arg(n);
    a.Pop3ServerPort = 990 + n;
    a.Id_Login_UserName = u"login%1"_s.arg(n);
    a.Pop3ServerPassword = u"secret%1"_s.arg(n);
    a.Pop3ServerSSL = n % 4;
    a.Pop3ServerIMAP = n % 2 == 0;
    a.SmtpServerName = u"smtp%1.example.org"_s.arg(n);
    a.SmtpServerPort = 580 + n;
    a.SmtpServerUser = u"smtpuser%1"_s.arg(n);
    a.SmtpServerPassword = u"smtpsecret%1"_s.arg(n);
    a.SmtpSecurity = 3 - n % 4;
    a.SmtpAuthenticate = n % 3 == 0;
    a.UserName = u"User Number %1"_s.arg(n);
    // The CR LF breaks are deliberate: the file is read line by line, so a signature with several
    // lines must be encoded to survive.
    a.signature = u"Regards,\r\nUser %1\r\n<b>bold</b>"_s.arg(n);
    a.POPActive = n % 2 == 1;
    a.SSLMethod = n % 5;
    a.helo = u"host%1"_s.arg(n);
    a.dormant = n % 3 == 1;
    return a;
}

// Compares exactly the fields that account() fills, so a field added to one belongs in the other
// as well. EXPECT lets one run report every field that differs.
void expectSameStoredFields(const config::Account& a, const config::Account& b) {
    EXPECT_EQ(a.UserEmail, b.UserEmail);
    EXPECT_EQ(a.Pop3ServerName, b.Pop3ServerName);
    EXPECT_EQ(a.Pop3ServerPort, b.Pop3ServerPort);
    EXPECT_EQ(a.Id_Login_UserName, b.Id_Login_UserName);
    EXPECT_EQ(a.Pop3ServerPassword, b.Pop3ServerPassword);
    EXPECT_EQ(a.Pop3ServerSSL, b.Pop3ServerSSL);
    EXPECT_EQ(a.Pop3ServerIMAP, b.Pop3ServerIMAP);
    EXPECT_EQ(a.SmtpServerName, b.SmtpServerName);
    EXPECT_EQ(a.SmtpServerPort, b.SmtpServerPort);
    EXPECT_EQ(a.SmtpServerUser, b.SmtpServerUser);
    EXPECT_EQ(a.SmtpServerPassword, b.SmtpServerPassword);
    EXPECT_EQ(a.SmtpSecurity, b.SmtpSecurity);
    EXPECT_EQ(a.SmtpAuthenticate, b.SmtpAuthenticate);
    EXPECT_EQ(a.UserName, b.UserName);
    EXPECT_EQ(a.signature, b.signature);
    EXPECT_EQ(a.POPActive, b.POPActive);
    EXPECT_EQ(a.SSLMethod, b.SSLMethod);
    EXPECT_EQ(a.helo, b.helo);
    EXPECT_EQ(a.dormant, b.dormant);
}

// Opens the saved file with the main password set at that moment, so it has to be called after
// saveAccounts and before the password changes.
QStringList decryptedLines(test::TestContext& t) {
    auto plain = crypto::readEncryptedFile(t.path(u"b3.ini"_s), t->mainPassword());
    EXPECT_TRUE(plain.has_value());
    return platform::splitLines(platform::decodeText(*plain));
}

} // namespace

// Keys end in the account number, so ServerName1 is a prefix of ServerName10, ServerName11 and
// ServerName12. Twelve accounts make a reader that compares only the start of a key return the
// wrong value.
TEST(Accounts, TwelveAccountsRoundTripWithoutConfusingOneAndTen) {
    test::TestContext t;
    t->setMainPassword(u"main password"_s);
    for (int n = 1; n <= 12; ++n)
        t->accounts.push_back(account(n));
    ASSERT_TRUE(config::saveAccounts(*t));

    const QStringList lines = decryptedLines(t);
    // The first lines are checked by position because their order is part of the format, with the
    // account count ahead of the sections it governs.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{u"[Options]"_s, u"NewFile=0"_s, u"AccNumber=12"_s}));
    EXPECT_EQ(lines[3], u"[Pop3]"_s);
    EXPECT_EQ(lines[4], u"ServerName1=imap1.example.org"_s);
    // True is stored as -1, not 1. Account 1 is active because 1 % 2 is 1.
    EXPECT_EQ(lines[8], u"Active1=-1"_s);
    // The equals sign keeps Signature10 to Signature12 out of the match.
    const QString sig = lines.filter(u"Signature1="_s).value(0);
    // Each CR LF is stored as the two bytes 0x0C 0x06, which keeps the signature on one line of
    // the file.
    EXPECT_EQ(sig, u"Signature1=Regards,\x0C\x06User 1\x0C\x06<b>bold</b>"_s);

    t.restart();
    t->setMainPassword(u"main password"_s);
    // After the restart the values have to come from the file, which opens only with the password
    // it was saved under.
    ASSERT_TRUE(config::loadAccounts(*t));
    ASSERT_EQ(t->accounts.size(), 12u);
    // The separate account counter must agree with the size of the list after loading.
    EXPECT_EQ(t->options.nCuentas, 12);
    for (int n = 1; n <= 12; ++n)
        expectSameStoredFields(t->accounts[size_t(n - 1)], account(n));
}

TEST(Accounts, WrongPasswordChangesNothingAndMissingFileMeansNoAccounts) {
    test::TestContext t;
    t->setMainPassword(u"right"_s);
    EXPECT_TRUE(config::loadAccounts(*t)); // no file: any password
    // A missing file counts as success with an empty list, unlike a file that cannot be decrypted,
    // which makes loading fail.
    EXPECT_TRUE(t->accounts.empty());
    t->accounts.push_back(account(1));
    ASSERT_TRUE(config::saveAccounts(*t));
    const auto before = test::snapshotFiles(t->configPath());

    // Memory now holds accounts 7 and 8 while the file holds account 1, so even a partial load
    // would be visible in the checks below.
    t->accounts = {account(7), account(8)};
    t->setMainPassword(u"wrong"_s);
    EXPECT_FALSE(config::loadAccounts(*t));
    EXPECT_EQ(t->accounts.size(), 2u);
    EXPECT_EQ(t->accounts[0].UserEmail, account(7).UserEmail);
    // The failed load must not write either, or the accounts stored under the right password would
    // be lost.
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
}

TEST(Accounts, MissingKeysReadAsTheReaderDefaults) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    // A hand-made file that announces one account but gives just its address, so every other field
    // has to fall back to the reader's default.
    const QStringList lines = {u"[Options]"_s, u"NewFile=0"_s, u"AccNumber=1"_s, u"[Email]"_s,
                               u"PersonalEmail1=a@b.c"_s};
    ASSERT_TRUE(
        crypto::writeEncryptedFile(t.path(u"b3.ini"_s), platform::joinLinesCp1252(lines), u"pw"_s));
    ASSERT_TRUE(config::loadAccounts(*t));
    ASSERT_EQ(t->accounts.size(), 1u);
    const auto& a = t->accounts[0];
    EXPECT_EQ(a.Pop3ServerPort, 110);
    EXPECT_EQ(a.SmtpServerPort, 25);
    // An old file without the keys still means no TLS; only new accounts start on it.
    EXPECT_EQ(a.Pop3ServerSSL, 0);
    EXPECT_EQ(a.SmtpSecurity, 0);
    // The reader falls back to 2 here, while an account newly added by the user starts with 3. The
    // two sets of defaults are separate and must stay so.
    EXPECT_EQ(a.SSLMethod, 2);
    EXPECT_FALSE(a.POPActive);

    // A file with the marker but no count has no accounts.
    ASSERT_TRUE(crypto::writeEncryptedFile(
        t.path(u"b3.ini"_s), platform::joinLinesCp1252({u"[Options]"_s, u"NewFile=0"_s}), u"pw"_s));
    // The list still holds the account from the first load, so this also shows that loading
    // replaces the list rather than adding to it.
    ASSERT_TRUE(config::loadAccounts(*t));
    EXPECT_TRUE(t->accounts.empty());
}

TEST(Accounts, AddRefusesTakenAddressAndClonesWithoutCredentials) {
    test::TestContext t;
    t->accounts.push_back(account(1));
    // Starts as true so that the later check for false proves that the call sets it.
    bool cloned = true;
    EXPECT_FALSE(config::addAccount(*t, u"USER1@Example.org"_s, 0, cloned));
    EXPECT_EQ(t.prompter.log.last(),
              u"warning: The email USER1@Example.org is already used by another account. It is "
              "not possible to have two accounts with the same email!"_s);
    EXPECT_EQ(t->accounts.size(), 1u);

    t.prompter.answer(true);
    // The 0 is the index of the account offered for cloning, here account(1).
    ASSERT_TRUE(config::addAccount(*t, u"new@example.org"_s, 0, cloned));
    EXPECT_TRUE(cloned);
    EXPECT_EQ(t.prompter.log.last(), u"yesno: Do you want to clone the current account?"_s);
    const auto& c = t->accounts[1];
    EXPECT_EQ(c.UserEmail, u"new@example.org"_s);
    EXPECT_EQ(c.Pop3ServerName, account(1).Pop3ServerName);
    EXPECT_EQ(c.SmtpSecurity, account(1).SmtpSecurity);
    EXPECT_EQ(c.signature, account(1).signature);
    // Server settings and signature are copied, but login names and passwords are left empty,
    // since they belong to the old address.
    EXPECT_TRUE(c.Id_Login_UserName.isEmpty());
    EXPECT_TRUE(c.SmtpServerUser.isEmpty());
    EXPECT_TRUE(c.Pop3ServerPassword.isEmpty());
    EXPECT_TRUE(c.SmtpServerPassword.isEmpty());
    // The source is dormant, as 1 % 3 is 1, so this shows that the clone resets the flag instead
    // of copying it.
    EXPECT_FALSE(c.dormant);

    t.prompter.answer(false);
    ASSERT_TRUE(config::addAccount(*t, u"plain@example.org"_s, 0, cloned));
    EXPECT_FALSE(cloned);
    // Without cloning, the values come from the new-account defaults and not from the account at
    // index 0.
    EXPECT_EQ(t->accounts[2].SSLMethod, 3);
    EXPECT_EQ(t->accounts[2].Pop3ServerPort, 995);
    EXPECT_TRUE(t->accounts[2].POPActive);
    EXPECT_EQ(t->options.nCuentas, 3);
    EXPECT_TRUE(t.prompter.scriptUsedUp());
}

// Nothing of a new account goes in the clear until the user chooses so: POP3 over implicit
// TLS, submission with STARTTLS. The stored values keep their meaning in the file.
TEST(Accounts, NewAccountStartsOnTlsAndKeepsItThroughTheFile) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    bool cloned = true;
    // An index of -1 means there is no account to clone, so no question is asked and no answer is
    // queued.
    ASSERT_TRUE(config::addAccount(*t, u"new@example.org"_s, -1, cloned));
    EXPECT_FALSE(cloned);
    ASSERT_TRUE(config::saveAccounts(*t));
    const QStringList lines = decryptedLines(t);
    // ServerPort1 and SSL1 each appear twice, because the incoming and the SMTP settings use the
    // same key names. This loop shows only that the lines exist; the reload below shows that each
    // value returns to its own field.
    for (const QString& line :
         {u"ServerPort1=995"_s, u"SSL1=2"_s, u"IMAP1=0"_s, u"Active1=-1"_s, u"Dormant1=0"_s,
          u"SSLMethod1=3"_s, u"ServerPort1=587"_s, u"SSL1=1"_s, u"SMTPAuthenticate1=0"_s,
          u"PersonalEmail1=new@example.org"_s})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();

    t.restart();
    t->setMainPassword(u"pw"_s);
    ASSERT_TRUE(config::loadAccounts(*t));
    ASSERT_EQ(t->accounts.size(), 1u);
    // The reloaded account must equal a fresh one, so no default is lost or replaced by a reader
    // default such as port 110 on the way through the file.
    expectSameStoredFields(t->accounts[0], config::newAccount(u"new@example.org"_s));
    const config::Account& a = t->accounts[0];
    EXPECT_EQ(a.Pop3ServerSSL, config::SecurityImplicit);
    EXPECT_EQ(a.Pop3ServerPort, 995);
    EXPECT_FALSE(a.Pop3ServerIMAP);
    EXPECT_EQ(a.SmtpSecurity, config::SecurityExplicit);
    EXPECT_EQ(a.SmtpServerPort, 587);
    EXPECT_TRUE(a.POPActive);
    EXPECT_FALSE(a.dormant);
}

TEST(Accounts, DeleteMovesLaterAccountsDownAndRemovesOfflineCopies) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    t->accounts = {account(1), account(2), account(3)};
    // A copy, because the entry is gone after the deletion while its file paths are still needed
    // for the checks.
    const config::Account imap = t->accounts[1]; // account(2) is IMAP
    ASSERT_TRUE(imap.Pop3ServerIMAP);
    QDir().mkpath(store::getOnlineFoldersRoot(*t));
    ASSERT_TRUE(
        crypto::saveEncryptedList(*t, {u"INBOX"_s}, store::getOnlineFolderListFile(*t, imap)));
    // Both cache files use the same message id and folder name and differ just in the account, so
    // deletion has to go by account.
    const QString mine =
        store::getOnlineCacheFile(*t, u"17"_s, imap.UserEmail, imap.UserEmail + u"/INBOX"_s);
    const QString other = store::getOnlineCacheFile(*t, u"17"_s, account(3).UserEmail,
                                                    account(3).UserEmail + u"/INBOX"_s);
    // Empty files are enough here, since the checks look at whether a file exists and not at its
    // content.
    for (const QString& f : {mine, QString(mine).replace(u".msg"_s, u".inf"_s), other}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The index counts from 0, so 1 removes account(2), and account(3) moves from index 2 to index
    // 1.
    store::deleteAccount(*t, 1);
    ASSERT_EQ(t->accounts.size(), 2u);
    expectSameStoredFields(t->accounts[1], account(3));
    EXPECT_FALSE(QFile::exists(store::getOnlineFolderListFile(*t, imap)));
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(other));

    store::deleteAccount(*t, 5); // beyond the last: ignored
    EXPECT_EQ(t->accounts.size(), 2u);
}

TEST(Accounts, AccountOfTheCurrentFolder) {
    test::TestContext t;
    t->accounts = {account(1), account(2)};
    // A reference, so the assignments below change the folder that activeEmailAccount reads.
    auto& f = t->currentFolder;
    // A folder that is not active gives -1, even though accounts exist.
    EXPECT_EQ(store::activeEmailAccount(*t), -1);
    f.Active = true;
    f.Status = store::ofOnline;
    // For an online folder the account is found through the address at the start of Location; the
    // next case shows that the address alone, without a folder behind it, works too.
    f.Location = account(2).UserEmail + u"/INBOX"_s;
    EXPECT_EQ(store::activeEmailAccount(*t), 1);
    f.Location = account(1).UserEmail;
    EXPECT_EQ(store::activeEmailAccount(*t), 0);
    f.Status = 0;
    // For a local folder the Caption decides, as the last two checks show: Location keeps the
    // address of account(2) throughout, yet a different Caption gives -1.
    f.Location = t->configPath() + u"Mail/Local Folders/"_s + account(2).UserEmail + u"/"_s;
    f.Caption = account(2).UserEmail;
    EXPECT_EQ(store::activeEmailAccount(*t), 1);
    f.Caption = account(2).UserEmail.toUpper(); // exact match only
    EXPECT_EQ(store::activeEmailAccount(*t), -1);
    f.Caption = u"Sent"_s;
    EXPECT_EQ(store::activeEmailAccount(*t), -1);
}
