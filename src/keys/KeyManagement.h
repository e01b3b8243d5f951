// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qp::keys {
class KeysContext;
}

namespace qp::keys {

// The commands of the key windows (KeyPairDialog, KeyManagerDialog), asking through the context's
// prompter.

// "Enter an Unique File Name" / "Key Name", asked again after "The File Name is invalid"
// until the name is valid; nullopt when cancelled.
std::optional<QString> askKeyName(keys::KeysContext& ctx);

// The management window's request to add a name: a new valid name not yet in `existing`
// (compared ignoring case); a name in use is refused with the explanation.
std::optional<QString> askNewKeyPairName(keys::KeysContext& ctx, const QStringList& existing);

// The name for "Generate Key": asked with no own pair, the single pair's name after the
// overwrite question, otherwise (and after "No") the management window's add request.
std::optional<QString>
chooseGenerationName(keys::KeysContext& ctx,
                     const std::function<std::optional<QString>()>& askManagementWindow);

// Own key pairs.
void setActiveKeyPair(keys::KeysContext& ctx, const QString& name);
bool deleteOwnKeyPair(keys::KeysContext& ctx, const QString& name);
// The new name, or nullopt when nothing was renamed.
std::optional<QString> renameOwnKeyPair(keys::KeysContext& ctx, const QString& name);
// Writes the public key block to a file the user chooses. The file holds the block as it
// travels in mail (not under the main password), so any installation can import it.
bool exportPublicKey(keys::KeysContext& ctx, const QString& name);

// Contact keys.
bool deleteContactKey(keys::KeysContext& ctx, const QString& name);
// Imports a ".puorsa" file chosen by the user; the stored name, or nullopt.
std::optional<QString> importContactKey(keys::KeysContext& ctx);

// The file filter of the key exchange files ("description|pattern").
QString publicKeyFileFilter();

// The information panel's text for a selected key.
QString ownKeyInfo(const keys::KeysContext& ctx, const QString& name);
QString contactKeyInfo(const keys::KeysContext& ctx, const QString& name);

// Validation of a contact key by fingerprint. `showWarning` gets the caption and the HTML of
// the mismatch page. True when the key was added to the validated list.
bool validateContactKey(keys::KeysContext& ctx, const QString& name,
                        const std::function<void(const QString&, const QString&)>& showWarning);
// The mismatch page: each entered character that differs from the fingerprint's character at
// its position is red ("-" never is), characters past the fingerprint's length too.
QString fingerprintMismatchHtml(const QString& fingerprint, const QString& entered);

} // namespace qp::keys
