// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MailMessage.h"

#include "mime/EncodedWords.h"
#include "mime/GMimeHelpers.h"
#include "mime/MailMessageImpl.h"

#include "mime/MimeCharset.h"
#include "mime/MimeInit.h"
#include "mime/MimeYMailIsg.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace qp::mime {

using namespace detail;
using namespace Qt::Literals::StringLiterals;

// Gives access to one mail message through the state behind `d`. Header getters look a value up in
// the list that Impl caches from the written header block, then decode it or, with noDecode, keep
// it raw. Setters edit the GMime tree and call touch(), which drops that cache and makes the next
// save write the tree instead of returning the loaded bytes. The charset and transfer encoding
// chosen by setCharset() and setTransferEncoding() are remembered, so they have to be set before
// setBodyLines() to shape the text it writes.
MailMessage::MailMessage() : d(std::make_unique<Impl>()) {}

MailMessage::~MailMessage() = default;

MailMessage::MailMessage(const MailMessage& other)
    : noDecode(other.noDecode), noEncode(other.noEncode), d(std::make_unique<Impl>()) {
    // An empty source needs no parsing: the new Impl already is an empty message.
    if (!other.d->message)
        return;
    // A deep copy: GMime objects cannot be cloned, so the copy reads the saved text back.
    d->load(other.saveToBytes());
    // load() resets these two choices, so they can only be copied after it.
    d->bodyCharset = other.d->bodyCharset;
    d->bodyEncoding = other.d->bodyEncoding;
    // The copy has the same tree, so the file sources carry over leaf by leaf.
    std::vector<GMimeObject*> from;
    std::vector<GMimeObject*> to;
    visitLeaves(other.d->top(), [&](GMimeObject* leaf) { from.push_back(leaf); });
    visitLeaves(d->top(), [&](GMimeObject* leaf) { to.push_back(leaf); });
    // Leaves are matched by position alone. If the text read back as a different number of them, a
    // path could land on the wrong part, so none is carried over.
    if (from.size() != to.size())
        return;
    for (size_t i = 0; i < from.size(); ++i) {
        // Each leaf gets its own copy of the path, which GLib frees together with the leaf.
        if (const char* path =
                static_cast<const char*>(g_object_get_data(G_OBJECT(from[i]), kSourcePathKey)))
            g_object_set_data_full(G_OBJECT(to[i]), kSourcePathKey, g_strdup(path), g_free);
    }
}

