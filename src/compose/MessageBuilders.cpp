// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/MessageBuilders.h"
#include "keys/ActiveKeys.h"

#include "compose/MimeAssembly.h"
#include "compose/ReceivedDecryption.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaEnvelope.h"
#include "crypto/RsaSignature.h"
#include "crypto/Scrambler.h"
#include "crypto/SecureWipe.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <iterator>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Builds outgoing messages from the editor's fields, either encrypted or as plain MIME. The
// encrypted way has two steps: prepareEncrypted asks the user what it needs and fills an
// EncryptedDraft, then encryptDraft encrypts and signs the draft into a MailMessage. A new message
// and a forward share both steps and differ in the EncryptedBuild that editorBuild or forwardBuild
// fills. The plain way, loadMessageFields, writes the raw bytes of the message and lets the model
// parse them. The readable body in a draft is wiped when it is replaced and when the draft is
// destroyed.
constexpr char16_t kDefaultBodyText[] = {
    0x00A2, 0x00A7, 0x00AF, 0x00BB, 0x0040, 0x00B6, 0x0071, 0x00CB, 0x00C0, 0x00B4, 0x0070, 0x0095,
    0x0068, 0x00C7, 0x00A9, 0x003A, 0x0083, 0x0071, 0x0070, 0x00B2, 0x009C, 0x00CE, 0x009D, 0x00AC,
    0x007C, 0x002A, 0x00AA, 0x0088, 0x00AD, 0x002E, 0x00A3, 0x00B9, 0x0055, 0x0081, 0x00A7, 0x008C,
    0x0049, 0x0083, 0x00B5, 0x00C5, 0x00C1, 0x0066, 0x0077, 0x00B2, 0x00DA, 0x00B5, 0x00AD, 0x0071,
    0x00A4, 0x003C, 0x00A6, 0x0087, 0x0075, 0x0070, 0x00CB, 0x0090, 0x0083, 0x00D1, 0x0099, 0x0070,
    0x0064, 0x008E, 0x00B7, 0x00A0, 0x00C0, 0x0030, 0x0070, 0x00AF, 0x00D1, 0x0074, 0x008A, 0x00BF,
    0x0084, 0x00B2, 0x0088, 0x009B, 0x00B6, 0x0091, 0x00A1, 0x0050, 0x0096, 0x0061, 0x0071, 0x006C,
    0x0083, 0x00A6, 0x00B2, 0x00C5, 0x002E, 0x0081, 0x00BE, 0x0033};

// Tells whether the text leaves the range of ISO-8859-1: U+00E9 fits, U+20AC does not. Characters
// stored as surrogate pairs count as wide too, since both halves lie above 0xFF.
bool hasWideCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

// The suffix is added without a separator, so a caller passes its own leading space.
void showSendError(keys::KeysContext& ctx, int reason, const QString& suffix = {}) {
    ctx.prompter().error(loadMessage(resources::MsgSendFailedError) + loadMessage(reason) + suffix);
}

// The shared part of the editor's build and the forward's: fakes, markers, the body envelope,
// the signatures, the attachments and the visible message.
struct EncryptedBuild {
    QString sender;       // the account entry (editor) or Sender field (forward)
    QString markerSender; // what a sender marker carries
    QString subject;
    // The real subject, put into the encrypted body when the visible one is replaced.
    QString markerSubject;
    QStringList senderChoices;
    // Selects how prepareEncrypted decides that a marker is needed: by the changed flags for a
    // forward, by comparing the texts otherwise.
    bool forward = false;
    QString body;
    QList<OutgoingAttachment> attachments;
};

