// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/PublicKeyExchange.h"
#include "keys/ActiveKeys.h"

#include "crypto/KeyFiles.h"
#include "crypto/KeyRecords.h"
#include "crypto/RsaEnvelope.h"
#include "keys/ContactLookups.h"
#include "keys/KeyManagement.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// Used both when attaching the key and when looking for it in a message, so the two sides compare
// the same name, exactly and with case.
QString keyAttachmentName() {
    return QString::fromUtf16(kPublicKeyAttachmentName);
}

// Each fingerprint on a line of its own, so that it is never broken at a dash.
constexpr char16_t kReplacementDetails[] =
    u"Contact: %1\nMessage from: %2\n\nCurrent key (%3):\n%4\nNew key in this message:\n%5";
constexpr char16_t kReplacementAdvice[] =
    u"Anybody can send a message that claims to come from your contact. Replace the key only "
    u"when your contact has read the new fingerprint to you on the telephone or in person; "
    u"otherwise keep the current key.";
constexpr char16_t kSameKey[] =
    u"The Public Key attached to this message is the key named %1 that you already have. "
    u"Nothing was changed.";

// A contact without a name is shown as the bare address, without angle brackets.
QString contactText(const keys::Contact& contact) {
    return contact.name.isEmpty() ? contact.email : contact.name + u" <"_s + contact.email + u'>';
}

// The personal contact that holds the sender's address, as the user wrote it down.
QString contactOfAddress(const keys::KeysContext& ctx, const QString& from) {
    const QString address = keys::addressPartOf(from).toLower();
    if (ctx.personalBook) {
        for (const QString& line : *ctx.personalBook) {
            const auto contact = keys::parseContact(line);
            if (contact && keys::contactHasAddress(*contact, address))
                return contactText(*contact);
        }
    }
    // Reached when there is no personal book, or when no line of it both parses and holds the
    // address; the first matching line wins otherwise.
    return loadMessage(resources::MsgPublicKeyLinkedAny);
}

// What importPublicKey does next depends on this: NewKey and Replace write the key file, SameKey
// leaves it as it is, and Keep writes nothing.
enum class Replacement { NewKey, SameKey, Replace, Keep };

// Whether the block may be written over the contact key `keyName`: a missing file takes any
// key, an identical one needs nothing, a different one only after the user chose to replace it.
Replacement askReplacement(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                           const QString& keyName, const QString& question, const QString& contact,
                           const QString& from, const QByteArray& block) {
    const QString path = crypto::contactKeyPath(ctx, keyName);
    if (!QFileInfo::exists(path))
        return Replacement::NewKey;
    // The comparison is byte for byte. An existing file that cannot be read is not taken as
    // missing: the user is still asked, with an empty current fingerprint.
    const auto current = crypto::readKeyFile(ctx, path);
    if (current && *current == block)
        return Replacement::SameKey;
    const QString currentFingerprint = current ? crypto::keyFingerprint(*current) : QString();
    // Validation is looked up by the key's file name with its extension, the same form
    // importPublicKey passes to removeValidated.
    const bool validated =
        keys::isValidated(ctx, keyName + QString::fromUtf16(crypto::kContactKeyExt));
    const QString text = keyReplacementText(question, contact, from, currentFingerprint, validated,
                                            crypto::keyFingerprint(block));
    return dialogs.confirmKeyReplacement(QString::fromUtf16(kKeyReplacementCaption), text)
               ? Replacement::Replace
               : Replacement::Keep;
}

} // namespace

QString keyReplacementText(const QString& question, const QString& contact, const QString& from,
                           const QString& currentFingerprint, bool currentValidated,
                           const QString& newFingerprint) {
    const QString state =
        loadMessage(currentValidated ? resources::MsgValidated : resources::MsgNotValidated);
    // The five values go through one arg() call, which fills all places in a single pass. With
    // chained calls, a sender text containing "%4" would itself be filled in by a later value.
    return question + u"\n\n"_s +
           QString::fromUtf16(kReplacementDetails)
               .arg(contact, from, state, currentFingerprint, newFingerprint) +
           u"\n\n"_s + QString::fromUtf16(kReplacementAdvice);
}

