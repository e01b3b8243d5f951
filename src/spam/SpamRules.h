// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::config {
struct Options;
}

namespace qp::spam {

class BayesFilter;

// The spam settings of the options. Record TSPAMRules.
struct SpamSettings {
    bool checkSpam = true;
    bool avoidNonWestern = false;
    bool avoidExecutables = false;
    bool avoidOneLineWithLink = true;
    bool avoidNoBody = true;
    bool avoidExtensions = false;
    QString extensions = QStringLiteral(".xls.doc.pdf");
    // The filter's score from which a message is spam, and from which it is possible spam
    // (kept where it is, marked for the user to confirm).
    double spamCutoff = 0.98;
    double unsureCutoff = 0.5;

    static SpamSettings fromOptions(const config::Options& options);
};

// What the decision reads and marks about one message. Record TMessageHeaders.
struct MessageHeaders {
    QString subject;
    QString from;
    bool encrypted = false; // carries "QVKEncryption"
    bool executable = false;
    QString extensions; // ".PDF.ZIP"
    bool badextensions = false;
    int notspam = 0; // 0 undecided, 1 spam, 2 not spam
    bool unfriendly = false;
    bool friendly = false;
    bool nonwestern = false;
    bool spambayes = false; // the filter's score reached the spam cutoff
    bool unsure = false;    // the score fell between the cutoffs: possible spam
    bool badwords = false;
    bool goodwords = false;
};

// The lists the decision reads: white and black list entries, the address fields of both
// address books, and the two word lists.
struct SpamLists {
    QStringList white;
    QStringList black;
    QStringList contactAddresses;
    QStringList spamWords;
    QStringList goodWords;
};

// The sender address of a From text: lower case, between "<" and ">" when present, trimmed.
QString senderAddress(const QString& from);
// "@domain" of an address, or empty without "@".
QString domainEntry(const QString& address);
bool isFriendly(const QString& sender, const SpamLists& lists);
bool isUnfriendly(const QString& sender, const SpamLists& lists);
// An attachment extension the rule counts as a program.
bool isExecutableExtension(const QString& upperExtension);

// What the decision says of a message.
enum class SpamVerdict { NotSpam, Unsure, Spam };

// The spam score of a message: the lists and the encryption mark first, then the rules, then
// the Bayesian score. Marks `headers` as it goes. Spam when the result is above 0.5.
double spamScore(MessageHeaders& headers, const QStringList& bodyLines,
                 const SpamSettings& settings, const SpamLists& lists, const BayesFilter& filter);
// The whole decision: spamScore read against the settings' cutoffs. The lists and the rules
// that decide on their own give a certain score (0 or 1); only the filter's score can be unsure.
SpamVerdict judgeMessage(MessageHeaders& headers, const QStringList& bodyLines,
                         const SpamSettings& settings, const SpamLists& lists,
                         const BayesFilter& filter);

} // namespace qp::spam
