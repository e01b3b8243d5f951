// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/GMimeHelpers.h"

#include "mime/ByteArrayStream.h"
#include "mime/EncodedWords.h"

#include "mime/MimeCharset.h"
#include "mime/MimeInit.h"
#include "mime/MimeYMailIsg.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gmime/gmime.h>
#include <optional>
#include <vector>

namespace qp::mime::detail {

using namespace Qt::Literals::StringLiterals;

// Wraps GMime for reading, editing and writing mail. parseMessage builds the object tree, the
// visit and first-match functions walk it, and the header and address functions turn raw bytes
// into text. Writing goes through objectBytes or writeObject, both with the CRLF format of
// makeFormatOptions. Before a tree that was read or edited is written, settleForWriting repairs
// content types and boundaries that would not read back, working from the innermost parts
// outwards; it relies on writeObject and DelimiterScan to test what the output would hold.
QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// A null name matches nothing, not even another null, so a missing header or type never counts as
// equal. Only ASCII case is folded, whatever the locale.
bool sameName(const char* a, const char* b) {
    return a && b && g_ascii_strcasecmp(a, b) == 0;
}

bool hasEightBit(QByteArrayView bytes) {
    for (char c : bytes) {
        // Plain char may be signed, in which case a byte such as 0xE9 would be negative and fail
        // the comparison without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// The fallback charsets serve header bytes that declare none. The caller's charset comes first,
// and UTF-8 stands before windows-1252 because the latter gives nearly every byte a meaning and
// would accept UTF-8 text as well.
ParserOptions makeParserOptions(const QByteArray& firstCharset) {
    ensureMimeInitialised();
    ParserOptions options(g_mime_parser_options_new());
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(options.get(), TRUE);
    std::vector<const char*> charsets;
    if (!firstCharset.isEmpty())
        charsets.push_back(firstCharset.constData());
    charsets.push_back("UTF-8");
    charsets.push_back("windows-1252");
    // GMime reads the list up to a null pointer. The first entry points into `firstCharset`, which
    // outlives the call.
    charsets.push_back(nullptr);
    g_mime_parser_options_set_fallback_charsets(options.get(), charsets.data());
    return options;
}

FormatOptions makeFormatOptions() {
    ensureMimeInitialised();
    FormatOptions options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    return options;
}

// The caller owns the returned reference, which may be null when nothing could be parsed. The
// stream and parser references held here end with the function; the parts keep what they need of
// the stream.
GMimeMessage* parseMessage(const QByteArray& bytes, GMimeParserOptions* options) {
    // Read in place: the parsed parts keep views into `bytes`, never a copy of them.
    GRef<GMimeStream> stream(newByteArrayStream(bytes));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.get(), options);
}

namespace {

// About what writing the object takes: the contents, enlarged where a transfer encoding is
// applied on the way, and room for the headers.
qint64 writtenSizeEstimate(GMimeObject* object) {
    // A flat allowance for the top headers; each node in the tree adds 1024 more below, whether or
    // not it has contents.
    qint64 size = 64 * 1024;
    visitTree(object, [&size](GMimeObject* node) {
        size += 1024;
        if (!GMIME_IS_PART(node))
            return;
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(node));
        GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
        const qint64 length = stream ? g_mime_stream_length(stream) : 0;
        if (length <= 0)
            return;
        // Contents stored in the encoding the part is written with pass through at their own
        // length. A difference means they are encoded on the way out, as with a raw file attached
        // as base64.
        const bool encoded = g_mime_data_wrapper_get_encoding(wrapper) !=
                             g_mime_part_get_content_encoding(GMIME_PART(node));
        // Base64 with its line ends is 4 bytes for 3 and 2 more per 76.
        size += encoded ? length / 57 * 78 + 80 : length;
    });
    return size;
}

} // namespace

QByteArray objectBytes(GMimeObject* object) {
    // Written straight into the array handed back: a message of many megabytes is not
    // copied once more out of a buffer of GMime's. The room is taken at once, as an array
    // grown step by step passes through copies of itself.
    GRef<GMimeStream> out(newByteArrayOutput(qsizetype(writtenSizeEstimate(object))));
    const FormatOptions format = makeFormatOptions();
    g_mime_object_write_to_stream(object, format.get(), out.get());
    return byteArrayStreamBytes(out.get());
}

// Hands the written form to `sink` piece by piece. A piece can end anywhere, also inside a line,
// so the sink has to carry its own state from one call to the next, as DelimiterScan does.
void writeObject(GMimeObject* object, const std::function<void(QByteArrayView)>& sink) {
    GRef<GMimeStream> out(newSinkStream(sink));
    const FormatOptions format = makeFormatOptions();
    g_mime_object_write_to_stream(object, format.get(), out.get());
}

// The view is good only while `use` runs, as the array behind it ends with this function. A part
// without content gives an empty view, and `use` is still called.
void withDecodedContent(GMimePart* part, const std::function<void(QByteArrayView)>& use) {
    const QByteArray content = partContent(part, true);
    use(QByteArrayView(content));
}

// With `decode` the transfer encoding is undone; without it the bytes come back as they are
// stored, for instance still in base64. The charset is left alone in both cases.
QByteArray partContent(GMimePart* part, bool decode) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    GRef<GMimeStream> out(newByteArrayStream());
    if (decode) {
        g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    } else if (GMimeStream* stored = g_mime_data_wrapper_get_stream(wrapper)) {
        // An earlier read may have left the stream at its end, and copying from there would give
        // nothing. The reset after the copy leaves the start to the next reader.
        g_mime_stream_reset(stored);
        g_mime_stream_write_to_stream(stored, out.get());
        g_mime_stream_reset(stored);
    }
    return byteArrayStreamBytes(out.get());
}

