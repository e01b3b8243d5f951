#include "mime/MailMessage.h"

#include "platform/FileIo.h"
#include "platform/TextLines.h"
#include "mime/MimeCharset.h"
#include "mime/MimeInit.h"
#include "mime/MimeYMailIsg.h"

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
namespace {

using namespace Qt::Literals::StringLiterals;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GChars = std::unique_ptr<char, GFree>;

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* options) const {
        if (options)
            g_mime_parser_options_free(options);
    }
};
using ParserOptions = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const {
        if (options)
            g_mime_format_options_free(options);
    }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

// Attachments added from disk remember where they came from, for the client's lists.
constexpr const char* kSourcePathKey = "qp-source-path";
// Multiparts whose boundary GMime made up at random: no text inside can hold it.
constexpr const char* kFreshBoundaryKey = "qp-fresh-boundary";

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

bool sameName(const char* a, const char* b) {
    return a && b && g_ascii_strcasecmp(a, b) == 0;
}

bool hasEightBit(QByteArrayView bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// Real mail carries undeclared 8-bit header text; the first charset tried for it is the
// message's own body charset, then UTF-8, then Windows-1252.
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

GMimeMessage* parseMessage(const QByteArray& bytes, GMimeParserOptions* options) {
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.get(), options);
}

QByteArray memoryBytes(GMimeStream* memory) {
    const GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    if (!array || array->len == 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

QByteArray objectBytes(GMimeObject* object) {
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    const FormatOptions format = makeFormatOptions();
    g_mime_object_write_to_stream(object, format.get(), memory.get());
    return memoryBytes(memory.get());
}

// The part's content, decoded from its transfer encoding or as it is stored.
QByteArray partContent(GMimePart* part, bool decode) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    if (decode) {
        g_mime_data_wrapper_write_to_stream(wrapper, memory.get());
    } else if (GMimeStream* stored = g_mime_data_wrapper_get_stream(wrapper)) {
        g_mime_stream_reset(stored);
        g_mime_stream_write_to_stream(stored, memory.get());
        g_mime_stream_reset(stored);
    }
    return memoryBytes(memory.get());
}

void setPartContent(GMimePart* part, const QByteArray& bytes, GMimeContentEncoding storedAs) {
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), storedAs));
    g_mime_part_set_content(part, wrapper.get());
}

bool hasMediaType(GMimeObject* object, const char* type) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType && sameName(g_mime_content_type_get_media_type(contentType), type);
}

QString mimeType(GMimeObject* object) {
    GMimeContentType* contentType = object ? g_mime_object_get_content_type(object) : nullptr;
    if (!contentType)
        return u"text/plain"_s;
    const GChars type(g_mime_content_type_get_mime_type(contentType));
    return type ? QString::fromUtf8(type.get()).toLower() : u"text/plain"_s;
}

QByteArray contentParameter(GMimeObject* object, const char* name) {
    return QByteArray(g_mime_object_get_content_type_parameter(object, name)).trimmed();
}

QString transferEncodingOf(GMimeObject* object) {
    return QString::fromLatin1(
               QByteArray(g_mime_object_get_header(object, "Content-Transfer-Encoding")))
        .trimmed()
        .toLower();
}

struct RawHeader {
    QByteArray name;
    QByteArray value; // folding removed, outer white space trimmed
};

// The message's headers exactly as GMime writes them (its own and those of the body part,
// merged in its order), read back from the written header block.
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
        if (colon <= 0)
            continue;
        // Old mail may have white space before the colon; the name is what comes before it.
        headers.append({line.first(colon).trimmed(), line.sliced(colon + 1)});
    }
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
    const QByteArray lower = name.toLower();
    for (const char* candidate : names) {
        if (lower == candidate)
            return true;
    }
    return false;
}

// A field name is printable ASCII without a colon or white space.
bool isValidHeaderName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u':')
            return false;
    }
    return true;
}

// Line breaks in a header value would start a new header; they become spaces.
QString singleLine(const QString& value) {
    QString line = value;
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

// Text written without encoding keeps one byte per character when it can (the import path
// reads raw text that way), else it is written as UTF-8.
QByteArray rawBytes(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    }
    return text.toLatin1();
}