QString attachKeyNoticeHtml() {
    // Each button sits in a form of its own, so the action submitted, OK or CANCEL, tells which
    // one was pressed.
    return u"<html><body><blockquote><p>"_s + loadMessage(resources::MsgAskPersonWhoReceive) +
           u"</p><p></p><p>"_s + loadMessage(resources::MsgHighlyRecommendedRecipientValidates) +
           u"</p></blockquote><p></p><p align=\"center\">"_s +
           loadMessage(resources::MsgClickHrefPkHere) +
           u"</p><table align=\"center\"><tr><td><form method=\"Get\" action=\"OK\">"
           u"<input type=\"submit\" value=\""_s +
           loadMessage(resources::MsgOk) +
           u"\"></form></td><td><form method=\"Get\" action=\"CANCEL\">"
           u"<input type=\"submit\" value=\""_s +
           loadMessage(resources::MsgCancel) + u"\"></form></td></tr></table></body></html>"_s;
}

// Nothing is appended until the last step, so every false return leaves the attachment list as it
// was. True means exactly one key attachment was added.
bool attachPublicKey(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                     QList<OutgoingAttachment>& attachments,
                     const std::function<void()>& showGenerator) {
    for (const OutgoingAttachment& attachment : attachments) {
        if (attachment.fileName == keyAttachmentName()) {
            ctx.prompter().information(loadMessage(resources::MsgRsaPublicKeyAlready));
            return false;
        }
    }
    // The key names are read again after the generator returns, so closing it without making a key
    // brings the question back. The loop ends with a key, with a cancel, or at once when no
    // generator was passed.
    while (crypto::ownKeyNames(ctx).isEmpty()) {
        if (!ctx.prompter().confirmYesCancel(loadMessage(resources::MsgNeedCreateRsaPublic)))
            return false;
        if (!showGenerator)
            return false;
        showGenerator();
    }
    // Having key names is not enough: the active key pair must also give a path to its public key.
    const QString publicKey = keys::activePublicKeyPath(ctx);
    if (publicKey.isEmpty()) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    if (!dialogs.showNotice(loadMessage(resources::MsgAttachRsaPublicKey), attachKeyNoticeHtml()))
        return false;
    const auto block = crypto::readKeyFile(ctx, publicKey);
    if (!block) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    // The source path stays empty because the attachment is made from the block just read, not
    // from a file the user picked.
    attachments.append({keyAttachmentName(), *block, {}});
    return true;
}

// The index counts all parts of the message, not just attachments, because importPublicKey uses it
// on the same list. The first match wins, and -1 means there is none.
int publicKeyPartIndex(const MailMessage& message) {
    const auto parts = message.parts();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == mime::MessagePart::Kind::Attachment &&
            parts[i].fileName == keyAttachmentName())
            return int(i);
    }
    return -1;
}