// `storedAs` names the encoding `bytes` are already in, not the one to write. The part's own
// Content-Transfer-Encoding is not touched here; where the two differ, GMime converts while
// writing.
void setPartContent(GMimePart* part, const QByteArray& bytes, GMimeContentEncoding storedAs) {
    // The part shares the caller's array: an attachment of many megabytes is held once.
    GRef<GMimeStream> stream(newByteArrayStream(bytes));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), storedAs));
    g_mime_part_set_content(part, wrapper.get());
}

bool hasMediaType(GMimeObject* object, const char* type) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType && sameName(g_mime_content_type_get_media_type(contentType), type);
}

// A missing object or content type counts as text/plain, the default MIME gives to a part without
// the header. The result is lower-cased, so callers can compare it directly.
QString mimeType(GMimeObject* object) {
    GMimeContentType* contentType = object ? g_mime_object_get_content_type(object) : nullptr;
    if (!contentType)
        return u"text/plain"_s;
    const GChars type(g_mime_content_type_get_mime_type(contentType));
    return type ? QString::fromUtf8(type.get()).toLower() : u"text/plain"_s;
}

// A parameter that is absent and one that holds just white space both come back empty.
QByteArray contentParameter(GMimeObject* object, const char* name) {
    return QByteArray(g_mime_object_get_content_type_parameter(object, name)).trimmed();
}

QString transferEncodingOf(GMimeObject* object) {
    return QString::fromLatin1(
               QByteArray(g_mime_object_get_header(object, "Content-Transfer-Encoding")))
        .trimmed()
        .toLower();
}

// Takes the headers from the block GMime would write, not from its header list, so the values are
// in their encoded, written form. Order and repeated headers are kept.
QList<RawHeader> writtenHeaders(GMimeMessage* message) {
    QList<RawHeader> headers;
    if (!message)
        return headers;
    const FormatOptions format = makeFormatOptions();
    const GChars block(g_mime_object_get_headers(GMIME_OBJECT(message), format.get()));
    if (!block)
        return headers;
    const QByteArray text(block.get());
    for (QByteArray line : text.split('\n')) {
        // The block is written with CRLF and split at the line feed, which leaves the carriage
        // return at the end of each line.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !headers.isEmpty()) {
            // A folded line goes on with the white space that starts the next one.
            headers.last().value += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Drops a line without a colon and one that starts with it, as neither has a name.
        if (colon <= 0)
            continue;
        // Old mail may have white space before the colon; the name is what comes before it.
        headers.append({line.first(colon).trimmed(), line.sliced(colon + 1)});
    }
    // Trimming waits until the folded lines are joined: "Subject: a" followed by " b" is held as "
    // a b" and becomes "a b".
    for (RawHeader& header : headers)
        header.value = header.value.trimmed();
    return headers;
}

