// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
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

// Why a typed key name cannot be taken, empty when it can: "The File Name is invalid" for a
// name that cannot be a key file's, the same with the characters named for a name that the
// address book's code page (Windows-1252) cannot keep, so that its link would be lost.
QString keyNameRefusal(const QString& name);

// "Enter an Unique File Name" / "Key Name", asked again after the refusal's reason until the
// name is valid; nullopt when cancelled.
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
// A fingerprint as people read it out and type it: letter case, spaces and dashes do not count.
// Never true for an empty fingerprint (an unreadable key).
bool fingerprintMatches(const QString& fingerprint, const QString& typed);
// The mismatch page. It is made from what was typed alone: showing the key's fingerprint, or
// marking which typed characters are wrong, would let anyone "validate" a key by copying it.
QString fingerprintMismatchHtml(const QString& entered);

// Keys that took the place of another key of the same file name, kept with the time of the
// change in an encrypted list in the data folder until the user validates the new key, agrees
// to encrypt to it, or deletes it.
inline constexpr char16_t kReplacedKeysFile[] = u"replacedkeys.ini";
// Records that the key file (e.g. "bob.puorsa") replaced another key at `when`.
void markReplacement(keys::KeysContext& ctx, const QString& keyFileName,
                     const QDateTime& when = QDateTime::currentDateTimeUtc());
// True when the key file (file name, e.g. "bob.puorsa") replaced another key for its contact
// and no message has been encrypted to it since the user was asked.
bool isReplacementUnconfirmed(const KeysContext& ctx, const QString& keyFileName);
// Called once the user agreed to encrypt to that key: the question is not asked again.
void confirmReplacement(KeysContext& ctx, const QString& keyFileName);
// The question text for the first message to a replaced key (names the contact, says the key
// changed on <date> and is not validated, asks whether to encrypt to it anyway).
QString replacedKeyQuestion(const KeysContext& ctx, const QString& keyFileName);

} // namespace qp::keys
