// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <initializer_list>
#include <vector>

namespace qp::config {

// One mail account. Security values: 0 none, 1 explicit TLS, 2 implicit TLS, 3 TLS required.
// Record Tcuenta.
struct Account {
    QString Pop3ServerName;
    int Pop3ServerPort = 110;
    QString Id_Login_UserName;
    QString Pop3ServerPassword;
    int Pop3ServerSSL = 0;
    bool Pop3ServerIMAP = false;
    QString SmtpServerName;
    int SmtpServerPort = 25;
    QString SmtpServerUser;
    QString SmtpServerPassword;
    int SmtpSecurity = 0;
    bool SmtpAuthenticate = false;
    QString UserEmail;
    QString UserName;
    QString signature;
    bool POPActive = true;
    int SSLMethod = 3;
    int nError = 0; // connection errors in a row; run time only
    QString helo;
    bool dormant = false;
};

// Array Tcuentas.
using AccountList = std::vector<Account>;

// The stored security values of Pop3ServerSSL and SmtpSecurity. Explicit and RequiredTls both
// mean STARTTLS or no connection; files keep whichever was chosen.
enum AccountSecurity {
    SecurityOff = 0,
    SecurityExplicit = 1,
    SecurityImplicit = 2,
    SecurityRequiredTls = 3
};

enum class MailService { Pop3, Imap, Smtp };

// The port a security choice proposes for a service: its TLS port for implicit TLS, else the
// port where STARTTLS (or the clear) runs. SMTP submits on 587 with STARTTLS and relays on 25
// without it.
constexpr int proposedPort(MailService service, int security) {
    const bool implicit = security == SecurityImplicit;
    switch (service) {
    case MailService::Imap:
        return implicit ? 993 : 143;
    case MailService::Pop3:
        return implicit ? 995 : 110;
    case MailService::Smtp:
        return implicit ? 465 : security == SecurityOff ? 25 : 587;
    }
    return 0;
}

// Whether some security choice proposes this port for the service (so that the port is the
// dialog's, not one the user chose).
constexpr bool isProposedPort(MailService service, int port) {
    for (int security : {SecurityOff, SecurityExplicit, SecurityImplicit, SecurityRequiredTls}) {
        if (proposedPort(service, security) == port)
            return true;
    }
    return false;
}

} // namespace qp::config
