// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/MailSocket.h"
#include "transport/pop3/Pop3Reply.h"

#include <deque>
#include <memory>
#include <optional>

namespace qp::transport::pop3 {

// A POP3 client (RFC 1939; CAPA and PIPELINING of RFC 2449; STLS of RFC 2595). Deletions
// (DELE) take effect only when the session ends with QUIT; every other ending (RSET then
// QUIT, a drop, close()) leaves the mail drop as it was.
class Pop3Client {
public:
    Pop3Client(const net::ServerSettings& settings, net::CertificateTrust* trust);
    ~Pop3Client();

    // Greeting, CAPA, STLS as the settings ask, USER and PASS.
    bool connectAndLogin();
    bool isConnected() const;
    // The log-in was refused for now, not for good: the mailbox is held by another session
    // ([IN-USE]), the last session was too recent ([LOGIN-DELAY]) or the server has a passing
    // fault ([SYS/TEMP]) (RFC 2449 section 8, RFC 3206). Trying again shortly should work.
    bool loginDeferred() const { return deferred_; }
    // The server takes several commands without waiting for each reply (PIPELINING in its
    // CAPA reply, RFC 2449 section 6.6).
    bool pipelining() const { return pipelining_; }

    // STAT: message count and mailbox size in bytes.
    std::optional<std::pair<int, qint64>> stat();
    // LIST: each message's size in octets, indexed by message number - 1.
    std::optional<QList<qint64>> list();
    // RETR n: the message bytes (byte-stuffing removed).
    std::optional<QByteArray> retrieve(int number);
    bool dele(int number);
    bool rset();
    // QUIT (commits the deletions) and close.
    bool quit();
    // Closes without QUIT, so that no deletion happens.
    void close();
    void abort();

    // Queued RETR and DELE commands go out together when the server pipelines, one at a time
    // otherwise; their replies are taken in the order of the commands. Any other command
    // drops the queued commands not sent yet and reads (and drops) the replies to the others.
    void queueRetrieve(int number);
    void queueDele(int number);
    // The message of the oldest queued RETR. The replies to the DELEs queued before it are
    // read first: a refused one fails the call.
    std::optional<QByteArray> takeMessage();
    // Reads every queued reply, dropping the messages: false when a DELE was refused or the
    // connection failed.
    bool settle();
    int queued() const { return int(pending_.size()); }

    const QString& errorText() const { return error_; }
    bool connectionLost() const { return lost_; }

private:
    struct Pending {
        QByteArray command; // empty for the greeting
        bool multiLine = false;
        bool sent = false;
    };

    bool attemptConnect();
    bool readCapabilities(bool* stls);
    bool logIn(const QByteArray& command);
    bool flush();
    std::optional<Pop3Reply> receive();
    std::optional<Pop3Reply> exchange(const QByteArray& line, bool multiLine);
    bool fail(const QString& text, bool lost);

    net::ServerSettings settings_;
    net::CertificateTrust* trust_;
    std::unique_ptr<net::MailSocket> socket_;
    Pop3Framer framer_;
    std::deque<Pending> pending_;
    QString error_;
    bool lost_ = false;
    bool loggedIn_ = false;
    bool deferred_ = false;
    bool pipelining_ = false;
};

} // namespace qp::transport::pop3
