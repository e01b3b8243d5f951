// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/MailMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

// What one recipient's contact says about encryption, without asking anything: the editor shows
// it as the user types, and the decision below starts from it.
struct RecipientStatus {
    enum class Kind {
        Plain,      // no contact, or a contact that never takes encryption
        Encrypted,  // a contact that always takes encryption, with its key at hand
        Ask,        // a contact that is asked about each message, with its key at hand
        MissingKey, // a contact that takes encryption, but its key is not linked or not on disk
    };
    QString written; // the recipient as typed ("Bob <bob@example.org>")
    QString address; // the bare address, as typed
    Kind kind = Kind::Plain;
    QString keyFile; // Encrypted and Ask: the contact key file
};

// Every address of a To, Cc or Bcc text, each with its own contact's choice. Empty items are left
// out; letter case and order are kept.
QList<RecipientStatus> recipientStatuses(const keys::KeysContext& ctx, const QString& to,
                                         const QString& cc = {}, const QString& bcc = {});

// The encryption decision for a whole message (ChooseEncryption, per recipient). Each address
// looks up its own contact; a recipient with a key that takes encryption gets a copy of its own,
// encrypted to that key; the others share one plain copy. Nobody who could not get the
// encrypted message receives a plain one without the user's word.
struct EncryptionPlan {
    struct Copy {
        QString address; // the bare address that alone receives this copy
        QString keyFile;
    };
    bool proceed = true; // false: do not send at all
    QList<Copy> encrypted;
    QStringList plain;   // bare addresses that share the plain copy
    QStringList leftOut; // bare addresses the user chose to leave out
    bool encrypts() const { return !encrypted.isEmpty(); }
    // "encrypted: a, b; unencrypted: c; left out: d" — what the Sent copy records.
    QString deliveryRecord() const;
};

// `arrivedEncrypted`: the content came from a message that arrived encrypted (a forward); plain
// copies then need the user's word even when nobody takes encryption.
EncryptionPlan planEncryption(keys::KeysContext& ctx, const QList<RecipientStatus>& recipients,
                              bool arrivedEncrypted = false);

// One copy of an outgoing message with its own envelope: the addresses that alone receive it
// (RCPT TO), whatever its header fields say.
struct OutgoingCopy {
    mime::MailMessage message;
    QStringList envelope;
    QString keyFile; // the contact key it is encrypted to; empty for the plain copy
};

// The local header of a Sent copy that records who got the message how; never sent.
inline constexpr char16_t kDeliveryHeader[] = u"X-Quillpost-Delivery";

} // namespace qp::compose