// Returns false when the user cancels either window. The draft is written only after the last
// question, so a cancel leaves it as it was.
bool prepareEncrypted(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                      const EditorFields& fields, const EncryptedBuild& build,
                      EncryptedDraft& draft) {
    const config::Options& o = ctx.options;
    QString sender = build.sender;
    QString subject = build.subject;
    bool senderChanged = false;
    bool subjectChanged = false;
    if (o.hideSubject || o.hideSender) {
        // The window opens only if a text to hide has no preset. With a preset subject and no
        // preset sender, it shows the preset subject beside the real sender; with all wanted
        // presets there, nothing is asked.
        if ((o.hideSubject && o.fakeSubject.isEmpty()) ||
            (o.hideSender && o.fakeSender.isEmpty())) {
            // A preset is shown only for what the user chose to hide.
            const QString subjectShown =
                o.hideSubject && !o.fakeSubject.isEmpty() ? o.fakeSubject : subject;
            const QString senderShown =
                o.hideSender && !o.fakeSender.isEmpty() ? o.fakeSender : sender;
            const auto fakes =
                dialogs.askFakes(subjectShown, {subject}, senderShown, build.senderChoices);
            if (!fakes)
                return false;
            // The flags are set before sender and subject take the new texts, as they compare
            // against the old ones. The answer is trimmed and the old text is not, so a subject
            // with outer spaces counts as changed even if the user leaves it alone.
            senderChanged = fakes->sender.trimmed() != sender;
            subjectChanged = fakes->subject.trimmed() != subject;
            sender = fakes->sender.trimmed();
            subject = fakes->subject.trimmed();
        } else {
            if (o.hideSubject) {
                // A preset counts as a change without a comparison, even if it equals the real
                // subject.
                subject = o.fakeSubject;
                subjectChanged = true;
            }
            if (o.hideSender) {
                sender = o.fakeSender;
                senderChanged = true;
            }
        }
    }

    QString body = build.body;
    // The sender marker is put in front first and the subject marker second, so a body with both
    // begins with the subject, then the sender, then the text. Code that reads the markers back
    // depends on this order.
    if (build.forward) {
        if (senderChanged)
            body.prepend(build.markerSender + QString::fromUtf16(kMarkerSender));
        if (subjectChanged)
            body.prepend(build.markerSubject + QString::fromUtf16(kMarkerSubject));
    } else {
        // Compared without regard to case: a visible sender that differs from the real one only in
        // case adds no marker.
        if (sender.compare(build.sender, Qt::CaseInsensitive) != 0)
            body.prepend(build.markerSender + QString::fromUtf16(kMarkerSender));
        if (subject.compare(build.subject, Qt::CaseInsensitive) != 0)
            body.prepend(build.markerSubject + QString::fromUtf16(kMarkerSubject));
    }

    // Carries a value both ways: true going in means that a message is being sent, false coming
    // back means that the user cancelled.
    bool ask = true;
    const QString notice = askUnencryptedBodyText(ctx, dialogs, ask);
    if (!ask) {
        // A QString frees its memory without clearing it, so the text is wiped before this early
        // return.
        crypto::wipe(body);
        return false;
    }
    // The draft may hold a body from an earlier call, which the move below would release unwiped.
    crypto::wipe(draft.body);
    draft.body = std::move(body);
    draft.sender = sender;
    draft.subject = subject;
    draft.to = fields.to;
    draft.cc = fields.cc;
    draft.notice = notice;
    draft.attachments = build.attachments;
    return true;
}

} // namespace

EncryptedDraft::~EncryptedDraft() {
    crypto::wipe(body);
}

