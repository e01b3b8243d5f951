// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The message class's GMime state, shared by the files that implement the class.
#include "mime/EncodedWords.h"
#include "mime/GMimeHelpers.h"
#include "mime/MailMessage.h"
#include "mime/MimeCharset.h"

namespace qp::mime {

using namespace detail;
using namespace Qt::Literals::StringLiterals;

// Holds the GMime tree of a message beside the bytes it was read from, and carries out the edits
// the public methods ask for. load() fills a fresh state from bytes, while the ensure methods
// create a message or body only once an edit needs it. Header lookups go through headerList(), a
// cache that touch() and dropMessage() clear. An edit therefore needs a touch() with no header
// lookup between the two, or the cache goes on showing the old values. Object pointers returned
// here are borrowed from the tree.
struct MailMessage::Impl {
    // Kept after parsing because header values are decoded later, on request, and need the same
    // fallback charsets.
    ParserOptions options = makeParserOptions({});
    // The one reference this struct owns; null while the message is empty.
    GMimeMessage* message = nullptr;
    // The bytes as loaded: saved back unchanged until something is modified.
    QByteArray loaded;
    // Once set, only reset() clears it; `loaded` keeps its bytes but is no longer what a save
    // returns.
    bool modified = false;
    // Chosen by setCharset / setTransferEncoding for the body text; empty/default: automatic.
    QByteArray bodyCharset;
    GMimeContentEncoding bodyEncoding = GMIME_CONTENT_ENCODING_DEFAULT;
    // The written headers, read once per state: most accessors look at them.
    mutable std::optional<QList<RawHeader>> headers;

    Impl() = default;
    ~Impl() { dropMessage(); }
    // A plain copy would hold the same message pointer and release its single reference twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void dropMessage() {
        if (message)
            g_object_unref(message);
        message = nullptr;
        headers.reset();
    }

    // Every change goes through here: the saved text is no longer the loaded one.
    void touch() {
        modified = true;
        headers.reset();
    }

    // The reference points into the cache, so it must not be used after touch(), reset() or
    // dropMessage().
    const QList<RawHeader>& headerList() const {
        if (!headers)
            headers = writtenHeaders(message);
        return *headers;
    }

    void reset() {
        dropMessage();
        options = makeParserOptions({});
        loaded.clear();
        modified = false;
        bodyCharset.clear();
        bodyEncoding = GMIME_CONTENT_ENCODING_DEFAULT;
    }

    bool load(const QByteArray& bytes) {
        // The old state goes first, so a load that fails leaves an empty message.
        reset();
        if (bytes.isEmpty())
            return false;
        QByteArray input = bytes;
        ParserOptions parseOptions = makeParserOptions({});
        GMimeMessage* parsed = parseMessage(input, parseOptions.get());
        if (!parsed) {
            // No header could be read: all of it is body.
            input.prepend('\n');
            // The line break put in front ends an empty header block. It goes into `input` only;
            // `loaded` takes the bytes as they came.
            parsed = parseMessage(input, parseOptions.get());
        }
        if (!parsed)
            return false;
        const QByteArray charset = firstDeclaredCharset(g_mime_message_get_mime_part(parsed));
        // A second parse is worth its cost only if the text has 8-bit bytes and declares a known
        // charset other than those the first parse handles: with iso-8859-2 declared, undeclared
        // header bytes are then tried as that first.
        if (hasEightBit(bytes) && !charset.isEmpty() && charset != "utf-8" && charset != "utf8" &&
            charset != "us-ascii" && isKnownCharset(charset)) {
            // Parameters are decoded while parsing, so the body charset must be known then.
            ParserOptions better = makeParserOptions(charset);
            if (GMimeMessage* again = parseMessage(input, better.get())) {
                // The first result is given up only once the second exists, and the options move
                // along with it so that later decoding uses the same charset.
                g_object_unref(parsed);
                parsed = again;
                parseOptions = std::move(better);
            }
        }
        // This repair does not call touch(): an unchanged message still saves its loaded bytes,
        // and the line ends matter once the tree is written.
        visitTree(GMIME_OBJECT(parsed), terminateHeaderLines);
        message = parsed;
        options = std::move(parseOptions);
        loaded = bytes;
        return true;
    }