// GMime joins the bytes of adjacent encoded words of one charset before converting them, which
// cuts stateful ISO-2022 text short after the first word. Such words are decoded one by one;
// the white space between two encoded words is dropped as RFC 2047 says.
QString decodeWordByWord(GMimeParserOptions* options, const QByteArray& raw) {
    static const QRegularExpression word(u"=\\?[^?\\s]+\\?[BbQq]\\?[^?\\s]*\\?="_s);
    const QString text = QString::fromLatin1(raw);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        const GChars decoded(
            g_mime_utils_header_decode_text(options, m.captured().toLatin1().constData()));
        out += fromUtf8(decoded.get());
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    return out + text.mid(pos);
}

QString decodeHeaderText(GMimeParserOptions* options, const QByteArray& raw, bool keepRaw) {
    if (keepRaw)
        return QString::fromLatin1(raw);
    if (raw.contains("=?") && QByteArray(raw).toLower().contains("?iso-2022-"))
        return decodeWordByWord(options, raw);
    const GChars text(g_mime_utils_header_decode_text(options, raw.constData()));
    return fromUtf8(text.get());
}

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
        shown.replace(u"\\"_s, u"\\\\"_s);
        shown.replace(u"\""_s, u"\\\""_s);
        shown = u'"' + shown + u'"';
    }
    return shown + u" <"_s + address + u'>';
}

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

// The first charset declared for text: the top part's, or that of the first text part.
QByteArray firstDeclaredCharset(GMimeObject* object) {
    if (!object)
        return {};
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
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
        name = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (!name)
            name = g_mime_object_get_content_type_parameter(object, "name");
    }
    return fromUtf8(name).trimmed();
}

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

// A header cut off by the end of the input (or by a NUL byte) has no line end, and GMime
// would write the next header onto the same line.
void terminateHeaderLines(GMimeObject* object) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* raw = g_mime_header_get_raw_value(header);
        const size_t length = raw ? std::strlen(raw) : 0;
        if (raw && (length == 0 || raw[length - 1] != '\n'))
            g_mime_header_set_raw_value(header, QByteArray(QByteArray(raw) + '\n').constData());
    }
}

// Every object of the tree, embedded messages included, depth first.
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

bool isReadableParameter(GMimeParam* param) {
    const char* value = g_mime_param_get_value(param);
    return isToken(g_mime_param_get_name(param)) && value && *value;
}

// Rebuilds the content type from the parameters that can be written and read back: after an
// unreadable one (a name that is no token, an empty value) readers drop the rest, the
// boundary among them.
void keepReadableParameters(GMimeObject* object) {
    GMimeContentType* current = g_mime_object_get_content_type(object);
    GMimeParamList* params = current ? g_mime_content_type_get_parameters(current) : nullptr;
    const int count = params ? g_mime_param_list_length(params) : 0;
    bool readable = true;
    for (int i = 0; i < count && readable; ++i)
        readable = isReadableParameter(g_mime_param_list_get_parameter_at(params, i));
    if (readable)
        return;
    const char* type = g_mime_content_type_get_media_type(current);
    const char* subtype = g_mime_content_type_get_media_subtype(current);
    GRef<GMimeContentType> clean(
        isToken(type) && isToken(subtype)
            ? g_mime_content_type_new(type, subtype)
            : g_mime_content_type_new(GMIME_IS_MULTIPART(object) ? "multipart" : "application",
                                      GMIME_IS_MULTIPART(object) ? "mixed" : "octet-stream"));
    for (int i = 0; i < count; ++i) {
        GMimeParam* param = g_mime_param_list_get_parameter_at(params, i);
        if (isReadableParameter(param))
            g_mime_content_type_set_parameter(clean.get(), g_mime_param_get_name(param),
                                              g_mime_param_get_value(param));
    }
    g_mime_object_set_content_type(object, clean.get());
}

// Gives the multipart a boundary made up at random.
void freshBoundary(GMimeMultipart* multipart) {
    g_mime_multipart_set_boundary(multipart, nullptr);
    g_object_set_data(G_OBJECT(multipart), kFreshBoundaryKey, GINT_TO_POINTER(1));
}

// True when a line of the text starts with the delimiter, so a reader would end a part there.
bool hasDelimiterLine(const QByteArray& text, const QByteArray& delimiter) {
    for (qsizetype at = text.indexOf(delimiter); at >= 0; at = text.indexOf(delimiter, at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            return true;
    }
    return false;
}

// A boundary holds when nothing written inside its multipart has a line starting with it.
// Broken mail can break that once it is written again: nested multiparts sharing a boundary,
// parts split at another boundary than the one their multipart ends up with.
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
        if (hasDelimiterLine(objectBytes(g_mime_multipart_get_part(multipart, i)), delimiter))
            return false;
    }
    return true;
}

