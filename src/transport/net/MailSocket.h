// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/CertificateTrust.h"
#include "transport/net/ServerSettings.h"

#include <QByteArray>
#include <QSslSocket>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qp::transport::net {

// One TCP connection (optionally TLS) with blocking calls for the protocol engines. Each call
// runs a local event loop until it is satisfied, the read time-out passes without data, the
// peer closes, or abort() is called, so the windows stay live (Esc, Cancel, closing) while
// the network works. Server certificates are verified (chain and host name); a certificate
// the user accepted for the account is let through, anything else fails the handshake and is
// kept in certificateProblem() so that the engine can ask and connect again.
class MailSocket {
public:
    enum class Failure { None, Connect, TimeOut, Closed, Aborted, Tls, Protocol };

    MailSocket(const ServerSettings& settings, CertificateTrust* trust);
    ~MailSocket();
    MailSocket(const MailSocket&) = delete;
    MailSocket& operator=(const MailSocket&) = delete;

    // Connects; with implicitTls the TLS handshake follows at once.
    bool open(bool implicitTls);
    // The TLS handshake on the open connection (after STARTTLS / STLS was accepted).
    bool startTls();
    bool isOpen() const;
    bool isEncrypted() const;
    void close();
    // Ends the call in progress (and the connection): it returns with Failure::Aborted.
    void abort();

    bool write(QByteArrayView bytes);

    // Waits until `frame` finds a complete unit at the start of the unread bytes (it returns
    // the unit's length, or 0 while incomplete) and returns that unit. `frame` is called again
    // whenever data arrives and may keep its own scan position.
    std::optional<QByteArray> read(const std::function<qsizetype(QByteArrayView)>& frame);
    // The unread bytes.
    QByteArrayView pending() const;

    Failure failure() const { return failure_; }
    const QString& errorText() const { return errorText_; }
    void setFailure(Failure failure, const QString& text);
    const std::optional<CertificateProblem>& certificateProblem() const { return problem_; }
    const ServerSettings& settings() const { return settings_; }

    // Bytes written so far (for progress reports).
    qint64 bytesWritten() const { return bytesWritten_; }
    std::function<void(qint64)> onBytesWritten;

private:
    bool waitFor(const std::function<bool()>& done);
    void takeIncoming();
    void onSslErrors(const QList<QSslError>& errors);

    ServerSettings settings_;
    CertificateTrust* trust_;
    QSslSocket socket_;
    QByteArray in_;
    qsizetype offset_ = 0;
    Failure failure_ = Failure::None;
    QString errorText_;
    std::optional<CertificateProblem> problem_;
    bool aborted_ = false;
    bool waiting_ = false;
    qint64 bytesWritten_ = 0;
    std::function<void()> wake_;
};

QString fingerprintOf(const QSslCertificate& certificate);

// Runs `attempt` (a client's connect and log-in); when it failed on a certificate that the
// user then accepts, runs it once more. `socket` is the client's socket after the attempt.
inline bool connectTrusting(const std::function<bool()>& attempt,
                            const std::unique_ptr<MailSocket>& socket, CertificateTrust* trust) {
    if (attempt())
        return true;
    if (socket && socket->failure() == MailSocket::Failure::Tls && socket->certificateProblem() &&
        trust && trust->askAndRemember(*socket->certificateProblem()))
        return attempt();
    return false;
}

} // namespace qp::transport::net
