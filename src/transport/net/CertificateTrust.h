// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::crypto {
class CryptoContext;
}

namespace qp::transport::net {

// A server certificate that failed verification (chain or host name), as the user is shown it.
struct CertificateProblem {
    QString account;
    QString host;
    int port = 0;
    QString fingerprint; // SHA-256 of the certificate, upper-case hex pairs joined by ':'
    QString subject;
    QString issuer;
    QDateTime expires;
    QStringList reasons;
};

// Asks the user whether to trust a certificate that failed verification. The windows show
// their own dialog; the core falls back to a Yes/No question through the prompter.
class CertificateQuestion {
public:
    virtual ~CertificateQuestion() = default;
    virtual bool acceptCertificate(const CertificateProblem& problem) = 0;
};

// The certificates the user accepted, per account and server, kept in an encrypted list file
// of their own so that the account file keeps its format (one line per decision: account,
// tab, host:port where it was asked, tab, fingerprint). A certificate is trusted again only
// when its fingerprint is exactly the accepted one: a changed certificate asks again. The
// decision holds for the host on any port: a server's IMAP, POP3 and SMTP services commonly
// share one certificate, and the same certificate is the same decision.
class CertificateTrust {
public:
    explicit CertificateTrust(crypto::CryptoContext& ctx, CertificateQuestion* question = nullptr);

    void setQuestion(CertificateQuestion* question) { question_ = question; }
    // Whether the user accepted this certificate (by fingerprint) for the account on the host,
    // on whatever port it was asked.
    bool isAccepted(const QString& account, const QString& host, const QString& fingerprint);
    // The same; the port plays no part.
    bool isAccepted(const QString& account, const QString& host, int /*port*/,
                    const QString& fingerprint) {
        return isAccepted(account, host, fingerprint);
    }
    // Shows the problem; when accepted the certificate is remembered (and the file written).
    bool askAndRemember(const CertificateProblem& problem);
    // The text of the fallback question.
    static QString questionText(const CertificateProblem& problem);
    QString filePath() const;

    static constexpr char16_t kFileName[] = u"certificates.lst";

private:
    void load();
    static QString key(const QString& account, const QString& host, int port,
                       const QString& fingerprint);

    crypto::CryptoContext& ctx_;
    CertificateQuestion* question_;
    std::optional<QStringList> lines_;
};

} // namespace qp::transport::net
