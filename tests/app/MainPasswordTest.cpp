// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainPassword.h"

#include "app/FolderTree.h"
#include "app/Session.h"
#include "config/AccountsFile.h"
#include "config/OptionsFile.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/Scrambler.h"
#include "keys/AddressBooks.h"
#include "platform/FileIo.h"
#include "store/StorePaths.h"
#include "support/KilledAt.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using Choice = platform::Prompter::WrongPasswordChoice;

namespace {

const QString kRight = u"the right password"_s;

// A data folder with an accounts file, options, a list and a few store files under kRight.
void populate(test::TestContext& t) {
    // The password comes first because the files saved below are encrypted with it.
    t->setMainPassword(kRight);
    config::Account a;
    a.UserEmail = u"me@example.org"_s;
    t->accounts = {a};
    ASSERT_TRUE(config::saveAccounts(*t));
    config::setDefaultOptions(*t);
    t->personalBook = QStringList{u"Friend\x0F"
                                  "friend@x.org\t\x07"
                                  "0"_s};
    t->collectedBook = QStringList{};
    ASSERT_TRUE(keys::saveOptionsAndBooks(*t));
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"white@x.org"_s}, t.path(u"b0.ini"_s)));
    // The messages go into a subfolder, so that the tests also cover files below the top of the
    // archive.
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s) + u"Sub/"_s;
    QDir().mkpath(archive);
    ASSERT_TRUE(
        crypto::writeEncryptedFile(archive + u"m1.msg"_s, "Subject: hi\r\n\r\nbody", kRight));
    ASSERT_TRUE(crypto::writeEncryptedFile(archive + u"m1.inf"_s, "record", kRight));
    ASSERT_TRUE(crypto::writeEncryptedFile(t.path(u"me.prirsa"_s), "private key", kRight));
    ASSERT_TRUE(crypto::writeEncryptedFile(t.path(u"me.pubrsa"_s), "public key", kRight));
    // Ends as a fresh start: the password set above is gone from the context, so a test has to log
    // on or set it again before it reads the data.
    t.restart();
}

// A file that reads without an error but gives other bytes counts as not opened, so the comparison
// is as important as the read.
bool opensWith(const QString& file, const QByteArray& content, const QString& password) {
    auto plain = crypto::readEncryptedFile(file, password);
    return plain && *plain == content;
}

} // namespace

// The complete log entry for the question about the default password, including the prefix that
// the prompter adds. The tests compare it word for word, so a change of the wording has to be made
// here too.
const QString kDefaultQuestion =
    u"yesno: The default password is built into Vextral Quillpost: anyone who has a copy of "
    u"Vextral Quillpost can open everything it keeps with that password (messages, keys, "
    u"accounts and address book).\n\nUse it only for testing. Do you want to use the default "
    u"password?"_s;

TEST(logOn, FirstStartAcceptsAnyPasswordAndWritesNothing) {
    for (const bool useDefault : {false, true}) {
        test::TestContext t;
        const QString password = useDefault ? t->fixedKey() : u"my own"_s;
        t.prompter.answer(password);
        // The yes is scripted just for the default password. Adding it in the other case would
        // leave an answer over and fail the check that the script is used up.
        if (useDefault)
            t.prompter.answer(true);
        ASSERT_TRUE(app::logOn(*t));
        EXPECT_EQ(t->mainPassword(), password);
        // No data yet: the password is asked for as a new one, typed twice; the default one is
        // taken only after the plain warning.
        const QStringList expected = useDefault ? QStringList{u"password: 3"_s, kDefaultQuestion}
                                                : QStringList{u"password: 3"_s};
        EXPECT_EQ(t.prompter.log, expected);
        EXPECT_TRUE(t.prompter.scriptUsedUp());
        EXPECT_TRUE(QDir(t->configPath()).isEmpty()) << "not even a folder";
    }
}

