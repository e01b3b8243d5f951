// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ForwardingRules.h"

#include "compose/MessageBuilders.h"
#include "compose/ReceivedDecryption.h"
#include "compose/ReplyForward.h"
#include "config/ConfigContext.h"
#include "crypto/EncryptedFiles.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/MailSending.h"
#include "retrieval/MailTransport.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSeparator = QStringLiteral("###");

QString filePath(const config::ConfigContext& ctx, const char16_t* name) {
    return ctx.configPath() + QString::fromUtf16(name);
}

// A domain as an address has it: no blank, no second "@", none of the characters that
// separate or quote addresses, and no empty label.
bool wellFormedDomain(QStringView domain) {
    if (domain.isEmpty() || domain.startsWith(u'.') || domain.endsWith(u'.') ||
        domain.contains(u".."))
        return false;
    for (const QChar c : domain) {
        if (c.isSpace() || c.unicode() < 0x20 || QStringView(u"@<>,;:\"()[]\\").contains(c))
            return false;
    }
    return true;
}

bool wellFormedMailbox(QStringView address) {
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || !wellFormedDomain(address.mid(at + 1)))
        return false;
    for (const QChar c : address.left(at)) {
        if (c.isSpace() || c.unicode() < 0x20 || QStringView(u"<>,;:\"()[]\\").contains(c))
            return false;
    }
    return true;
}

// A field that holds an address, bare or as "Name <address>".
bool wellFormedAddressField(const QString& text) {
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return !text.contains(u'>') && wellFormedMailbox(text);
    const qsizetype close = text.indexOf(u'>', open);
    if (close < 0 || !text.mid(close + 1).trimmed().isEmpty())
        return false;
    return wellFormedMailbox(QStringView(text).mid(open + 1, close - open - 1).trimmed());
}

// The key under which a message's forwards are remembered: its Message-ID, or for mail
// without one a digest of the headers that stay the same when it is downloaded again.
QString messageKey(const mime::MailMessage& message) {
    const QString id = message.header(u"Message-ID"_s).trimmed();
    if (!id.isEmpty())
        return id;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& part : {message.from(), message.dateText(), message.subject(),
                                mime::MailMessage::joinRecipients(message.to())})
        hash.addData((part + u'\n').toUtf8());
    return u"sha1:"_s + QString::fromLatin1(hash.result().toHex());
}

// What the builder's dialogs answer during a retrieval, where nothing may wait for the user:
// no fake subject or sender, the unencrypted body text in use, no notice.
class UnattendedEncryptionDialogs : public compose::EncryptionDialogs {
public:
    std::optional<Fakes> askFakes(const QString& subject, const QStringList&, const QString& sender,
                                  const QStringList&) override {
        return Fakes{subject, sender};
    }
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString&, bool,
                                                  bool& alwaysAsk) override {
        alwaysAsk = true; // the user's "always ask" stays as it was
        return text;
    }
    bool showNotice(const QString&, const QString&) override { return false; }
};

} // namespace

QString ForwardRule::line() const {
    return from + kSeparator + to + kSeparator + forwardTo;
}

std::optional<ForwardRule> ForwardRule::fromLine(const QString& line) {
    const QStringList fields = line.split(kSeparator);
    if (fields.size() != 3)
        return std::nullopt;
    return ForwardRule{fields[0], fields[1], fields[2]};
}

QString reducedRuleText(const QString& text) {
    QString t = text.toLower();
    const qsizetype open = t.indexOf(u'<');
    if (open >= 0) {
        t = t.mid(open + 1).trimmed();
        const qsizetype close = t.indexOf(u'>');
        if (close >= 0)
            t.truncate(close);
    }
    return t.trimmed();
}

