// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/pop3/Pop3Client.h"

namespace qp::transport::pop3 {

using namespace Qt::Literals::StringLiterals;

Pop3Client::Pop3Client(const net::ServerSettings& settings, net::CertificateTrust* trust)
    : settings_(settings), trust_(trust) {}

Pop3Client::~Pop3Client() = default;

bool Pop3Client::fail(const QString& text, bool lost) {
    error_ = text;
    lost_ = lost;
    if (lost && socket_)
        socket_->close();
    return false;
}

std::optional<Pop3Reply> Pop3Client::exchange(const QByteArray& line, bool multiLine) {
    if (!socket_ || !socket_->isOpen()) {
        fail(u"not connected"_s, true);
        return std::nullopt;
    }
    error_.clear();
    lost_ = false;
    if (!line.isEmpty() && !socket_->write(line + "\r\n")) {
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    framer_.setMultiLine(multiLine);
    auto unit = socket_->read([this](QByteArrayView d) { return framer_(d); });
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
    if (!reply.ok)
        error_ = QString::fromUtf8(reply.text);
    return reply;
}

namespace {
// A line break in a name or password would end the command early and start another.
bool fitsOnOneLine(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}
} // namespace

bool Pop3Client::attemptConnect() {
    if (!fitsOnOneLine(settings_.user) || !fitsOnOneLine(settings_.password))
        return fail(u"The user name or password holds a line break."_s, true);
    socket_ = std::make_unique<net::MailSocket>(settings_, trust_);
    loggedIn_ = false;
    if (!socket_->open(settings_.tls == net::TlsMode::Implicit))
        return fail(socket_->errorText(), true);
    auto greeting = exchange({}, false);
    if (!greeting)
        return false;
    if (!greeting->ok)
        return fail(error_, true);
    if (settings_.tls == net::TlsMode::Explicit ||
        settings_.tls == net::TlsMode::RequiredStartTls) {
        bool offered = false;
        auto capa = exchange("CAPA", true);
        if (!capa)
            return false;
        if (capa->ok) {
            for (const QByteArray& l : capa->data.split('\n'))
                offered = offered || l.trimmed().toUpper() == "STLS";
        }
        if (offered) {
            auto stls = exchange("STLS", false);
            if (!stls)
                return false;
            if (!stls->ok)
                return fail(error_, true);
            if (!socket_->startTls())
                return fail(socket_->errorText(), true);
        } else if (settings_.tls == net::TlsMode::RequiredStartTls) {
            return fail(u"The server does not offer STLS."_s, true);
        }
    }
    auto user = exchange("USER " + settings_.user.toUtf8(), false);
    if (!user)
        return false;
    if (!user->ok)
        return fail(error_, true);
    QByteArray pass = "PASS " + settings_.password.toUtf8();
    auto passReply = exchange(pass, false);
    pass.fill('\0');
    if (!passReply)
        return false;
    if (!passReply->ok)
        return fail(error_, true);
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
    const bool ok = r && r->ok;
    close();
    return ok;
}

void Pop3Client::close() {
    if (socket_)
        socket_->close();
    loggedIn_ = false;
}

void Pop3Client::abort() {
    if (socket_)
        socket_->abort();
}

} // namespace qp::transport::pop3