MailMessage& MailMessage::operator=(const MailMessage& other) {
    if (this != &other) {
        // The copy is complete before this object changes; the move then takes over its flags and
        // its state.
        MailMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MailMessage::MailMessage(MailMessage&& other) noexcept
    : noDecode(other.noDecode), noEncode(other.noEncode), d(std::move(other.d)) {
    // The methods use `d` without checking it, so the object moved from gets a new, empty Impl and
    // can still be called.
    other.d = std::make_unique<Impl>();
}

MailMessage& MailMessage::operator=(MailMessage&& other) noexcept {
    if (this != &other) {
        noDecode = other.noDecode;
        noEncode = other.noEncode;
        std::swap(d, other.d);
        // After the swap `other` holds this object's former state; resetting it frees the old tree
        // and leaves `other` an empty message.
        other.d->reset();
    }
    return *this;
}

void MailMessage::clear() {
    d->reset();
}

bool MailMessage::loadFromBytes(const QByteArray& bytes) {
    QByteArray cleaned = bytes;
    // The block is cut out before load() keeps the bytes, so an unchanged message is saved without
    // it too.
    removeYMailIsgBlock(cleaned);
    return d->load(cleaned);
}

bool MailMessage::loadFromFile(const QString& path) {
    const std::optional<QByteArray> bytes = platform::readWholeFile(path);
    if (!bytes) {
        // A file that cannot be read leaves an empty message, not the one held before.
        clear();
        return false;
    }
    return loadFromBytes(*bytes);
}

QByteArray MailMessage::saveToBytes() const {
    if (!d->modified)
        return d->loaded;
    // A message can count as modified and still not exist, for example after setDate() with an
    // invalid date on an empty one.
    if (!d->message)
        return {};
    // This changes the tree itself although the method is const: boundaries and content types
    // settled here stay settled for later getters and saves.
    settleForWriting(d->top());
    d->headers.reset(); // a boundary may have been added
    return objectBytes(GMIME_OBJECT(d->message));
}

void MailMessage::reloadFromSaved() {
    if (!d->modified || !d->message)
        return;
    // The copy is made by saving and parsing, so it starts unmodified with the saved text as its
    // loaded bytes. After the swap the old tree belongs to `again` and is freed on return.
    MailMessage again(*this);
    std::swap(d, again.d);
}

bool MailMessage::saveToFile(const QString& path) const {
    return platform::writeFileAtomically(path, saveToBytes());
}

QString MailMessage::subject() const {
    return header(u"Subject"_s);
}

void MailMessage::setSubject(const QString& subject) {
    setHeader(u"Subject"_s, subject);
}

QString MailMessage::from() const {
    const QByteArray raw = d->firstValue("From");
    if (noDecode)
        return QString::fromLatin1(raw);
    // Only the first From header counts, but it may name several mailboxes, which are then joined
    // into one text.
    const QStringList boxes = d->mailboxes({raw}, false, false);
    return boxes.isEmpty() ? QString() : boxes.join(u", "_s);
}

QString MailMessage::fromAddress() const {
    // With addressesOnly set the header is parsed even when noDecode is on, as the raw form would
    // hold names too. A header without a readable address gives an empty list.
    const QStringList addresses = d->mailboxes({d->firstValue("From")}, true, noDecode);
    return addresses.isEmpty() ? QString() : addresses.first();
}

void MailMessage::setFrom(const QString& from) {
    // The text is passed as one item, yet setAddresses() parses each item as a list, so several
    // mailboxes separated by commas are all set.
    d->setAddresses("From", {from}, noEncode);
}

QStringList MailMessage::to() const {
    return d->mailboxes(d->rawValues("To"), false, noDecode);
}

QStringList MailMessage::cc() const {
    return d->mailboxes(d->rawValues("Cc"), false, noDecode);
}

QStringList MailMessage::bcc() const {
    return d->mailboxes(d->rawValues("Bcc"), false, noDecode);
}

void MailMessage::setTo(const QStringList& recipients) {
    d->setAddresses("To", recipients, noEncode);
}

void MailMessage::setCc(const QStringList& recipients) {
    d->setAddresses("Cc", recipients, noEncode);
}

void MailMessage::setBcc(const QStringList& recipients) {
    d->setAddresses("Bcc", recipients, noEncode);
}

namespace {

// Goes into groups recursively: their members join the result in order, while the name of the
// group is dropped. A mailbox without a display name gets an empty name.
void collectPairs(InternetAddressList* list, QList<Mailbox>& out) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address))
            collectPairs(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
        else if (INTERNET_ADDRESS_IS_MAILBOX(address))
            out.append({QString::fromUtf8(internet_address_get_name(address)).trimmed(),
                        QString::fromUtf8(
                            internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
    }
}

} // namespace

QList<Mailbox> MailMessage::mailboxes(const QString& header) const {
    QList<Mailbox> out;
    for (const QByteArray& raw : d->rawValues(header.toLatin1())) {
        if (raw.isEmpty())
            continue;
        GRef<InternetAddressList> list(internet_address_list_parse(
            d->options.get(), joinAdjacentEncodedWords(raw).constData()));
        const qsizetype before = out.size();
        if (list)
            collectPairs(list.get(), out);
        // Nothing was added for this header, so its text is kept as a name without an address.
        // Comparing with `before` decides this for each header by itself, whatever earlier ones
        // gave.
        if (out.size() == before)
            out.append({decodeHeaderText(d->options.get(), raw, noDecode), QString()});
    }
    return out;
}

QStringList MailMessage::toAddresses() const {
    return d->mailboxes(d->rawValues("To"), true, noDecode);
}

QStringList MailMessage::ccAddresses() const {
    return d->mailboxes(d->rawValues("Cc"), true, noDecode);
}

QString MailMessage::joinRecipients(const QStringList& recipients) {
    QStringList items;
    for (const QString& recipient : recipients) {
        const QString item = recipient.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items.join(u", "_s);
}

// Scans once, keeping quotes, brackets and comments in the entries: `"a, b" <c>, d` gives `"a, b"
// <c>` and `d`, because the first comma is met while `quoted` is set.
QStringList MailMessage::splitRecipients(const QString& text) {
    QStringList out;
    QString current;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    const auto flush = [&] {
        const QString item = current.trimmed();
        if (!item.isEmpty())
            out.append(item);
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes only the backslash and the closing quote mean something. The character
        // after a backslash is taken along at once, so an escaped quote does not end the quoted
        // text.
        if (quoted) {
            current += c;
            if (c == u'\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == u'"')
                quoted = false;
            continue;
        }
        // Comments can nest, hence a depth and not a flag: in `(a (b), c)` the depth is back at 1
        // when the comma comes, so it does not split.
        if (c == u',' && angle == 0 && comment == 0) {
            flush();
            continue;
        }
        // A closing bracket without an opening one is kept as text but not counted; a depth below
        // zero would keep later commas from splitting.
        if (c == u'"')
            quoted = true;
        else if (c == u'<')
            ++angle;
        else if (c == u'>' && angle > 0)
            --angle;
        else if (c == u'(')
            ++comment;
        else if (c == u')' && comment > 0)
            --comment;
        current += c;
    }
    // The last entry has no comma behind it. After an unclosed quote or bracket, everything up to
    // the end of the text arrives here as one entry.
    flush();
    return out;
}

QString MailMessage::replyTo() const {
    const QByteArray raw = d->firstValue("Reply-To");
    if (noDecode)
        return QString::fromLatin1(raw);
    return joinRecipients(d->mailboxes({raw}, false, false));
}

void MailMessage::setReplyTo(const QString& replyTo) {
    d->setAddresses("Reply-To", splitRecipients(replyTo), noEncode);
}

QDateTime MailMessage::date() const {
    return parseDate(d->firstValue("Date"));
}

QDateTime MailMessage::parseDate(const QByteArray& raw) {
    if (raw.isEmpty())
        return {};
    // This static method can be called without any message, so it sees to the initialisation
    // itself.
    ensureMimeInitialised();
    GDateTime* parsed = g_mime_utils_header_decode_date(normalisedDate(raw).constData());
    if (!parsed)
        return {};
    const qint64 seconds = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
    // The offset in the text has gone into the seconds: 10:00 +0200 is 08:00 UTC, then shown in
    // the local zone. The moment stays the same, the sender's offset is lost.
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

QString MailMessage::dateText() const {
    return QString::fromLatin1(d->firstValue("Date"));
}

void MailMessage::setDate(const QDateTime& date) {
    d->touch();
    if (!date.isValid()) {
        d->removeHeader("Date");
        return;
    }
    d->ensureMessage();
    // The zone is built from the date's own offset in seconds, so 12:00 at 7200 is written as
    // 12:00 +0200 and not converted to UTC.
    GTimeZone* zone = g_time_zone_new_offset(date.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
    // GLib returns null for a time outside its range; the Date header then stays as it was.
    GDateTime* local = utc ? g_date_time_to_timezone(utc, zone) : nullptr;
    if (local)
        g_mime_message_set_date(d->message, local);
    if (local)
        g_date_time_unref(local);
    if (utc)
        g_date_time_unref(utc);
    g_time_zone_unref(zone);
}

QString MailMessage::header(const QString& name) const {
    return decodeHeaderText(d->options.get(), d->firstValue(name.toLatin1()), noDecode);
}

bool MailMessage::hasHeader(const QString& name) const {
    // Only a missing header gives no value, so a header that is present but empty counts as there.
    return d->rawValue(name.toLatin1()).has_value();
}

void MailMessage::setHeader(const QString& name, const QString& value) {
    if (!isValidHeaderName(name))
        return;
    const QByteArray field = name.toLatin1();
    const QString text = singleLine(value).trimmed();
    // Address headers take their own path, which encodes the display names but leaves the
    // addresses readable.
    if (isAddressHeader(field)) {
        d->setAddresses(field, {text}, noEncode);
        return;
    }
    // A Content-Type can turn a single part into a multipart or back, which needs another GMime
    // object and not just another header text. With noEncode the text is only written as a raw
    // header.
    if (field.compare("Content-Type", Qt::CaseInsensitive) == 0 && !noEncode) {
        setContentType(text);
        return;
    }
    d->touch();
    GMimeObject* holder = d->holderFor(field);
    if (noEncode)
        Impl::setRawHeader(holder, field, rawBytes(text));
    else
        g_mime_object_set_header(holder, field.constData(), text.toUtf8().constData(), "utf-8");
}

void MailMessage::removeHeader(const QString& name) {
    // Touching only after a real removal lets a message without this header still save its loaded
    // bytes unchanged.
    if (d->removeHeader(name.toLatin1()))
        d->touch();
}

QList<std::pair<QString, QString>> MailMessage::rawHeaders() const {
    QList<std::pair<QString, QString>> out;
    for (const RawHeader& header : d->headerList())
        out.append({QString::fromLatin1(header.name),
                    eightBitText(d->options.get(), header.value, noDecode)});
    return out;
}

QString MailMessage::contentType() const {
    return mimeType(d->top());
}

void MailMessage::setContentType(const QString& contentType) {
    const QByteArray text = contentType.trimmed().toUtf8();
    if (text.isEmpty())
        return;
    // What the caller gives is UTF-8 text, whatever the message's own charset.
    GRef<GMimeContentType> wanted(g_mime_content_type_parse(nullptr, text.constData()));
    if (!wanted)
        return;
    d->touch();
    const bool wantsMultipart =
        sameName(g_mime_content_type_get_media_type(wanted.get()), "multipart");
    GMimeObject* current = d->top();
    if (current && (GMIME_IS_MULTIPART(current) == wantsMultipart)) {
        // Same kind of body: the parameters that describe the content stay unless given anew.
        for (const char* kept : {"charset", "boundary"}) {
            // Setting `text/html` on a `text/plain` part with charset iso-8859-2 keeps that
            // charset, so its stored bytes are still read correctly.
            const char* value = g_mime_object_get_content_type_parameter(current, kept);
            if (value && !g_mime_content_type_get_parameter(wanted.get(), kept))
                g_mime_content_type_set_parameter(wanted.get(), kept, value);
        }
        g_mime_object_set_content_type(current, wanted.get());
        return;
    }
    GRef<GMimeObject> replacement(g_mime_object_new(nullptr, wanted.get()));
    if (!replacement)
        return;
    if (wantsMultipart && !g_mime_content_type_get_parameter(wanted.get(), "boundary"))
        freshBoundary(GMIME_MULTIPART(replacement.get()));
    if (current && wantsMultipart) {
        // The multipart takes its own reference to the old body, which therefore survives when
        // setTop() makes the message let go of it.
        g_mime_multipart_add(GMIME_MULTIPART(replacement.get()), current);
    } else if (current && GMIME_IS_PART(replacement.get())) {
        // A multipart becoming a single part keeps its main text.
        if (GMimeObject* leaf = firstTextLeaf(current)) {
            // The text has to be read before setTop() releases the old tree; the other parts go
            // with that tree.
            Impl::setPartText(GMIME_PART(replacement.get()), d->partText(leaf, false),
                              d->bodyCharset.isEmpty() ? QByteArray("utf-8") : d->bodyCharset,
                              d->bodyEncoding);
        }
    }
    d->setTop(replacement.get());
}

QString MailMessage::charset() const {
    GMimeObject* current = d->top();
    return current ? QString::fromLatin1(contentParameter(current, "charset")) : QString();
}

void MailMessage::setCharset(const QString& charset) {
    const QByteArray name = charset.trimmed().toLatin1();
    d->touch();
    // An empty name is remembered as well: it ends an earlier choice, while the charset the body
    // declares stays as it is.
    d->bodyCharset = name;
    GMimeObject* current = d->ensureTop();
    if (name.isEmpty())
        return;
    // The text is decoded with the old charset before the new one is declared. An "é" held in
    // UTF-8 as C3 A9 becomes the single byte E9 for iso-8859-1; changing the label alone would
    // garble it.
    if (GMIME_IS_PART(current) && hasMediaType(current, "text") && !noEncode && !noDecode) {
        // The body keeps its text; only the bytes that carry it change.
        const QString text = d->partText(current, false);
        Impl::setPartText(GMIME_PART(current), text, name, d->bodyEncoding);
        return;
    }
    g_mime_object_set_content_type_parameter(current, "charset", name.constData());
}

QString MailMessage::transferEncoding() const {
    GMimeObject* current = d->top();
    return current ? transferEncodingOf(current) : QString();
}

void MailMessage::setTransferEncoding(const QString& encoding) {
    const QByteArray name = encoding.trimmed().toLatin1();
    // GMime answers an unknown name with the default value too, so the name itself must tell an
    // unusable encoding, which is ignored, from an empty one, which brings back the automatic
    // choice.
    const GMimeContentEncoding chosen = g_mime_content_encoding_from_string(name.constData());
    if (!name.isEmpty() && chosen == GMIME_CONTENT_ENCODING_DEFAULT)
        return; // not an encoding GMime can write
    d->touch();
    d->bodyEncoding = chosen;
    if (chosen == GMIME_CONTENT_ENCODING_DEFAULT)
        return;
    GMimeObject* current = d->ensureTop();
    if (GMIME_IS_PART(current)) {
        g_mime_part_set_content_encoding(GMIME_PART(current), chosen);
    } else if (GMIME_IS_MULTIPART(current) &&
               (chosen == GMIME_CONTENT_ENCODING_7BIT || chosen == GMIME_CONTENT_ENCODING_8BIT ||
                chosen == GMIME_CONTENT_ENCODING_BINARY)) {
        // A multipart is never encoded itself; it only says what its parts hold.
        g_mime_object_set_header(current, "Content-Transfer-Encoding", name.constData(), nullptr);
    }
}

QStringList MailMessage::bodyLines() const {
    GMimeObject* current = d->top();
    if (!current || GMIME_IS_MULTIPART(current))
        return {};
    if (GMIME_IS_MESSAGE_PART(current)) {
        const QByteArray bytes = embeddedMessageBytes(GMIME_MESSAGE_PART(current));
        return platform::splitLines(noDecode ? QString::fromLatin1(bytes)
                                             : decodeMimeText(bytes, {}));
    }
    if (!GMIME_IS_PART(current))
        return {};
    // Only text is decoded: other content stays in its transfer encoding, which is text.
    const bool decode = !noDecode && hasMediaType(current, "text");
    // Latin-1 maps each byte to one character, so no byte is lost on the way to the lines.
    if (!decode)
        return platform::splitLines(QString::fromLatin1(partContent(GMIME_PART(current), false)));
    return platform::splitLines(d->partText(current, false));
}

void MailMessage::setBodyLines(const QStringList& lines) {
    d->touch();
    // In a multipart this is the first text part, so the other parts stay; where no suitable part
    // exists, bodyPart() creates one.
    GMimePart* part = d->bodyPart();
    const QString text = joinLines(lines);
    if (noEncode) {
        // Written as given: the lines already are in the part's charset and transfer encoding.
        setPartContent(part, rawBytes(text), g_mime_part_get_content_encoding(part));
        return;
    }
    // A part of another type, an image for instance, becomes text/plain and loses its old type
    // parameters; setPartText() then adds the charset.
    if (!hasMediaType(GMIME_OBJECT(part), "text")) {
        GRef<GMimeContentType> plain(g_mime_content_type_new("text", "plain"));
        g_mime_object_set_content_type(GMIME_OBJECT(part), plain.get());
    }
    // The charset the part declared so far is not consulted: the remembered choice counts, or else
    // UTF-8.
    Impl::setPartText(part, text, d->bodyCharset.isEmpty() ? QByteArray("utf-8") : d->bodyCharset,
                      d->bodyEncoding);
}

} // namespace qp::mime