TEST(logOn, TheDefaultPasswordIsTakenForNewDataOnlyAfterAYes) {
    test::TestContext t;
    t.prompter.answer(t->fixedKey()).answer(false).answer(u"my own"_s);
    ASSERT_TRUE(app::logOn(*t));
    EXPECT_EQ(t->mainPassword(), u"my own"_s);
    // The number in the log tells which question was asked: 3 for a first password, 1 for the
    // current one, 2 for a new one during a change. The "No" here leads back to question 3.
    EXPECT_EQ(t.prompter.log, (QStringList{u"password: 3"_s, kDefaultQuestion, u"password: 3"_s}));

    // Data already under the default password: it opens them without a question.
    t->setMainPassword(t->fixedKey());
    // This creates the accounts file under the default password, so that the next log-on finds
    // data and asks question 1.
    ASSERT_TRUE(config::saveAccounts(*t));
    t.restart();
    t.prompter.log.clear();
    t.prompter.answer(t->fixedKey());
    ASSERT_TRUE(app::logOn(*t));
    EXPECT_EQ(t.prompter.log, QStringList{u"password: 1"_s});

    // Choosing it as a new password asks once; "No" changes nothing.
    const auto before = test::snapshotFiles(t->configPath());
    // Makes the session's password differ from the fixed key. With the fixed key in use the change
    // would skip the question for the current password, as a later test shows.
    t->setMainPassword(u"my own"_s);
    t.prompter.log.clear();
    t.prompter.answer(u"my own"_s).answer(t->fixedKey()).answer(false);
    EXPECT_FALSE(app::changeMainPassword(*t));
    EXPECT_EQ(t.prompter.log, (QStringList{u"password: 1"_s, u"password: 2"_s, kDefaultQuestion}));
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
}

// Without the accounts file, the other files of the data folder judge the password: a wrong
// one is refused (naming the file it could not read), the right one opens them.
TEST(logOn, WithoutTheAccountsFileTheOtherFilesJudgeThePassword) {
    const QString archive = u"Mail/Local Folders/Archive/Sub/"_s;
    // Each case takes away more files than the one before, so the next kind in line becomes the
    // judge: key, settings, address book, message, record. The expected name follows from what is
    // left; for instance, without keys and b0.ini it is b6.ini.
    const struct {
        const char* name;
        QStringList removed; // besides b3.ini
        QString named;       // the file the refusal names
    } cases[] = {
        {"keys, settings and messages", {}, u"me.prirsa"_s},
        {"settings and messages", {u"me.prirsa"_s, u"me.pubrsa"_s}, u"b0.ini"_s},
        {"an address book and messages",
         {u"me.prirsa"_s, u"me.pubrsa"_s, u"b0.ini"_s},
         u"b6.ini"_s},
        {"messages only",
         {u"me.prirsa"_s, u"me.pubrsa"_s, u"b0.ini"_s, u"b6.ini"_s, u"b7.ini"_s},
         archive + u"m1.msg"_s},
        {"a record only",
         {u"me.prirsa"_s, u"me.pubrsa"_s, u"b0.ini"_s, u"b6.ini"_s, u"b7.ini"_s,
          archive + u"m1.msg"_s},
         archive + u"m1.inf"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestContext t;
        populate(t);
        // A message of a realistic size, so that text can be told from garbage.
        ASSERT_TRUE(crypto::writeEncryptedFile(
            t.path(archive + u"m1.msg"_s),
            "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Hello\r\n"
            "Date: Tue, 10 Dec 2024 15:45:00 +0000\r\n\r\nHello Bob\r\n",
            kRight));
        // The record is written again as an encrypted list of strings, in place of the single word
        // from populate().
        ASSERT_TRUE(crypto::saveEncryptedList({u"Hello"_s, u"Ann <ann@example.org>"_s},
                                              t.path(archive + u"m1.inf"_s), kRight));
        // The accounts file is removed in every case, since its presence would settle the password
        // and none of the others would be asked.
        for (const QString& f : c.removed + QStringList{u"b3.ini"_s})
            ASSERT_TRUE(QFile::remove(t.path(f))) << f.toStdString();
        t.restart();
        // One wrong and one right answer make the log hold the first question, the warning that
        // names the file, the page for a wrong password and the second question.
        t.prompter.answer(u"wrong"_s).answer(kRight);
        ASSERT_TRUE(app::logOn(*t));
        EXPECT_EQ(t->mainPassword(), kRight);
        EXPECT_EQ(t.prompter.log,
                  (QStringList{u"password: 1"_s,
                               u"warning: The accounts file b3.ini is missing, so the password "
                               u"was checked against %1, which it cannot read: that file was "
                               u"written under another password, or it is damaged."_s.arg(c.named),
                               u"wrong password page"_s, u"password: 1"_s}));
        EXPECT_FALSE(QFile::exists(t.path(u"b3.ini"_s))) << "log-on itself writes nothing";
    }
}

TEST(logOn, CancelClosesWithoutCountingOrWriting) {
    test::TestContext t;
    populate(t);
    const auto before = test::snapshotFiles(t->configPath());
    // An empty string stands for Cancel. No password may remain set, and the options file, where
    // wrong attempts are counted, must stay as it was.
    t.prompter.answer(QString());
    EXPECT_FALSE(app::logOn(*t));
    EXPECT_TRUE(t->mainPassword().isEmpty());
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
}

TEST(logOn, FourWrongPasswordsLockOutThenOneAttemptThenWarning) {
    test::TestContext t;
    populate(t);
    const auto before = test::snapshotFiles(t->configPath());
    // Four wrong answers use up the attempts of one start; a fifth question would find no answer
    // in the script.
    for (int i = 0; i < 4; ++i)
        t.prompter.answer(u"wrong %1"_s.arg(i));
    EXPECT_FALSE(app::logOn(*t));
    EXPECT_EQ(t.prompter.log.count(u"password: 1"_s), 4);
    EXPECT_EQ(t.prompter.log.count(u"wrong password page"_s), 4);
    auto after = test::snapshotFiles(t->configPath());
    // take() removes the options file from the second snapshot while its change is checked. The
    // same entry is then dropped from the first, so the remaining files can be compared as a
    // whole.
    EXPECT_NE(after.take(u"b4.ini"_s), before.value(u"b4.ini"_s));
    auto expected = before;
    expected.remove(u"b4.ini"_s);
    EXPECT_EQ(after, expected) << "only the options file may be written";

    t.restart();
    // The options are read before anybody has logged on, which is how the count of wrong attempts
    // carries over from one start to the next.
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.BadPas, 4);
    const QString lockTime = t->options.BadTime;
    EXPECT_FALSE(lockTime.isEmpty());

    // The next start allows one attempt and keeps the time of the first lock-out.
    t.prompter.log.clear();
    t.prompter.answer(u"wrong again"_s);
    EXPECT_FALSE(app::logOn(*t));
    // With 4 already stored in BadPas, a single wrong answer ends the log-on instead of another
    // four.
    EXPECT_EQ(t.prompter.log.count(u"password: 1"_s), 1);
    t.restart();
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.BadTime, lockTime);

    // A right password then warns once and resets the counter.
    t.prompter.log.clear();
    t.prompter.answer(kRight);
    ASSERT_TRUE(app::logOn(*t));
    // The right password raises this flag; the warning itself waits until showLockOutWarning() is
    // called, which clears the flag and the stored count and time.
    EXPECT_TRUE(t->meddler);
    app::showLockOutWarning(*t);
    EXPECT_EQ(t.prompter.log.last(),
              u"warning: Somebody tried unsuccessfully to Log On into %1 several times on %2, "
              "using fake passwords!"_s.arg(crypto::productDisplayName(), lockTime));
    EXPECT_EQ(t->options.BadPas, 0);
    EXPECT_TRUE(t->options.BadTime.isEmpty());
    EXPECT_FALSE(t->meddler);
    app::showLockOutWarning(*t);
    // The two entries are the password question and the one warning. The second call finds the
    // flag cleared and adds nothing.
    EXPECT_EQ(t.prompter.log.count(), 2);
}

