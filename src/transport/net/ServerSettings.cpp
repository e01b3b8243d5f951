// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/ServerSettings.h"

namespace qp::transport::net {

using namespace Qt::Literals::StringLiterals;

// Maps the stored security number to a TLS mode, tells which modes start in the clear and need an
// upgrade, and words the message for an upgrade that did not happen. The functions keep no state.
TlsMode tlsModeOf(int securityValue) {
    switch (securityValue) {
    case 1:
        return TlsMode::Explicit;
    case 2:
        return TlsMode::Implicit;
    case 3:
        return TlsMode::RequiredStartTls;
    default:
        return TlsMode::None;
    }
}

bool upgradesWithStartTls(TlsMode mode) {
    return mode == TlsMode::Explicit || mode == TlsMode::RequiredStartTls;
}

QString startTlsUnavailableText(StartTlsFailure failure, const QString& detail) {
    QString reason;
    switch (failure) {
    case StartTlsFailure::NotOffered:
        reason = u"the server does not offer it"_s;
        break;
    case StartTlsFailure::Refused:
        reason = u"the server refused it"_s;
        break;
    case StartTlsFailure::Handshake:
        reason = u"the TLS handshake failed"_s;
        break;
    case StartTlsFailure::PreAuthenticated:
        reason = u"the server logged in before TLS was set up"_s;
        break;
    }
    // A refusal with the detail " no TLS today " reads "the server refused it (no TLS today)";
    // blank detail adds no empty brackets. The detail goes in through arg(), so a "%1" inside it
    // stays as it is.
    if (!detail.trimmed().isEmpty())
        reason += u" ("_s + detail.trimmed() + u')';
    return u"STARTTLS was not available: %1. The connection was ended before the user name and "
           "password were sent."_s.arg(reason);
}

} // namespace qp::transport::net
