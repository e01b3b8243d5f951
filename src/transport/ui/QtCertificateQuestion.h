// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/CertificateTrust.h"

#include <QPointer>
#include <QWidget>

namespace qp::transport::ui {

// The windows' answer to a certificate that failed verification: the CertificateDialog window,
// modal to the owner. Set it on the transport's trust list in place of the prompter's Yes/No:
//   transport.certificateTrust().setQuestion(&question);
class QtCertificateQuestion : public net::CertificateQuestion {
public:
    explicit QtCertificateQuestion(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    bool acceptCertificate(const net::CertificateProblem& problem) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace qp::transport::ui