TEST(logOn, WrongPasswordPageCanClearAllData) {
    test::TestContext t;
    populate(t);
    // The bytes are kept as read, so the test can show that clearing leaves the options file
    // untouched and does not write it anew.
    const QByteArray options = *platform::readWholeFile(t.path(u"b4.ini"_s));
    // The script is a wrong password, the choice to clear on the page that follows, and a yes to
    // each of the two questions.
    t.prompter.answer(u"forgotten"_s).answer(Choice::clearAllData).answer(true).answer(true);
    // Log-on still returns false, because there is no session to open once the data is gone;
    // dataCleared tells this apart from a cancel.
    EXPECT_FALSE(app::logOn(*t));
    EXPECT_TRUE(t->dataCleared);
    const auto left = test::snapshotFiles(t->configPath());
    EXPECT_EQ(left.keys(), QStringList{u"b4.ini"_s});
    EXPECT_EQ(left.value(u"b4.ini"_s), options);
}

TEST(clearAllData, EitherNoStopsAndYesYesKeepsOnlyTheOptionsBytes) {
    test::TestContext t;
    populate(t);
    const auto before = test::snapshotFiles(t->configPath());
    // The first script says no at once, the second says yes and then no. Neither may remove a
    // file, so a deletion that began after the first yes would be caught.
    for (const auto& answers : {std::vector<bool>{false}, std::vector<bool>{true, false}}) {
        for (bool a : answers)
            t.prompter.answer(a);
        EXPECT_FALSE(app::clearAllData(*t));
        EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
    }
    EXPECT_FALSE(t->dataCleared);
    t.prompter.log.clear();
    t.prompter.answer(true).answer(true);
    EXPECT_TRUE(app::clearAllData(*t));
    EXPECT_TRUE(t->dataCleared);
    EXPECT_EQ(t.prompter.log.value(0),
              u"yesno: Are you sure that you want to delete all data saved by Vextral Quillpost, "
              "including accounts configuration, messages and RSA keys?\nUnless you have a backup "
              "the data will be lost forever!"_s);
    const auto left = test::snapshotFiles(t->configPath());
    EXPECT_EQ(left.keys(), QStringList{u"b4.ini"_s});
    EXPECT_EQ(left.value(u"b4.ini"_s), before.value(u"b4.ini"_s));
}

