// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/ui/QtCertificateQuestion.h"

#include "transport/ui/CertificateDialog.h"

namespace qp::transport::ui {

bool QtCertificateQuestion::acceptCertificate(const net::CertificateProblem& problem) {
    // owner_ is a QPointer: if the owner was destroyed, the dialog simply opens without a parent.
    CertificateDialog window(owner_);
    return window.ask(problem);
}

} // namespace qp::transport::ui
