// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Users of the client for the message-format tests: each has a data folder, a main password,
// an own key pair and scripted dialogs.

#include "ScriptedDialogs.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace qp::test {

struct User {
    TestContext tc;
    ScriptedDialogs dialogs;
    QString name;
    QString entry;

    User(const QString& keyName, const QString& displayName, const QString& address, int bits)
        : name(keyName), entry(displayName + QStringLiteral(" <") + address + u'>') {
        tc->setMainPassword(keyName + QStringLiteral("-main-password"));
        keys::loadAddressBooks(*tc, 0);
        auto pair = crypto::generateKeyPair(bits, {});
        EXPECT_TRUE(pair && crypto::saveKeys(*tc, keyName, *pair));
        tc->options.ActiveKey = keyName;
    }
    ScriptedPrompter& prompter() { return tc.prompter; }
    QByteArray privateBlock() {
        return *crypto::readKeyFile(*tc, crypto::privateKeyPath(*tc, name));
    }
    QByteArray publicBlock() { return *crypto::readKeyFile(*tc, crypto::publicKeyPath(*tc, name)); }
};

// Gives `to` the public key of `from` as a contact key named `keyName`, linked to `from`.
inline void linkKey(User& from, User& to, const QString& keyName) {
    ASSERT_TRUE(
        crypto::writeKeyFile(*to.tc, crypto::contactKeyPath(*to.tc, keyName), from.publicBlock()));
    keys::linkKeyToAddress(*to.tc, keyName, from.entry);
}

} // namespace qp::test