// Makes loaded mail safe to write again once it is changed, so that it reads back the same:
// - with several Content-Type headers the part follows one of them but all would be written,
//   and a reader may pick another; the one that counts is written alone, and only with
//   parameters that read back;
// - a multipart whose boundary is missing (GMime would write "(null)") or does not hold gets
//   a fresh one. Inner parts are settled first, as the outer boundary must not occur in them.
void settleForWriting(GMimeObject* object) {
    if (!object)
        return;
    if (GMIME_IS_MESSAGE(object)) {
        settleForWriting(g_mime_message_get_mime_part(GMIME_MESSAGE(object)));
        return;
    }
    if (headerCount(object, "Content-Type") > 1) {
        const FormatOptions format = makeFormatOptions();
        const GChars text(
            g_mime_content_type_encode(g_mime_object_get_content_type(object), format.get()));
        GRef<GMimeContentType> same(g_mime_content_type_parse(
            nullptr, text ? QByteArray(text.get()).trimmed().constData() : "text/plain"));
        if (same)
            g_mime_object_set_content_type(object, same.get());
    }
    keepReadableParameters(object);
    if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            settleForWriting(GMIME_OBJECT(embedded));
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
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

// Text lines joined for a body: each line ends with a line break.
QString joinLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

// Old mailers wrote years since 1900 ("Mon, 2 Sep 102 ...", also "0102") and times with dots;
// both are put right before the date is read.
QByteArray normalisedDate(const QByteArray& text) {
    QList<QByteArray> tokens = text.simplified().split(' ');
    for (QByteArray& token : tokens) {
        const bool comma = token.endsWith(',');
        QByteArray bare = comma ? token.chopped(1) : token;
        bool number = false;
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

} // namespace

struct MailMessage::Impl {
    ParserOptions options = makeParserOptions({});
    GMimeMessage* message = nullptr;
    // The bytes as loaded: saved back unchanged until something is modified.
    QByteArray loaded;
    bool modified = false;
    // Chosen by setCharset / setTransferEncoding for the body text; empty/default: automatic.
    QByteArray bodyCharset;
    GMimeContentEncoding bodyEncoding = GMIME_CONTENT_ENCODING_DEFAULT;
    // The written headers, read once per state: most accessors look at them.
    mutable std::optional<QList<RawHeader>> headers;

    Impl() = default;
    ~Impl() { dropMessage(); }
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
        reset();
        if (bytes.isEmpty())
            return false;
        QByteArray input = bytes;
        ParserOptions parseOptions = makeParserOptions({});
        GMimeMessage* parsed = parseMessage(input, parseOptions.get());
        if (!parsed) {
            // No header could be read: all of it is body.
            input.prepend('\n');
            parsed = parseMessage(input, parseOptions.get());
        }
        if (!parsed)
            return false;
        const QByteArray charset = firstDeclaredCharset(g_mime_message_get_mime_part(parsed));
        if (hasEightBit(bytes) && !charset.isEmpty() && charset != "utf-8" && charset != "utf8" &&
            charset != "us-ascii" && isKnownCharset(charset)) {
            // Parameters are decoded while parsing, so the body charset must be known then.
            ParserOptions better = makeParserOptions(charset);
            if (GMimeMessage* again = parseMessage(input, better.get())) {
                g_object_unref(parsed);
                parsed = again;
                parseOptions = std::move(better);
            }
        }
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
            if (keepRaw && !addressesOnly) {
                out += splitRecipients(QString::fromLatin1(raw));
                continue;
            }
            GRef<InternetAddressList> list(
                internet_address_list_parse(options.get(), raw.constData()));
            const qsizetype before = out.size();
            if (list)
                collectMailboxes(list.get(), out, addressesOnly);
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
        if (GMimeHeader* header = g_mime_header_list_get_header(list, name.constData()))
            g_mime_header_set_raw_value(header, QByteArray(' ' + value + '\n').constData());
    }

    bool removeHeader(const QByteArray& name) {
        bool removed = false;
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
            const int count = parsed ? internet_address_list_length(parsed.get()) : 0;
            for (int i = 0; i < count; ++i) {
                InternetAddress* address = internet_address_list_get_address(parsed.get(), i);
                internet_address_set_charset(address, "UTF-8");
                internet_address_list_add(list.get(), address);
            }
            if (count == 0) {
                GRef<InternetAddress> mailbox(
                    internet_address_mailbox_new(nullptr, utf8.constData()));
                internet_address_list_add(list.get(), mailbox.get());
            }
        }
        const FormatOptions format = makeFormatOptions();
        GString* text = g_string_new(nullptr);
        g_string_append_printf(text, "%s: ", name.constData());
        const size_t prefix = text->len;
        internet_address_list_encode(list.get(), format.get(), text);
        QByteArray value(text->str + prefix, qsizetype(text->len - prefix));
        g_string_free(text, TRUE);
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
        return decodeMimeText(partContent(part, true), contentParameter(object, "charset"));
    }

    // New text for a part: in the charset given (UTF-8 when it has no converter), with the
    // transfer encoding given or else the one GMime finds best for it.
    static void setPartText(GMimePart* part, const QString& text, QByteArray charset,
                            GMimeContentEncoding encoding) {
        std::optional<QByteArray> bytes = encodeMimeText(text, charset);
        if (!bytes) {
            charset = "utf-8";
            bytes = text.toUtf8();
        }
        setPartContent(part, *bytes, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset",
                                                 charset.constData());
        if (encoding == GMIME_CONTENT_ENCODING_DEFAULT)
            encoding = g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT);
        g_mime_part_set_content_encoding(part, encoding);
    }

    static bool isEmptyLeaf(GMimeObject* object) {
        if (!GMIME_IS_PART(object))
            return false;
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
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
            g_mime_multipart_insert(GMIME_MULTIPART(current), 0, part);
            g_object_unref(part); // the multipart holds it now
            return GMIME_PART(part);
        }
        if (current && GMIME_IS_PART(current))
            return GMIME_PART(current);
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
        part.kind = text && part.fileName.isEmpty() ? MessagePart::Kind::Text
                                                    : MessagePart::Kind::Attachment;
        if (text) {
            part.text = partText(object, keepRaw);
            if (!keepRaw)
                part.text.replace(u"\r\n"_s, u"\n"_s);
        }
        if (part.kind == MessagePart::Kind::Attachment) {
            if (GMIME_IS_MESSAGE_PART(object))
                part.data = embeddedMessageBytes(GMIME_MESSAGE_PART(object));
            else if (GMIME_IS_PART(object))
                part.data = partContent(GMIME_PART(object), true);
        }
    }
};

