// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/MailSocket.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QTimer>

namespace qp::transport::net {

using namespace Qt::Literals::StringLiterals;

namespace {
// Large writes (an APPEND, a DATA section) are waited for, so that the read time-out that
// follows measures the server's answer and not the upload.
constexpr qint64 kWriteWaitThreshold = 64 * 1024;
} // namespace

// Gives the protocol engines blocking connect, write and read calls on top of an event-driven
// QSslSocket. The socket's signals move incoming bytes into in_ and call wake_, which waitFor()
// installs while it runs a local event loop and removes afterwards; open(), startTls(), large
// writes and read() wait through it. read() takes its unit from in_ at offset_, the start of the
// unread bytes. open() comes first, since it clears the abort flag, the buffer and the last
// certificate problem; startTls() then works on the connection open() made.
QString fingerprintOf(const QSslCertificate& certificate) {
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

MailSocket::MailSocket(const ServerSettings& settings, CertificateTrust* trust)
    : settings_(settings), trust_(trust) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::SecureProtocols); // the highest version both sides speak
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // conf is a copy, so the extra authorities count for this socket alone and come on top of
    // those in the default configuration.
    if (!settings_.extraAuthorities.isEmpty())
        conf.addCaCertificates(settings_.extraAuthorities);
    socket_.setSslConfiguration(conf);
    socket_.setPeerVerifyName(settings_.host);

    const auto wake = [this] {
        if (wake_)
            wake_();
    };
    QObject::connect(&socket_, &QSslSocket::readyRead, [this, wake] {
        takeIncoming();
        wake();
    });
    QObject::connect(&socket_, &QSslSocket::connected, wake);
    QObject::connect(&socket_, &QSslSocket::encrypted, wake);
    QObject::connect(&socket_, &QSslSocket::disconnected, wake);
    QObject::connect(&socket_, &QSslSocket::errorOccurred, wake);
    QObject::connect(&socket_, &QSslSocket::sslErrors,
                     [this](const QList<QSslError>& errors) { onSslErrors(errors); });
    // Under TLS one write is reported by both signals, as plain and as encrypted bytes. Each
    // handler therefore adds to bytesWritten_ only in its own mode, and nothing is counted twice.
    QObject::connect(&socket_, &QSslSocket::encryptedBytesWritten, [this, wake](qint64 n) {
        if (socket_.isEncrypted())
            bytesWritten_ += n;
        if (onBytesWritten)
            onBytesWritten(bytesWritten_);
        wake();
    });
    QObject::connect(&socket_, &QSslSocket::bytesWritten, [this, wake](qint64 n) {
        if (!socket_.isEncrypted()) {
            bytesWritten_ += n;
            if (onBytesWritten)
                onBytesWritten(bytesWritten_);
        }
        wake();
    });
}

MailSocket::~MailSocket() {
    // abort() can emit signals whose handlers use this object, so the connection ends here, while
    // the members still exist; with wake_ empty those handlers wake nobody.
    wake_ = nullptr;
    socket_.abort();
}

// Later successes do not clear these values, and open() resets only failure_, so read them only
// after a call that failed.
void MailSocket::setFailure(Failure failure, const QString& text) {
    failure_ = failure;
    errorText_ = text;
}

void MailSocket::takeIncoming() {
    // Consumed bytes are cut off only once they make up half the buffer, which avoids moving the
    // rest after each small unit: with 40 bytes held, offset 15 stays and offset 25 is removed.
    // Views from pending() do not survive this call.
    if (offset_ > 0 && offset_ >= in_.size() / 2) {
        in_.remove(0, offset_);
        offset_ = 0;
    }
    in_.append(socket_.readAll());
}

void MailSocket::onSslErrors(const QList<QSslError>& errors) {
    const QSslCertificate cert = socket_.peerCertificate();
    const QString fingerprint = fingerprintOf(cert);
    // The decision must fall inside this handler, because the handshake fails if the errors are
    // not ignored by the time it returns.
    if (trust_ && trust_->isAccepted(settings_.account, settings_.host, fingerprint)) {
        socket_.ignoreSslErrors(errors);
        return;
    }
    CertificateProblem p;
    p.account = settings_.account;
    p.host = settings_.host;
    p.port = settings_.port;
    p.fingerprint = fingerprint;
    p.subject = cert.subjectDisplayName();
    p.issuer = cert.issuerDisplayName();
    p.expires = cert.expiryDate();
    for (const QSslError& e : errors)
        p.reasons.append(e.errorString());
    p.reasons.removeDuplicates();
    // Setting problem_ also ends the loop in waitFor(), which then reports Failure::Tls with these
    // reasons.
    problem_ = p;
}

