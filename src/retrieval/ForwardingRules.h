// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/Account.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qp::config {
class ConfigContext;
}
namespace qp::keys {
class KeysContext;
}
namespace qp::mime {
class MailMessage;
}

namespace qp::retrieval {

class MailTransport;
class SendProgress;

// The header every forward made by a rule carries. A message that has it is never forwarded by
// a rule, so two installations (or two accounts of one) whose rules point at each other cannot
// make a mail loop.
inline constexpr char16_t kForwardedMarkerHeader[] = u"X-Quillpost-Forwarded";
inline constexpr char16_t kForwardedMarkerValue[] = u"1";

// The error-log failure of a forward that was not built or not allowed (a failed send is
// logged by the sender as "SMTP CONNECTION FAILURE").
inline constexpr char16_t kForwardingRuleFailure[] = u"FORWARDING RULE FAILURE";

// The warning of the rule window when a rule is refused.
inline constexpr char16_t kRuleFieldsWrongText[] =
    u"The text of some fields is wrong, please check what you wrote!";

// The file of the rules and the file of the forwards already made, in the data folder.
inline constexpr char16_t kForwardRulesFile[] = u"b13.ini";
inline constexpr char16_t kForwardedRecordFile[] = u"b13-forwarded.ini";

// TForwardMSG: one rule, as the user wrote it.
struct ForwardRule {
    QString from;      // "*", "@" + domain, or one address
    QString to;        // "*", or a text the To addresses must contain
    QString forwardTo; // where the message goes; may be "Name <address>"

    // The stored line: _from###_to###_forwardto.
    QString line() const;
    // A stored line split at its "###"; nullopt unless it has exactly three fields.
    static std::optional<ForwardRule> fromLine(const QString& line);
    bool operator==(const ForwardRule&) const = default;
};

// A rule text as the matching sees it: lower case, only the address between "<" and ">" when
// it has one, trimmed.
QString reducedRuleText(const QString& text);

// Why the rule window refuses a rule.
enum class RuleProblem {
    None,
    Separator,  // a field holds "###", which would split it into other fields
    From,       // empty, or not "*" and shorter than 6 characters
    To,         // empty, or not "*" and without "@" after its first character or under 7
    ForwardTo,  // empty, without "@" after its first character or under 7 characters
    BadAddress, // an address (or the domain of "@domain") that is not well-formed
    OwnAccount, // Forward To is the address of one of the user's accounts: a mail loop
};
struct RuleCheck {
    RuleProblem problem = RuleProblem::None;
    QString reason; // one sentence for the user, naming the field; empty when accepted
    bool accepted() const { return problem == RuleProblem::None; }
};
// The check of the rule window's OK (TFFRule), on the trimmed fields.
RuleCheck checkForwardRule(const ForwardRule& rule, const config::AccountList& accounts);

// Writes the rule lines to b13.ini, encrypted under the main password and atomically; no line
// removes the file (securely). False when the file could not be written, the old one is then
// left as it was.
bool saveForwardRules(const config::ConfigContext& ctx, const QStringList& lines);

// Applying the rules to received messages (the arrival step). It keeps, for the whole run and
// in an encrypted file of the data folder, which message went to which address, so a message
// that arrives again (downloaded twice, or present in two accounts) is forwarded only once.
class RuleForwarder {
public:
    RuleForwarder(keys::KeysContext& ctx, MailTransport& transport);
    ~RuleForwarder();
    RuleForwarder(const RuleForwarder&) = delete;
    RuleForwarder& operator=(const RuleForwarder&) = delete;

    // Applying the rules to a message received through an account: every matching rule
    // forwards it through that account. Never asks anything; a forward that fails goes to the
    // error log. Returns how many forwards were sent.
    int apply(const mime::MailMessage& message, int account);

    // The window shown while a forward is sent; none by default (a retrieval goes on alone).
    std::function<std::unique_ptr<SendProgress>()> progressWindow;

    // How many forwards the record keeps (the oldest go first).
    static constexpr qsizetype kRecordLimit = 5000;

private:
    struct Rule {
        QString from;          // reduced
        QString to;            // reduced
        QString forwardTo;     // reduced: the address the record and key look-up use
        QString forwardToText; // trimmed, as written: the forward's To text
    };
    void refreshRules();
    bool loadRecord();
    void remember(const QString& entry);
    void saveRecord();
    void logSkipped(int account, const QString& reason);

    keys::KeysContext& ctx_;
    MailTransport& transport_;
    bool parsed_ = false;
    QStringList parsedLines_;
    std::vector<Rule> rules_;
    bool recordLoaded_ = false;
    QStringList record_; // oldest first
    QSet<QString> recorded_;
};

// Sets the transport's arrival step to a forwarder of its own, which lives as long as the step;
// the caller may give it a sending window.
RuleForwarder& installForwardingRules(keys::KeysContext& ctx, MailTransport& transport);

} // namespace qp::retrieval