MailMessage::MailMessage() : d(std::make_unique<Impl>()) {}

MailMessage::~MailMessage() = default;

MailMessage::MailMessage(const MailMessage& other)
    : noDecode(other.noDecode), noEncode(other.noEncode), d(std::make_unique<Impl>()) {
    if (!other.d->message)
        return;
    // A deep copy: GMime objects cannot be cloned, so the copy reads the saved text back.
    d->load(other.saveToBytes());
    d->bodyCharset = other.d->bodyCharset;
    d->bodyEncoding = other.d->bodyEncoding;
    // The copy has the same tree, so the file sources carry over leaf by leaf.
    std::vector<GMimeObject*> from;
    std::vector<GMimeObject*> to;
    visitLeaves(other.d->top(), [&](GMimeObject* leaf) { from.push_back(leaf); });
    visitLeaves(d->top(), [&](GMimeObject* leaf) { to.push_back(leaf); });
    if (from.size() != to.size())
        return;
    for (size_t i = 0; i < from.size(); ++i) {
        if (const char* path =
                static_cast<const char*>(g_object_get_data(G_OBJECT(from[i]), kSourcePathKey)))
            g_object_set_data_full(G_OBJECT(to[i]), kSourcePathKey, g_strdup(path), g_free);
    }
}

MailMessage& MailMessage::operator=(const MailMessage& other) {
    if (this != &other) {
        MailMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MailMessage::MailMessage(MailMessage&& other) noexcept
    : noDecode(other.noDecode), noEncode(other.noEncode), d(std::move(other.d)) {
    other.d = std::make_unique<Impl>();
}

MailMessage& MailMessage::operator=(MailMessage&& other) noexcept {
    if (this != &other) {
        noDecode = other.noDecode;
        noEncode = other.noEncode;
        std::swap(d, other.d);
        other.d->reset();
    }
    return *this;
}

void MailMessage::clear() {
    d->reset();
}

bool MailMessage::loadFromBytes(const QByteArray& bytes) {
    QByteArray cleaned = bytes;
    removeYMailIsgBlock(cleaned);
    return d->load(cleaned);
}

bool MailMessage::loadFromFile(const QString& path) {
    const std::optional<QByteArray> bytes = platform::readWholeFile(path);
    if (!bytes) {
        clear();
        return false;
    }
    return loadFromBytes(*bytes);
}

QByteArray MailMessage::saveToBytes() const {
    if (!d->modified)
        return d->loaded;
    if (!d->message)
        return {};
    settleForWriting(d->top());
    d->headers.reset(); // a boundary may have been added
    return objectBytes(GMIME_OBJECT(d->message));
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
    const QStringList boxes = d->mailboxes({raw}, false, false);
    return boxes.isEmpty() ? QString() : boxes.join(u", "_s);
}

QString MailMessage::fromAddress() const {
    const QStringList addresses = d->mailboxes({d->firstValue("From")}, true, noDecode);
    return addresses.isEmpty() ? QString() : addresses.first();
}

void MailMessage::setFrom(const QString& from) {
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
        if (quoted) {
            current += c;
            if (c == u'\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u',' && angle == 0 && comment == 0) {
            flush();
            continue;
        }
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

QDateTime MailMessage::date() const { return parseDate(d->firstValue("Date")); }

QDateTime MailMessage::parseDate(const QByteArray& raw) {
    if (raw.isEmpty())
        return {};
    ensureMimeInitialised();
    GDateTime* parsed = g_mime_utils_header_decode_date(normalisedDate(raw).constData());
    if (!parsed)
        return {};
    const qint64 seconds = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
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
    GTimeZone* zone = g_time_zone_new_offset(date.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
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
    return d->rawValue(name.toLatin1()).has_value();
}

void MailMessage::setHeader(const QString& name, const QString& value) {
    if (!isValidHeaderName(name))
        return;
    const QByteArray field = name.toLatin1();
    const QString text = singleLine(value).trimmed();
    if (isAddressHeader(field)) {
        d->setAddresses(field, {text}, noEncode);
        return;
    }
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
        g_mime_multipart_add(GMIME_MULTIPART(replacement.get()), current);
    } else if (current && GMIME_IS_PART(replacement.get())) {
        // A multipart becoming a single part keeps its main text.
        if (GMimeObject* leaf = firstTextLeaf(current)) {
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
    d->bodyCharset = name;
    GMimeObject* current = d->ensureTop();
    if (name.isEmpty())
        return;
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
    if (!decode)
        return platform::splitLines(QString::fromLatin1(partContent(GMIME_PART(current), false)));
    return platform::splitLines(d->partText(current, false));
}

void MailMessage::setBodyLines(const QStringList& lines) {
    d->touch();
    GMimePart* part = d->bodyPart();
    const QString text = joinLines(lines);
    if (noEncode) {
        // Written as given: the lines already are in the part's charset and transfer encoding.
        setPartContent(part, rawBytes(text), g_mime_part_get_content_encoding(part));
        return;
    }
    if (!hasMediaType(GMIME_OBJECT(part), "text")) {
        GRef<GMimeContentType> plain(g_mime_content_type_new("text", "plain"));
        g_mime_object_set_content_type(GMIME_OBJECT(part), plain.get());
    }
    Impl::setPartText(part, text, d->bodyCharset.isEmpty() ? QByteArray("utf-8") : d->bodyCharset,
                      d->bodyEncoding);
}

QList<MessagePart> MailMessage::parts() const {
    QList<MessagePart> out;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return out;
    visitLeaves(current, [&](GMimeObject* leaf) {
        MessagePart part;
        d->fillPart(leaf, part, noDecode);
        out.append(std::move(part));
    });
    return out;
}

void MailMessage::addTextPart(const QString& text, const QString& contentType,
                              const QString& charset) {
    d->touch();
    GMimeMultipart* mixed = d->ensureMixed();
    GRef<GMimeContentType> type(
        g_mime_content_type_parse(nullptr, contentType.trimmed().toUtf8().constData()));
    if (!type || sameName(g_mime_content_type_get_media_type(type.get()), "multipart") ||
        sameName(g_mime_content_type_get_media_type(type.get()), "message"))
        type.reset(g_mime_content_type_new("text", "plain"));
    GRef<GMimeObject> part(g_mime_object_new(nullptr, type.get()));
    if (!part || !GMIME_IS_PART(part.get()))
        return;
    const QByteArray wanted = charset.trimmed().toLatin1();
    Impl::setPartText(GMIME_PART(part.get()), text, wanted.isEmpty() ? QByteArray("utf-8") : wanted,
                      GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_multipart_add(mixed, part.get());
}

void MailMessage::addFileAttachment(const QString& path, const QString& fileName) {
    const std::optional<QByteArray> bytes = platform::readWholeFile(path);
    if (!bytes)
        return; // nothing to attach; the caller checks the file before offering it
    const QString name = fileName.isEmpty() ? QFileInfo(path).fileName() : fileName;
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, *bytes);
    addMemoryAttachment(name, *bytes,
                        type.isValid() && !type.isDefault() ? type.name()
                                                            : u"application/octet-stream"_s);
    GMimeMultipart* mixed = GMIME_MULTIPART(d->top());
    GMimeObject* added = g_mime_multipart_get_part(mixed, g_mime_multipart_get_count(mixed) - 1);
    g_object_set_data_full(G_OBJECT(added), kSourcePathKey, g_strdup(path.toUtf8().constData()),
                           g_free);
}

void MailMessage::addMemoryAttachment(const QString& fileName, const QByteArray& data,
                                      const QString& contentType) {
    d->touch();
    GMimeMultipart* mixed = d->ensureMixed();
    GRef<GMimeContentType> type(
        g_mime_content_type_parse(nullptr, contentType.trimmed().toUtf8().constData()));
    if (!type || sameName(g_mime_content_type_get_media_type(type.get()), "multipart"))
        type.reset(g_mime_content_type_new("application", "octet-stream"));
    GRef<GMimePart> part(g_mime_part_new());
    g_mime_object_set_content_type(GMIME_OBJECT(part.get()), type.get());
    const QString name = singleLine(fileName).trimmed();
    if (!name.isEmpty()) {
        g_mime_part_set_filename(part.get(), name.toUtf8().constData());
        // The name goes out as UTF-8, as all new text does.
        GMimeContentDisposition* disposition =
            g_mime_object_get_content_disposition(GMIME_OBJECT(part.get()));
        GMimeParamList* lists[] = {
            disposition ? g_mime_content_disposition_get_parameters(disposition) : nullptr,
            g_mime_content_type_get_parameters(
                g_mime_object_get_content_type(GMIME_OBJECT(part.get())))};
        for (GMimeParamList* list : lists) {
            for (const char* key : {"filename", "name"}) {
                if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, key) : nullptr)
                    g_mime_param_set_charset(param, "UTF-8");
            }
        }
    }
    setPartContent(part.get(), data, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(mixed, GMIME_OBJECT(part.get()));
}

bool MailMessage::removePart(int index) {
    GMimeObject* current = d->top();
    if (index < 0 || !current || !GMIME_IS_MULTIPART(current))
        return false;
    // The leaf and the multipart that holds it, counted in the order parts() lists them.
    GMimeMultipart* parent = nullptr;
    int position = -1;
    int seen = 0;
    std::function<void(GMimeMultipart*)> walk = [&](GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count && !parent; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (GMIME_IS_MULTIPART(child)) {
                walk(GMIME_MULTIPART(child));
            } else if (seen++ == index) {
                parent = multipart;
                position = i;
            }
        }
    };
    walk(GMIME_MULTIPART(current));
    if (!parent)
        return false;
    d->touch();
    if (GMimeObject* removed = g_mime_multipart_remove_at(parent, position))
        g_object_unref(removed);
    return true;
}

QList<MessagePart> MailMessage::attachments() const {
    QList<MessagePart> out;
    for (MessagePart& part : parts()) {
        if (!part.fileName.isEmpty())
            out.append(std::move(part));
    }
    return out;
}

QStringList MailMessage::attachmentNames() const {
    QStringList names;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return names;
    visitLeaves(current, [&](GMimeObject* leaf) {
        QString name = partFileName(leaf);
        if (!name.isEmpty())
            names.append(std::move(name));
    });
    return names;
}

int MailMessage::attachmentCount() const {
    int count = 0;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return 0;
    visitLeaves(current, [&](GMimeObject* leaf) {
        if (!partFileName(leaf).isEmpty())
            ++count;
    });
    return count;
}

} // namespace qp::mime
