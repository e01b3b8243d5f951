// SPDX-License-Identifier: GPL-3.0-or-later
// The address book with a line that does not read, and key names the book cannot keep.
#include "crypto/EncryptedFiles.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "keys/KeyManagement.h"
#include "keys/KeysContext.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp;
using namespace qp::keys;
using qp::test::TestContext;

const crypto::KeyPair& samplePair() {
    static const crypto::KeyPair pair = *crypto::generateKeyPair(512, {});
    return pair;
}

// Windows-1252 bytes as the book file holds them (0x0F, tab and 0x07 separate the fields).
// The damaged line has no U+000F; it sorts between the contacts, and its bytes include the
// unassigned 0x81 and 0x8D, "é" and "€".
const QByteArray kAlice = "Doe, Alice\x0F"
                          "alice@example.org,a2@example.org\tACME\x07"
                          "2alice-key";
const QByteArray kDamaged = "Mallory \x81\x8D\xE9\x80 damaged\tline\x07"
                            "2x";
const QByteArray kZed = "Zed\x0F"
                        "zed@example.org\t\x07"
                        "2zed-key";
const QByteArray kBob = "bob\x0F"
                        "bob@example.org\t\x07"
                        "1";

QList<QByteArray> plainLines(TestContext& t, const QString& file) {
    const auto plain = crypto::readEncryptedFile(t.path(file), t->mainPassword());
    EXPECT_TRUE(plain.has_value());
    QList<QByteArray> lines = plain ? plain->split('\n') : QList<QByteArray>();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r'));
        line.chop(1);
    }
    return lines;
}

struct Book : TestContext {
    Book() {
        ctx->setMainPassword(u"main password"_s);
        const QByteArray file = kZed + "\r\n" + kDamaged + "\r\n" + kAlice + "\r\n" + kBob + "\r\n";
        EXPECT_TRUE(crypto::writeEncryptedFile(path(u"b7.ini"_s), file, ctx->mainPassword()));
        for (const QString& key : {u"alice-key"_s, u"zed-key"_s})
            EXPECT_TRUE(crypto::writeKeyFile(*ctx, crypto::contactKeyPath(*ctx, key),
                                             crypto::encodePublicKeyBlock(samplePair())));
        loadAddressBooks(*ctx, 1);
    }
};

TEST(AddressBook, ALineThatDoesNotReadIsSkippedByEveryLookup) {
    Book b;
    ASSERT_TRUE(b->personalBook.has_value());
    ASSERT_EQ(b->personalBook->size(), 4) << "the damaged line emptied the book";
    // The contacts by name, the damaged line after them, so the window lists every contact.
    EXPECT_EQ(b->personalBook->last(), platform::fromCp1252(kDamaged));
    EXPECT_EQ(parseContact(b->personalBook->at(0))->name, u"bob"_s);
    EXPECT_EQ(parseContact(b->personalBook->at(2))->name, u"Zed"_s);

    // The damaged line placed before a contact in memory (it is, once a contact is appended
    // behind it) is skipped, not the end of the search.
    for (const QStringList& order :
         {*b->personalBook, QStringList{b->personalBook->last(), b->personalBook->at(2)}}) {
        b->personalBook = order;
        QString key;
        EXPECT_EQ(contactOptionOf(*b, u"Zed <ZED@example.org>"_s, key), 2);
        EXPECT_EQ(key, u"zed-key"_s);
        EXPECT_EQ(linkedKeyName(*b, u"zed@example.org"_s), u"zed-key"_s);
        EXPECT_EQ(contactKeyFileOf(*b, u"zed@example.org"_s),
                  crypto::contactKeyPath(*b, u"zed-key"_s));
    }
    loadAddressBooks(*b, 1);
    QString key;
    EXPECT_EQ(contactOptionOf(*b, u"a2@example.org"_s, key), 2);
    EXPECT_EQ(key, u"alice-key"_s);
    EXPECT_EQ(contactOptionOf(*b, u"mallory@example.org"_s, key), 0);
    EXPECT_TRUE(key.isEmpty());
}