// True only when the key has been linked to the sender's address. False covers errors and cancels,
// but also a linked key that is identical or that the user chose to keep.
bool importPublicKey(keys::KeysContext& ctx, const MailMessage& message, int partIndex,
                     bool encryptedBody, EncryptionDialogs& dialogs) {
    const auto parts = message.parts();
    // This also catches the -1 of publicKeyPartIndex.
    if (partIndex < 0 || partIndex >= parts.size())
        return false;
    const QString from = message.from();
    QString keyName = keys::linkedKeyName(ctx, from);
    // A linked name that could not be a file name is treated as no link at all.
    if (!crypto::isValidKeyName(keyName))
        keyName.clear();
    // With a key of the sender on file, the question shows both fingerprints, so it is asked
    // once the new key is read.
    const bool linkedKeyExists =
        !keyName.isEmpty() && QFileInfo::exists(crypto::contactKeyPath(ctx, keyName));
    // Asked before anything is decrypted, so a refusal needs no private key.
    if (!linkedKeyExists &&
        !ctx.prompter().confirmYesCancel(loadMessage(resources::MsgDoWantAddAddress)))
        return false;

    // A copy, because decryption replaces the content in place while the message itself stays
    // unchanged.
    QByteArray content = parts[partIndex].data;
    if (encryptedBody) {
        const QString privateKey = keys::activePrivateKeyPath(ctx);
        if (privateKey.isEmpty()) {
            ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed) + u' ' +
                                   loadMessage(resources::MsgRsaPrivateKeyFailed));
            return false;
        }
        bool unicode = false;
        if (!crypto::deCryptBinaryStream(ctx, privateKey, content, unicode)) {
            ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed));
            return false;
        }
    }
    // A damaged or foreign attachment would give a contact key that never loads.
    if (!crypto::decodePublicKeyBlock(content, true)) {
        ctx.prompter().warning(loadMessage(resources::MsgKeyAttachmentInvalid));
        return false;
    }

    // Stays NewKey when the link names a key whose file is missing: both the question and the name
    // loop below are then skipped, and the key is written under the linked name.
    Replacement replacement = Replacement::NewKey;
    if (linkedKeyExists) {
        replacement =
            askReplacement(ctx, dialogs, keyName,
                           formatMessage(resources::MsgThereAlreadyPublicRsa, {keyName, from}),
                           contactOfAddress(ctx, from), from, content);
        if (replacement == Replacement::SameKey)
            ctx.prompter().information(QString::fromUtf16(kSameKey).arg(keyName));
        if (replacement == Replacement::SameKey || replacement == Replacement::Keep)
            return false;
    }
    // Entered only without a usable linked name. Keep leaves the name empty, so another one is
    // asked for; cancelling the input ends the import.
    while (keyName.isEmpty()) {
        const auto name = ctx.prompter().inputText(loadMessage(resources::MsgAddNewRsaPublic),
                                                   loadMessage(resources::MsgKeyName), {});
        if (!name)
            return false;
        const QString candidate = name->trimmed();
        // The name becomes a file name in the data folder; it must not lead anywhere else.
        if (const QString refusal = keys::keyNameRefusal(candidate); !refusal.isEmpty()) {
            ctx.prompter().warning(refusal);
            continue;
        }
        // The name of another contact's key is a replacement like any other.
        replacement = askReplacement(ctx, dialogs, candidate,
                                     formatMessage(resources::MsgDoWantReplacePublic, {candidate}),
                                     keys::keyOwnerOf(ctx, candidate), from, content);
        if (replacement != Replacement::Keep)
            keyName = candidate;
    }
    const QString keyFile = keyName + QString::fromUtf16(crypto::kContactKeyExt);
    // SameKey can only come from the name loop here: the user typed the name of an identical key.
    // Its file and validation stay, and only the link is added.
    if (replacement != Replacement::SameKey) {
        if (!crypto::writeKeyFile(ctx, crypto::contactKeyPath(ctx, keyName), content))
            return false;
        // Validation belongs to the file name, so without this the new key would inherit the state
        // of the old one. It follows the write, so a failed write leaves the old key's validation
        // in place.
        keys::removeValidated(ctx, keyFile);
        if (replacement == Replacement::Replace)
            keys::markReplacement(ctx, keyFile);
    }
    // Linked last, so that no address points to a key whose write failed.
    keys::linkKeyToAddress(ctx, keyName, from);
    ctx.prompter().information(loadMessage(resources::MsgRsaPublicKeyAdded));
    return true;
}

// Any linked name for the sender suppresses the offer, even if its key file is missing. A changed
// key is therefore handled only by a direct call of importPublicKey.
bool offerPublicKeyImport(keys::KeysContext& ctx, const MailMessage& message, bool encryptedBody,
                          EncryptionDialogs& dialogs) {
    const int part = publicKeyPartIndex(message);
    if (part < 0 || !keys::linkedKeyName(ctx, message.from()).isEmpty())
        return false;
    return importPublicKey(ctx, message, part, encryptedBody, dialogs);
}

} // namespace qp::compose
