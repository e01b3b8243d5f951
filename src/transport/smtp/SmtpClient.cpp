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

// The DATA section goes in pieces of this size, made as they go: a large message is not
// copied whole once more for its line ends and doubled dots (nor again into the socket).
constexpr qsizetype kDataChunk = 256 * 1024;

// Calls `emit` with the DATA section of `message` in pieces of about kDataChunk bytes: CR LF
// line ends, leading dots doubled, the final "." line (RFC 5321 section 4.5.2).
template <typename Emit> bool forEachDataChunk(const QByteArray& message, Emit emit) {
    QByteArray out;
    out.reserve(std::min<qsizetype>(message.size() + message.size() / 50, kDataChunk) + 8);
    const auto passOnWhenFull = [&out, &emit] {
        if (out.size() < kDataChunk)
            return true;
        const bool ok = emit(out, false);
        out.resize(0);
        return ok;
    };
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype nl = message.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? message.size() : nl;
        qsizetype lineEnd = end;
        if (lineEnd > pos && message[lineEnd - 1] == '\r')
            --lineEnd;
        if (message[pos] == '.')
            out.append('.');
        // A line without an end in sight (a broken message) goes in pieces too.
        for (qsizetype at = pos; at < lineEnd;) {
            const qsizetype n =
                std::min(lineEnd - at, std::max<qsizetype>(kDataChunk - out.size(), 1));
            out.append(message.constData() + at, n);
            at += n;
            if (!passOnWhenFull())
                return false;
        }
        out.append("\r\n", 2);
        pos = end + 1;
        if (!passOnWhenFull())
            return false;
    }
    out.append(".\r\n");
    return emit(out, true);
}

// RFC 1870 counts octets; people count megabytes.
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3) + u" MB"_s;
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

bool SmtpClient::offers(const QByteArray& keyword) const {
    for (const auto& e : extensions_) {
        if (e.first == keyword)
            return true;
    }
    return false;
}

bool SmtpClient::offersAuthentication() const {
    return offers("AUTH");
}

qint64 SmtpClient::sizeLimit() const {
    for (const auto& [key, value] : extensions_) {
        if (key == "SIZE") {
            bool ok = false;
            const qint64 limit = value.trimmed().toLongLong(&ok);
            return ok && limit > 0 ? limit : 0;
        }
    }
    return 0;
}

qint64 SmtpClient::transferSize(const QByteArray& message) {
    // Every line ends in CR LF on the way, also a last line without a line end.
    qint64 size = message.size();
    qsizetype pos = 0;
    while (pos < message.size()) {
        const qsizetype nl = message.indexOf('\n', pos);
        if (nl < 0) {
            size += 2;
            break;
        }
        if (nl == pos || message[nl - 1] != '\r')
            ++size;
        pos = nl + 1;
    }
    return size;
}

QString SmtpClient::tooLargeText(qint64 size, qint64 limit) {
    return u"The message cannot be sent: it is "_s + megabytes(size) +
           u" large, and the server takes messages of at most "_s + megabytes(limit) + u" ("_s +
           QString::number(limit) + u" bytes)."_s;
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
    forEachDataChunk(message, [&out](const QByteArray& chunk, bool) {
        out.append(chunk);
        return true;
    });
    return out;
}

bool SmtpClient::writeDataSection(const QByteArray& message) {
    // The bar's total: the section's size, counted without building it.
    qint64 total = transferSize(message) + 3;
    for (qsizetype pos = 0; pos < message.size();) {
        if (message[pos] == '.')
            ++total;
        const qsizetype nl = message.indexOf('\n', pos);
        if (nl < 0)
            break;
        pos = nl + 1;
    }
    const qint64 base = socket_->bytesWritten();
    socket_->onBytesWritten = [this, base, total](qint64 written) {
        if (onProgress)
            onProgress(std::min(written - base, total), total);
    };
    const bool written = forEachDataChunk(message, [this](const QByteArray& chunk, bool last) {
        // Once the final "." is in the socket's hands the server may see it, whatever happens
        // while it drains.
        if (last && socket_->isOpen())
            mayHaveBeenSent_ = true;
        return socket_->write(chunk);
    });
    // The progress goes on while the last bytes drain, until the reply (see send()).
    return written;
}

bool SmtpClient::send(const QString& from, const QStringList& recipients, const QByteArray& data) {
    mayHaveBeenSent_ = false;
    if (!isConnected())
        return fail(u"not connected"_s, true);
    if (recipients.isEmpty())
        return fail(u"No recipient."_s, false);
    for (const QString& r : recipients + QStringList{from}) {
        if (!fitsOnOneLine(r))
            return fail(u"An address holds a line break."_s, false);
    }
    // A message above the server's SIZE would be refused only after it had all been sent.
    const qint64 size = transferSize(data);
    if (const qint64 limit = sizeLimit(); limit > 0 && size > limit)
        return fail(tooLargeText(size, limit), false);
    // A refused transaction is reset at once, so that the session stays usable for the next
    // message; the refusal's text is what the caller is told.
    const auto refused = [this] {
        const QString why = error_;
        reset();
        error_ = why;
        return false;
    };
    QByteArray mailFrom = "MAIL FROM:<" + bareAddress(from) + '>';
    if (offers("SIZE"))
        mailFrom += " SIZE=" + QByteArray::number(size);
    if (!expect(exchange(mailFrom), 250, 251))
        return refused();
    for (const QString& r : recipients) {
        if (!expect(exchange("RCPT TO:<" + bareAddress(r) + '>'), 250, 251))
            return refused();
    }
    if (!expect(exchange("DATA"), 354, 354))
        return refused();
    auto reply = std::optional<SmtpReply>();
    if (writeDataSection(data))
        reply = exchange({});
    else
        fail(socket_->errorText(), true);
    socket_->onBytesWritten = nullptr;
    // A reply, even a refusal, settles what became of the message.
    if (reply)
        mayHaveBeenSent_ = false;
    else if (mayHaveBeenSent_)
        error_ = QString::fromUtf16(kMayHaveBeenSentText) + u" ("_s + error_ + u')';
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
