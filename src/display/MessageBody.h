// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/BodyKinds.h"
#include "mime/MailMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

using mime::looksLikeHtml;
using mime::MailMessage;
using mime::MessagePart;

// The name of the attachment that carries an end-to-end encrypted body.
inline constexpr auto kEncryptedBodyName = u"VextralQP_ENCRYPTED_BODY";

// Plain body lines as HTML lines: angle brackets escaped (except lines that already carry a link
// and are not header-like), the first "http:" address of a line made a link, "<br>" appended.
// At most kMaxShownText characters are laid out (a page of megabytes holds the window for
// seconds); a longer text ends with a notice whose link (kWholeTextLink + "plain" or
// "source") asks for all of it in a text viewer.
QStringList plainTextToHtml(const QStringList& lines);
inline constexpr qsizetype kMaxShownText = 256 * 1024;
inline constexpr char16_t kWholeTextLink[] = u"quillpost-whole-text:";
QString wholeTextNotice(qsizetype size, const QString& which);

// 1 plain or 2 HTML: plainOrHTML when both exist, else whichever exists.
int initialViewKind(const QStringList& plain, const QStringList& html, int plainOrHTML);

// What the loader hands to a message pane.
struct DisplayContent {
    QStringList plain;
    QStringList html;
    QStringList attachments; // entries of the attachment list
    QList<int> ata;          // entry -> index into MailMessage::parts(), -1 when none (100 slots)
    bool encrypted = false;  // the encrypted body is still attached
    int kind = 1;
    // The message's parts, decoded once: attachments and inline images are served from here.
    // Text parts come without their text, which the lists above hold.
    QList<MessagePart> parts;
    // The long data: addresses of the HTML lines, which name them kInlineDataScheme + index.
    QList<QByteArray> inlineData;
};

// Long data: addresses (inline images of megabytes) taken out of HTML lines into `aside`: the
// lines then name them kInlineDataScheme + their index there. Megabytes of base64 inside an
// attribute make a page slow to parse and to keep; the image waits outside until asked for.
void setInlineDataAside(QStringList& lines, QList<QByteArray>& aside);
void setInlineDataAside(QString& text, QList<QByteArray>& aside);
inline constexpr char16_t kInlineDataScheme[] = u"quillpost-inline:";

// Body lists, attachment entries and the encrypted-body flag of a message; the lists are
// normalised and the view kind chosen. An encrypted body shows the three notice lines instead.
DisplayContent fillBodyLists(const MailMessage& message, int plainOrHTML);

// The body page: the lines joined by CR LF, with image attachments appended as inline
// "cid:" images when asked and the body references none itself.
QString getimagestext(const QStringList& lines, const QList<MessagePart>& parts, bool appendImages);

// The image attachment extensions and the executable ones of the attachment guard.
bool isImageFileName(const QString& fileName);
bool isExecutableFileName(const QString& fileName);

// An attachment's name reduced to a plain file name: no folder parts, no "..", no control
// characters, no reserved device names; "attachment" when nothing usable is left.
QString safeAttachmentFileName(const QString& fileName);

// The part of an inline image source ("cid:name@host"): first by file name, ignoring case,
// then by content ID containing the name; -1 when none.
int findCidPart(const QList<MessagePart>& parts, const QString& source);
// The attachment part with this file name, ignoring case; -1 when none.
int findAttachment(const QList<MessagePart>& parts, const QString& fileName);

// The sender's address from a From text (between angle brackets when present), lower case,
// and its domain entry ("@" and the domain; empty without "@").
QString senderAddress(const QString& from);
QString senderDomainEntry(const QString& address);

// The image policy: all images, or the message, its sender or the sender's domain allowed.
bool imagesAllowed(const keys::KeysContext& ctx, const QString& messageFile, const QString& from);
// Allow-list changes; entries are normalised (file name only, lower case, trimmed).
void allowImages(keys::KeysContext& ctx, const QString& entry);
void disallowImages(keys::KeysContext& ctx, const QString& entry);

// The page with container elements (div, span, blockquote, table, lists, font and inline
// styles) nested more than `maxDepth` deep flattened: the tags beyond that depth, and their end
// tags, are dropped, the text stays. Thousands of nested elements hold the window for seconds.
QString limitNesting(const QString& html, int maxDepth = 100);

// The HTML of the source view: every line escaped, "<br>" after each, white space kept.
QString sourceToHtml(const QByteArray& source);

// An HTML page without its first style block (for pages that show no text with it).
QString withoutFirstStyleBlock(const QString& html);

// Header bar values: one line each. Control characters (an encoded line break) become spaces
// and bidirectional controls are dropped, so a header cannot take two lines or reorder what
// is shown.
QString headerBarText(const QString& text);
// Mailboxes as "Name <address>". A name that looks like an address is shown after the real
// address ("mallory@evil.example (ceo@example.org)"), so it cannot pass for the sender; a
// name still holding an encoded word ("=?UTF") shows only the address.
QString headerBarMailboxes(const QList<mime::Mailbox>& mailboxes);
QString displayDate(const QDateTime& date);

} // namespace qp::display
