// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/CryptoContext.h"

#include "crypto/FixedKey.h"

namespace qp::crypto {

// Builds the environment base first, because the fixed key is looked up under the path that base
// holds.
CryptoContext::CryptoContext(QString configPath, platform::Prompter& prompter, QString exeDir)
    : Environment(std::move(configPath), prompter, std::move(exeDir)),
      secrets_(loadFixedKey(configPathAsGiven())) {}

} // namespace qp::crypto
