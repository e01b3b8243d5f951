// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/smtp/SmtpClient.h"

#include "mime/MailMessage.h"

#include <QHostInfo>

namespace qp::transport::smtp {

using namespace Qt::Literals::StringLiterals;

namespace {
bool fitsOnOneLine(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

QByteArray bareAddress(const QString& text) {
    const qsizetype lt = text.indexOf(u'<');
    const qsizetype gt = text.indexOf(u'>', lt + 1);
    const QString address = lt >= 0 && gt > lt ? text.mid(lt + 1, gt - lt - 1) : text;
    return address.trimmed().toUtf8();
}
} // namespace

SmtpClient::SmtpClient(const net::ServerSettings& settings, net::CertificateTrust* trust,
                       const QString& heloName, bool authenticate)
    : settings_(settings), trust_(trust), helo_(heloName), authenticate_(authenticate) {
    if (helo_.isEmpty())
        helo_ = QHostInfo::localHostName();
    if (helo_.isEmpty() || !fitsOnOneLine(helo_))
        helo_ = u"localhost"_s;
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::fail(const QString& text, bool lost) {
    error_ = text;
    if (lost && socket_) {
        socket_->close();
        ready_ = false;
    }
    return false;
}

std::optional<SmtpReply> SmtpClient::exchange(const QByteArray& line) {
    if (!socket_ || !socket_->isOpen()) {
        fail(u"not connected"_s, true);
        return std::nullopt;
    }
    if (!line.isEmpty() && !socket_->write(line + "\r\n")) {
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    auto unit = socket_->read([this](QByteArrayView d) { return framer_(d); });
    if (!unit) {
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    SmtpReply reply = parseSmtpReply(*unit);
    if (!reply.valid) {
        fail(QString::fromUtf8(reply.text()), true);
        return std::nullopt;
    }
    return reply;
}

bool SmtpClient::expect(const std::optional<SmtpReply>& reply, int low, int high) {
    if (!reply)
        return false;
    if (reply->code < low || reply->code > high) {
        error_ = QString::number(reply->code) + u' ' + QString::fromUtf8(reply->text());
        // 421: the server is closing the channel (RFC 5321 section 3.8); nothing more can go.
        if (reply->code == 421)
            fail(error_, true);
        return false;
    }
    return true;
}

bool SmtpClient::ehlo() {
    const QByteArray name = helo_.toUtf8();
    auto reply = exchange("EHLO " + name);
    if (reply && reply->code == 250) {
        extensions_ = ehloKeywords(*reply);
        return true;
    }
    if (!reply)
        return false;
    extensions_.clear();
    return expect(exchange("HELO " + name), 250, 250);
}

bool SmtpClient::offersAuthentication() const {
    for (const auto& e : extensions_) {
        if (e.first == "AUTH")
            return true;
    }
    return false;
}

bool SmtpClient::authenticate() {
    // Without AUTH in the EHLO reply the server takes no AUTH command (RFC 4954 section 3);
    // sending one anyway only earns an unrelated-looking refusal.
    if (!offersAuthentication()) {
        error_ = u"The server offers no authentication (no AUTH in its reply to EHLO), but the "
                 "account logs in to send."_s;
        return false;
    }
    QByteArray mechanisms;
    for (const auto& [key, value] : extensions_) {
        if (key == "AUTH")
            mechanisms += ' ' + value + ' ';
    }
    const bool login = mechanisms.contains(" LOGIN ");
    const bool plain = mechanisms.contains(" PLAIN ");
    QByteArray user = settings_.user.toUtf8();
    QByteArray password = settings_.password.toUtf8();
    bool ok = false;
    if (login || !plain) {
        // AUTH LOGIN (RFC 4954 with the LOGIN mechanism): user and password each answer a 334.
        ok =
            expect(exchange("AUTH LOGIN"), 334, 334) && expect(exchange(user.toBase64()), 334, 334);
        if (ok) {
            QByteArray line = password.toBase64();
            ok = expect(exchange(line), 235, 235);
            line.fill('\0');
        }
    } else {
        QByteArray token = ('\0' + user + '\0' + password).toBase64();
        QByteArray line = "AUTH PLAIN " + token;
        ok = expect(exchange(line), 235, 235);
        token.fill('\0');
        line.fill('\0');
    }
    password.fill('\0');
    return ok;
}

bool SmtpClient::attemptConnect() {
    socket_ = std::make_unique<net::MailSocket>(settings_, trust_);
    framer_ = SmtpFramer();
    ready_ = false;
    if (!socket_->open(settings_.tls == net::TlsMode::Implicit))
        return fail(socket_->errorText(), true);
    if (!expect(exchange({}), 220, 220))
        return fail(error_, true);
    if (!ehlo())
        return fail(error_, true);
    if (net::upgradesWithStartTls(settings_.tls)) {
        // STARTTLS (RFC 3207) or nothing: neither AUTH nor the message goes in the clear.
        using net::StartTlsFailure;
        bool offered = false;
        for (const auto& e : extensions_)
            offered = offered || e.first == "STARTTLS";
        if (!offered)
            return fail(net::startTlsUnavailableText(StartTlsFailure::NotOffered), true);
        const auto reply = exchange("STARTTLS");
        if (!reply)
            return false;
        if (!expect(reply, 220, 220))
            return fail(net::startTlsUnavailableText(StartTlsFailure::Refused, error_), true);
        if (!socket_->startTls())
            return fail(
                net::startTlsUnavailableText(StartTlsFailure::Handshake, socket_->errorText()),
                true);
        // The extensions announced in the clear are forgotten (RFC 3207 section 4.2).
        if (!ehlo())
            return fail(error_, true);
    }
    if (authenticate_) {
        if (!fitsOnOneLine(settings_.user))
            return fail(u"The user name holds a line break."_s, true);
        if (!authenticate())
            return fail(error_, true);
    }
    ready_ = true;
    return true;
}

bool SmtpClient::connect() {
    return net::connectTrusting([this] { return attemptConnect(); }, socket_, trust_);
}

bool SmtpClient::isConnected() const {
    return socket_ && socket_->isOpen() && ready_;
}

QByteArray SmtpClient::dataSection(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + message.size() / 50 + 8);
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype nl = message.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? message.size() : nl;
        qsizetype lineEnd = end;
        if (lineEnd > pos && message[lineEnd - 1] == '\r')
            --lineEnd;
        if (message[pos] == '.')
            out.append('.');
        out.append(message.constData() + pos, lineEnd - pos);
        out.append("\r\n", 2);
        pos = end + 1;
    }
    out.append(".\r\n");
    return out;
}

bool SmtpClient::send(const QString& from, const QStringList& recipients, const QByteArray& data) {
    if (!isConnected())
        return fail(u"not connected"_s, true);
    if (recipients.isEmpty())
        return fail(u"No recipient."_s, false);
    for (const QString& r : recipients + QStringList{from}) {
        if (!fitsOnOneLine(r))
            return fail(u"An address holds a line break."_s, false);
    }
    // A refused transaction is reset at once, so that the session stays usable for the next
    // message; the refusal's text is what the caller is told.
    const auto refused = [this] {
        const QString why = error_;
        reset();
        error_ = why;
        return false;
    };
    if (!expect(exchange("MAIL FROM:<" + bareAddress(from) + '>'), 250, 251))
        return refused();
    for (const QString& r : recipients) {
        if (!expect(exchange("RCPT TO:<" + bareAddress(r) + '>'), 250, 251))
            return refused();
    }
    if (!expect(exchange("DATA"), 354, 354))
        return refused();
    const QByteArray section = dataSection(data);
    const qint64 base = socket_->bytesWritten();
    socket_->onBytesWritten = [this, base, total = qint64(section.size())](qint64 written) {
        if (onProgress)
            onProgress(std::min(written - base, total), total);
    };
    auto reply = std::optional<SmtpReply>();
    if (socket_->write(section))
        reply = exchange({});
    else
        fail(socket_->errorText(), true);
    socket_->onBytesWritten = nullptr;
    return expect(reply, 250, 250);
}

QByteArray SmtpClient::messageBytes(const mime::MailMessage& message) {
    if (!message.hasHeader(u"Bcc"_s))
        return message.saveToBytes();
    mime::MailMessage copy = message;
    copy.removeHeader(u"Bcc"_s); // blind copies stay blind
    return copy.saveToBytes();
}

bool SmtpClient::sendMessage(const mime::MailMessage& message) {
    return sendMessage(message, messageBytes(message));
}

bool SmtpClient::sendMessage(const mime::MailMessage& message, const QByteArray& bytes) {
    QStringList recipients = message.toAddresses() + message.ccAddresses();
    for (const QString& b : message.bcc())
        recipients.append(QString::fromUtf8(bareAddress(b)));
    recipients.removeAll(QString());
    const QString problem = headerSectionProblem(bytes);
    if (!problem.isEmpty())
        return fail(problem, false);
    return send(message.fromAddress(), recipients, bytes);
}

bool SmtpClient::reset() {
    if (!isConnected())
        return false;
    // A server that will not even reset its session is in no state to take another message.
    if (!expect(exchange("RSET"), 250, 250))
        return fail(error_, true);
    return true;
}

QString SmtpClient::headerSectionProblem(const QByteArray& message) {
    qsizetype pos = 0;
    bool first = true;
    while (pos < message.size()) {
        qsizetype nl = message.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? message.size() : nl;
        QByteArrayView line(message.constData() + pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        if (line.isEmpty())
            return {}; // the end of the header section
        // A receiver may take a lone CR for a line end and read what follows as a new field.
        if (line.contains('\r') || line.contains('\0'))
            return u"The message cannot be sent: a header line holds a line break or a NUL "
                   "character."_s;
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (continuation && !first)
            continue;
        const qsizetype colon = line.indexOf(':');
        bool field = colon > 0;
        for (qsizetype i = 0; field && i < colon; ++i)
            field = line[i] > ' ' && line[i] < 0x7F;
        if (!field)
            return u"The message cannot be sent: its header holds a line that is no header "
                   "field (\""_s +
                   QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 60))) + u"\")."_s;
        first = false;
    }
    return {};
}

void SmtpClient::quit() {
    if (isConnected())
        exchange("QUIT");
    if (socket_)
        socket_->close();
    ready_ = false;
}

void SmtpClient::abort() {
    if (socket_)
        socket_->abort();
}

} // namespace qp::transport::smtp