bool isContentHeader(const QByteArray& name) {
    return name.toLower().startsWith("content-");
}

bool isAddressHeader(const QByteArray& name) {
    static const char* const names[] = {"from",      "sender",    "reply-to",    "to",
                                        "cc",        "bcc",       "resent-from", "resent-sender",
                                        "resent-to", "resent-cc", "resent-bcc"};
    // The table is in lower case, so the name is lowered to match; a new entry must be in lower
    // case too.
    const QByteArray lower = name.toLower();
    for (const char* candidate : names) {
        if (lower == candidate)
            return true;
    }
    return false;
}

// Accepts the printable ASCII characters 0x21 to 0x7E without the colon, so a name with a space in
// it fails. terminateHeaderLines removes headers by this rule.
bool isValidHeaderName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u':')
            return false;
    }
    return true;
}

// Each break character becomes one space, so a CRLF leaves two and the length stays the same.
QString singleLine(const QString& value) {
    QString line = value;
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

// Undoes the Latin-1 reading that decodeHeaderText and eightBitText give with keepRaw: U+00E9
// becomes the byte E9 again. A single character above U+00FF shows that the text is not such
// bytes, and then the whole of it is written as UTF-8, with U+00E9 as C3 A9.
QByteArray rawBytes(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    }
    return text.toLatin1();
}

QString decodeHeaderText(GMimeParserOptions* options, const QByteArray& raw, bool keepRaw) {
    // Latin-1 maps each byte to one character, so the raw value can be restored byte for byte with
    // rawBytes.
    if (keepRaw)
        return QString::fromLatin1(raw);
    const GChars text(
        g_mime_utils_header_decode_text(options, joinAdjacentEncodedWords(raw).constData()));
    return fromUtf8(text.get());
}

// For text that may hold undeclared 8-bit bytes but whose encoded words are not to be decoded. The
// charset is picked from the fallback list in `options`; pure ASCII needs no such choice.
QString eightBitText(GMimeParserOptions* options, const QByteArray& raw, bool keepRaw) {
    if (keepRaw || !hasEightBit(raw))
        return QString::fromLatin1(raw);
    const GChars text(g_mime_utils_decode_8bit(options, raw.constData(), size_t(raw.size())));
    return fromUtf8(text.get());
}

QString formatMailbox(const QString& name, const QString& address) {
    if (name.isEmpty())
        return address;
    if (address.isEmpty())
        return name;
    // Quoted only when the name would otherwise be read as more than one recipient.
    static const QString specials = u",;<>@:\"\\()[]"_s;
    bool quote = false;
    for (QChar c : name)
        quote = quote || specials.contains(c);
    QString shown = name;
    if (quote) {
        // Backslashes are doubled before quotes are escaped. The other way round, the backslashes
        // added for the quotes would be doubled as well and the quotes would end the string early.
        shown.replace(u"\\"_s, u"\\\\"_s);
        shown.replace(u"\""_s, u"\\\""_s);
        shown = u'"' + shown + u'"';
    }
    return shown + u" <"_s + address + u'>';
}

// Appends to `out` without clearing it. Groups are replaced by their members, at any depth, and
// the group's own name is not listed. With `addressesOnly`, an entry that has a name but no
// address is left out.
void collectMailboxes(InternetAddressList* list, QStringList& out, bool addressesOnly) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                             out, addressesOnly);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const QString mailbox =
                fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            if (addressesOnly) {
                if (!mailbox.isEmpty())
                    out.append(mailbox);
            } else {
                const QString shown =
                    formatMailbox(fromUtf8(internet_address_get_name(address)).trimmed(), mailbox);
                if (!shown.isEmpty())
                    out.append(shown);
            }
        }
    }
}

