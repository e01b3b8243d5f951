// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/CertificateTrust.h"

#include "crypto/CryptoContext.h"
#include "crypto/EncryptedFiles.h"
#include "resources/MessageStrings.h"

#include <QLocale>

namespace qp::transport::net {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

// Remembers which unverified certificates the user accepted and asks about new ones. Both
// isAccepted and askAndRemember go through load, which fills the in-memory list on first use;
// after that the list in memory answers, and it is written out when a decision is added. Account
// and host are folded to lower case and the fingerprint to upper case, both when a line is built
// and when it is compared, so the two places must stay in step.
CertificateTrust::CertificateTrust(crypto::CryptoContext& ctx, CertificateQuestion* question)
    : ctx_(ctx), question_(question) {}

QString CertificateTrust::filePath() const {
    return ctx_.configPath() + QString::fromUtf16(kFileName);
}

QString CertificateTrust::key(const QString& account, const QString& host, int port,
                              const QString& fingerprint) {
    return account.toLower() + u'\t' + host.toLower() + u':' + QString::number(port) + u'\t' +
           fingerprint.toUpper();
}

void CertificateTrust::load() {
    // An empty optional means not read yet; a list that was read and has no lines still counts as
    // loaded.
    if (lines_)
        return;
    QStringList lines;
    crypto::loadEncryptedList(ctx_, lines, filePath());
    lines_ = lines;
}

bool CertificateTrust::isAccepted(const QString& account, const QString& host,
                                  const QString& fingerprint) {
    if (fingerprint.isEmpty())
        return false;
    load();
    const QString wantedAccount = account.toLower();
    const QString wantedHost = host.toLower();
    const QString wantedFingerprint = fingerprint.toUpper();
    for (const QString& line : std::as_const(*lines_)) {
        const QStringList fields = line.split(u'\t');
        // Stored fields are already folded, so plain comparison is enough. A line without exactly
        // three fields is passed over.
        if (fields.size() != 3 || fields[0] != wantedAccount || fields[2] != wantedFingerprint)
            continue;
        // The port follows the last ':' (an IPv6 address holds colons of its own).
        const qsizetype colon = fields[1].lastIndexOf(u':');
        // "imap.example.org:993" is compared as "imap.example.org". A field with no colon, or with
        // nothing before it, never matches.
        if (colon > 0 && QStringView(fields[1]).left(colon) == wantedHost)
            return true;
    }
    return false;
}

QString CertificateTrust::questionText(const CertificateProblem& p) {
    QString text = resources::formatMessage(resources::MsgCertificateNotVerified,
                                            {p.host + u':' + QString::number(p.port)});
    for (const QString& reason : p.reasons)
        text += u'\n' + loadMessage(resources::MsgCertificateReason) + reason;
    text += u"\n\n"_s + loadMessage(resources::MsgCertificateFingerprint) + p.fingerprint;
    text += u'\n' + loadMessage(resources::MsgCertificateIssuedTo) + p.subject;
    text += u'\n' + loadMessage(resources::MsgCertificateIssuedBy) + p.issuer;
    if (p.expires.isValid())
        text += u'\n' + loadMessage(resources::MsgCertificateValidUntil) +
                QLocale().toString(p.expires, QLocale::ShortFormat);
    text +=
        u"\n\n"_s + resources::formatMessage(resources::MsgCertificateTrustQuestion, {p.account});
    return text;
}

bool CertificateTrust::askAndRemember(const CertificateProblem& problem) {
    // Without a fingerprint there is nothing to recognise the certificate by later, so the user is
    // not even asked.
    if (problem.fingerprint.isEmpty())
        return false;
    const bool accepted = question_ ? question_->acceptCertificate(problem)
                                    : ctx_.prompter().confirmYesNo(questionText(problem));
    if (!accepted)
        return false;
    load();
    const QString k = key(problem.account, problem.host, problem.port, problem.fingerprint);
    // The key includes the port, so accepting the same certificate on a second port adds a line,
    // while repeating the same decision leaves the file untouched.
    if (!lines_->contains(k)) {
        lines_->append(k);
        crypto::saveEncryptedList(ctx_, *lines_, filePath());
    }
    return true;
}

} // namespace qp::transport::net
