// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/EncryptedFiles.h"
#include "crypto/CryptoContext.h"
#include "keys/AddressBooks.h"
#include "platform/FileIo.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(EncryptedList, FileFormatAndRoundTrip) {
    test::TestContext t;
    t->setMainPassword(u"list password"_s);
    const QString path = t.path(u"b0.ini"_s);
    // Holds characters that Windows-1252 lacks, an emoji that takes two UTF-16 units, and an empty
    // line in the middle that must not get lost.
    const QStringList lines = {u"plain@example.org"_s, u"Ünïcødé ✓ 😀"_s, QString(), u"@dom.org"_s};
    ASSERT_TRUE(crypto::saveEncryptedList(*t, lines, path));

    auto plain = crypto::readEncryptedFile(path, u"list password"_s);
    ASSERT_TRUE(plain);
    // The text is UTF-16 little-endian after the mark FF FE, so "pl" is stored as 70 00 6C 00. The
    // _ba literal keeps the zero bytes, where a plain C string would end at the first one.
    EXPECT_TRUE(plain->startsWith("\xFF\xFEp\0l\0"_ba));
    // The last line ends with CR LF as well. Reading must not turn that into an extra empty line.
    EXPECT_TRUE(plain->endsWith("o\0r\0g\0\r\0\n\0"_ba));

    // Loading has to replace the old content, not append to it.
    QStringList back{u"stale"_s};
    ASSERT_TRUE(crypto::loadEncryptedList(*t, back, path));
    EXPECT_EQ(back, lines);
}

TEST(EncryptedList, EncodingsWithoutAndWithMarks) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString path = t.path(u"b11.ini"_s);
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    // The second text has no line break at its end and still gives its last line. Empty bytes give
    // an empty list, not one empty line. The literal is split after \xBF because the compiler
    // would read the "ca" of "caf" as more hex digits.
    const Case cases[] = {
        {"caf\xE9\r\n\x80uro\n"_ba, {u"café"_s, u"€uro"_s}}, // Windows-1252 without a mark
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nx"_ba,
         {u"café"_s, u"x"_s}},
        {"\xFE\xFF\0a\0\r\0\n\0b"_ba, {u"a"_s, u"b"_s}},
        {""_ba, {}},
    };
    for (const Case& c : cases) {
        // Takes raw bytes, so encodings that saveEncryptedList does not produce reach the loader.
        // The password must equal the main password set above.
        ASSERT_TRUE(crypto::writeEncryptedFile(path, c.bytes, u"pw"_s));
        QStringList list{u"stale"_s};
        ASSERT_TRUE(crypto::loadEncryptedList(*t, list, path));
        EXPECT_EQ(list, c.lines);
    }
}

TEST(EncryptedList, EmptyListRemovesFileAndMissingFileLeavesList) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString path = t.path(u"b12.ini"_s);
    // The file has to exist first, or its absence after the next call would prove nothing.
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"x"_s}, path));
    EXPECT_TRUE(crypto::saveEncryptedList(*t, {}, path));
    EXPECT_FALSE(QFile::exists(path));
    QStringList list{u"kept"_s};
    // A missing file returns false and leaves the list as it was, unlike a file with empty text,
    // which loads and clears it.
    EXPECT_FALSE(crypto::loadEncryptedList(*t, list, path));
    EXPECT_EQ(list, QStringList{u"kept"_s});
}

TEST(EncryptedList, NoMainPasswordWritesNothing) {
    test::TestContext t; // before log-on the main password is empty
    const QString path = t.path(u"b0.ini"_s);
    EXPECT_FALSE(crypto::saveEncryptedList(*t, {u"secret@example.org"_s}, path));
    EXPECT_FALSE(QFile::exists(path));
    QByteArray data = "plain";
    // The buffer is encrypted in place, so a refusal must also leave its bytes unchanged.
    EXPECT_FALSE(crypto::encryptWithMainPassword(t->secrets(), data));
    EXPECT_EQ(data, "plain");
}

