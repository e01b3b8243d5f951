// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace qp::keys {

class KeysContext;

// The active key pair's files: empty when no pair is active or the file is missing.
QString activePrivateKeyPath(const keys::KeysContext& ctx);
QString activePublicKeyPath(const keys::KeysContext& ctx);

// The validated list (b10.ini): key file names (with extension), compared ignoring case.
bool isValidated(const keys::KeysContext& ctx, const QString& fileName);
void addValidated(keys::KeysContext& ctx, const QString& fileName);
void removeValidated(keys::KeysContext& ctx, const QString& fileName);
void renameValidated(keys::KeysContext& ctx, const QString& oldName, const QString& newName);

enum SignResult { SignFailed = 0, Signed = 1, NoActiveKey = 2 };
// Signs with the active key pair's signing key.
int signDocument(keys::KeysContext& ctx, QByteArrayView document, QByteArray& signature);

enum VerifyPartResult { PartValid = 0, PartInvalid = 1, PartNoContactKey = 2 };
// With the contact key that the address book links to the sender; any error is "invalid".
int verifyDocumentPart(keys::KeysContext& ctx, QByteArrayView document, QByteArrayView signature,
                       const QString& sender);

} // namespace qp::keys