RuleCheck checkForwardRule(const ForwardRule& rule, const config::AccountList& accounts) {
    const QString from = rule.from.trimmed();
    const QString to = rule.to.trimmed();
    const QString forwardTo = rule.forwardTo.trimmed();
    const auto refuse = [](RuleProblem p, const QString& reason) { return RuleCheck{p, reason}; };
    const auto hasAtAfterFirst = [](const QString& t) { return t.indexOf(u'@', 1) > 0; };

    if (from.contains(kSeparator) || to.contains(kSeparator) || forwardTo.contains(kSeparator))
        return refuse(RuleProblem::Separator, u"A field cannot contain \"###\"."_s);
    if (from.isEmpty() || (from != u"*" && from.size() < 6))
        return refuse(RuleProblem::From,
                      u"From must be \"*\", \"@\" and a domain, or an address of at least 6 "
                      "characters."_s);
    if (to.isEmpty() || (to != u"*" && (!hasAtAfterFirst(to) || to.size() < 7)))
        return refuse(RuleProblem::To,
                      u"To must be \"*\" or an address of at least 7 characters."_s);
    if (forwardTo.isEmpty() || !hasAtAfterFirst(forwardTo) || forwardTo.size() < 7)
        return refuse(RuleProblem::ForwardTo,
                      u"Forward To must be an address of at least 7 characters."_s);

    const bool fromOk = from == u"*"            ? true
                        : from.startsWith(u'@') ? wellFormedDomain(QStringView(from).mid(1))
                                                : wellFormedAddressField(from);
    if (!fromOk)
        return refuse(RuleProblem::BadAddress,
                      u"From is not a valid e-mail address or \"@\" and a domain: "_s + from);
    if (to != u"*" && !wellFormedAddressField(to))
        return refuse(RuleProblem::BadAddress, u"To is not a valid e-mail address: "_s + to);
    if (!wellFormedAddressField(forwardTo))
        return refuse(RuleProblem::BadAddress,
                      u"Forward To is not a valid e-mail address: "_s + forwardTo);

    const QString destination = reducedRuleText(forwardTo);
    for (const config::Account& a : accounts) {
        if (a.UserEmail.trimmed().compare(destination, Qt::CaseInsensitive) == 0)
            return refuse(RuleProblem::OwnAccount,
                          u"Forward To is the address of your account "_s + a.UserEmail +
                              u": its messages would be forwarded to it again and again."_s);
    }
    return {};
}

bool saveForwardRules(const config::ConfigContext& ctx, const QStringList& lines) {
    const QString path = filePath(ctx, kForwardRulesFile);
    // Removing a file that is not there leaves what was asked for: no file.
    return crypto::saveEncryptedList(ctx, lines, path) ||
           (lines.isEmpty() && !QFileInfo::exists(path));
}

// ----------------------------------------------------------------------------------------

RuleForwarder::RuleForwarder(keys::KeysContext& ctx, MailTransport& transport)
    : ctx_(ctx), transport_(transport) {}

RuleForwarder::~RuleForwarder() = default;

void RuleForwarder::refreshRules() {
    // The list is implicitly shared: while the rule window has not replaced it this compares
    // one pointer, so the rules are parsed once, not per message.
    if (parsed_ && parsedLines_ == ctx_.lists.forwardRules)
        return;
    parsed_ = true;
    parsedLines_ = ctx_.lists.forwardRules;
    rules_.clear();
    rules_.reserve(size_t(parsedLines_.size()));
    for (const QString& line : parsedLines_) {
        const auto rule = ForwardRule::fromLine(line);
        if (!rule)
            continue;
        Rule r{reducedRuleText(rule->from), reducedRuleText(rule->to),
               reducedRuleText(rule->forwardTo), rule->forwardTo.trimmed()};
        // A line with an empty field (a damaged file) would match everything or go nowhere.
        if (r.from.isEmpty() || r.to.isEmpty() || r.forwardTo.isEmpty())
            continue;
        rules_.push_back(std::move(r));
    }
}

bool RuleForwarder::loadRecord() {
    if (recordLoaded_)
        return true;
    recordLoaded_ = true;
    QStringList lines;
    if (crypto::loadEncryptedList(ctx_, lines, filePath(ctx_, kForwardedRecordFile))) {
        record_ = lines.mid(std::max<qsizetype>(0, lines.size() - kRecordLimit));
        recorded_ = QSet<QString>(record_.cbegin(), record_.cend());
    }
    return true;
}

void RuleForwarder::remember(const QString& entry) {
    if (recorded_.contains(entry))
        return;
    record_.append(entry);
    recorded_.insert(entry);
    while (record_.size() > kRecordLimit)
        recorded_.remove(record_.takeFirst());
}

