// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

namespace qp::mime {

// One part of a multipart message as the client sees it: a text part, a file attachment
// (data read from a file on disk when saved) or an in-memory attachment.
struct MessagePart {
    enum class Kind { Text, Attachment };
    Kind kind = Kind::Text;
    QString contentType;      // "text/plain", "text/html", "image/png", ...
    QString charset;          // text parts: the declared charset ("" when none)
    QString transferEncoding; // "quoted-printable", "base64", "7bit", "8bit", ...
    QString text;             // text parts: the decoded body text
    QString fileName;         // attachments: the decoded file name ("" when none)
    QString contentId;        // without the angle brackets
    QByteArray data;          // attachments: the decoded content
    QString sourcePath;       // file attachments added for sending: read when saved
};

// One mailbox of an address header, decoded; the address is empty when the header could not
// be read as addresses (the name then holds its decoded text).
struct Mailbox {
    QString name;
    QString address;
};

// The MIME message model (RFC 5322, RFC 2045-2049, RFC 2047, RFC 2231), a wrapper over
// GMime. Header accessors give decoded text; the raw header list keeps the lines as found.
// A message loaded and saved without a change is written back byte for byte as it was read.
// Parsing never gives up: whatever can be read of broken mail is kept.
class MailMessage {
public:
    MailMessage();
    ~MailMessage();
    MailMessage(const MailMessage& other);
    MailMessage& operator=(const MailMessage& other);
    MailMessage(MailMessage&&) noexcept;
    MailMessage& operator=(MailMessage&&) noexcept;

    void clear();

    // Loading. Before parsing, the lines from the top to the first "Received:" line are
    // scanned: the first "X-YMailISG:" line whose next line starts with a space is removed with
    // all following lines that start with a space. LF and CRLF line ends are both accepted.
    bool loadFromBytes(const QByteArray& bytes);
    bool loadFromFile(const QString& path);
    // Saving: the message as RFC 5322 text with CRLF line ends.
    QByteArray saveToBytes() const;
    bool saveToFile(const QString& path) const;
    // Reads the message back from its saved text, as a copy would. A message changed since it
    // was loaded or built is written anew by every save and holds its first text besides;
    // afterwards its saves give that one text, shared: a large message about to be stored
    // and sent is then held once.
    void reloadFromSaved();

    // Keep header and body text raw: NoDecode reads encoded words and transfer encodings
    // without decoding them (the import path), NoEncode writes texts as given.
    bool noDecode = false;
    bool noEncode = false;

    QString subject() const;
    void setSubject(const QString& subject);
    // "Display Name <address>" (or the bare address), decoded.
    QString from() const;
    QString fromAddress() const;
    void setFrom(const QString& from);
    // Recipients, each "Display Name <address>" or a bare address, decoded.
    QStringList to() const;
    QStringList cc() const;
    QStringList bcc() const;
    void setTo(const QStringList& recipients);
    void setCc(const QStringList& recipients);
    void setBcc(const QStringList& recipients);
    // The mailboxes of an address header ("From", "To", "Cc", ...), name and address apart.
    QList<Mailbox> mailboxes(const QString& header) const;
    // The addresses alone, in order.
    QStringList toAddresses() const;
    QStringList ccAddresses() const;
    // The recipients as one comma-separated text, and the reverse (splits at commas outside
    // quotes and angle brackets).
    static QString joinRecipients(const QStringList& recipients);
    static QStringList splitRecipients(const QString& text);
    QString replyTo() const;
    void setReplyTo(const QString& replyTo);
    // The Date header, parsed (invalid when missing or unreadable), and its raw text.
    QDateTime date() const;
    QString dateText() const;
    // An RFC 5322 date text as the Date header would be read (local time; invalid when unreadable).
    static QDateTime parseDate(const QByteArray& text);
    void setDate(const QDateTime& date);

    // Named headers: the first value (decoded), set (replaces every header of that name or adds
    // one at the end), remove. Names compare ignoring case.
    QString header(const QString& name) const;
    bool hasHeader(const QString& name) const;
    void setHeader(const QString& name, const QString& value);
    void removeHeader(const QString& name);
    // Every header in order as (name, raw value) with folding removed.
    QList<std::pair<QString, QString>> rawHeaders() const;

    // The top-level content type ("text/plain" when none), its charset parameter and the
    // transfer encoding.
    QString contentType() const;
    void setContentType(const QString& contentType);
    QString charset() const;
    void setCharset(const QString& charset);
    QString transferEncoding() const;
    void setTransferEncoding(const QString& encoding);

    // A message without parts has its body here, as decoded text lines.
    QStringList bodyLines() const;
    void setBodyLines(const QStringList& lines);

    // The leaf parts in document order (multiparts flattened; a message/rfc822 part counts as
    // one attachment). Empty for a single-part message.
    QList<MessagePart> parts() const;
    // Adding parts turns the message into multipart/mixed (a body already present becomes its
    // first text part).
    void addTextPart(const QString& text, const QString& contentType = QStringLiteral("text/plain"),
                     const QString& charset = QStringLiteral("utf-8"));
    void addFileAttachment(const QString& path, const QString& fileName = {});
    void
    addMemoryAttachment(const QString& fileName, const QByteArray& data,
                        const QString& contentType = QStringLiteral("application/octet-stream"));
    // Removes the part at this index of parts(); false when there is none.
    bool removePart(int index);
    // Attachments (parts with a file name) in order, and their count.
    QList<MessagePart> attachments() const;
    int attachmentCount() const;
    // The file names of attachments(), without decoding any content.
    QStringList attachmentNames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qp::mime
