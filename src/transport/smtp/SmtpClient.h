// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/MailSocket.h"
#include "transport/smtp/SmtpReply.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qp::mime {
class MailMessage;
}

namespace qp::transport::smtp {

// Why a send ended with mayHaveBeenSent().
inline constexpr char16_t kMayHaveBeenSentText[] =
    u"The connection ended after the whole message was sent but before the server confirmed "
    u"it: the message may have been sent.";

// An SMTP client (RFC 5321; STARTTLS of RFC 3207; AUTH of RFC 4954). Failures keep the
// server's reply text in errorText().
class SmtpClient {
public:
    // heloName: the name announced in EHLO; empty means the machine's host name.
    // authenticate: log in with AUTH LOGIN (AUTH PLAIN only when the server offers no LOGIN);
    // a server whose EHLO reply offers no AUTH fails connect() with a text that says so.
    SmtpClient(const net::ServerSettings& settings, net::CertificateTrust* trust,
               const QString& heloName, bool authenticate);
    ~SmtpClient();

    bool connect();
    // MAIL FROM, RCPT TO for every recipient, DATA with the bytes (line ends made CR LF,
    // byte-stuffed). The envelope addresses are bare addresses.
    bool send(const QString& from, const QStringList& recipients, const QByteArray& data);
    // The message to all its To, Cc and Bcc addresses; the Bcc header itself is not sent. A
    // message whose header section would carry a line that is no header field (a line break
    // inside a value) is refused before MAIL FROM.
    bool sendMessage(const mime::MailMessage& message);
    // The same with the message's bytes already made by messageBytes().
    bool sendMessage(const mime::MailMessage& message, const QByteArray& bytes);
    // The bytes that go for a message: as it saves itself, without its Bcc header.
    static QByteArray messageBytes(const mime::MailMessage& message);
    // RSET (RFC 5321 section 4.1.1.5): ends a refused transaction so that the next message can
    // go on the same connection. False when the connection is gone.
    bool reset();
    // QUIT and close.
    void quit();
    void abort();
    bool isConnected() const;

    const QString& errorText() const { return error_; }
    // The last send() wrote the whole DATA section, its final "." included, but no reply came
    // (Cancel, a cut connection, a time-out): the server may have taken the message.
    bool mayHaveBeenSent() const { return mayHaveBeenSent_; }
    // The largest message the server takes (the SIZE extension, RFC 1870); 0 when it names
    // no limit.
    qint64 sizeLimit() const;
    const QList<std::pair<QByteArray, QByteArray>>& extensions() const { return extensions_; }
    // The EHLO reply offers AUTH (RFC 4954).
    bool offersAuthentication() const;
    // Bytes of the message written so far during send().
    std::function<void(qint64 written, qint64 total)> onProgress;

    // DATA section from message bytes: CR LF line ends, leading dots doubled, the final
    // "." line appended (RFC 5321 section 4.5.2).
    static QByteArray dataSection(const QByteArray& message);
    // The size of the message as it travels (CR LF line ends), as RFC 1870 counts it.
    static qint64 transferSize(const QByteArray& message);
    // "The message is larger than the server takes ..." for a message of `size` bytes.
    static QString tooLargeText(qint64 size, qint64 limit);
    // Empty when every line of the message's header section is a header field or the
    // continuation of one; otherwise why the section cannot be sent.
    static QString headerSectionProblem(const QByteArray& message);

private:
    bool attemptConnect();
    std::optional<SmtpReply> exchange(const QByteArray& line);
    bool expect(const std::optional<SmtpReply>& reply, int lowCode, int highCode);
    bool ehlo();
    bool authenticate();
    bool fail(const QString& text, bool lost);
    bool offers(const QByteArray& keyword) const;
    bool writeDataSection(const QByteArray& message);

    net::ServerSettings settings_;
    net::CertificateTrust* trust_;
    QString helo_;
    bool authenticate_;
    std::unique_ptr<net::MailSocket> socket_;
    SmtpFramer framer_;
    QList<std::pair<QByteArray, QByteArray>> extensions_;
    QString error_;
    bool ready_ = false;
    bool mayHaveBeenSent_ = false;
};

} // namespace qp::transport::smtp
