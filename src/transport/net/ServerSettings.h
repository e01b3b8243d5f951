// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace qp::transport::net {

// How a connection is protected. Implicit: TLS from the first byte; Explicit: STARTTLS (STLS)
// when the server offers it; RequiredStartTls: STARTTLS or no connection.
enum class TlsMode { None, Explicit, Implicit, RequiredStartTls };

// The security value of an account record: 0 or less none, 1 explicit, 2 implicit,
// 3 required STARTTLS; any other value connects without TLS.
TlsMode tlsModeOf(int securityValue);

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