// Searches depth first in part order. A text part without a charset does not end the search; the
// next sibling is tried.
QByteArray firstDeclaredCharset(GMimeObject* object) {
    if (!object)
        return {};
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            // Embedded messages and attachments are passed over here, so a charset that belongs to
            // a forwarded mail is not taken for this one's.
            if (!GMIME_IS_MULTIPART(child) && !hasMediaType(child, "text"))
                continue;
            const QByteArray charset = firstDeclaredCharset(child);
            if (!charset.isEmpty())
                return charset;
        }
        return {};
    }
    if (GMIME_IS_PART(object))
        return readingCharset(contentParameter(object, "charset"));
    return {};
}

// A text part with a file name counts as an attachment and is skipped. Embedded messages are not
// entered. The result is borrowed from the tree and lives no longer than it does.
GMimeObject* firstTextLeaf(GMimeObject* object) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            if (GMimeObject* leaf = firstTextLeaf(g_mime_multipart_get_part(multipart, i)))
                return leaf;
        }
        return nullptr;
    }
    if (GMIME_IS_PART(object) && hasMediaType(object, "text") &&
        !g_mime_part_get_filename(GMIME_PART(object)))
        return object;
    return nullptr;
}

QString partFileName(GMimeObject* object) {
    const char* name = nullptr;
    if (GMIME_IS_PART(object)) {
        name = g_mime_part_get_filename(GMIME_PART(object));
    } else {
        // Embedded messages and multiparts are not GMimePart objects, so the lookup is done by
        // hand: the disposition's "filename" first, then the content type's "name".
        name = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (!name)
            name = g_mime_object_get_content_type_parameter(object, "name");
    }
    return fromUtf8(name).trimmed();
}

// An embedded message is itself a leaf here and is passed to `visit` unopened; visitTree is the
// one that goes inside.
void visitLeaves(GMimeObject* object, const std::function<void(GMimeObject*)>& visit) {
    if (!object)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            visitLeaves(g_mime_multipart_get_part(multipart, i), visit);
        return;
    }
    visit(object);
}

// Two passes: the first drops headers whose names cannot be written back, the second gives each
// remaining raw value the line feed that ends it. Without that, the next header would run on in
// the same line.
void terminateHeaderLines(GMimeObject* object) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    // A line such as ": value" is read as a header without a name; written back first, it
    // would end the header block before the real headers when the edited message is read.
    for (int i = list ? g_mime_header_list_get_count(list) - 1 : -1; i >= 0; --i) {
        const char* name = g_mime_header_get_name(g_mime_header_list_get_header_at(list, i));
        // Going from the last header to the first, a removal does not shift the ones still to be
        // checked. A null name reads as empty and is removed too.
        if (!isValidHeaderName(QString::fromLatin1(name)))
            g_mime_header_list_remove_at(list, i);
    }
    // Counted again, since the first pass may have shortened the list.
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* raw = g_mime_header_get_raw_value(header);
        const size_t length = raw ? std::strlen(raw) : 0;
        if (raw && (length == 0 || raw[length - 1] != '\n'))
            g_mime_header_set_raw_value(header, QByteArray(QByteArray(raw) + '\n').constData());
    }
}

// Calls `visit` on a node before its children and, unlike visitLeaves, also on containers, and
// goes into embedded messages. The child count is read after the node's own visit, but must not
// change while its children are being visited.
void visitTree(GMimeObject* object, const std::function<void(GMimeObject*)>& visit) {
    if (!object)
        return;
    visit(object);
    if (GMIME_IS_MESSAGE(object)) {
        visitTree(g_mime_message_get_mime_part(GMIME_MESSAGE(object)), visit);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            visitTree(GMIME_OBJECT(embedded), visit);
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            visitTree(g_mime_multipart_get_part(multipart, i), visit);
    }
}

