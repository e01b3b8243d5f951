// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/ServerSettings.h"

namespace qp::transport::net {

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

} // namespace qp::transport::net
