// SPDX-License-Identifier: GPL-3.0-or-later
// The spam decision: the sender lists and the encryption mark, the rules in their order, then
// the Bayesian score.
#include "spam/SpamRules.h"
#include "spam/BayesFilter.h"

#include <gtest/gtest.h>

using namespace qp::spam;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the spam decision at two levels: first the sender-list helpers by themselves, then whole
// messages passed to judgeMessage with a small trained filter. The second test walks a table whose
// rows are named after the rule they exercise, so a change in the order of the rules shows up as a
// named row that fails. After the table it checks what the calls write back into MessageHeaders,
// which is why those headers are named variables and not temporaries.
TEST(SpamRules, SendersAndLists) {
    SpamLists lists;
    lists.white = {u"friend@example.org"_s, u"@trusted.org"_s};
    lists.black = {u"spammer@bad.example.net"_s, u"@bad.org"_s, u"friend@example.org"_s};
    lists.contactAddresses = {u"Ann@Contacts.org,ann@home.org"_s};
    // The display name and angle brackets go and the rest is lower-cased.
    EXPECT_EQ(senderAddress(u"Ann <ANN@Contacts.org>"_s), u"ann@contacts.org"_s);
    EXPECT_EQ(domainEntry(u"a@b.org"_s), u"@b.org"_s);
    const struct {
        QString sender;
        bool friendly, unfriendly;
    } cases[] = {
        {u"ann@contacts.org"_s, true, false},    // the address book
        {u"x@trusted.org"_s, true, false},       // a white-list domain
        {u"x@sub.trusted.org"_s, false, false},  // not its sub-domains
        {u"friend@example.org"_s, true, true},   // on both lists: the white list wins
        {u"mer@bad.example.net"_s, false, true}, // containment in a longer entry
        {u"x@bad.org"_s, false, true},           {u"stranger@else.org"_s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isFriendly(c.sender, lists), c.friendly) << c.sender.toStdString();
        EXPECT_EQ(isUnfriendly(c.sender, lists), c.unfriendly) << c.sender.toStdString();
    }
    EXPECT_TRUE(isExecutableExtension(u"EXE"_s));
    EXPECT_TRUE(isExecutableExtension(u"GADGET"_s));
    // "EX" is only the start of "EXE", so the whole extension has to match here. The unwanted-type
    // rule differs: there a partial ".DO" is enough.
    EXPECT_FALSE(isExecutableExtension(u"EX"_s));
    EXPECT_FALSE(isExecutableExtension(u""_s));
}

