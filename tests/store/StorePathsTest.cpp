// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StorePaths.h"
#include "crypto/EncryptedFiles.h"
#include "store/LocalFolders.h"
#include "store/NameDigest.h"

#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

// Digests serve here as names, so the test asks for a fixed shape, the same result on a second
// call and different results for different texts. The empty string is one of the texts and must
// give a well-formed digest too.
TEST(nameDigest, StableDistinctAndShapedAsLetterThenDigits) {
    // One capital letter and at most nine digits; a letter alone also passes.
    const QRegularExpression shape(u"^[A-Z][0-9]{0,9}$"_s);
    QSet<QString> seen;
    for (const QString& text :
         {u"USER@EXAMPLE.ORG"_s, u"USER@EXAMPLE.ORG/INBOX"_s, u"USER@EXAMPLE.ORG/INBOX/SUB"_s,
          u"login"_s, QString(), u"ÄÖÜ@EXAMPLE.DE"_s}) {
        const QString d = store::nameDigest(text);
        EXPECT_TRUE(shape.match(d).hasMatch()) << d.toStdString();
        EXPECT_EQ(store::nameDigest(text), d);
        seen.insert(d);
    }
    // The set drops duplicates, so six entries for six texts mean that no two digests collided.
    EXPECT_EQ(seen.size(), 6);
    EXPECT_NE(store::nameDigest(u"a@b.c"_s), store::nameDigest(u"A@B.C"_s)); // no case folding
}

// The texts cover different tails after the four-byte blocks of the hash: "hello" leaves one byte,
// the 43-byte sentence three, and the 16-byte address none. The empty text skips the blocks, so
// seed 1 only goes through the final mixing: times 0x5BD1E995, then xor with itself shifted right
// by 15, gives 0x5BD15E36.
TEST(nameDigest, MurmurHash2ReferenceValues) {
    // From the npm package murmurhash-js: node -e 'console.log((require("murmurhash-js")
    //   .murmur2(text, seed) >>> 0).toString(16))'
    EXPECT_EQ(store::murmurHash2("", 1), 0x5BD15E36u);
    EXPECT_EQ(store::murmurHash2("hello", 0), 0xE56129CBu);
    EXPECT_EQ(store::murmurHash2("The quick brown fox jumps over the lazy dog", 0x9747B28Cu),
              0x1D84D036u);
    EXPECT_EQ(store::murmurHash2("USER@EXAMPLE.ORG", 0x51C7A2E9u), 0x55107AB6u);
}

TEST(StorePaths, LayoutAndCacheNames) {
    test::TestContext t;
    const QString config = t->configPath();
    EXPECT_TRUE(QDir(config).exists());
    EXPECT_EQ(store::getLocalSpecialFolder(*t, u"Trash"_s),
              config + u"Mail/Local Folders/Trash/"_s);
    const QString temp = store::getTempFolder(*t);
    EXPECT_EQ(temp, config + u"Mail/TempFolder/"_s);
    EXPECT_TRUE(QDir(temp).exists());

    // IMAP UIDs are unique only within one folder, so UID 42 of INBOX and UID 42 of Sent need
    // different cache files, or one message would be shown for the other.
    const QString a = store::getOnlineCacheFile(*t, u"42"_s, u"me@x.org"_s, u"me@x.org/INBOX"_s);
    const QString b = store::getOnlineCacheFile(*t, u"42"_s, u"me@x.org"_s, u"me@x.org/Sent"_s);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(temp + u"42"_s));
    EXPECT_TRUE(a.endsWith(u".msg"_s));
    EXPECT_TRUE(store::getUidOfCacheFile(a).isEmpty()) << "missing file";
    // An empty file is enough: the UID comes back once the file exists, whatever it holds.
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(store::getUidOfCacheFile(a), u"42"_s);

    // The suffix is kept as passed, after at least twelve letters from A to Y.
    const QString tmp = store::makeTempFileName(*t, u".tmp"_s);
    EXPECT_TRUE(QRegularExpression(u"/[A-Y]{12,}\\.tmp$"_s).match(tmp).hasMatch())
        << tmp.toStdString();
    EXPECT_TRUE(tmp.startsWith(temp));
}