TEST(AddressBook, AChangeKeepsTheDamagedLineByteForByteAndEveryContact) {
    Book b;
    ASSERT_TRUE(linkKeyToAddress(*b, u"new-key"_s, u"New Person <new@example.org>"_s));
    const QList<QByteArray> saved = plainLines(b, u"b7.ini"_s);
    EXPECT_EQ(saved.count(kDamaged), 1);
    for (const QByteArray& contact : {kAlice, kZed, kBob})
        EXPECT_EQ(saved.count(contact), 1) << contact.constData();
    EXPECT_EQ(saved.count(QByteArray("New Person\x0Fnew@example.org\t\x07"
                                     "1new-key")),
              1);
    EXPECT_EQ(saved.size(), 5);

    // Saved again with the options at shutdown, and read at the next log-on: still all there.
    ASSERT_TRUE(saveAddressBooks(*b, 0));
    b->personalBook.reset();
    loadAddressBooks(*b, 1);
    QString key;
    EXPECT_EQ(contactOptionOf(*b, u"zed@example.org"_s, key), 2);
    EXPECT_EQ(contactOptionOf(*b, u"new@example.org"_s, key), 1);
    EXPECT_EQ(key, u"new-key"_s);
    EXPECT_EQ(plainLines(b, u"b7.ini"_s).count(kDamaged), 1);
}

TEST(AddressBook, KeyNamesTheBookCannotKeepAreRefusedWithTheReason) {
    const QString invalid = u"The File Name is invalid"_s;
    const struct {
        QString name;
        QString refusal; // empty: accepted; otherwise what the reason must name
    } cases[] = {
        {u"Alice 2026"_s, {}},
        {u"Café €, Œuvre"_s, {}}, // all in Windows-1252, some above U+00FF
        {u"bad/name"_s, invalid},
        {u"Ключ"_s, u"\"К\", \"л\", \"ю\", \"ч\""_s},
        {u"Łukasz Ł"_s, u"which has no \"Ł\": the key"_s},
        {u"key 😀"_s, u"\"😀\""_s},
    };
    for (const auto& c : cases) {
        const QString refusal = keyNameRefusal(c.name);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << c.name.toStdString() << ": " << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.startsWith(invalid)) << c.name.toStdString();
            EXPECT_TRUE(refusal.contains(c.refusal)) << refusal.toStdString();
        }
    }

    Book b;
    // Generation: asked again after the reason.
    b.prompter.answer(u"Łukasz"_s).answer(u"Lukasz"_s);
    EXPECT_EQ(chooseGenerationName(*b, {}), u"Lukasz"_s);
    EXPECT_EQ(b.prompter.log.value(1), u"warning: "_s + keyNameRefusal(u"Łukasz"_s));
    ASSERT_EQ(b.prompter.log.size(), 3);

    // Import: the file's name is refused with the reason and another name is asked for.
    const QString file = b.dir.filePath(u"Ключ.puorsa"_s);
    ASSERT_TRUE(platform::writeFileAtomically(file, crypto::encodePublicKeyBlock(samplePair())));
    b.prompter.log.clear();
    b.prompter.answer(QStringList{file}).answer(u"Klyuch"_s);
    EXPECT_EQ(importContactKey(*b), u"Klyuch"_s);
    EXPECT_EQ(b.prompter.log.value(1), u"warning: "_s + keyNameRefusal(u"Ключ"_s));
    EXPECT_FALSE(crypto::contactKeyNames(*b).contains(u"Ключ"_s));

    // Nothing links a key under such a name: the link would read back as "????".
    const QStringList before = *b->personalBook;
    EXPECT_FALSE(linkKeyToAddress(*b, u"Ключ"_s, u"ivan@example.org"_s));
    EXPECT_EQ(*b->personalBook, before);
}

} // namespace
