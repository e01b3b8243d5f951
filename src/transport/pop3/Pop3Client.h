// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/MailSocket.h"
#include "transport/pop3/Pop3Reply.h"

#include <memory>
#include <optional>

namespace qp::transport::pop3 {

// A POP3 client (RFC 1939; STLS of RFC 2595). Deletions (DELE) take effect only when the
// session ends with QUIT; every other ending (RSET, a drop, close()) leaves the mail drop as
// it was.
class Pop3Client {
public:
    Pop3Client(const net::ServerSettings& settings, net::CertificateTrust* trust);
    ~Pop3Client();

    // Greeting, STLS as the settings ask, USER and PASS.
    bool connectAndLogin();
    bool isConnected() const;
    // STAT: message count and mailbox size in bytes.
    std::optional<std::pair<int, qint64>> stat();
    // RETR n: the message bytes (byte-stuffing removed).
    std::optional<QByteArray> retrieve(int number);
    bool dele(int number);
    bool rset();
    // QUIT (commits the deletions) and close.
    bool quit();
    // Closes without QUIT, so that no deletion happens.
    void close();
    void abort();

    const QString& errorText() const { return error_; }
    bool connectionLost() const { return lost_; }

private:
    bool attemptConnect();
    std::optional<Pop3Reply> exchange(const QByteArray& line, bool multiLine);
    bool fail(const QString& text, bool lost);

    net::ServerSettings settings_;
    net::CertificateTrust* trust_;
    std::unique_ptr<net::MailSocket> socket_;
    Pop3Framer framer_;
    QString error_;
    bool lost_ = false;
    bool loggedIn_ = false;
};

} // namespace qp::transport::pop3
