// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/pop3/Pop3Client.h"

#include <initializer_list>

namespace qp::transport::pop3 {

using namespace Qt::Literals::StringLiterals;

namespace {
// A line break in a name or password would end the command early and start another.
bool fitsOnOneLine(const QString& text) {
    // NUL is refused as well, and a lone CR or LF is enough to fail.
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

// Response codes that refuse a log-in for the moment only (RFC 2449 section 8, RFC 3206);
// a code may carry further levels after a "/".
bool defersLogin(const QByteArray& code) {
    // "SYS/TEMP/DISK" matches "SYS/TEMP", while "SYS/PERM" and "IN-USED" match nothing. The
    // comparison relies on parsePop3Reply() having put the code in upper case.
    for (const QByteArray& c : {"IN-USE"_ba, "LOGIN-DELAY"_ba, "SYS/TEMP"_ba}) {
        if (code == c || code.startsWith(c + '/'))
            return true;
    }
    return false;
}
} // namespace

// Does not connect: socket_ stays null until attemptConnect() makes one. From then on pending_
// lists the commands in order, sent or not, whose replies are still to be read, and receive()
// takes them from the front.
Pop3Client::Pop3Client(const net::ServerSettings& settings, net::CertificateTrust* trust)
    : settings_(settings), trust_(trust) {}

Pop3Client::~Pop3Client() = default;

// Returns false so that callers can return its result directly. With lost set, the queue is
// emptied because no more replies will come; the socket is closed but kept, since
// connectTrusting() still reads its failure and certificate problem.
bool Pop3Client::fail(const QString& text, bool lost) {
    error_ = text;
    lost_ = lost;
    if (lost) {
        pending_.clear();
        if (socket_)
            socket_->close();
    }
    return false;
}

bool Pop3Client::flush() {
    // Without PIPELINING only the oldest command may be waiting for its reply.
    QByteArray out;
    // With RETR 1, DELE 1 and RETR 2 queued, a pipelining server gets all three in one write.
    // Otherwise only RETR 1 goes out, and DELE 1 follows once receive() has removed RETR 1 from
    // the front.
    for (Pending& p : pending_) {
        if (p.sent)
            continue;
        if (!pipelining_ && &p != &pending_.front())
            break;
        out += p.command;
        out += "\r\n";
        p.sent = true;
    }
    if (out.isEmpty())
        return true;
    const bool written = socket_->write(out);
    out.fill('\0'); // it may hold the password
    return written;
}

std::optional<Pop3Reply> Pop3Client::receive() {
    if (!socket_ || pending_.empty()) {
        fail(u"not connected"_s, true);
        return std::nullopt;
    }
    if (!flush()) {
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    const bool multiLine = pending_.front().multiLine;
    framer_.setMultiLine(multiLine);
    auto unit = socket_->read([this](QByteArrayView d) { return framer_(d); });
    // The entry goes whether or not the read worked; its multi-line flag was copied above because
    // the parser needs it afterwards.
    pending_.pop_front();
    if (!unit) {
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    Pop3Reply reply = parsePop3Reply(*unit, multiLine);
    if (!reply.valid) {
        // A server that does not speak POP3 is not talked to any further.
        fail(QString::fromUtf8(reply.text), true);
        return std::nullopt;
    }
    // An -ERR reply is a result and not a broken connection: the caller gets it with ok false and
    // finds the server's text in error_.
    error_ = reply.ok ? QString() : QString::fromUtf8(reply.text);
    return reply;
}

std::optional<Pop3Reply> Pop3Client::exchange(const QByteArray& line, bool multiLine) {
    if (!socket_ || !socket_->isOpen()) {
        fail(u"not connected"_s, true);
        return std::nullopt;
    }
    error_.clear();
    lost_ = false;
    // Queued commands not sent yet are dropped; the replies to those sent come first.
    std::erase_if(pending_, [](const Pending& p) { return !p.sent; });
    while (!pending_.empty()) {
        if (!receive())
            return std::nullopt;
    }
    // An empty line stands for the greeting, which the server sends unasked, so it counts as sent
    // and flush() writes nothing for it.
    pending_.push_back({line, multiLine, line.isEmpty()});
    return receive();
}

bool Pop3Client::readCapabilities(bool* stls) {
    // A server without CAPA answers -ERR: it has no PIPELINING and no STLS then.
    pipelining_ = false;
    *stls = false;
    auto capa = exchange("CAPA", true);
    if (!capa)
        return false;
    if (capa->ok) {
        for (const QByteArray& line : capa->data.split('\n')) {
            // Only the first word of a line names the capability, in any case: "stls" and "STLS"
            // both count, and "SASL PLAIN" gives "SASL".
            const QByteArray name = line.trimmed().split(' ').value(0).toUpper();
            pipelining_ = pipelining_ || name == "PIPELINING";
            *stls = *stls || name == "STLS";
        }
    }
    return true;
}

// Serves USER and PASS alike. A refusal of either closes the connection, so another try starts
// again with a new socket.
bool Pop3Client::logIn(const QByteArray& command) {
    auto reply = exchange(command, false);
    if (!reply)
        return false;
    if (reply->ok)
        return true;
    deferred_ = defersLogin(reply->code);
    if (deferred_)
        return fail(u"The server refuses the log-in for now (the mailbox may be in use by another "
                    "session): try again shortly. "_s +
                        error_,
                    true);
    return fail(error_, true);
}

bool Pop3Client::attemptConnect() {
    if (!fitsOnOneLine(settings_.user) || !fitsOnOneLine(settings_.password))
        return fail(u"The user name or password holds a line break."_s, true);
    // connectTrusting() holds a reference to socket_ itself, so it sees the socket made here and
    // not the one before.
    socket_ = std::make_unique<net::MailSocket>(settings_, trust_);
    pending_.clear();
    loggedIn_ = deferred_ = pipelining_ = false;
    if (!socket_->open(settings_.tls == net::TlsMode::Implicit))
        return fail(socket_->errorText(), true);
    auto greeting = exchange({}, false);
    if (!greeting)
        return false;
    if (!greeting->ok)
        return fail(error_, true);
    bool stls = false;
    if (!readCapabilities(&stls))
        return false;
    if (net::upgradesWithStartTls(settings_.tls)) {
        // STLS (RFC 2595 section 4) or nothing: USER and PASS never go in the clear.
        using net::StartTlsFailure;
        if (!stls)
            return fail(net::startTlsUnavailableText(StartTlsFailure::NotOffered), true);
        auto reply = exchange("STLS", false);
        if (!reply)
            return false;
        if (!reply->ok)
            return fail(net::startTlsUnavailableText(StartTlsFailure::Refused, error_), true);
        if (!socket_->startTls())
            return fail(
                net::startTlsUnavailableText(StartTlsFailure::Handshake, socket_->errorText()),
                true);
        // What was announced in the clear is not to be trusted (RFC 2595 section 4).
        if (!readCapabilities(&stls))
            return false;
    }
    if (!logIn("USER " + settings_.user.toUtf8()))
        return false;
    QByteArray pass = "PASS " + settings_.password.toUtf8();
    const bool accepted = logIn(pass);
    // receive() has already dropped the queue entry that shared these bytes, so fill() overwrites
    // them in place. settings_ keeps the password for a further attempt.
    pass.fill('\0');
    if (!accepted)
        return false;
    loggedIn_ = true;
    return true;
}

bool Pop3Client::connectAndLogin() {
    return net::connectTrusting([this] { return attemptConnect(); }, socket_, trust_);
}

bool Pop3Client::isConnected() const {
    return socket_ && socket_->isOpen() && loggedIn_;
}

std::optional<std::pair<int, qint64>> Pop3Client::stat() {
    auto r = exchange("STAT", false);
    if (!r || !r->ok)
        return std::nullopt;
    // "2 320" gives 2 messages and 320 bytes; words after the second are ignored. An unreadable
    // reply sets error_ but leaves the connection open.
    const QList<QByteArray> parts = r->text.simplified().split(' ');
    bool okCount = false, okSize = false;
    const int count = parts.value(0).toInt(&okCount);
    const qint64 size = parts.value(1).toLongLong(&okSize);
    if (!okCount || !okSize || count < 0 || size < 0) {
        error_ = u"Unreadable STAT reply"_s;
        return std::nullopt;
    }
    return std::pair{count, size};
}

std::optional<QList<qint64>> Pop3Client::list() {
    auto r = exchange("LIST", true);
    if (!r || !r->ok)
        return std::nullopt;
    return parsePop3Listing(r->data);
}

std::optional<QByteArray> Pop3Client::retrieve(int number) {
    auto r = exchange("RETR " + QByteArray::number(number), true);
    if (!r || !r->ok)
        return std::nullopt;
    return std::move(r->data);
}

bool Pop3Client::dele(int number) {
    auto r = exchange("DELE " + QByteArray::number(number), false);
    return r && r->ok;
}

bool Pop3Client::rset() {
    auto r = exchange("RSET", false);
    return r && r->ok;
}

bool Pop3Client::quit() {
    auto r = exchange("QUIT", false);
    // The result is taken before the connection closes, which happens in either case. False after
    // a lost connection leaves open whether the server carried out the deletions.
    const bool ok = r && r->ok;
    close();
    return ok;
}

void Pop3Client::close() {
    if (socket_)
        socket_->close();
    pending_.clear();
    loggedIn_ = false;
}

// Can be called while receive() waits in its event loop, so it leaves pending_ and socket_ in
// place: receive() still uses both when its read returns, and its failure path then empties the
// queue.
void Pop3Client::abort() {
    if (socket_)
        socket_->abort();
}

// Nothing is written yet; the next receive() sends it. The multi-line flag is also how
// takeMessage() and settle() tell a RETR from a DELE.
void Pop3Client::queueRetrieve(int number) {
    pending_.push_back({"RETR " + QByteArray::number(number), true, false});
}

void Pop3Client::queueDele(int number) {
    pending_.push_back({"DELE " + QByteArray::number(number), false, false});
}

std::optional<QByteArray> Pop3Client::takeMessage() {
    error_.clear();
    lost_ = false;
    while (!pending_.empty()) {
        const bool message = pending_.front().multiLine;
        auto r = receive();
        // After an -ERR the rest of the queue stays. With DELE 1 and RETR 2 queued, a refused DELE
        // 1 ends this call, and the next one returns message 2.
        if (!r || !r->ok)
            return std::nullopt;
        if (message)
            return std::move(r->data);
    }
    error_ = u"No message was asked for."_s;
    return std::nullopt;
}

bool Pop3Client::settle() {
    error_.clear();
    lost_ = false;
    QString refused;
    while (!pending_.empty()) {
        const bool message = pending_.front().multiLine;
        auto r = receive();
        if (!r)
            return false;
        // Each reply replaces error_, so the text of a refused DELE is set aside here. Refused
        // RETRs are passed over.
        if (!r->ok && !message && refused.isEmpty())
            refused = error_;
    }
    error_ = refused;
    return refused.isEmpty();
}

} // namespace qp::transport::pop3