TEST(changeMainPassword, ReencryptsEveryFileUnderTheNewPassword) {
    test::TestContext t;
    populate(t);
    t.prompter.answer(kRight);
    ASSERT_TRUE(app::logOn(*t));
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s) + u"Sub/"_s;
    // The order is part of the test: keys, lists, accounts and books come first, then the
    // messages. The options file b4.ini is not in the list, and other tests here read it without a
    // password.
    const QStringList order = app::filesToReencrypt(*t);
    const QString c = t->configPath();
    EXPECT_EQ(order, (QStringList{c + u"me.prirsa"_s, c + u"me.pubrsa"_s, c + u"b0.ini"_s,
                                  c + u"b3.ini"_s, c + u"b6.ini"_s, c + u"b7.ini"_s,
                                  archive + u"m1.msg"_s, archive + u"m1.inf"_s}));

    // A cached picture, named and encrypted under the old password: of no use after the change.
    const QString cachedImage = store::getImageCacheFolder(*t) + u"m0123456789abcdef.qmc"_s;
    QDir().mkpath(store::getImageCacheFolder(*t));
    ASSERT_TRUE(crypto::writeEncryptedFile(cachedImage, "QMCache 1\npicture", kRight));

    t.prompter.log.clear();
    t.prompter.answer(kRight).answer(u"brand new"_s).answer(true);
    // The three answers are the current password, the new one and the yes to the notice about the
    // time it takes. The cached picture is deleted and not encrypted again.
    ASSERT_TRUE(app::changeMainPassword(*t));
    EXPECT_EQ(t->mainPassword(), u"brand new"_s);
    EXPECT_FALSE(QFile::exists(cachedImage));
    // The comparison covers the first three entries, so messages that come later do not disturb
    // it.
    EXPECT_EQ(t.prompter.log.mid(0, 3),
              (QStringList{u"password: 1"_s, u"password: 2"_s,
                           u"yescancel: All your messages stored offline will be encrypted with "
                           "the new password. This can take a while. If you want to proceed "
                           "click Yes, to keep your previous password click Cancel."_s}));
    EXPECT_TRUE(opensWith(archive + u"m1.msg"_s, "Subject: hi\r\n\r\nbody", u"brand new"_s));
    EXPECT_TRUE(opensWith(t.path(u"me.prirsa"_s), "private key", u"brand new"_s));
    // The marker file exists while a change is under way. Left behind, it would make the next
    // start try to finish the change again.
    EXPECT_FALSE(QFile::exists(t.path(u"passwordchange.pending"_s)));

    t.restart();
    t.prompter.answer(u"brand new"_s);
    ASSERT_TRUE(app::logOn(*t));
    EXPECT_EQ(t->accounts.size(), 1u);
}

TEST(changeMainPassword, RefusalsChangeNothing) {
    test::TestContext t;
    populate(t);
    t.prompter.answer(kRight);
    ASSERT_TRUE(app::logOn(*t));
    const auto before = test::snapshotFiles(t->configPath());
    struct Case {
        std::vector<test::ScriptedPrompter::ScriptedAnswer> answers;
        QString lastLog;
    };
    // Each script stops at a different point: cancel at the first question, a wrong current
    // password, the old password given as the new one, cancel at the second question, and a
    // refusal of the final notice. An empty lastLog leaves the log unchecked.
    const Case cases[] = {
        {{QString()}, u"password: 1"_s},
        {{u"not it"_s}, u"warning: The password that you entered is invalid!"_s},
        {{kRight, kRight}, u"warning: The password that you entered is the same than before!"_s},
        {{kRight, QString()}, u"password: 2"_s},
        {{kRight, u"new one"_s, false}, {}},
    };
    for (const Case& c : cases) {
        t.prompter.log.clear();
        for (const auto& a : c.answers)
            t.prompter.answer(a);
        EXPECT_FALSE(app::changeMainPassword(*t));
        if (!c.lastLog.isEmpty()) {
            EXPECT_EQ(t.prompter.log.last(), c.lastLog);
        }
        EXPECT_EQ(t->mainPassword(), kRight);
        // An answer left over would mean that the change was refused earlier than the case
        // intends.
        EXPECT_TRUE(t.prompter.scriptUsedUp());
    }
    // Compared once after the last case, so a file altered by an earlier one is still noticed.
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
}

