// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/EncryptionDialogs.h"
#include "mime/MailMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

using mime::MailMessage;

// One attachment of the editor: its name and content, and the file it came from (if any).
struct OutgoingAttachment {
    QString fileName;
    QByteArray data;
    QString sourcePath;
};

// What the message editor's "Send" works from.
struct EditorFields {
    QString accountEntry;       // the selected entry of the account list, "Name <address>"
    QStringList accountEntries; // the whole list, offered by the fake-sender box
    QString to;
    QString cc;
    QString subject;
    bool usePlainText = false; // "Use Plain Text"
    QString plainText;         // the editor's text
    QString html;              // the editor's content exported as HTML
    QList<OutgoingAttachment> attachments;
};

// What every recipient's encrypted copy shares, decided once per send: the sender and subject
// shown (fake ones when the options hide the real ones), the body text with its markers, the
// visible notice, the recipients' header fields and the attachments. The body is wiped with it.
struct EncryptedDraft {
    EncryptedDraft() = default;
    EncryptedDraft(const EncryptedDraft&) = delete;
    EncryptedDraft& operator=(const EncryptedDraft&) = delete;
    ~EncryptedDraft();
    QString sender;
    QString subject;
    QString to;
    QString cc;
    QString body;
    QString notice;
    QList<OutgoingAttachment> attachments;
};

// The questions of an encrypted send (fakes, unencrypted body text), asked once. False means
// nothing is to be sent (the user cancelled).
bool prepareEncryptedMessage(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                             const EditorFields& fields, EncryptedDraft& draft);
// One recipient's copy: the draft encrypted to the contact key file and signed with the active
// key pair. False after an error was shown.
bool encryptDraft(keys::KeysContext& ctx, const EncryptedDraft& draft, const QString& keyFile,
                  MailMessage& out);

// The encrypted message from the editor's fields, for the contact key file. False means
// nothing is to be sent (an error was shown, or the user cancelled a dialog).
bool loadEncMessageFields(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                          const EditorFields& fields, const QString& keyFile, MailMessage& out);
// The plain message from the editor's fields: drafts, the queue, unencrypted sending and the
// local copy of an encrypted send.
bool loadMessageFields(const keys::KeysContext& ctx, const EditorFields& fields, MailMessage& out);
// The header block of an outgoing message (From and Reply-To the sender, To, Cc, Subject, the
// date now, MIME-Version), without the empty line: the body's own headers follow.
QByteArray outgoingHeaders(const QString& sender, const QString& to, const QString& cc,
                           const QString& subject);
// The local Sent copy of an encrypted send: the plain message marked "QVKEncryption" 1.05.
bool buildSentCopy(const keys::KeysContext& ctx, const EditorFields& fields, MailMessage& out);

// The forward's questions (as prepareEncryptedMessage). `fields.accountEntry` is the forward's
// Sender field, `fields.to`/`cc`/`subject` as prepared; `fromText` is the forward's From text that
// a sender marker carries. The body is the first non-empty of the two lists; the attachments are
// those of `original`.
bool prepareEncryptedForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                             const EditorFields& fields, const QString& fromText,
                             const MailMessage& original, const QStringList& firstBody,
                             const QStringList& secondBody, EncryptedDraft& draft);
// A forward to one contact key (prepareEncryptedForward and encryptDraft).
bool buildEncryptedForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                           const EditorFields& fields, const QString& fromText,
                           const MailMessage& original, const QString& keyFile,
                           const QStringList& firstBody, const QStringList& secondBody,
                           MailMessage& out);

// The client's own unencrypted body text of encrypted messages.
QString defaultUnencryptedBodyText();
// The text currently used: the one set for this run through "Set Unencrypted Body", else the
// client's own.
QString currentUnencryptedBodyText(const keys::KeysContext& ctx);
// UnencryptedBodyDialog. `ask` in: called while sending; out: false when the user cancelled.
// Returns the text to use.
QString askUnencryptedBodyText(keys::KeysContext& ctx, EncryptionDialogs& dialogs, bool& ask);

// The encrypted-body attachment's layout: magic 8E E3 4F 73, L1, L2 (32-bit little-endian),
// the body envelope, its signature, then one signature per attachment.
QByteArray encryptedBodyBlob(const QByteArray& envelope, const QByteArray& signature,
                             const QList<QByteArray>& attachmentSignatures);

} // namespace qp::compose
