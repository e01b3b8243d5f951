// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/ReceivedDecryption.h"
#include "keys/ActiveKeys.h"

#include "compose/MimeAssembly.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaEnvelope.h"
#include "crypto/RsaSignature.h"
#include "crypto/SecureWipe.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "mime/BodyKinds.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QtEndian>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;
using mime::MessagePart;

namespace {

// Turns a received encrypted message into its plain form and tells who signed it.
// decryptReceivedMessage drives the work: verifyEncryptedBody checks the container attachment that
// holds the body envelope and the signatures, buildDecryptedMessage decrypts the parts into a
// fresh message, and that result replaces the caller's message. The check has to run first,
// because it swaps the container for the bare envelope that the rebuild decrypts. The outcome
// stays on the message as local headers, which the status readers and signatureLine consult later.
const QString encryptedBodyName() {
    return QString::fromUtf16(kEncryptedBodyName);
}

// The first four bytes of the container, read as little-endian: the attachment starts with 8E E3
// 4F 73.
constexpr std::uint32_t kMagic = 0x734FE38E;

bool isAttachmentPart(const MessagePart& part) {
    return part.kind == MessagePart::Kind::Attachment;
}

// An index into the given list, which matches the message's own part numbers only until a part is
// added or removed. The caller turns -1 into an empty blob.
int firstEncryptedBodyPart(const QList<MessagePart>& parts) {
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (isAttachmentPart(parts[i]) && parts[i].fileName == encryptedBodyName())
            return int(i);
    }
    return -1;
}

QString joinCrLf(const QStringList& lines) {
    return lines.join(u"\r\n"_s);
}

// The lines of a text, joined again with CR LF, up to its first NUL.
QString asLines(QString text) {
    const qsizetype nul = text.indexOf(QChar(0));
    // Latin-1 decoding keeps NULs, so without this cut UTF-16 bytes read as single bytes would
    // look longer than the true text and win the comparison in readBodyText.
    if (nul >= 0)
        text.truncate(nul);
    return joinCrLf(platform::splitLines(text));
}

// The decrypted body read the way the real subject and sender are looked for: as UTF-16LE
// and as ISO-8859-1, keeping the single-byte reading unless it is the shorter one. A
// byte-order mark decides instead.
QString readBodyText(const QByteArray& plain) {
    if (plain.startsWith("\xFF\xFE") || plain.startsWith("\xFE\xFF") ||
        plain.startsWith("\xEF\xBB\xBF"))
        return asLines(platform::decodeText(plain));
    // "Hello" as UTF-16LE is ten bytes: the wide reading gives 5 characters, the single-byte one
    // stops at the first NUL with 1, so wide wins. "Hello!" in Latin-1 is six bytes: 3 wide
    // characters against 6 single ones, so single wins. A tie goes to the single-byte reading.
    const QString wide = asLines(crypto::decodeEnvelopeText(plain, true));
    const QString single = asLines(QString::fromLatin1(plain));
    return single.size() < wide.size() ? wide : single;
}

// The one mapping between status and header name; statusOfHeader searches it backwards, so a new
// status needs a case here and a place in that loop. StatusValid has no header and gives an empty
// name.
QString statusHeaderName(int status) {
    switch (status) {
    case StatusInvalidSignature:
        return QString::fromUtf16(kHeaderInvalidSignature);
    case StatusMissingPublicKey:
        return QString::fromUtf16(kHeaderMissingPublicKey);
    case StatusMalformed:
        return QString::fromUtf16(kHeaderMalformedMessage);
    }
    return {};
}

int statusOfHeader(const QString& name) {
    for (int status : {1, 2, 3}) {
        if (name == statusHeaderName(status))
            return status;
    }
    // Zero equals StatusValid, which lets callers test the result directly as "is this a status
    // header".
    return 0;
}

// Needs a failure status: StatusValid would produce a header with an empty name.
void markStatus(MailMessage& message, int status) {
    message.setHeader(statusHeaderName(status), QString::fromUtf16(kLocalHeaderValue));
}

// Name and content are weighed together by Qt. An unknown type falls back to the generic binary
// type, so the result is never empty.
QString guessedType(const QString& fileName, const QByteArray& data) {
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(fileName, data);
    return type.isValid() && !type.isDefault() ? type.name() : u"application/octet-stream"_s;
}

// Tells whether the text goes beyond ISO-8859-1. Looking at single UTF-16 units is enough, because
// both halves of a surrogate pair lie above 0xFF.
bool hasWideCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

} // namespace

QString verificationStatusText(int status) {
    switch (status) {
    case StatusInvalidSignature:
        return resources::loadMessage(resources::MsgInvalidSignature);
    case StatusMissingPublicKey:
        return resources::loadMessage(resources::MsgMissingPublicKey);
    case StatusMalformed:
        return resources::loadMessage(resources::MsgMalformedMessage);
    }
    return {};
}

