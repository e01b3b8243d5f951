// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/EncryptionDialogs.h"
#include "compose/RecipientPlan.h"
#include "mime/MailMessage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}
namespace qp::config {
struct Account;
}

namespace qp::compose {

using mime::MailMessage;

// The text conversions replies, forwards and the editor's signature share.
// HTML to text: paragraph and line breaks become line ends, tags go, five entities decoded.
QString htmlToText(const QString& html);
// A signature with "<" or ">" goes through htmlToText; others stay.
QString signatureAsText(const QString& signature);
// A signature without tags gets "<br>" at the end of every line but the last.
QString signatureAsHtml(const QString& signature);
// The content of an HTML document's body (the whole text when it has no body element).
QString bodyContent(const QString& html);
// Reply quoting: lines re-wrapped after 80 characters at the next blank, each non-blank line
// prefixed "  > ", every line ended with CR LF.
QString replyQuoting(const QString& text);
// "<" and ">" as entities ("&" stays).
QString escapeAngles(const QString& text);

// The address a recipients text stands for: lower case, the first bracketed address.
QString reducedAddress(const QString& recipients);
// The account whose address is one of the recipients, or -1.
int accountOfRecipients(const keys::KeysContext& ctx, const QString& recipients);
// The signature of the first account with that address and a signature; empty otherwise.
QString accountSignature(const keys::KeysContext& ctx, const QString& address);
// A From text decoded; when it still holds an encoded word, only its address.
QString decodedSender(const QString& from);

// What a reply opens the editor with.
struct ReplyContent {
    QString to;
    QString subject;
    int account = -1; // the account the message was sent to, or -1
    bool plain = true;
    QString document; // the editor's plain text, or its HTML
};
// The attribution line "On <date> <from> wrote:" (the time left out at midnight).
QString attributionLine(const QDateTime& date, const QString& from);
// The reply builder's content: quoteSource is the text a plain reply quotes (the selection,
// or the plain body), htmlBody the HTML body lines (empty for none). The HTML document's
// header values are escaped; its quoted HTML is made safe by the editor that loads it.
ReplyContent buildReply(const keys::KeysContext& ctx, const MailMessage& message,
                        const QString& quoteSource, const QStringList& htmlBody, bool plain);

// What a forward is built for.
struct ForwardRequest {
    int account = -1;
    QString destination; // the forward's To text
    // A contact key file gives an encrypted forward; empty, a plain one.
    QString keyFile;
};
// The forward builder: "Fwd: " subject, Sender and From of the account, To the destination,
// the "Forwarded Message" block in front of each body, the source's attachments. None of the
// source's other recipients (Cc, Bcc) is carried. False when nothing is to be sent.
bool buildForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs, const MailMessage& source,
                  const ForwardRequest& request, MailMessage& out);
// The quick forward: the destination's recipients each decide (planEncryption), so the result is
// one encrypted copy per recipient with a key and one plain copy for the others. A message that
// arrived encrypted goes in plain only after the user said so. False when nothing is to be sent.
// `readable` is the plain forward that Sent keeps, saying who got what; `plan` (optional)
// receives the decision.
bool buildForwardCopies(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                        const MailMessage& source, int account, const QString& destination,
                        QList<OutgoingCopy>& copies, MailMessage& readable,
                        EncryptionPlan* plan = nullptr);

} // namespace qp::compose