TEST(changeMainPassword, FixedKeyUserIsNotAskedForTheCurrentPassword) {
    test::TestContext t;
    // A first start with the default password, which needs the extra yes. Log-on writes nothing,
    // so the accounts file read at the end comes from the change.
    t.prompter.answer(t->fixedKey()).answer(true);
    ASSERT_TRUE(app::logOn(*t));
    t.prompter.log.clear();
    // The first answer is already the new password; no answer for the current one is scripted, and
    // the log confirms that the first question was number 2.
    t.prompter.answer(u"own password"_s).answer(true);
    ASSERT_TRUE(app::changeMainPassword(*t));
    EXPECT_EQ(t.prompter.log.value(0), u"password: 2"_s);
    EXPECT_EQ(t->mainPassword(), u"own password"_s);
    EXPECT_TRUE(opensWith(t.path(u"b3.ini"_s),
                          *crypto::readEncryptedFile(t.path(u"b3.ini"_s), u"own password"_s),
                          u"own password"_s));
}

TEST(changeMainPassword, FailurePartWayLeavesEverythingUnderTheOldPassword) {
    test::TestContext t;
    populate(t);
    t.prompter.answer(kRight);
    ASSERT_TRUE(app::logOn(*t));
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s) + u"Sub/"_s;
    // The copy of the last file cannot be written: a folder stands where it would go.
    ASSERT_TRUE(QDir().mkpath(archive + u"m1.inf.qpnew"_s));
    const auto before = test::snapshotFiles(t->configPath());

    t.prompter.answer(kRight).answer(u"brand new"_s).answer(true);
    EXPECT_FALSE(app::changeMainPassword(*t));
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"error: The password could not be changed"_s));
    EXPECT_EQ(t->mainPassword(), kRight);
    // Equal snapshots mean that the originals kept their bytes and that no new copies or marker
    // file were left.
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);

    t.restart();
    t.prompter.answer(kRight);
    ASSERT_TRUE(app::logOn(*t));
}

TEST(changeMainPassword, InterruptedChangeIsCompletedOrDiscardedAtNextStart) {
    for (bool committed : {true, false}) {
        test::TestContext t;
        populate(t);
        const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s) + u"Sub/"_s;
        // populate() ended with a restart, so the password has to be set again before the files
        // are listed and read.
        t->setMainPassword(kRight);
        const QStringList files = app::filesToReencrypt(*t);
        // As if the process died after writing every copy (and, when committed, the marker).
        for (const QString& f : files) {
            auto plain = crypto::readEncryptedFile(f, kRight);
            ASSERT_TRUE(plain);
            // The copies stand next to the originals under the added ending and are encrypted with
            // the new password, while the originals still hold the old one.
            ASSERT_TRUE(crypto::writeEncryptedFile(f + u".qpnew"_s, *plain, u"next"_s));
        }
        // The first line of the marker decides what the next start does: "committed" puts the
        // copies in place of the originals, "copying" throws them away.
        QStringList marker{committed ? u"committed"_s : u"copying"_s};
        for (const QString& f : files)
            marker.append(f.mid(t->configPath().size()));
        // A name that leads out of the data folder is added as well; the remaining files must
        // still be finished correctly.
        marker.append(u"../outside"_s);
        ASSERT_TRUE(platform::writeFileAtomically(t.path(u"passwordchange.pending"_s),
                                                  marker.join(u"\r\n"_s).toUtf8()));

        t.restart();
        // Called right after the restart and before any password is known. Renaming or deleting
        // the copies needs no decryption, so the marker is enough to go by.
        app::FinishPendingPasswordChange(*t);
        const QString expected = committed ? u"next"_s : kRight;
        EXPECT_TRUE(opensWith(archive + u"m1.msg"_s, "Subject: hi\r\n\r\nbody", expected));
        for (const QString& f : files)
            EXPECT_FALSE(QFile::exists(f + u".qpnew"_s));
        EXPECT_FALSE(QFile::exists(t.path(u"passwordchange.pending"_s)));
        t.prompter.answer(expected);
        EXPECT_TRUE(app::logOn(*t)) << committed;
    }
}