TEST(AddressBooks, ContactLineParsing) {
    struct Case {
        QString line;
        bool valid;
        QString name, email, organization;
        int options;
        QString rsa;
    };
    // 0x0F ends the name, a tab the addresses and 0x07 the organization. A digit after that is the
    // options value and the rest names the RSA key: "2johnkey" gives 2 and "johnkey", while "key"
    // without a digit gives 0 and "key". Literals are split where a following digit or letter
    // would join the hex escape.
    const Case cases[] = {
        {u"Doe, John\x0Fj@x.org,jd@y.org\tACME\x07"
         "2johnkey"_s,
         true, u"Doe, John"_s, u"j@x.org,jd@y.org"_s, u"ACME"_s, 2, u"johnkey"_s},
        {u"\x0F"
         "a@b.c\t\x07"_s,
         true,
         {},
         u"a@b.c"_s,
         {},
         0,
         {}},
        {u"N\x0F"
         "a@b.c\tOrg\x07key"_s,
         true, u"N"_s, u"a@b.c"_s, u"Org"_s, 0, u"key"_s},
        {u"no separators"_s, false, {}, {}, {}, 0, {}},
        {u"N\x0F"
         "a@b.c Org\x07"
         "1"_s,
         false,
         {},
         {},
         {},
         0,
         {}},
        {u"N\x0F"
         "a@b.c\tOrg"_s,
         false,
         {},
         {},
         {},
         0,
         {}},
    };
    for (const Case& c : cases) {
        const auto user = keys::parseContact(c.line);
        // An ASSERT, so that a wrong result ends the test before the fields are read. Lines that
        // are rightly refused have no fields and are skipped below.
        ASSERT_EQ(user.has_value(), c.valid) << c.line.toStdString();
        if (!user)
            continue;
        EXPECT_EQ(user->name, c.name);
        EXPECT_EQ(user->email, c.email);
        EXPECT_EQ(user->organization, c.organization);
        EXPECT_EQ(user->options, c.options);
        EXPECT_EQ(user->RSA, c.rsa);
    }
}

TEST(AddressBooks, LoadSortsAndKeepsALineThatDoesNotRead) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    // Stored with zed before Adam, so finding Adam first after loading shows the sorting.
    t->personalBook = QStringList{u"zed\x0Fz@x.org\t\x07"
                                  "0"_s,
                                  u"Adam\x0F"
                                  "a@x.org\t\x07"
                                  "1k"_s};
    t->collectedBook = QStringList{u"bad line"_s};
    ASSERT_TRUE(keys::saveAddressBooks(*t, 0));

    t.restart();
    // The password does not carry over, and the books cannot be decrypted without it.
    t->setMainPassword(u"pw"_s);
    ASSERT_TRUE(keys::loadAddressBooks(*t, 0));
    ASSERT_TRUE(t->personalBook && t->collectedBook);
    EXPECT_EQ(t->personalBook->value(0), u"Adam\x0F"
                                         "a@x.org\t\x07"
                                         "1k"_s);
    EXPECT_EQ(t->personalBook->size(), 2);
    // Kept as it is, never the end of the book it stands in.
    EXPECT_EQ(*t->collectedBook, QStringList{u"bad line"_s});
}

TEST(CryptoContext, ReadingTheFixedKeyLeavesAMissingDataFolderAlone) {
    // The folder appears only when something is written into it.
    QTemporaryDir dir;
    // A subfolder that nobody has created yet. QTemporaryDir makes its own folder at once, so that
    // one could not show the difference.
    const QString folder = dir.path() + u"/Config"_s;
    test::ScriptedPrompter prompter;
    crypto::CryptoContext ctx(folder, prompter);
    EXPECT_FALSE(ctx.fixedKey().isEmpty());
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(ctx.configPath(), folder + u"/"_s); // asking for it to write creates it
    EXPECT_TRUE(QDir(folder).exists());
}
