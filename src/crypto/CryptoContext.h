// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/Secrets.h"
#include "platform/Environment.h"

namespace qp::crypto {

// The environment with the secrets: what key files, encrypted files and envelopes need.
class CryptoContext : public platform::Environment {
public:
    CryptoContext(QString configPath, platform::Prompter& prompter, QString exeDir = {});

    const Secrets& secrets() const { return secrets_; }
    const QString& mainPassword() const { return secrets_.mainPassword(); }
    void setMainPassword(const QString& password) { secrets_.setMainPassword(password); }
    const QString& fixedKey() const { return secrets_.fixedKey(); }

private:
    Secrets secrets_;
};

} // namespace qp::crypto
