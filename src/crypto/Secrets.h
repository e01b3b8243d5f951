// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/SecureWipe.h"

#include <QString>

namespace qp::crypto {

// The main password (empty before log-on) and the fixed key that protects the options file.
// Both are wiped from memory when replaced and when the value goes.
class Secrets {
public:
    explicit Secrets(QString fixedKey) : fixedKey_(std::move(fixedKey)) {}
    ~Secrets() {
        wipe(mainPassword_);
        wipe(fixedKey_);
    }
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;

    const QString& mainPassword() const { return mainPassword_; }
    void setMainPassword(const QString& password) {
        wipe(mainPassword_);
        mainPassword_ = password;
    }
    const QString& fixedKey() const { return fixedKey_; }

private:
    QString mainPassword_;
    QString fixedKey_;
};

} // namespace qp::crypto