int headerCount(GMimeObject* object, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += sameName(g_mime_header_get_name(g_mime_header_list_get_header_at(list, i)), name);
    return found;
}

// Accepts what MIME allows unquoted in a type or parameter name: printable ASCII without the
// listed separators. Null and empty text fail, so callers may pass what GMime returns unchecked.
bool isToken(const char* text) {
    if (!text || !*text)
        return false;
    for (const char* c = text; *c; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", u))
            return false;
    }
    return true;
}

// isToken runs first because it turns down a null name, which strlen must not be given.
bool isReadableParameter(GMimeParam* param) {
    const char* name = g_mime_param_get_name(param);
    const char* value = g_mime_param_get_value(param);
    // Real parameter names are short; GMime runs out of memory folding a name near the line
    // length with a value it must encode.
    return isToken(name) && std::strlen(name) <= 40 && value && *value;
}

// True when the parameters read back from what GMime writes are the same ones: a value that
// comes out as encoded words holding a quote can swallow the parameters written after it,
// the boundary among them.
bool parametersReadBack(GMimeContentType* type) {
    const FormatOptions format = makeFormatOptions();
    const GChars text(g_mime_content_type_encode(type, format.get()));
    if (!text)
        return false;
    // Read as a part's header, as the message parser reads it (which differs from parsing
    // the value alone).
    const QByteArray part = "Content-Type: " + QByteArray(text.get()).trimmed() + "\n\nx\n";
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(part.constData(), size_t(part.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GRef<GMimeObject> again(g_mime_parser_construct_part(parser.get(), nullptr));
    GMimeContentType* readType = again ? g_mime_object_get_content_type(again.get()) : nullptr;
    if (!readType)
        return false;
    GMimeParamList* written = g_mime_content_type_get_parameters(type);
    GMimeParamList* read = g_mime_content_type_get_parameters(readType);
    const int count = written ? g_mime_param_list_length(written) : 0;
    // A parameter swallowed by the one before it shows up as a lower count. Equal counts also make
    // it right to compare the two lists by index below.
    if ((read ? g_mime_param_list_length(read) : 0) != count)
        return false;
    for (int i = 0; i < count; ++i) {
        GMimeParam* a = g_mime_param_list_get_parameter_at(written, i);
        GMimeParam* b = g_mime_param_list_get_parameter_at(read, i);
        // Names may differ in case, values may not: a boundary has to match exactly.
        if (!sameName(g_mime_param_get_name(a), g_mime_param_get_name(b)) ||
            qstrcmp(g_mime_param_get_value(a), g_mime_param_get_value(b)) != 0)
            return false;
    }
    return true;
}

// Leaves the content type untouched when its parameters read back as they are. Otherwise it builds
// a new one from the parameters that do, so one bad parameter does not cost the part its charset
// or boundary.
void keepReadableParameters(GMimeObject* object) {
    GMimeContentType* current = g_mime_object_get_content_type(object);
    GMimeParamList* params = current ? g_mime_content_type_get_parameters(current) : nullptr;
    const int count = params ? g_mime_param_list_length(params) : 0;
    bool readable = true;
    for (int i = 0; i < count && readable; ++i)
        readable = isReadableParameter(g_mime_param_list_get_parameter_at(params, i));
    if (readable && (count == 0 || parametersReadBack(current)))
        return;
    // `current` is not null from here on: without a content type the count is 0 and the function
    // has already returned.
    const char* type = g_mime_content_type_get_media_type(current);
    const char* subtype = g_mime_content_type_get_media_subtype(current);
    GRef<GMimeContentType> clean(
        isToken(type) && isToken(subtype)
            ? g_mime_content_type_new(type, subtype)
            : g_mime_content_type_new(GMIME_IS_MULTIPART(object) ? "multipart" : "application",
                                      GMIME_IS_MULTIPART(object) ? "mixed" : "octet-stream"));
    for (int i = 0; i < count; ++i) {
        GMimeParam* param = g_mime_param_list_get_parameter_at(params, i);
        if (!isReadableParameter(param))
            continue;
        // Each parameter is kept only when the set still reads back with it.
        g_mime_content_type_set_parameter(clean.get(), g_mime_param_get_name(param),
                                          g_mime_param_get_value(param));
        if (!parametersReadBack(clean.get()))
            g_mime_param_list_remove(g_mime_content_type_get_parameters(clean.get()),
                                     g_mime_param_get_name(param));
    }
    // Set last, since the names and values copied in the loop belong to the old content type,
    // which the object may release here.
    g_mime_object_set_content_type(object, clean.get());
}

// Given null, GMime makes up a random boundary. The mark tells settleForWriting to skip the costly
// check for this multipart from then on, so it holds good only while that boundary stays in place.
void freshBoundary(GMimeMultipart* multipart) {
    g_mime_multipart_set_boundary(multipart, nullptr);
    g_object_set_data(G_OBJECT(multipart), kFreshBoundaryKey, GINT_TO_POINTER(1));
}

// Matches the beginning of a line, whatever follows: "--ab" is found in a line "--abc", as a
// reader comparing prefixes would take it. A lone carriage return also starts a line.
bool hasDelimiterLine(const QByteArray& text, const QByteArray& delimiter) {
    for (qsizetype at = text.indexOf(delimiter); at >= 0; at = text.indexOf(delimiter, at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            return true;
    }
    return false;
}

DelimiterScan::DelimiterScan(QByteArray delimiter) : delimiter_(std::move(delimiter)) {}

// Does the work of hasDelimiterLine on text that arrives in pieces. lineStart_ says that a line's
// beginning is still being compared, matched_ how many delimiter bytes have agreed so far. For
// "--b" in the pieces "x\n-" and "-b", the first leaves matched_ at 1 and the second raises it to
// 3, which is a find.
void DelimiterScan::feed(QByteArrayView piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end && !found_ && !delimiter_.isEmpty()) {
        if (lineStart_) {
            // The start of a line, compared with the delimiter (perhaps over several pieces).
            const qsizetype n = std::min<qsizetype>(delimiter_.size() - matched_, end - p);
            if (std::memcmp(p, delimiter_.constData() + matched_, size_t(n)) == 0) {
                matched_ += n;
                p += n;
                found_ = matched_ == delimiter_.size();
                continue;
            }
            // `p` stays where it is, because the bytes that failed to match may hold the line end
            // looked for next.
            lineStart_ = false;
        }
        // On to the next line: after a line feed or a carriage return, as hasDelimiterLine.
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        // Searched only up to the line feed, so the nearer of the two ends the line. In a CRLF the
        // line feed is then compared as a line start, fails, and ends that empty line in turn.
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        const char* lineEnd = cr ? cr : lf;
        // The rest of the piece lies within a line. lineStart_ is false by now, so the next piece
        // goes on looking for the line's end.
        if (!lineEnd)
            return;
        p = lineEnd + 1;
        lineStart_ = true;
        matched_ = 0;
    }
}

// Tells whether the boundary can separate these parts when written: it must exist, and no line in
// the prologue, the epilogue or a part may begin with its delimiter. Each part is written out once
// for this, so deep nesting writes inner parts once per level.
bool boundaryHolds(GMimeMultipart* multipart) {
    const char* boundary = g_mime_multipart_get_boundary(multipart);
    if (!boundary || !*boundary)
        return false;
    const QByteArray delimiter = QByteArray("--") + boundary;
    for (const char* text :
         {g_mime_multipart_get_prologue(multipart), g_mime_multipart_get_epilogue(multipart)}) {
        if (text && hasDelimiterLine(QByteArray(text), delimiter))
            return false;
    }
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
        GMimeObject* part = g_mime_multipart_get_part(multipart, i);
        // Looked for as the part is written, without keeping what is written.
        DelimiterScan scan(delimiter);
        writeObject(part, [&scan](QByteArrayView piece) { scan.feed(piece); });
        if (scan.found())
            return false;
        // A multipart inside with the same boundary (or one that begins like it) would take
        // this one's delimiter lines for its own, even when it has no parts to show them.
        bool nested = false;
        visitTree(part, [&](GMimeObject* inner) {
            if (!GMIME_IS_MULTIPART(inner))
                return;
            const QByteArray other(g_mime_multipart_get_boundary(GMIME_MULTIPART(inner)));
            // Prefixes matter in both directions: with "ab" outside and "abc" inside, the inner
            // line "--abc" also begins with "--ab".
            nested = nested || (!other.isEmpty() && (other.startsWith(boundary) ||
                                                     QByteArray(boundary).startsWith(other)));
        });
        if (nested)
            return false;
    }
    return true;
}

// Changes the tree in place, so that what is written from it reads back with the same structure. A
// message passes straight on to its top part, and null is ignored.
void settleForWriting(GMimeObject* object) {
    if (!object)
        return;
    if (GMIME_IS_MESSAGE(object)) {
        settleForWriting(g_mime_message_get_mime_part(GMIME_MESSAGE(object)));
        return;
    }
    // First: encoding the content type below must not meet a parameter GMime cannot write.
    keepReadableParameters(object);
    if (headerCount(object, "Content-Type") > 1) {
        const FormatOptions format = makeFormatOptions();
        const GChars text(
            g_mime_content_type_encode(g_mime_object_get_content_type(object), format.get()));
        GRef<GMimeContentType> same(g_mime_content_type_parse(
            nullptr, text ? QByteArray(text.get()).trimmed().constData() : "text/plain"));
        // Setting the type anew puts a single Content-Type header in place of the repeats, which
        // readers could otherwise resolve differently.
        if (same)
            g_mime_object_set_content_type(object, same.get());
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            settleForWriting(GMIME_OBJECT(embedded));
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        // The children come before the multipart's own check: they may get new boundaries or
        // content types, and boundaryHolds has to scan them in their final form.
        for (int i = 0; i < count; ++i)
            settleForWriting(g_mime_multipart_get_part(multipart, i));
        if (!g_object_get_data(G_OBJECT(multipart), kFreshBoundaryKey) && !boundaryHolds(multipart))
            freshBoundary(multipart);
    }
}

QByteArray embeddedMessageBytes(GMimeMessagePart* part) {
    GMimeMessage* embedded = g_mime_message_part_get_message(part);
    return embedded ? objectBytes(GMIME_OBJECT(embedded)) : QByteArray();
}

// The last line gets a line feed too, and an empty list gives empty text.
QString joinLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

// Rewrites odd date forms word by word: "Fri, 04 Jan 102 10.15.30" becomes "Fri, 04 Jan 2002
// 10:15:30". Runs of white space shrink to one space, and words that fit neither rule are kept.
QByteArray normalisedDate(const QByteArray& text) {
    QList<QByteArray> tokens = text.simplified().split(' ');
    for (QByteArray& token : tokens) {
        const bool comma = token.endsWith(',');
        QByteArray bare = comma ? token.chopped(1) : token;
        bool number = false;
        // The size tests that follow keep a zone out of the year rule: "+0530" reads as 530 but is
        // five characters long. Full years such as 2002 lie above the range.
        const int value = bare.toInt(&number);
        // "102" and the zero-padded "0102" are both 2002.
        if (number && value >= 100 && value < 1000 &&
            (bare.size() == 3 || (bare.size() == 4 && bare.startsWith('0'))))
            bare = QByteArray::number(value + 1900);
        else if (bare.count('.') >= 1 && bare.count('.') <= 2 && !bare.contains(':') &&
                 std::all_of(bare.begin(), bare.end(),
                             [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
            bare.replace('.', ':');
        token = comma ? bare + ',' : bare;
    }
    return tokens.join(' ');
}

} // namespace qp::mime::detail