// Shows an error and returns false as soon as one encryption or signature fails. `out` is not
// touched until all of them have succeeded, so no half-built message results.
bool encryptDraft(keys::KeysContext& ctx, const EncryptedDraft& draft, const QString& keyFile,
                  MailMessage& out) {
    const bool unicode = hasWideCharacter(draft.body);
    QByteArray envelope;
    if (!crypto::encryptTextStream(ctx, keyFile, draft.body, envelope, unicode)) {
        showSendError(ctx, resources::MsgTextEncryptFailed);
        return false;
    }
    QByteArray signature;
    // The signature is made over the envelope and not over the readable text, so it can be checked
    // without decrypting.
    if (keys::signDocument(ctx, envelope, signature) != keys::Signed) {
        showSendError(ctx, resources::MsgSignatureFailed);
        return false;
    }

    // Both lists grow together. The body blob stores the signatures without names, so their order
    // alone ties them to the attachments.
    QList<QByteArray> signatures;
    QList<std::pair<QString, QByteArray>> envelopes;
    for (qsizetype i = 0; i < draft.attachments.size(); ++i) {
        const OutgoingAttachment& attachment = draft.attachments[i];
        // The second name is reserved for the body blob added at the end; an attachment with the
        // same name could not be told from it.
        if (attachment.fileName.isEmpty() ||
            attachment.fileName == QString::fromUtf16(kEncryptedBodyName))
            continue;
        QByteArray data = attachment.data;
        // Content held in memory comes first, and the file is read only if there is none.
        // loadMessageFields prefers the file instead.
        if (data.isEmpty() && !attachment.sourcePath.isEmpty())
            data = platform::readWholeFile(attachment.sourcePath).value_or(QByteArray());
        // Works in place: data goes in readable and comes out as the envelope, which is what gets
        // signed and attached below.
        if (!crypto::encryptBinaryStream(ctx, keyFile, data, false)) {
            showSendError(ctx, resources::MsgTextEncryptFailed);
            return false;
        }
        QByteArray attachmentSignature;
        if (keys::signDocument(ctx, data, attachmentSignature) != keys::Signed) {
            // The number is the position in the draft's list, counted from 0 and including the
            // attachments passed over.
            showSendError(ctx, resources::MsgSignatureFailed, u' ' + QString::number(i));
            return false;
        }
        signatures.append(attachmentSignature);
        envelopes.append({attachment.fileName, data});
    }
    const QByteArray blob = encryptedBodyBlob(envelope, signature, signatures);

    out.clear();
    out.setFrom(draft.sender);
    out.setReplyTo(draft.sender);
    out.setSubject(draft.subject);
    out.setTo(MailMessage::splitRecipients(draft.to));
    out.setCc(MailMessage::splitRecipients(draft.cc));
    out.setDate(QDateTime::currentDateTime());
    // The visible body is the notice for readers without the client, in ISO-8859-1 and
    // base64; multipart/mixed comes with the first attachment.
    out.setCharset(u"ISO-8859-1"_s);
    out.setTransferEncoding(u"base64"_s);
    out.setBodyLines(platform::splitLines(draft.notice));
    for (const auto& [name, data] : envelopes)
        out.addMemoryAttachment(name, data);
    // The encrypted body travels as an attachment of its own, after the user's attachments.
    out.addMemoryAttachment(QString::fromUtf16(kEncryptedBodyName), blob);
    return true;
}

namespace {

EncryptedBuild editorBuild(const EditorFields& fields) {
    EncryptedBuild build;
    build.sender = fields.accountEntry;
    build.markerSender = fields.accountEntry;
    build.subject = fields.subject;
    build.markerSubject = fields.subject;
    build.senderChoices = fields.accountEntries;
    // Only one form of the text is encrypted, so the other one is not sent.
    build.body = fields.usePlainText ? fields.plainText : fields.html;
    build.attachments = fields.attachments;
    return build;
}

// The marker carries the text of the From field, while the visible sender starts as the account
// entry. The attachments are taken from the original message and not from the editor's fields.
EncryptedBuild forwardBuild(const keys::KeysContext& ctx, const EditorFields& fields,
                            const QString& fromText, const MailMessage& original,
                            const QStringList& firstBody, const QStringList& secondBody) {
    EncryptedBuild build;
    build.forward = true;
    build.sender = fields.accountEntry;
    build.markerSender = fromText;
    build.subject = fields.subject;
    build.markerSubject = fields.subject;
    for (const config::Account& account : ctx.accounts)
        build.senderChoices.append(account.UserName + u" <"_s + account.UserEmail + u'>');
    // The second body is used only if the first has no lines at all; a first body with one empty
    // line still wins.
    build.body = (firstBody.isEmpty() ? secondBody : firstBody).join(u"\r\n"_s);
    for (const auto& part : original.parts()) {
        // The source path stays empty, so encryptDraft works from the content in memory.
        if (part.kind == mime::MessagePart::Kind::Attachment)
            build.attachments.append({part.fileName, part.data, {}});
    }
    return build;
}

} // namespace

// Fills a temporary message only to have it write the headers, then strips those that describe its
// content. The result ends right after MIME-Version, without the empty line, so the caller must
// append content headers, an empty line and the body.
QByteArray outgoingHeaders(const QString& sender, const QString& to, const QString& cc,
                           const QString& subject) {
    MailMessage headers;
    headers.setFrom(sender);
    headers.setReplyTo(sender);
    headers.setTo(MailMessage::splitRecipients(to));
    headers.setCc(MailMessage::splitRecipients(cc));
    headers.setSubject(subject);
    headers.setDate(QDateTime::currentDateTime());
    QByteArray head = assembly::headersWithoutContent(headers.saveToBytes());
    head.chop(2); // the empty line comes after the body's own headers
    // Removed from its place and added again at the end, so that it stands directly before the
    // content headers and appears once.
    head.replace("MIME-Version: 1.0\r\n", "");
    return head + "MIME-Version: 1.0\r\n";
}

