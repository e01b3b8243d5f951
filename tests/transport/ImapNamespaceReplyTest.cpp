// SPDX-License-Identifier: GPL-3.0-or-later
// NAMESPACE (RFC 2342) and UID SEARCH replies as servers write them.
#include "support/QtPrinters.h"
#include "transport/imap/ImapReply.h"

#include <gtest/gtest.h>

using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;

namespace {

// The first entry of the first list is taken; further personal entries and the shared list are
// passed over. An entry without a delimiter gives no result, nor does a NIL list or another
// response. In the encoded prefix, AOQ holds the 16 bits 00E4, which is ä.
TEST(ImapNamespaceReply, PersonalNamespaceIsTheFirstEntry) {
    struct Case {
        const char* line;
        // When false, prefix and delimiter are not compared.
        bool found;
        QString prefix;
        QByteArray delimiter;
    } cases[] = {
        {"* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\n", true, u"INBOX."_s, "."},
        {"* NAMESPACE ((\"\" \"/\")) NIL ((\"#shared/\" \"/\"))\r\n", true, u""_s, "/"},
        {"* NAMESPACE ((\"\" \"/\")(\"#mh/\" \"/\")) NIL NIL\r\n", true, u""_s, "/"},
        // Modified UTF-7 in the prefix (RFC 3501 5.1.3).
        {"* NAMESPACE ((\"Posteingang&AOQ-.\" \".\")) NIL NIL\r\n", true, u"Posteingangä."_s, "."},
        {"* NAMESPACE NIL NIL NIL\r\n", false, {}, {}},
        {"* NAMESPACE ((\"INBOX.\")) NIL NIL\r\n", false, {}, {}},
        {"* LIST (\\HasNoChildren) \".\" INBOX\r\n", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto ns = imap::parseNamespace(imap::parseImapResponse(QByteArray(c.line)));
        ASSERT_EQ(ns.has_value(), c.found) << c.line;
        if (ns) {
            EXPECT_EQ(ns->prefix, c.prefix) << c.line;
            EXPECT_EQ(ns->delimiter, c.delimiter) << c.line;
        }
    }
}

// The hits land in values, not in the number field that EXISTS uses. A search without hits is a
// normal reply with an empty list.
TEST(ImapNamespaceReply, SearchListsNumbers) {
    const auto r = imap::parseImapResponse("* SEARCH 2 7 11\r\n");
    EXPECT_EQ(r.name, "SEARCH");
    // Guards the index below.
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_EQ(r.values[2].number(), 11);
    EXPECT_TRUE(imap::parseImapResponse("* SEARCH\r\n").values.empty());
}

} // namespace
