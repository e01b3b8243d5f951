// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/RecipientPlan.h"

#include "crypto/KeyFiles.h"
#include "keys/ActiveKeys.h"
#include "keys/ContactLookups.h"
#include "keys/KeyManagement.h"
#include "keys/KeysContext.h"
#include "mime/MailMessage.h"
#include "platform/Prompter.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Decides which recipients get a message encrypted, in plain or not at all. recipientStatuses
// splits the address fields and uses statusOf to look up each contact's encryption option and key
// file. planEncryption then sorts these statuses into the lists of an EncryptionPlan and asks the
// user wherever a choice is needed. Cancelling one of its questions that offer Cancel yields a
// plan whose first field is false and whose lists are empty. deliveryRecord puts the finished plan
// into words.
RecipientStatus statusOf(const keys::KeysContext& ctx, const QString& written) {
    RecipientStatus s;
    s.written = written.trimmed();
    s.address = keys::addressPartOf(s.written);
    QString keyName;
    const int option = keys::contactOptionOf(ctx, s.address, keyName);
    // Option 0 leaves the kind at its initial value and the key file empty.
    if (option == 0)
        return s;
    keyName = keyName.trimmed();
    // The name is checked before it becomes part of a path; an invalid one is treated like a key
    // file that does not exist.
    const QString keyFile =
        crypto::isValidKeyName(keyName) ? crypto::contactKeyPath(ctx, keyName) : QString();
    if (keyFile.isEmpty() || !QFileInfo::exists(keyFile)) {
        s.kind = RecipientStatus::Kind::MissingKey;
        return s;
    }
    // Option 1 asks for each message and any other nonzero option encrypts without asking. Both
    // are reached only with an existing key file, so a contact to be asked about whose key is gone
    // counts as MissingKey.
    s.kind = option == 1 ? RecipientStatus::Kind::Ask : RecipientStatus::Kind::Encrypted;
    s.keyFile = keyFile;
    return s;
}

// Ignores case, so two spellings of an address that differ only in capitals count as one
// recipient.
bool containsAddress(const QStringList& list, const QString& address) {
    return list.contains(address, Qt::CaseInsensitive);
}

QString joined(const QStringList& addresses) {
    return addresses.join(u", "_s);
}

} // namespace

QList<RecipientStatus> recipientStatuses(const keys::KeysContext& ctx, const QString& to,
                                         const QString& cc, const QString& bcc) {
    QList<RecipientStatus> result;
    for (const QString& text : {to, cc, bcc}) {
        for (const QString& item : mime::MailMessage::splitRecipients(text)) {
            // Blank items, as between two commas, and items without an address are dropped.
            // Repeated addresses stay in the result; planEncryption removes them.
            if (item.trimmed().isEmpty() || keys::addressPartOf(item).isEmpty())
                continue;
            result.append(statusOf(ctx, item));
        }
    }
    return result;
}

// Groups without addresses are left out: with A encrypted and B and C in plain the record reads
// "encrypted: A; unencrypted: B, C". A plan with no recipients gives an empty string.
QString EncryptionPlan::deliveryRecord() const {
    QStringList pieces;
    QStringList addresses;
    for (const Copy& c : encrypted)
        addresses.append(c.address);
    if (!addresses.isEmpty())
        pieces.append(u"encrypted: "_s + joined(addresses));
    if (!plain.isEmpty())
        pieces.append(u"unencrypted: "_s + joined(plain));
    if (!leftOut.isEmpty())
        pieces.append(u"left out: "_s + joined(leftOut));
    return pieces.join(u"; "_s);
}

