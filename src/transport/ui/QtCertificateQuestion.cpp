#include "transport/ui/QtCertificateQuestion.h"

#include "transport/ui/TFCertificate.h"

namespace qp::transport::ui {

bool QtCertificateQuestion::acceptCertificate(const net::CertificateProblem& problem) {
    TFCertificate window(owner_);
    return window.ask(problem);
}

} // namespace qp::transport::ui
