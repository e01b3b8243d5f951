// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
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

} // namespace qp::config