TEST(StorePaths, LocationsAndOnlineFolderNames) {
    test::TestContext t;
    config::Account gmail, other;
    gmail.UserEmail = u"me@gmail.com"_s;
    other.UserEmail = u"me@other.org"_s;
    t->accounts = {gmail, other};
    // The result is the index in accounts, so other, the second entry, gives 1. The address is
    // compared with its case, and -1 stands for no match, which includes an empty location.
    EXPECT_EQ(store::getAccountOfLocation(*t, u"me@other.org/INBOX/Sub"_s), 1);
    EXPECT_EQ(store::getAccountOfLocation(*t, u"me@gmail.com"_s), 0);
    EXPECT_EQ(store::getAccountOfLocation(*t, u"ME@gmail.com/INBOX"_s), -1);
    EXPECT_EQ(store::getAccountOfLocation(*t, QString()), -1);

    struct Case {
        QString location, expected;
    };
    // The account part is cut off, and what remains is the server's folder name. Only under the
    // gmail.com address does a leading "Gmail" regain its brackets; the same folder at other.org
    // stays as it is. A location with no folder part gives an empty name.
    for (const Case& c :
         {Case{u"me@gmail.com/Gmail/Spam"_s, u"[Gmail]/Spam"_s},
          Case{u"me@other.org/Gmail/Spam"_s, u"Gmail/Spam"_s},
          Case{u"me@gmail.com/INBOX"_s, u"INBOX"_s}, Case{u"me@gmail.com"_s, QString()}})
        EXPECT_EQ(store::getImapFolderName(c.location), c.expected) << c.location.toStdString();

    using K = store::OnlineFolderKind;
    EXPECT_EQ(store::classifyOnlineFolder(u"a@x.org"_s, u"Trash"_s), K::Trash);
    // "Deleted" counts as trash for the hotmail.com address but is a plain folder at x.org, so the
    // account's address takes part in the choice.
    EXPECT_EQ(store::classifyOnlineFolder(u"a@hotmail.com"_s, u"Deleted"_s), K::Trash);
    EXPECT_EQ(store::classifyOnlineFolder(u"a@x.org"_s, u"Deleted"_s), K::Plain);
    EXPECT_EQ(store::classifyOnlineFolder(u"a@x.org"_s, u"inbox"_s), K::Inbox);
    // The "INBOX." prefix does not hide the trash folder, and its lower case does not matter.
    EXPECT_EQ(store::classifyOnlineFolder(u"a@x.org"_s, u"INBOX.trash"_s), K::Trash);
}

TEST(StorePaths, OnlineTrashFolderFromTheFolderList) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    config::Account a;
    a.Id_Login_UserName = u"login"_s;
    // No folder list has been saved yet, and the answer is an empty name, not a guess.
    EXPECT_TRUE(store::getOnlineTrashFolder(*t, a).isEmpty());
    QDir().mkpath(store::getOnlineFoldersRoot(*t));
    ASSERT_TRUE(crypto::saveEncryptedList(*t,
                                          QStringList{u"INBOX"_s, u"[Gmail]/Trash"_s, u"Trash2"_s},
                                          store::getOnlineFolderListFile(*t, a)));
    // The name is returned as the list has it, prefix included; "Trash2" is no match.
    EXPECT_EQ(store::getOnlineTrashFolder(*t, a), u"[Gmail]/Trash"_s);
}

TEST(FolderNames, ReservedAndInvalidNames) {
    struct Case {
        QString name;
        // The expected answer when the second argument is false, the setting in which "Archive" is
        // allowed.
        bool reservedWithoutArchive;
    };
    // Case and surrounding blanks are ignored, as "JUNK" and " Trash " show.
    for (const Case& c :
         {Case{u"sent"_s, true}, Case{u" Trash "_s, true}, Case{u"JUNK"_s, true},
          Case{u"Sent Mail"_s, true}, Case{u"y! conversations"_s, true}, Case{u"Archive"_s, false},
          Case{u"Projects"_s, false}, Case{u"mail"_s, false}, Case{u"out"_s, true}})
        EXPECT_EQ(store::isReservedFolderName(c.name, false), c.reservedWithoutArchive)
            << c.name.toStdString();
    EXPECT_TRUE(store::isReservedFolderName(u"archive"_s, true));

    test::TestContext t;
    // True means the name was refused and the user warned; a good name returns false.
    EXPECT_TRUE(store::validateFolderName(*t, u"Archive"_s));
    EXPECT_EQ(t.prompter.log.last(),
              u"warning: The folder name is not valid because it is a reserved folder name."_s);
    for (const QString& bad : {u"a/b"_s, u"a:b"_s, u"what?"_s, u"q\"uote"_s, u"back\\slash"_s}) {
        EXPECT_TRUE(store::validateFolderName(*t, bad)) << bad.toStdString();
        EXPECT_TRUE(t.prompter.log.last().startsWith(
            u"warning: The folder name is not valid.\nThe following characters are not admitted:\n< (less than)"_s));
    }
    // Emptied so that the last check sees only what the valid name adds, which must be nothing.
    t.prompter.log.clear();
    EXPECT_FALSE(store::validateFolderName(*t, u"Projects 2026"_s));
    EXPECT_TRUE(t.prompter.log.isEmpty());
}