bool MailSocket::waitFor(const std::function<bool()>& done) {
    if (aborted_) {
        setFailure(Failure::Aborted, u"aborted"_s);
        return false;
    }
    if (done())
        return true;
    // No further signal may come from a closed socket, so waiting would only run into the
    // time-out. Bytes that arrived before the close are still taken and may complete the
    // condition.
    if (socket_.state() == QAbstractSocket::UnconnectedState) {
        takeIncoming();
        if (done())
            return true;
        setFailure(Failure::Closed, socket_.errorString());
        return false;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timedOut = true;
        loop.quit();
    });
    waiting_ = true;
    // Runs on each socket signal. With a time-out of 5000 ms, a reply that brings some bytes every
    // 4 seconds never times out, however long it takes in all. There is one wake_ only, so a
    // second wait must not start while this one runs.
    wake_ = [&] {
        if (aborted_ || done() || socket_.state() == QAbstractSocket::UnconnectedState)
            loop.quit();
        else
            timer.start(); // the time-out counts from the last sign of life
    };
    timer.start(settings_.timeoutMs);
    // What ends the loop may hold only for a moment: in the middle of a big TLS write, Qt can
    // show nothing left to write while it still holds encrypted bytes for the socket. Only
    // the condition met at the end, a failure or the time-out ends the wait.
    do {
        loop.exec();
    } while (!done() && !aborted_ && !timedOut && !problem_ &&
             socket_.state() != QAbstractSocket::UnconnectedState);
    // The function holds references to local variables and must be gone before they are.
    wake_ = nullptr;
    waiting_ = false;
    // The condition is tested before the causes of failure, so a reply that was completed just as
    // the peer closed still counts.
    if (done())
        return true;
    if (aborted_)
        setFailure(Failure::Aborted, u"aborted"_s);
    else if (timedOut)
        setFailure(Failure::TimeOut, u"time-out"_s);
    else if (problem_)
        setFailure(Failure::Tls, problem_->reasons.join(u"; "_s));
    else
        setFailure(Failure::Closed, socket_.errorString());
    return false;
}

bool MailSocket::open(bool implicitTls) {
    problem_.reset();
    aborted_ = false;
    failure_ = Failure::None;
    in_.clear();
    offset_ = 0;
    if (implicitTls)
        socket_.connectToHostEncrypted(settings_.host, quint16(settings_.port));
    else
        socket_.connectToHost(settings_.host, quint16(settings_.port));
    const bool ok = waitFor([&] {
        return socket_.state() == QAbstractSocket::ConnectedState &&
               (!implicitTls || socket_.isEncrypted());
    });
    // waitFor() knows only that the connection went away; here that means it was never
    // established, or that the certificate was rejected.
    if (!ok && failure_ == Failure::Closed)
        failure_ = problem_ ? Failure::Tls : Failure::Connect;
    if (!ok)
        socket_.abort();
    return ok;
}

bool MailSocket::startTls() {
    socket_.startClientEncryption();
    const bool ok = waitFor([&] { return socket_.isEncrypted(); });
    if (!ok) {
        // connectTrusting() asks the user about a certificate only on Failure::Tls, so a close
        // during the handshake is reported as that.
        if (failure_ == Failure::Closed)
            failure_ = Failure::Tls;
        socket_.abort();
    }
    return ok;
}

bool MailSocket::isOpen() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

bool MailSocket::isEncrypted() const {
    return socket_.isEncrypted();
}

void MailSocket::close() {
    socket_.abort();
    in_.clear();
    offset_ = 0;
}

void MailSocket::abort() {
    // The flag stays set until the next open(), so later writes and waits fail with Aborted too,
    // rather than with Closed.
    aborted_ = true;
    socket_.abort();
    if (wake_)
        wake_();
}

bool MailSocket::write(QByteArrayView bytes) {
    if (aborted_ || socket_.state() != QAbstractSocket::ConnectedState) {
        setFailure(aborted_ ? Failure::Aborted : Failure::Closed, u"not connected"_s);
        return false;
    }
    if (socket_.write(bytes.data(), bytes.size()) != bytes.size()) {
        setFailure(Failure::Closed, socket_.errorString());
        return false;
    }
    // Smaller writes return while their bytes are still queued; they go out when an event loop
    // runs, such as that of the next read().
    if (socket_.bytesToWrite() > kWriteWaitThreshold)
        return waitFor(
            [&] { return socket_.bytesToWrite() == 0 && socket_.encryptedBytesToWrite() == 0; });
    return true;
}

QByteArrayView MailSocket::pending() const {
    return QByteArrayView(in_).sliced(offset_);
}

std::optional<QByteArray> MailSocket::read(const std::function<qsizetype(QByteArrayView)>& frame) {
    qsizetype length = 0;
    const bool ok = waitFor([&] {
        length = frame(pending());
        return length > 0;
    });
    if (!ok)
        return std::nullopt;
    // The unit is a value of its own, so it stays valid when in_ is cleared or compacted.
    QByteArray unit = in_.mid(offset_, length);
    offset_ += length;
    if (offset_ == in_.size()) {
        in_.clear();
        offset_ = 0;
    }
    return unit;
}

} // namespace qp::transport::net
