// SPDX-License-Identifier: GPL-3.0-or-later
// The suggestions of the editor's address fields.
#include "keys/AddressCompletion.h"

#include <gtest/gtest.h>

using namespace qp::keys;
using namespace Qt::Literals::StringLiterals;

TEST(AddressCompletion, SuggestionsByNameWordOrAddress) {
    const std::vector<CompletionEntry> entries = {
        {u"ann@example.org,ann.lee@work.example"_s, reorderedName(u"Lee, Ann"_s)},
        {u"bob@example.org"_s, u"Bob Stone"_s},
        {u"carol@example.org"_s, u""_s},
    };
    EXPECT_EQ(entries[0].name, u"Ann Lee"_s);
    const struct {
        QString typed;
        QStringList expected;
    } cases[] = {
        // Two addresses of one contact: two suggestions with the same name.
        {u"an"_s, {u"Ann Lee <ann@example.org>"_s, u"Ann Lee <ann.lee@work.example>"_s}},
        {u"LEE"_s, {u"Ann Lee <ann@example.org>"_s, u"Ann Lee <ann.lee@work.example>"_s}},
        {u"sto"_s, {u"Bob Stone <bob@example.org>"_s}},
        {u"bob@"_s, {u"Bob Stone <bob@example.org>"_s}},
        {u"car"_s, {u"carol@example.org"_s}}, // no name: the bare address
        {u"zed"_s, {}},
        // An emptied field offers every entry.
        {u""_s,
         {u"Ann Lee <ann@example.org>"_s, u"Ann Lee <ann.lee@work.example>"_s,
          u"Bob Stone <bob@example.org>"_s, u"carol@example.org"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completionSuggestions(entries, c.typed), c.expected) << c.typed.toStdString();
    EXPECT_EQ(addressFieldText(u" "_s, u"x@y.org"_s), u"x@y.org"_s);
}
