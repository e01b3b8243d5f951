// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace qp::transport::net {

// How a connection is protected. Implicit: TLS from the first byte. Explicit and
// RequiredStartTls alike: STARTTLS (STLS) or no connection; a server that does not offer it,
// refuses it or fails the handshake gets no credential, since going on in the clear would hand
// the password to whoever removed STARTTLS from the server's reply. Both values stay because
// account files store either.
enum class TlsMode { None, Explicit, Implicit, RequiredStartTls };

// The security value of an account record: 0 or less none, 1 explicit, 2 implicit,
// 3 required STARTTLS; any other value connects without TLS.
TlsMode tlsModeOf(int securityValue);

// The connection starts in the clear and must be upgraded before anything else is said.
bool upgradesWithStartTls(TlsMode mode);

// What kept a connection from being upgraded.
enum class StartTlsFailure {
    NotOffered,       // the server's capabilities do not name STARTTLS (STLS)
    Refused,          // the server answered the command with an error
    Handshake,        // the TLS handshake after the server's go-ahead failed
    PreAuthenticated, // an IMAP server that logged the client in before any TLS (PREAUTH)
};

// The text of a connection ended for want of STARTTLS; `detail` is the server's reply or the
// TLS error, where there is one.
QString startTlsUnavailableText(StartTlsFailure failure, const QString& detail = {});

// Everything an engine needs to reach and log in to one server.
struct ServerSettings {
    QString host;
    int port = 0;
    QString user;
    QString password;
    int timeoutMs = 5000; // connect time-out and read inactivity time-out
    TlsMode tls = TlsMode::None;
    // Whose certificate decisions apply (the account's e-mail address).
    QString account;
    // Authorities trusted in addition to the system's store (a private authority of a company
    // network, or a test's own).
    QList<QSslCertificate> extraAuthorities;
};

} // namespace qp::transport::net