bool hasEncryptedBody(const MailMessage& message, int* others) {
    const QList<MessagePart> parts = message.parts();
    bool found = false;
    int count = 0;
    for (const MessagePart& part : parts) {
        if (!isAttachmentPart(part))
            continue;
        // Parts with the reserved name are left out of the count, even when several carry it.
        if (part.fileName == encryptedBodyName())
            found = true;
        else
            ++count;
    }
    if (others)
        *others = count;
    return found;
}

bool readEncryptionHeaders(const MailMessage& message, int& status) {
    bool encrypted = false;
    status = 0;
    for (const auto& [name, value] : message.rawHeaders()) {
        if (name == QString::fromUtf16(kHeaderEncryption))
            encrypted = true;
        // No break here: a later status header overrides an earlier one, while
        // readVerificationStatus stops at the first.
        if (const int s = statusOfHeader(name))
            status = s;
    }
    return encrypted;
}

int readVerificationStatus(const MailMessage& message) {
    for (const auto& [name, value] : message.rawHeaders()) {
        if (const int s = statusOfHeader(name))
            return s;
    }
    return 0;
}

QString signatureLine(const keys::KeysContext& ctx, const MailMessage& message) {
    int lastStatus = 0;
    const bool decrypted = readEncryptionHeaders(message, lastStatus);
    // This comes before the test for the encryption header because a message decrypted by force
    // carries both that header and a status header, and has to show the not-verified line.
    if (hasEncryptedBody(message) || readVerificationStatus(message) != StatusValid)
        return QString::fromUtf16(kSignatureNotVerified);
    if (!decrypted)
        return {};
    // The contact whose key verifies mail from this address; none for the local copy of a
    // message the user sent.
    const QString keyFile = keys::contactKeyFileOf(ctx, message.from());
    if (keyFile.isEmpty() || !ctx.personalBook)
        return {};
    const QString address = keys::addressPartOf(message.from()).toLower();
    // The bare address stands in when no matching contact is found or the contact's name is blank.
    QString signer = address;
    for (const QString& line : *ctx.personalBook) {
        const auto contact = keys::parseContact(line);
        // Several contacts may share an address, so the entry must also point to the linked key
        // file; otherwise the line could name a contact whose key was not the one used.
        if (contact && keys::contactHasAddress(*contact, address) &&
            crypto::contactKeyPath(ctx, contact->RSA.trimmed()) == keyFile) {
            if (!contact->name.trimmed().isEmpty())
                signer = contact->name.trimmed() + u" <"_s + address + u'>';
            break;
        }
    }
    // Validation is looked up each time the line is built, so validating the key later changes the
    // text for messages already stored.
    const bool validated = keys::isValidated(ctx, QFileInfo(keyFile).fileName());
    return QString::fromUtf16(kSignedBy) + signer +
           QString::fromUtf16(validated ? kKeyValidated : kKeyNotValidated);
}

