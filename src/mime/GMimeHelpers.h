// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// GMime's objects as the message class uses them: owning pointers, parser and format options,
// and the helpers that read, write and repair parts and headers. Only the mime layer's own
// files include this.
#include "mime/MailMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gmime/gmime.h>

#include <functional>
#include <memory>

namespace qp::mime::detail {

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

struct RawHeader {
    QByteArray name;
    QByteArray value; // folding removed, outer white space trimmed
};

QString fromUtf8(const char* text);
bool sameName(const char* a, const char* b);
bool hasEightBit(QByteArrayView bytes);
// Real mail carries undeclared 8-bit header text; the first charset tried for it is the
// message's own body charset, then UTF-8, then Windows-1252.
ParserOptions makeParserOptions(const QByteArray& firstCharset);
FormatOptions makeFormatOptions();
GMimeMessage* parseMessage(const QByteArray& bytes, GMimeParserOptions* options);
QByteArray objectBytes(GMimeObject* object);
// The object as objectBytes() would give it, passed to `sink` in pieces and not kept.
void writeObject(GMimeObject* object, const std::function<void(QByteArrayView)>& sink);
// The part's content, decoded from its transfer encoding or as it is stored.
QByteArray partContent(GMimePart* part, bool decode);
// The decoded content lent to `use` where GMime wrote it: a text of megabytes is not copied
// once more on its way to a string.
void withDecodedContent(GMimePart* part, const std::function<void(QByteArrayView)>& use);
void setPartContent(GMimePart* part, const QByteArray& bytes, GMimeContentEncoding storedAs);
bool hasMediaType(GMimeObject* object, const char* type);
QString mimeType(GMimeObject* object);
QByteArray contentParameter(GMimeObject* object, const char* name);
QString transferEncodingOf(GMimeObject* object);
// The message's headers exactly as GMime writes them (its own and those of the body part,
// merged in its order), read back from the written header block.
QList<RawHeader> writtenHeaders(GMimeMessage* message);
bool isContentHeader(const QByteArray& name);
bool isAddressHeader(const QByteArray& name);
// A field name is printable ASCII without a colon or white space.
bool isValidHeaderName(const QString& name);
// Line breaks in a header value would start a new header; they become spaces.
QString singleLine(const QString& value);
// Text written without encoding keeps one byte per character when it can (the import path
// reads raw text that way), else it is written as UTF-8.
QByteArray rawBytes(const QString& text);
QString decodeHeaderText(GMimeParserOptions* options, const QByteArray& raw, bool keepRaw);
QString eightBitText(GMimeParserOptions* options, const QByteArray& raw, bool keepRaw);
QString formatMailbox(const QString& name, const QString& address);
void collectMailboxes(InternetAddressList* list, QStringList& out, bool addressesOnly);
// The first charset declared for text: the top part's, or that of the first text part.
QByteArray firstDeclaredCharset(GMimeObject* object);
GMimeObject* firstTextLeaf(GMimeObject* object);
QString partFileName(GMimeObject* object);
void visitLeaves(GMimeObject* object, const std::function<void(GMimeObject*)>& visit);
// A header cut off by the end of the input (or by a NUL byte) has no line end, and GMime
// would write the next header onto the same line.
void terminateHeaderLines(GMimeObject* object);
// Every object of the tree, embedded messages included, depth first.
void visitTree(GMimeObject* object, const std::function<void(GMimeObject*)>& visit);
int headerCount(GMimeObject* object, const char* name);
bool isToken(const char* text);
bool isReadableParameter(GMimeParam* param);
// Rebuilds the content type from the parameters that can be written and read back: after an
// unreadable one (a name that is no token, an empty value) readers drop the rest, the
// boundary among them.
void keepReadableParameters(GMimeObject* object);
// Gives the multipart a boundary made up at random.
void freshBoundary(GMimeMultipart* multipart);
// True when a line of the text starts with the delimiter, so a reader would end a part there.
bool hasDelimiterLine(const QByteArray& text, const QByteArray& delimiter);
// hasDelimiterLine over a text that comes in pieces.
class DelimiterScan {
public:
    explicit DelimiterScan(QByteArray delimiter);
    void feed(QByteArrayView piece);
    bool found() const { return found_; }

private:
    QByteArray delimiter_;
    qsizetype matched_ = 0; // bytes of the delimiter seen at the start of the current line
    bool lineStart_ = true; // the current line's start is still being compared
    bool found_ = false;
};
// A boundary holds when nothing written inside its multipart has a line starting with it.
// Broken mail can break that once it is written again: nested multiparts sharing a boundary,
// parts split at another boundary than the one their multipart ends up with.
bool boundaryHolds(GMimeMultipart* multipart);
// Makes loaded mail safe to write again once it is changed, so that it reads back the same:
// - with several Content-Type headers the part follows one of them but all would be written,
//   and a reader may pick another; the one that counts is written alone, and only with
//   parameters that read back;
// - a multipart whose boundary is missing (GMime would write "(null)") or does not hold gets
//   a fresh one. Inner parts are settled first, as the outer boundary must not occur in them.
void settleForWriting(GMimeObject* object);
QByteArray embeddedMessageBytes(GMimeMessagePart* part);
// Text lines joined for a body: each line ends with a line break.
QString joinLines(const QStringList& lines);
// Old mailers wrote years since 1900 ("Mon, 2 Sep 102 ...", also "0102") and times with dots;
// both are put right before the date is read.
QByteArray normalisedDate(const QByteArray& text);

} // namespace qp::mime::detail