TEST(SpamRules, DecisionInOrder) {
    BayesFilter filter;
    QStringList good, bad;
    // The two sides share no word, so "meeting" and "agenda" are purely good evidence and "cheap"
    // and "pills" purely bad. The Bayes rows and the mixed message further down depend on this.
    for (int i = 0; i < 10; ++i) {
        good.append(u"meeting agenda"_s);
        bad.append(u"cheap pills"_s);
    }
    filter.load(good, bad);
    SpamSettings defaults;
    SpamLists lists;
    lists.black = {u"@bad.org"_s};
    // The case differs from the bodies "lottery win" and "LOTTERY", so the match has to ignore
    // case; "invoice" against the subject "Invoice" does the same for good words.
    lists.spamWords = {u"Lottery"_s};
    lists.goodWords = {u"invoice"_s};
    const struct {
        const char* what;
        QString from, subject;
        // The number of lines matters as well as the text: a link as the only line is spam, the
        // same link followed by a second line is not, and no lines at all is spam.
        QStringList lines;
        bool encrypted, executable;
        QString extensions;
        bool nonWesternOn, avoidExtOn;
        // False stands for NotSpam and Unsure alike, because the loop only compares with
        // SpamVerdict::Spam. The exact verdicts are checked after the loop.
        bool spam;
    } cases[] = {
        {"black-listed sender",
         u"x@bad.org"_s,
         u"Hi"_s,
         {u"meeting agenda"_s},
         false,
         false,
         {},
         false,
         false,
         true},
        {"black-listed even encrypted",
         u"x@bad.org"_s,
         u"Hi"_s,
         {u"x"_s},
         true,
         false,
         {},
         false,
         false,
         true},
        {"encrypted from anyone else",
         u"y@else.org"_s,
         u"Hi"_s,
         {},
         true,
         false,
         {},
         false,
         false,
         false},
        {"Cyrillic subject",
         u"y@else.org"_s,
         u"Привет"_s,
         {u"meeting"_s},
         false,
         false,
         {},
         true,
         false,
         true},
        {"Cyrillic sender name",
         u"Иван <y@else.org>"_s,
         u"Hi"_s,
         {u"meeting"_s},
         false,
         false,
         {},
         true,
         false,
         true},
        {"Cyrillic, rule off",
         u"y@else.org"_s,
         u"Привет"_s,
         {u"meeting agenda"_s},
         false,
         false,
         {},
         false,
         false,
         false},
        {"good word in subject beats spam word",
         u"y@else.org"_s,
         u"Invoice"_s,
         {u"lottery win"_s},
         false,
         false,
         {},
         false,
         false,
         false},
        {"one line with a link",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"http://x.example/"_s},
         false,
         false,
         {},
         false,
         false,
         true},
        {"two lines with a link",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"http://x.example/"_s, u"meeting agenda"_s},
         false,
         false,
         {},
         false,
         false,
         false},
        {"no body", u"y@else.org"_s, u"Hi"_s, {}, false, false, {}, false, false, true},
        {"executable, rule off",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"meeting agenda"_s},
         false,
         true,
         u".EXE"_s,
         false,
         false,
         false},
        {"unwanted type",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"meeting agenda"_s},
         false,
         false,
         u".ZIP.PDF"_s,
         false,
         true,
         true},
        {"a partial type matches",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"meeting agenda"_s},
         false,
         false,
         u".DO"_s,
         false,
         true,
         true},
        {"spam word",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"You won the LOTTERY"_s},
         false,
         false,
         {},
         false,
         false,
         true},
        {"Bayes: spam",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"cheap pills"_s},
         false,
         false,
         {},
         false,
         false,
         true},
        {"Bayes: ham",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"meeting agenda"_s},
         false,
         false,
         {},
         false,
         false,
         false},
        {"Bayes: nothing known",
         u"y@else.org"_s,
         u"Hi"_s,
         {u"unknown words"_s},
         false,
         false,
         {},
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps a switch set by one row from reaching the next.
        SpamSettings s = defaults;
        s.avoidNonWestern = c.nonWesternOn;
        s.avoidExtensions = c.avoidExtOn;
        // New headers each time, since judging also writes marks such as unsure into them.
        MessageHeaders h;
        h.from = c.from;
        h.subject = c.subject;
        h.encrypted = c.encrypted;
        h.executable = c.executable;
        h.extensions = c.extensions;
        EXPECT_EQ(judgeMessage(h, c.lines, s, lists, filter) == SpamVerdict::Spam, c.spam)
            << c.what;
    }
    // Evidence both ways is possible spam, left where it is for the user; a message the filter
    // knows nothing about is not suspect for that.
    MessageHeaders mixed{u"Hi"_s, u"y@else.org"_s};
    // Two known spam words and one known good word give evidence both ways.
    EXPECT_EQ(judgeMessage(mixed, {u"cheap pills meeting"_s}, defaults, lists, filter),
              SpamVerdict::Unsure);
    EXPECT_TRUE(mixed.unsure);
    // The positional form takes the subject first and then the sender, the reverse of the from,
    // subject order in the table.
    MessageHeaders unknown{u"Hi"_s, u"y@else.org"_s};
    EXPECT_EQ(judgeMessage(unknown, {u"unknown words"_s}, defaults, lists, filter),
              SpamVerdict::NotSpam);
    EXPECT_FALSE(unknown.unsure);
    // The marks: the non-Western subject sets nonwestern, the sender name does not.
    SpamSettings on = defaults;
    on.avoidNonWestern = true;
    MessageHeaders subject{u"Привет"_s, u"y@else.org"_s};
    // Called for the marks it leaves in the headers; the score itself is not looked at.
    spamScore(subject, {u"x"_s}, on, lists, filter);
    EXPECT_TRUE(subject.nonwestern);
    MessageHeaders name{u"Hi"_s, u"Иван <y@else.org>"_s};
    spamScore(name, {u"x"_s}, on, lists, filter);
    EXPECT_FALSE(name.nonwestern);
    EXPECT_EQ(name.notspam, 1);
}

} // namespace