EncryptionPlan planEncryption(keys::KeysContext& ctx, const QList<RecipientStatus>& recipients,
                              bool arrivedEncrypted) {
    platform::Prompter& prompter = ctx.prompter();
    EncryptionPlan plan;
    QStringList seen;
    QStringList missingKey; // takes encryption, but there is no key to encrypt with
    // Counts entries before duplicates are dropped, so one address in both To and Cc gets the
    // question that names it.
    const bool single = recipients.size() == 1;
    for (const RecipientStatus& r : recipients) {
        // The same address in To and Cc receives the message once.
        if (containsAddress(seen, r.address))
            continue;
        // The first entry for an address decides, which also means at most one question per
        // address.
        seen.append(r.address);
        switch (r.kind) {
        case RecipientStatus::Kind::Plain:
            plan.plain.append(r.address);
            break;
        case RecipientStatus::Kind::MissingKey:
            missingKey.append(r.address);
            break;
        case RecipientStatus::Kind::Ask: {
            const QString question =
                single ? loadMessage(resources::MsgAskEncryptMessage)
                       : u"Do you want to encrypt this message for %1?"_s.arg(r.address);
            // Encrypting needs no further lookup here, because this kind comes with a key file.
            if (prompter.confirmYesNo(question))
                plan.encrypted.append({r.address, r.keyFile});
            else
                plan.plain.append(r.address);
            break;
        }
        case RecipientStatus::Kind::Encrypted:
            plan.encrypted.append({r.address, r.keyFile});
            break;
        }
    }

    // Nobody gets an encrypted copy. Recipients with a missing key join the plain list only after
    // the user agrees, and a message that arrived encrypted needs a second consent covering that
    // enlarged list.
    if (!plan.encrypts()) {
        if (!missingKey.isEmpty()) {
            if (!prompter.confirmYesCancel(resources::formatMessage(
                    resources::MsgCannotEncryptMissingKey, {joined(missingKey)})))
                return {false, {}, {}, {}};
            plan.plain += missingKey;
        }
        if (arrivedEncrypted && !plan.plain.isEmpty() &&
            !prompter.confirmYesCancel(
                u"This message arrived encrypted. Do you want to forward it to %1 without "
                "encryption?"_s.arg(joined(plan.plain))))
            return {false, {}, {}, {}};
        return plan;
    }

    // Somebody gets the message encrypted: nobody else gets it in plain without being named.
    const QStringList withoutKey = plan.plain + missingKey;
    if (!withoutKey.isEmpty()) {
        QString text =
            withoutKey.size() == 1
                ? u"%1 has no key to encrypt this message with."_s.arg(withoutKey[0])
                : u"%1 have no key to encrypt this message with."_s.arg(joined(withoutKey));
        if (arrivedEncrypted)
            text += u" The message arrived encrypted."_s;
        text += u"\n\nYes: send an unencrypted copy to %1.\nNo: leave %1 out; the others get "
                "the message encrypted.\nCancel: send nothing."_s.arg(
                    withoutKey.size() == 1 ? u"this recipient"_s : u"them"_s);
        switch (prompter.confirmYesNoCancel(text)) {
        case platform::Prompter::Answer::Cancel:
            return {false, {}, {}, {}};
        case platform::Prompter::Answer::Yes:
            // Takes over the recipients with a missing key as well as those already in plain.
            plan.plain = withoutKey;
            break;
        case platform::Prompter::Answer::No:
            // Leaves out both groups, including recipients who were already down for a plain copy;
            // the encrypted list stays as it was.
            plan.leftOut = withoutKey;
            plan.plain.clear();
            break;
        }
    }

    // A key that arrived in place of another one is used only once the sender agreed to it.
    for (const EncryptionPlan::Copy& c : plan.encrypted) {
        const QString keyFileName = QFileInfo(c.keyFile).fileName();
        if (!keys::isReplacementUnconfirmed(ctx, keyFileName))
            continue;
        // Cancel stops the whole message, not just this recipient. Replacements agreed to earlier
        // in the loop have already been confirmed and are not taken back.
        if (!prompter.confirmYesCancel(keys::replacedKeyQuestion(ctx, keyFileName)))
            return {false, {}, {}, {}};
        keys::confirmReplacement(ctx, keyFileName);
    }
    for (const EncryptionPlan::Copy& c : plan.encrypted) {
        // Only a notice: sending goes on, and it appears once however many keys are not validated.
        if (!keys::isValidated(ctx, QFileInfo(c.keyFile).fileName())) {
            prompter.information(loadMessage(resources::MsgKeyNotValidatedYet));
            break;
        }
    }
    return plan;
}

} // namespace qp::compose