// The blob starts with three 32-bit words: a constant, the envelope's size and the signature's
// size. The envelope, its signature and the attachment signatures follow without separators. With
// an envelope of 1000 bytes and a signature of 256, the signature starts at 12 + 1000 = 1012 and
// the attachment signatures at 1268. The sizes of the latter are not stored.
QByteArray encryptedBodyBlob(const QByteArray& envelope, const QByteArray& signature,
                             const QList<QByteArray>& attachmentSignatures) {
    QByteArray blob;
    char word[4];
    for (std::uint32_t value : {std::uint32_t(0x734FE38E), std::uint32_t(envelope.size()),
                                std::uint32_t(signature.size())}) {
        // Fixes the byte order, so the blob is the same on every platform.
        qToLittleEndian(value, word);
        blob.append(word, 4);
    }
    blob += envelope + signature;
    for (const QByteArray& s : attachmentSignatures)
        blob += s;
    return blob;
}

QString defaultUnencryptedBodyText() {
    // The table is turned into text on each call, and its length is taken from the array, so a
    // changed table needs no separate count.
    return crypto::unscrambleText(kDefaultBodyText, qsizetype(std::size(kDefaultBodyText)));
}

QString currentUnencryptedBodyText(const keys::KeysContext& ctx) {
    // An empty option stands for the default text, so clearing it brings the default back.
    return ctx.options.RSAText.isEmpty() ? defaultUnencryptedBodyText() : ctx.options.RSAText;
}

// `ask` is true on entry when a message is being sent and false when the text is only being
// edited. On return it is false after a cancel, and the text returned then is the current one,
// unchanged.
QString askUnencryptedBodyText(keys::KeysContext& ctx, EncryptionDialogs& dialogs, bool& ask) {
    const bool sending = ask;
    const QString text = currentUnencryptedBodyText(ctx);
    // `ask` is still true here, so the caller goes on with sending although no window was shown.
    if (sending && !ctx.options.askForRSAText)
        return text;
    bool alwaysAsk = true;
    const auto chosen =
        dialogs.askUnencryptedBodyText(text, defaultUnencryptedBodyText(), sending, alwaysAsk);
    if (!chosen) {
        ask = false;
        return text;
    }
    // While sending, the chosen text serves this message alone and only the check box is
    // remembered. Otherwise the text itself becomes the new setting.
    if (sending)
        ctx.options.askForRSAText = alwaysAsk;
    else
        ctx.options.RSAText = *chosen; // remembered for the rest of the run
    ask = true;
    return *chosen;
}

// Ends once the user's questions are answered; encryptDraft can then run later on the draft alone.
bool prepareEncryptedMessage(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                             const EditorFields& fields, EncryptedDraft& draft) {
    return prepareEncrypted(ctx, dialogs, fields, editorBuild(fields), draft);
}

bool loadEncMessageFields(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                          const EditorFields& fields, const QString& keyFile, MailMessage& out) {
    EncryptedDraft draft;
    // After a cancel the encryption is skipped. Cancel and failure both give false, but only a
    // failure has shown an error. The local draft wipes its body on return in either case.
    return prepareEncryptedMessage(ctx, dialogs, fields, draft) &&
           encryptDraft(ctx, draft, keyFile, out);
}

bool prepareEncryptedForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                             const EditorFields& fields, const QString& fromText,
                             const MailMessage& original, const QStringList& firstBody,
                             const QStringList& secondBody, EncryptedDraft& draft) {
    return prepareEncrypted(ctx, dialogs, fields,
                            forwardBuild(ctx, fields, fromText, original, firstBody, secondBody),
                            draft);
}