    GMimeObject* top() const { return message ? g_mime_message_get_mime_part(message) : nullptr; }

    void ensureMessage() {
        if (!message)
            message = g_mime_message_new(TRUE);
    }

    void setTop(GMimeObject* object) {
        ensureMessage();
        // The message takes its own reference to the new body and drops the one to the old; the
        // caller keeps and releases its own.
        g_mime_message_set_mime_part(message, object);
    }

    GMimeObject* ensureTop() {
        if (GMimeObject* existing = top())
            return existing;
        return adopt(GMIME_OBJECT(g_mime_text_part_new_with_subtype("plain")));
    }

    // Makes a new object the message's body; the message holds the only reference.
    GMimeObject* adopt(GMimeObject* object) {
        setTop(object);
        // Released only after the message has taken its reference; the other way round the object
        // would be freed first.
        g_object_unref(object);
        return object;
    }

    std::optional<QByteArray> rawValue(const QByteArray& name) const {
        for (const RawHeader& header : headerList()) {
            if (header.name.compare(name, Qt::CaseInsensitive) == 0)
                return header.value;
        }
        return std::nullopt;
    }

    QByteArray firstValue(const QByteArray& name) const {
        // Missing and empty headers look alike here; rawValue() tells them apart.
        return rawValue(name).value_or(QByteArray());
    }

    QList<QByteArray> rawValues(const QByteArray& name) const {
        QList<QByteArray> values;
        for (const RawHeader& header : headerList()) {
            if (header.name.compare(name, Qt::CaseInsensitive) == 0)
                values.append(header.value);
        }
        return values;
    }

    QStringList mailboxes(const QList<QByteArray>& values, bool addressesOnly, bool keepRaw) const {
        QStringList out;
        for (const QByteArray& raw : values) {
            if (raw.isEmpty())
                continue;
            // Raw entries are only split at their commas, never parsed, so encoded words stay as
            // written. Addresses alone cannot be had that way and go on to the parser.
            if (keepRaw && !addressesOnly) {
                out += splitRecipients(QString::fromLatin1(raw));
                continue;
            }
            GRef<InternetAddressList> list(internet_address_list_parse(
                options.get(), joinAdjacentEncodedWords(raw).constData()));
            const qsizetype before = out.size();
            if (list)
                collectMailboxes(list.get(), out, addressesOnly);
            // A header the parser gets nothing from is given as one decoded entry, unless the
            // caller wants addresses, which such text cannot supply.
            if (out.size() == before && !addressesOnly)
                out.append(decodeHeaderText(options.get(), raw, false));
        }
        return out;
    }

    // The object a header of this name belongs on: GMime keeps the Content-* headers with the
    // body part.
    GMimeObject* holderFor(const QByteArray& name) {
        if (isContentHeader(name))
            return ensureTop();
        ensureMessage();
        return GMIME_OBJECT(message);
    }

    // Replaces the first header of that name (removing the others) or adds one, with the
    // value written exactly as given.
    static void setRawHeader(GMimeObject* holder, const QByteArray& name, const QByteArray& value) {
        GMimeHeaderList* list = g_mime_object_get_header_list(holder);
        g_mime_header_list_set(list, name.constData(), "", nullptr);
        // The raw value includes all that follows the colon: "x" is stored as a space, "x" and a
        // line break. Without that break the next header would be written on the same line.
        if (GMimeHeader* header = g_mime_header_list_get_header(list, name.constData()))
            g_mime_header_set_raw_value(header, QByteArray(' ' + value + '\n').constData());
    }