TEST(StorePaths, UserLocalFoldersAndTransientFilePurge) {
    test::TestContext t;
    const QString local = store::getLocalFoldersRoot(*t);
    // A folder below Archive counts as the user's own, Trash does not, and a path outside the
    // local root fails even with a matching name.
    EXPECT_TRUE(store::isUserLocalFolder(*t, local + u"Archive/Projects/"_s));
    EXPECT_FALSE(store::isUserLocalFolder(*t, local + u"Trash/"_s));
    EXPECT_FALSE(store::isUserLocalFolder(*t, u"/elsewhere/Archive/"_s));

    const QString temp = store::getTempFolder(*t);
    // Opening a file for writing does not create its directory, so the image cache folder has to
    // exist first.
    QDir().mkpath(store::getImageCacheFolder(*t));
    // The checks below go by position: the first two are a cached message and its record, which
    // stay, and the other three must be purged.
    const QStringList files = {temp + u"1K22Q33.msg"_s, temp + u"1K22Q33.inf"_s,
                               temp + u"ABCDEFGHIJKL.tmp"_s, temp + u"K1Q2.hds"_s,
                               store::getImageCacheFolder(*t) + u"img.png"_s};
    for (const QString& f : files) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    store::purgeTransientFiles(*t);
    EXPECT_TRUE(QFile::exists(files[0]));
    EXPECT_TRUE(QFile::exists(files[1]));
    EXPECT_FALSE(QFile::exists(files[2]));
    EXPECT_FALSE(QFile::exists(files[3]));
    EXPECT_FALSE(QFile::exists(files[4]));
}

TEST(LocalFolders, SpecialFoldersAndDiscovery) {
    test::TestContext t;
    ASSERT_TRUE(store::ensureSpecialFolders(*t));
    const QString local = store::getLocalFoldersRoot(*t);
    // Of these top-level names only "Archive" and the address may be listed: "junk" is reserved in
    // any case, and ".hidden" is left out.
    for (const QString& made : {u"Archive/Projects/2026"_s, u"Archive/sent"_s, u"junk"_s,
                                u"me@pop.example.org"_s, u".hidden"_s})
        ASSERT_TRUE(QDir().mkpath(local + made));
    EXPECT_TRUE(QDir(store::getOnlineFoldersRoot(*t)).exists());

    const auto nodes = store::discoverLocalFolders(*t);
    QStringList names;
    for (const auto& n : nodes)
        names.append(n.name);
    // Sorted so that the comparison does not depend on the order of discovery.
    names.sort();
    // Special folders are placed by the tree itself; "Archive" is the exception that lists.
    EXPECT_EQ(names, (QStringList{u"Archive"_s, u"me@pop.example.org"_s}));
    for (const auto& n : nodes) {
        // A name with "@" marks the inbox of a POP3 account, so of the two nodes only the address
        // has the flag.
        EXPECT_EQ(n.pop3Inbox, n.name.contains(u'@'));
        if (n.name == u"Archive"_s) {
            ASSERT_EQ(n.children.size(), 1u); // "sent" is reserved at any depth
            EXPECT_EQ(n.children[0].name, u"Projects"_s);
            EXPECT_EQ(n.children[0].path, local + u"Archive/Projects/"_s);
            // "2026" sits three levels down, so this shows that the search goes on below the first
            // children.
            ASSERT_EQ(n.children[0].children.size(), 1u);
        }
    }
}
