// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/Account.h"
#include "config/Options.h"
#include "config/SharedLists.h"
#include "crypto/CryptoContext.h"

namespace qp::config {

// The settings of a session, read once and kept for the whole run: the options, the accounts
// and the shared lists.
class ConfigContext : public crypto::CryptoContext {
public:
    using CryptoContext::CryptoContext;

    Options options;
    AccountList accounts;
    SharedLists lists;
};

} // namespace qp::config