    bool removeHeader(const QByteArray& name) {
        bool removed = false;
        // Content headers sit on the body part and the rest on the message, so both are searched.
        // Each call removes one header, hence the loop. The cache is not cleared here; callers use
        // touch().
        for (GMimeObject* holder : {message ? GMIME_OBJECT(message) : nullptr, top()}) {
            while (holder && g_mime_object_remove_header(holder, name.constData()))
                removed = true;
        }
        return removed;
    }

    void setAddresses(const QByteArray& name, const QStringList& recipients, bool writeRaw) {
        QStringList items;
        for (const QString& recipient : recipients) {
            const QString item = singleLine(recipient).trimmed();
            if (!item.isEmpty())
                items.append(item);
        }
        touch();
        // No recipient left after trimming means no header at all, not an empty one.
        if (items.isEmpty()) {
            removeHeader(name);
            return;
        }
        ensureMessage();
        if (writeRaw) {
            setRawHeader(GMIME_OBJECT(message), name, rawBytes(items.join(u", "_s)));
            return;
        }
        // What the user typed is UTF-8: read it so, whatever the message's own charset.
        const ParserOptions typed = makeParserOptions({});
        GRef<InternetAddressList> list(internet_address_list_new());
        for (const QString& item : items) {
            const QByteArray utf8 = item.toUtf8();
            GRef<InternetAddressList> parsed(
                internet_address_list_parse(typed.get(), utf8.constData()));
            // One item may hold several mailboxes or a group; each address found is added in
            // order.
            const int count = parsed ? internet_address_list_length(parsed.get()) : 0;
            for (int i = 0; i < count; ++i) {
                InternetAddress* address = internet_address_list_get_address(parsed.get(), i);
                internet_address_set_charset(address, "UTF-8");
                internet_address_list_add(list.get(), address);
            }
            // Text that does not parse is kept as the address of a mailbox without a name, so what
            // was typed is not lost.
            if (count == 0) {
                GRef<InternetAddress> mailbox(
                    internet_address_mailbox_new(nullptr, utf8.constData()));
                internet_address_list_add(list.get(), mailbox.get());
            }
        }
        const FormatOptions format = makeFormatOptions();
        GString* text = g_string_new(nullptr);
        // The name is written first because the encoder folds by the length already in the string.
        // For "To" the prefix is 4 characters, which are cut off again below.
        g_string_append_printf(text, "%s: ", name.constData());
        const size_t prefix = text->len;
        internet_address_list_encode(list.get(), format.get(), text);
        QByteArray value(text->str + prefix, qsizetype(text->len - prefix));
        g_string_free(text, TRUE);
        // setRawHeader() adds its own line break; a second one would end the header block early.
        while (value.endsWith('\n') || value.endsWith('\r'))
            value.chop(1);
        setRawHeader(GMIME_OBJECT(message), name, value);
    }

    QString partText(GMimeObject* object, bool keepRaw) const {
        if (!GMIME_IS_PART(object))
            return {};
        GMimePart* part = GMIME_PART(object);
        if (keepRaw)
            return QString::fromLatin1(partContent(part, false));
        QString text;
        const QByteArray charset = contentParameter(object, "charset");
        // The bytes are only lent for the duration of the call, so they are decoded into `text`
        // inside it.
        withDecodedContent(part,
                           [&](QByteArrayView bytes) { text = decodeMimeText(bytes, charset); });
        return text;
    }