TEST(changeMainPassword, KilledAnywhereLeavesEveryFileUnderOnePassword) {
    struct Case {
        std::string point;
        int count; // 0: the last file
        bool committed;
    };
    // The cases lie on both sides of the commit. A stop while copying must leave the old password
    // in force; a stop at the commit or during the replacement must end with the new one.
    const Case cases[] = {{"password.copied", 1, false},
                          {"password.copied", 0, false},
                          {"password.committed", 1, true},
                          {"password.replaced", 1, true},
                          {"password.replaced", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point + " " + std::to_string(c.count));
        test::TestContext t;
        populate(t);
        t.prompter.answer(kRight);
        ASSERT_TRUE(app::logOn(*t));
        const QStringList files = app::filesToReencrypt(*t);
        // The plain contents are collected before the change, while the old password still opens
        // the files, and serve as the reference afterwards.
        QMap<QString, QByteArray> contents;
        for (const QString& f : files)
            contents.insert(f, *crypto::readEncryptedFile(f, kRight));
        // A count of 0 is replaced by the number of files. populate() gives eight, so
        // "password.copied" with 0 stops at the eighth copy and with 1 at the first.
        ASSERT_TRUE(test::killedAt(t, c.point, c.count > 0 ? c.count : int(files.size()), [&] {
            t.prompter.answer(kRight).answer(u"brand new"_s).answer(true);
            app::changeMainPassword(*t);
        }));

        t.restart();
        t.prompter.answer(c.committed ? u"brand new"_s : kRight);
        app::FolderTree tree;
        // The full start is used here and not log-on alone, so finishing the interrupted change is
        // tested together with loading the accounts.
        ASSERT_TRUE(app::startUp(*t, tree));
        EXPECT_EQ(t->accounts.size(), 1u);
        for (const QString& f : files) {
            // Reading with the session's password and comparing the contents catches both a file
            // left under the other password and one damaged by the interruption.
            EXPECT_TRUE(opensWith(f, contents.value(f), t->mainPassword())) << f.toStdString();
            EXPECT_FALSE(QFile::exists(f + u".qpnew"_s)) << f.toStdString();
        }
        EXPECT_FALSE(QFile::exists(t.path(u"passwordchange.pending"_s)));
    }
}

TEST(MainPassword, NewPasswordsAreMeasuredAgainstTheAdvice) {
    // The limits can be followed in the rows: "password" has 8 characters and lacks three kinds,
    // the alphabet has 26 and so draws no remark on length, and "Aa1!" four times plus "Aa1" gives
    // 19, one short with the four kinds present. The two signs beyond the BMP take four UTF-16
    // units but count as two, which makes 5 with "Aa1", and they pass as symbols.
    const struct {
        QString password;
        bool meets;
        QString text;
    } cases[] = {
        {u"Correct-Horse-Battery-9"_s, true,
         u"Strong: 23 characters mixing uppercase and lowercase letters, numbers and symbols."_s},
        {u"password"_s, false,
         u"Weaker than advised: only 8 of the 20 characters advised, no uppercase letters, no "
         u"numbers, no symbols."_s},
        {u"abcdefghijklmnopqrstuvwxyz"_s, false,
         u"Weaker than advised: no uppercase letters, no numbers, no symbols."_s},
        {u"Aa1!Aa1!Aa1!Aa1!Aa1"_s, false,
         u"Weaker than advised: only 19 of the 20 characters advised."_s},
        // Characters beyond the BMP count once each.
        {QString::fromUcs4(U"\U0001F600\U0001F601") + u"Aa1"_s, false,
         u"Weaker than advised: only 5 of the 20 characters advised."_s},
        {QString(), false, QString()},
    };
    // The empty password in the last row does not meet the advice, yet its text is empty, so an
    // untouched field shows no remark.
    for (const auto& c : cases) {
        const app::PasswordAdvice a = app::measurePassword(c.password);
        EXPECT_EQ(a.meetsAdvice, c.meets) << c.password.toStdString();
        EXPECT_EQ(a.text, c.text) << c.password.toStdString();
    }
}