void RuleForwarder::saveRecord() {
    // When the file cannot be written the record still holds for this run.
    crypto::saveEncryptedList(ctx_, record_, filePath(ctx_, kForwardedRecordFile));
}

void RuleForwarder::logSkipped(int account, const QString& reason) {
    addErrorLogEntry(ctx_, kForwardingRuleFailure, ctx_.accounts[size_t(account)].UserEmail, reason,
                     {});
}

int RuleForwarder::apply(const mime::MailMessage& message, int account) {
    if (ctx_.lists.forwardRules.isEmpty() || account < 0 || size_t(account) >= ctx_.accounts.size())
        return 0;
    refreshRules();
    if (rules_.empty() || message.hasHeader(QString::fromUtf16(kForwardedMarkerHeader)))
        return 0;

    const QString sender = reducedRuleText(message.from());
    const QString recipients = mime::MailMessage::joinRecipients(message.to()).toLower();
    std::vector<const Rule*> matching;
    for (const Rule& rule : rules_) {
        if (rule.from != u"*") {
            const bool ok =
                rule.from.startsWith(u'@') ? sender.contains(rule.from) : sender == rule.from;
            if (!ok)
                continue;
        }
        if (rule.to != u"*" && !recipients.contains(rule.to))
            continue;
        matching.push_back(&rule);
    }
    if (matching.empty())
        return 0;

    // Mail that reached the user encrypted stays encrypted: a message that could not be
    // decrypted is not forwarded at all, a decrypted one only to a contact with a key.
    if (compose::hasEncryptedBody(message)) {
        logSkipped(account, u"\""_s + message.subject() +
                                u"\" was not forwarded: it is encrypted and could not be "
                                "decrypted."_s);
        return 0;
    }
    const bool arrivedEncrypted = message.hasHeader(QString::fromUtf16(mime::kHeaderEncryption));

    loadRecord();
    const QString key = messageKey(message);
    // Rules that forward to one address twice in a single arrival both send, as written; the
    // record only stops a second arrival.
    const QSet<QString> before = recorded_;
    UnattendedEncryptionDialogs dialogs;
    int sent = 0;
    for (const Rule* rule : matching) {
        const QString entry = rule->forwardTo + u' ' + key;
        if (before.contains(entry))
            continue;
        compose::ForwardRequest request;
        request.account = account;
        request.destination = rule->forwardToText;
        if (arrivedEncrypted) {
            request.keyFile = keys::contactKeyFileOf(ctx_, rule->forwardTo);
            if (request.keyFile.isEmpty()) {
                logSkipped(account, u"\""_s + message.subject() + u"\" was not forwarded to "_s +
                                        rule->forwardTo +
                                        u": it arrived encrypted and that address has no "
                                        "key to encrypt it with."_s);
                continue;
            }
        }
        mime::MailMessage forward;
        if (!compose::buildForward(ctx_, dialogs, message, request, forward)) {
            logSkipped(account, u"The forward of \""_s + message.subject() + u"\" to "_s +
                                    rule->forwardTo + u" could not be built."_s);
            continue;
        }
        forward.setHeader(QString::fromUtf16(kForwardedMarkerHeader),
                          QString::fromUtf16(kForwardedMarkerValue));
        // A rule sends to its own address only, whatever the source's other recipients were.
        forward.removeHeader(u"Cc"_s);
        forward.removeHeader(u"Bcc"_s);
        std::unique_ptr<SendProgress> progress = progressWindow ? progressWindow() : nullptr;
        MailSender smtp(ctx_, transport_, progress.get());
        QString error;
        // A failure is in the error log already (SMTP CONNECTION FAILURE), once.
        if (smtp.sendSMTP(account, MailSender::Kind::Send, forward, error, false) == 1) {
            ++sent;
            remember(entry);
        }
    }
    if (sent > 0)
        saveRecord();
    return sent;
}

RuleForwarder& installForwardingRules(keys::KeysContext& ctx, MailTransport& transport) {
    auto forwarder = std::make_shared<RuleForwarder>(ctx, transport);
    transport.steps.applyForwardingRules = [forwarder](mime::MailMessage& message, int account) {
        forwarder->apply(message, account);
    };
    return *forwarder;
}

} // namespace qp::retrieval