    // New text for a part: in the charset given (UTF-8 when it has no converter), with the
    // transfer encoding given or else the one GMime finds best for it.
    static void setPartText(GMimePart* part, const QString& text, QByteArray charset,
                            GMimeContentEncoding encoding) {
        std::optional<QByteArray> bytes = encodeMimeText(text, charset);
        // The declared charset changes together with the bytes, or readers would decode UTF-8 by
        // the wrong table.
        if (!bytes) {
            charset = "utf-8";
            bytes = text.toUtf8();
        }
        setPartContent(part, *bytes, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset",
                                                 charset.constData());
        // The content must be in place by now, as GMime looks through it to choose. The constraint
        // asks for an encoding that fits 7-bit transport, so short ASCII lines can stay as they
        // are and other text gets encoded.
        if (encoding == GMIME_CONTENT_ENCODING_DEFAULT)
            encoding = g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT);
        g_mime_part_set_content_encoding(part, encoding);
    }

    static bool isEmptyLeaf(GMimeObject* object) {
        if (!GMIME_IS_PART(object))
            return false;
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
        // A part that was never given content has no wrapper or stream and counts as empty;
        // multiparts and embedded messages were ruled out above.
        GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
        return !stream || g_mime_stream_length(stream) <= 0;
    }

    // The multipart/mixed that parts are added to; a body already present becomes its first
    // part, and a multipart of another kind (alternative, related) is kept whole inside it.
    GMimeMultipart* ensureMixed() {
        GMimeObject* current = top();
        if (current && GMIME_IS_MULTIPART(current) && hasMediaType(current, "multipart") &&
            sameName(g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(current)),
                     "mixed"))
            return GMIME_MULTIPART(current);
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        freshBoundary(mixed);
        // An empty body is left out, so that adding an attachment to a new message does not put a
        // blank part before it. The old body is added before adopt() makes the message release it.
        if (current && !isEmptyLeaf(current))
            g_mime_multipart_add(mixed, current);
        return GMIME_MULTIPART(adopt(GMIME_OBJECT(mixed)));
    }

    // The part whose text is the message body: the single part, or the first text part.
    GMimePart* bodyPart() {
        GMimeObject* current = top();
        if (current && GMIME_IS_MULTIPART(current)) {
            if (GMimeObject* leaf = firstTextLeaf(current))
                return GMIME_PART(leaf);
            GMimeObject* part = GMIME_OBJECT(g_mime_text_part_new_with_subtype("plain"));
            // Put at the front, so that the body text comes before the attachments.
            g_mime_multipart_insert(GMIME_MULTIPART(current), 0, part);
            g_object_unref(part); // the multipart holds it now
            return GMIME_PART(part);
        }
        if (current && GMIME_IS_PART(current))
            return GMIME_PART(current);
        // Reached when there is no body, or when it is an embedded message, which the new text
        // part replaces.
        return GMIME_PART(adopt(GMIME_OBJECT(g_mime_text_part_new_with_subtype("plain"))));
    }

    void fillPart(GMimeObject* object, MessagePart& part, bool keepRaw) const {
        part.contentType = mimeType(object);
        part.charset = QString::fromLatin1(contentParameter(object, "charset"));
        part.transferEncoding = transferEncodingOf(object);
        part.fileName = partFileName(object);
        part.contentId = fromUtf8(g_mime_object_get_content_id(object));
        part.sourcePath =
            fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(object), kSourcePathKey)));
        const bool text = GMIME_IS_PART(object) && hasMediaType(object, "text");
        // A text part with a file name is an attachment: text/plain named notes.txt gets its
        // decoded text and, further down, its bytes in `data` as well.
        part.kind = text && part.fileName.isEmpty() ? MessagePart::Kind::Text
                                                    : MessagePart::Kind::Attachment;
        if (text) {
            part.text = partText(object, keepRaw);
            // Decoded text has plain LF line ends for the client; raw text keeps its CRLF.
            if (!keepRaw)
                part.text.replace(u"\r\n"_s, u"\n"_s);
        }
        if (part.kind == MessagePart::Kind::Attachment) {
            // An embedded message has no content of its own to decode, so its data is the message
            // written out as bytes.
            if (GMIME_IS_MESSAGE_PART(object))
                part.data = embeddedMessageBytes(GMIME_MESSAGE_PART(object));
            else if (GMIME_IS_PART(object))
                part.data = partContent(GMIME_PART(object), true);
        }
    }
};

} // namespace qp::mime