bool buildEncryptedForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                           const EditorFields& fields, const QString& fromText,
                           const MailMessage& original, const QString& keyFile,
                           const QStringList& firstBody, const QStringList& secondBody,
                           MailMessage& out) {
    EncryptedDraft draft;
    return prepareEncryptedForward(ctx, dialogs, fields, fromText, original, firstBody, secondBody,
                                   draft) &&
           encryptDraft(ctx, draft, keyFile, out);
}

bool loadMessageFields(const keys::KeysContext& ctx, const EditorFields& fields, MailMessage& out) {
    Q_UNUSED(ctx);
    // Matters for plain text only, which stays in ISO-8859-1 when it can; a message with HTML uses
    // UTF-8 for both of its parts.
    const bool wide = hasWideCharacter(fields.plainText);
    QByteArray body;
    if (fields.usePlainText) {
        body = assembly::textPart(u"text/plain"_s, wide ? u"UTF-8"_s : u"ISO-8859-1"_s,
                                  fields.plainText);
    } else {
        // In multipart/alternative the preferred form comes last, so the HTML follows the plain
        // text.
        body = assembly::multipart(
            u"alternative"_s, {assembly::textPart(u"text/plain"_s, u"UTF-8"_s, fields.plainText),
                               assembly::textPart(u"text/html"_s, u"UTF-8"_s, fields.html)});
    }
    // The message is written into one array, the attachments encoded straight into it (those
    // from files read in pieces), and the model reads that array in place: a large attachment
    // costs its encoded size once, not a copy per step of the assembly.
    QByteArray message = outgoingHeaders(fields.accountEntry, fields.to, fields.cc, fields.subject);
    // Room for all of it at once: grown step by step, a large message would pass through
    // copies of itself.
    qint64 room = message.size() + body.size() + 1024;
    for (const OutgoingAttachment& attachment : fields.attachments) {
        const QFileInfo file(attachment.sourcePath);
        // Whether the file or the content in memory is used is decided only while writing, so the
        // larger size is reserved. A file that does not exist has size 0.
        const qint64 size = std::max<qint64>(attachment.data.size(),
                                             attachment.sourcePath.isEmpty() ? 0 : file.size());
        // Base64 turns 3 bytes into 4 characters, and each line of 76 gets a line break of 2. For
        // 3000 bytes that is 4000 characters and 52 full lines, or 4056 bytes; the 80 covers the
        // last, partial line, and 1024 is left for the part's headers, 5160 in all.
        room += (size + 2) / 3 * 4 / 76 * 78 + 80 + 1024;
    }
    message.reserve(qsizetype(room));
    // The body brings its own content headers, so without attachments it completes the message
    // directly after the outgoing headers.
    if (fields.attachments.isEmpty()) {
        message += body;
    } else {
        // The writer and the code here append to the same array, so the order of calls is the
        // layout: nextPart before each part, the body first, and finish after the last one.
        assembly::MultipartWriter mixed(message, u"mixed"_s);
        mixed.nextPart();
        message += body;
        for (const OutgoingAttachment& attachment : fields.attachments) {
            mixed.nextPart();
            // A file that is gone from its path still travels with the content the editor
            // holds.
            bool read = false;
            // The file is preferred because it can be read in pieces; `read` stays false if it is
            // missing, does not open or cannot be appended.
            if (!attachment.sourcePath.isEmpty() && QFileInfo::exists(attachment.sourcePath)) {
                QFile file(attachment.sourcePath);
                read = file.open(QIODevice::ReadOnly) &&
                       assembly::appendAttachmentPart(message, attachment.fileName, file);
            }
            if (!read)
                assembly::appendAttachmentPart(message, attachment.fileName, attachment.data);
        }
        // Closes the multipart and must come before the array is parsed below.
        mixed.finish();
    }
    out.clear();
    // The result tells whether the model could parse the bytes just written.
    return out.loadFromBytes(message);
}

// The copy is built from the editor's fields as a plain message, so its text is not encrypted
// here, and the added header marks it as the local kind. If the build fails, no header is set.
bool buildSentCopy(const keys::KeysContext& ctx, const EditorFields& fields, MailMessage& out) {
    if (!loadMessageFields(ctx, fields, out))
        return false;
    out.setHeader(QString::fromUtf16(kHeaderEncryption), QString::fromUtf16(kLocalHeaderValue));
    return true;
}

} // namespace qp::compose
