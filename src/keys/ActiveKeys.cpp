// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ActiveKeys.h"

#include "crypto/KeyFiles.h"
#include "crypto/RsaSignature.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::keys {

using namespace crypto;

namespace {

// Finds the active key pair's files, keeps the list of validated key file names, and signs or
// verifies documents. Signing starts from the active private key path, verifying from the key file
// linked to the sender. An empty path means that no usable key was found, and both operations
// report that apart from other failures.
QString activePath(const keys::KeysContext& ctx, const QString& path) {
    if (ctx.options.ActiveKey.isEmpty() || !isValidKeyName(ctx.options.ActiveKey) ||
        !QFileInfo::exists(path))
        return {};
    return path;
}

} // namespace

QString activePrivateKeyPath(const keys::KeysContext& ctx) {
    return activePath(ctx, privateKeyPath(ctx, ctx.options.ActiveKey));
}

QString activePublicKeyPath(const keys::KeysContext& ctx) {
    return activePath(ctx, publicKeyPath(ctx, ctx.options.ActiveKey));
}

bool isValidated(const keys::KeysContext& ctx, const QString& fileName) {
    return ctx.lists.validatedKeys.lines.contains(fileName, Qt::CaseInsensitive);
}

// A name already listed in another case is not added again, and the spelling in the list stays.
void addValidated(keys::KeysContext& ctx, const QString& fileName) {
    if (!isValidated(ctx, fileName))
        ctx.lists.validatedKeys.add(fileName);
}

void removeValidated(keys::KeysContext& ctx, const QString& fileName) {
    auto& list = ctx.lists.validatedKeys;
    const qsizetype before = list.lines.size();
    list.lines.removeIf(
        [&](const QString& entry) { return entry.compare(fileName, Qt::CaseInsensitive) == 0; });
    // The flag is only ever raised here, so a change still waiting from earlier is kept when
    // nothing was removed.
    list.changed = list.changed || list.lines.size() != before;
}

void renameValidated(keys::KeysContext& ctx, const QString& oldName, const QString& newName) {
    if (!isValidated(ctx, oldName))
        return;
    // Removal has to come first: in a rename from "Bob" to "bob", addValidated() would otherwise
    // find the old entry and add nothing.
    removeValidated(ctx, oldName);
    addValidated(ctx, newName);
}

int signDocument(keys::KeysContext& ctx, QByteArrayView document, QByteArray& signature) {
    const QString path = activePrivateKeyPath(ctx);
    if (path.isEmpty())
        return NoActiveKey;
    const auto pair = loadPrivateKeyFile(ctx, path);
    if (!pair)
        return SignFailed;
    platform::Prompter::ProgressSpec spec;
    spec.steps = 100;
    spec.title = resources::loadMessage(resources::MsgSigningMessage);
    spec.automatic = true;
    spec.cancelEnabled = false;
    ctx.prompter().beginProgress(spec);
    auto made = pssSign(pair->signing, document);
    // Ended before the result is checked, so the progress display also closes when signing fails.
    ctx.prompter().endProgress();
    if (!made)
        return SignFailed;
    // The caller's signature is written only on success; the earlier returns leave it untouched.
    signature = std::move(*made);
    return Signed;
}

int verifyDocumentPart(keys::KeysContext& ctx, QByteArrayView document, QByteArrayView signature,
                       const QString& sender) {
    const QString keyFile = contactKeyFileOf(ctx, sender);
    if (keyFile.isEmpty())
        return PartNoContactKey;
    // From here on a contact key is linked, so an unreadable key file counts as invalid, not as a
    // missing key.
    const auto block = readKeyFile(ctx, keyFile);
    if (!block)
        return PartInvalid;
    return verifyDocument(document, signature, *block) == SignatureValid ? PartValid : PartInvalid;
}

} // namespace qp::keys