int verifyEncryptedBody(keys::KeysContext& ctx, MailMessage& message, bool skipVerification,
                        bool& markers) {
    markers = false;
    // Whatever local headers came with the message were not written by this client.
    removeLocalHeaders(message);
    const QList<MessagePart> parts = message.parts();
    const int blobIndex = firstEncryptedBodyPart(parts);
    const QByteArray blob = blobIndex >= 0 ? parts[blobIndex].data : QByteArray();

    int status = StatusValid;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    // A message without the container has an empty blob and ends here as malformed. The size tests
    // come before the reads they guard: 4 bytes for the magic, 12 for the two lengths. The sum is
    // taken in 64 bits because it could wrap in 32: 0xFFFFFFFF + 2 would become 1 and pass.
    if (blob.size() < 4 || qFromLittleEndian<std::uint32_t>(blob.constData()) != kMagic) {
        status = StatusMalformed;
    } else if (blob.size() < 12 || (l1 = qFromLittleEndian<std::uint32_t>(blob.constData() + 4),
                                    l2 = qFromLittleEndian<std::uint32_t>(blob.constData() + 8),
                                    quint64(l1) + l2 > quint64(blob.size() - 12))) {
        // Lengths that run past the attachment: the blob is cut short or damaged.
        status = StatusMalformed;
    }
    // A malformed container is reported before any key is touched, and the message keeps its
    // attachment.
    if (status != StatusValid) {
        markStatus(message, status);
        return status;
    }
    // Layout: 12 header bytes, the envelope of l1 bytes, then signatures of l2 bytes each, the
    // body's first. With l1 = 300 and l2 = 256 the envelope starts at 12, the body signature at
    // 312 and the first attachment signature at 568.
    const QByteArray envelope = blob.mid(12, l1);
    const QByteArray signature = blob.mid(12 + l1, l2);

    // The real subject and sender, when the body carries them. They are only claims until
    // the signatures check out with the key linked to the sender they name.
    bool decryptable = false;
    QString sender = message.from();
    QString realSubject;
    bool subjectFound = false;
    const QString privateKey = keys::activePrivateKeyPath(ctx);
    if (!privateKey.isEmpty()) {
        // Decryption works in place, so it gets a copy: the signature is checked against the
        // envelope in its encrypted form, and the same bytes go back into the message at the end.
        QByteArray plain = envelope;
        bool unicode = false;
        decryptable = crypto::deCryptBinaryStream(ctx, privateKey, plain, unicode);
        if (decryptable) {
            QString text = readBodyText(plain);
            crypto::wipe(plain);
            const QString subjectMarker = QString::fromUtf16(kMarkerSubject);
            const QString senderMarker = QString::fromUtf16(kMarkerSender);
            // The body may start with the subject, its marker, the sender and its marker.
            // "Hi###SubSub&&&A###SenSen&&&Text" gives subject "Hi" and sender "A". The subject
            // must be cut off first, or it would end up in the sender.
            if (const qsizetype at = text.indexOf(subjectMarker); at >= 0) {
                realSubject = text.left(at);
                text.remove(0, at + subjectMarker.size());
                subjectFound = true;
            }
            if (const qsizetype at = text.indexOf(senderMarker); at >= 0) {
                sender = text.left(at);
                markers = true;
            }
            markers = markers || subjectFound;
            crypto::wipe(text);
        }
    }
    // Applies with skipVerification too: skipping the signatures does not excuse a missing private
    // key or a body that cannot be decrypted.
    if (!decryptable)
        status = StatusInvalidSignature;
    else if (!skipVerification)
        status = keys::verifyDocumentPart(ctx, envelope, signature, sender);

    if (status == StatusValid) {
        // Every attachment has its signature after the body's, in part order; a blob with
        // more or fewer signatures than attachments has lost or gained an attachment. They
        // are checked with the same key as the body: that of the sender the message claims.
        qsizetype next = 12 + qsizetype(l1) + l2;
        int attachments = 0;
        for (qsizetype i = 0; i < parts.size() && status == StatusValid; ++i) {
            if (i == blobIndex || !isAttachmentPart(parts[i]) ||
                parts[i].fileName == encryptedBodyName())
                continue;
            // Counted before the skip below, since the total feeds the size check after the loop.
            ++attachments;
            if (skipVerification)
                continue;
            // Too few bytes left for a whole signature; mid() would quietly return a shorter one.
            if (blob.size() - next < qsizetype(l2)) {
                status = StatusInvalidSignature;
                break;
            }
            status = keys::verifyDocumentPart(ctx, parts[i].data, blob.mid(next, l2), sender);
            next += l2;
        }
        // The container must end exactly after the last signature. With l1 = 300, l2 = 256 and two
        // attachments that is 12 + 300 + 256 * 3 = 1080 bytes; 1336 would mean one signature too
        // many.
        if (status == StatusValid && !skipVerification &&
            blob.size() != 12 + qsizetype(l1) + qsizetype(l2) * (attachments + 1))
            status = StatusInvalidSignature;
    }
    if (status != StatusValid) {
        markStatus(message, status);
        return status;
    }
    // Anyone holding the user's public key can write any name into the body: the claimed
    // sender and subject replace the envelope's only when a signature vouched for them.
    if (markers && !skipVerification) {
        // From is set first because Reply-To is read back from it, so that replies go to the
        // verified sender as well. Without a sender marker the address is the one the message
        // already had.
        message.setFrom(sender);
        message.setReplyTo(message.from());
        if (subjectFound)
            message.setSubject(realSubject);
    }
    // Status 0 implies a container was found, so the index is valid. Removal comes before the
    // addition, while the index still fits. The envelope keeps the reserved name, by which
    // buildDecryptedMessage tells the body from the attachments.
    message.removePart(blobIndex);
    message.addMemoryAttachment(encryptedBodyName(), envelope);
    return StatusValid;
}

void stripMarkers(QStringList& plain, QStringList& html) {
    const QString senderMarker = QString::fromUtf16(kMarkerSender);
    const QString subjectMarker = QString::fromUtf16(kMarkerSubject);
    for (QStringList* list : {&plain, &html}) {
        const QString text = joinCrLf(*list);
        // The sender marker follows the subject marker, so cutting after it drops both fields:
        // "Hi###SubSub&&&A###SenSen&&&Text" becomes "Text". The subject marker is tried only when
        // there is no sender marker, and a list with neither stays as it is.
        qsizetype at = text.indexOf(senderMarker);
        qsizetype length = senderMarker.size();
        if (at < 0) {
            at = text.indexOf(subjectMarker);
            length = subjectMarker.size();
        }
        if (at >= 0)
            *list = platform::splitLines(text.mid(at + length));
    }
}

