// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/CertificateTrust.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace qp::transport::ui {

// The question shown when a server's certificate fails verification: who the server is, why
// the certificate was refused, its fingerprint, subject, issuer and expiry, and the choice to
// trust it for this account or to refuse the connection. Refusing is the default.
// Form TFCertificate.
class CertificateDialog : public QDialog {
    Q_OBJECT
public:
    explicit CertificateDialog(QWidget* parent = nullptr);

    void setProblem(const net::CertificateProblem& problem);
    // Modal; true when the user accepted the certificate for the account.
    bool ask(const net::CertificateProblem& problem);

    QLabel* HeadingLabel = nullptr;
    QLabel* ReasonsLabel = nullptr;
    QLabel* FingerprintLabel = nullptr;
    QLabel* SubjectLabel = nullptr;
    QLabel* IssuerLabel = nullptr;
    QLabel* ExpiryLabel = nullptr;
    QLabel* QuestionLabel = nullptr;
    QPushButton* AcceptBtn = nullptr;
    QPushButton* RefuseBtn = nullptr;
};

} // namespace qp::transport::ui