// Collects all decrypted parts before writing to `into`, so a failure leaves `into` untouched.
// Expects a message that verifyEncryptedBody has accepted, whose body part is the bare envelope.
bool buildDecryptedMessage(keys::KeysContext& ctx, const MailMessage& checked, bool markers,
                           MailMessage& into, QString& error) {
    const QString privateKey = keys::activePrivateKeyPath(ctx);
    if (privateKey.isEmpty()) {
        error = resources::loadMessage(resources::MsgRsaPrivateKeyFailed);
        return false;
    }
    QStringList plain;
    QStringList html;
    struct Decrypted {
        QString name;
        QByteArray data;
    };
    QList<Decrypted> attachments;
    const QList<MessagePart> parts = checked.parts();
    // A message without parts has nothing to decrypt here; its own lines become the body.
    if (parts.isEmpty())
        plain = checked.bodyLines();
    for (const MessagePart& part : parts) {
        if (!isAttachmentPart(part))
            continue; // the unencrypted notice
        QByteArray data = part.data;
        bool ok = false;
        if (part.fileName == encryptedBodyName()) {
            ok = crypto::deCryptTextStream(ctx, privateKey, data, plain);
        } else {
            bool unicode = false;
            ok = crypto::deCryptBinaryStream(ctx, privateKey, data, unicode);
            if (ok)
                attachments.append({part.fileName, data});
        }
        // One part that fails gives up the whole message, so the user never gets a result with an
        // attachment silently missing.
        if (!ok) {
            error = resources::loadMessage(resources::MsgDecryptionFailed);
            return false;
        }
    }
    mime::normaliseBodies(plain, html);
    if (markers)
        stripMarkers(plain, html);
    // HTML wins when both lists have content; the plain lines are then not written.
    const bool isHtml = !html.isEmpty();
    const QStringList& body = isHtml ? html : plain;
    // "é" (0xE9) still fits ISO-8859-1 with quoted-printable, while a single "€" (0x20AC) moves
    // the whole body to UTF-8 with base64.
    const bool wide = hasWideCharacter(joinCrLf(body));
    into.setContentType(isHtml ? u"text/html"_s : u"text/plain"_s);
    into.setCharset(wide ? u"UTF-8"_s : u"ISO-8859-1"_s);
    into.setTransferEncoding(wide ? u"base64"_s : u"quoted-printable"_s);
    into.setBodyLines(body);
    for (const Decrypted& attachment : attachments)
        into.addMemoryAttachment(attachment.name, attachment.data,
                                 guessedType(attachment.name, attachment.data));
    return true;
}

int decryptReceivedMessage(keys::KeysContext& ctx, MailMessage& message, bool skipVerification,
                           DecryptMode mode) {
    // Encrypted mode goes ahead even without a container, which the check then reports as
    // malformed. Plain mode ends as NotEncrypted even when there is one.
    const bool encrypted = mode == DecryptMode::Encrypted ||
                           (mode == DecryptMode::Automatic && hasEncryptedBody(message));
    if (!encrypted)
        return NotEncrypted;
    // The check replaces the encrypted-body attachment; a rebuild that fails afterwards must
    // hand the message back as received so that a later attempt can succeed.
    MailMessage received(message);
    // Why an earlier check failed: a forced decryption keeps saying so.
    const int earlier = readVerificationStatus(message);
    bool markers = false;
    if (verifyEncryptedBody(ctx, message, skipVerification, markers) != StatusValid)
        return NotDecrypted;
    MailMessage rebuilt;
    // The headers are taken after the check, so they already carry the verified sender and
    // subject. The content headers are left out because the rebuild sets its own.
    rebuilt.loadFromBytes(assembly::headersWithoutContent(message.saveToBytes()));
    QString error;
    if (!buildDecryptedMessage(ctx, message, markers, rebuilt, error)) {
        // The copy may still carry a status header from an earlier attempt, which no longer
        // applies now that the check has passed.
        removeLocalHeaders(received);
        message = std::move(received);
        return NotDecrypted;
    }
    message.clear();
    message.loadFromBytes(rebuilt.saveToBytes());
    // Local headers are cleared before the new one is written; the other way round the fresh mark
    // would be lost.
    removeLocalHeaders(message);
    message.setHeader(QString::fromUtf16(kHeaderEncryption), QString::fromUtf16(kLocalHeaderValue));
    // Decrypted without a signature check: the display and the list must never present it as
    // coming from a verified sender.
    if (skipVerification)
        markStatus(message, earlier == StatusMissingPublicKey ? StatusMissingPublicKey
                                                              : StatusInvalidSignature);
    return Decrypted;
}

} // namespace qp::compose
