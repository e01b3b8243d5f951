// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/imap/ImapReply.h"

#include "mime/EncodedWords.h"
#include "mime/MailMessage.h"
#include "transport/imap/MailboxName.h"

#include <algorithm>

namespace qp::transport::imap {

using namespace Qt::Literals::StringLiterals;

namespace {

// A literal larger than this is not believed; the line is taken to end at its announcement.
constexpr qint64 kMaxLiteral = qint64(1) << 30;
// Deeper nesting than any real response; guards the recursive reader.
constexpr int kMaxDepth = 64;

// "{123}" or "{123+}" at the end of a line (CR already removed): the literal's length, or -1.
qint64 literalAtLineEnd(QByteArrayView line) {
    if (!line.endsWith('}'))
        return -1;
    // The last '{' is taken, so a brace earlier in the line does no harm: a line ending in "{a
    // {12}" still announces 12 bytes.
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return -1;
    QByteArrayView digits = line.sliced(open + 1, line.size() - open - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    // At most 12 digits are added up, so n cannot overflow before it is compared with kMaxLiteral.
    // An empty "{}" or "{+}" is no announcement.
    if (digits.isEmpty() || digits.size() > 12)
        return -1;
    qint64 n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kMaxLiteral ? n : -1;
}

// A cursor over the bytes of one response. It holds a view, so the bytes must outlive it, while
// what it returns is copied out. p_ moves forward only, and failed_ stays set once something
// malformed was met, even where the reading method still hands back a usable value.
class Reader {
public:
    explicit Reader(QByteArrayView data) : d_(data) {}

    bool atEnd() const { return p_ >= d_.size(); }
    bool atLineEnd() const { return atEnd() || d_[p_] == '\r' || d_[p_] == '\n'; }
    // The '\0' at the end lets callers compare with '[' or '+' without asking atEnd() first.
    char peek() const { return atEnd() ? '\0' : d_[p_]; }
    void skipSpaces() {
        while (!atEnd() && d_[p_] == ' ')
            ++p_;
    }
    bool failed() const { return failed_; }

    // A token ending at a space or the line end (tags, status words).
    QByteArray word() {
        const qsizetype start = p_;
        while (!atLineEnd() && d_[p_] != ' ')
            ++p_;
        return d_.sliced(start, p_ - start).toByteArray();
    }

    // The rest of the line.
    QByteArray rest() {
        const qsizetype start = p_;
        while (!atLineEnd())
            ++p_;
        return d_.sliced(start, p_ - start).toByteArray();
    }

    // "[...]" response code; the reader stands on '['.
    QByteArray code() {
        ++p_;
        const qsizetype start = p_;
        int depth = 0;
        // Inner brackets are counted, so "[A [b] c] text" gives the code "A [b] c". If the closing
        // bracket is missing, the rest of the line becomes the code and the text that follows is
        // empty.
        while (!atLineEnd() && !(d_[p_] == ']' && depth == 0)) {
            if (d_[p_] == '[')
                ++depth;
            else if (d_[p_] == ']')
                --depth;
            ++p_;
        }
        QByteArray c = d_.sliced(start, p_ - start).toByteArray();
        if (!atLineEnd())
            ++p_; // ']'
        return c;
    }

    // Reads the next value into out; true means out is worth keeping, even if it was cut short and
    // failed_ is set. depth is the number of lists around the value. A false result leaves the
    // cursor at the line end, past a skipped character, or, at the depth limit, still on the '('
    // that was refused.
    bool value(ImapValue& out, int depth) {
        skipSpaces();
        if (atLineEnd()) {
            failed_ = true;
            return false;
        }
        const char c = d_[p_];
        if (c == '(') {
            if (depth >= kMaxDepth) {
                failed_ = true;
                return false;
            }
            ++p_;
            out.type = ImapValue::Type::List;
            for (;;) {
                skipSpaces();
                if (atLineEnd()) {
                    failed_ = true; // unclosed list: keep what was read
                    return true;
                }
                if (d_[p_] == ')') {
                    ++p_;
                    return true;
                }
                ImapValue item;
                // The line end and ')' were ruled out just above, so false here means that the
                // nesting limit was reached. This list ends with the items it has, and the list
                // around it reads on from the refused '('. Each return gives up one level, so the
                // recursion stays bounded.
                if (!value(item, depth + 1)) {
                    if (!item.text.isEmpty() || item.isList())
                        out.list.push_back(std::move(item));
                    return true;
                }
                out.list.push_back(std::move(item));
            }
        }
        if (c == '"')
            return quoted(out);
        if (c == '{')
            return literal(out);
        if (c == ')') {
            ++p_; // a stray ')' is skipped
            failed_ = true;
            return false;
        }
        return atom(out);
    }

private:
    // Reads from the opening quote to the closing one. The type is String whatever the text says,
    // so a quoted "NIL" stays text, while the bare word becomes Nil in atom().
    bool quoted(ImapValue& out) {
        ++p_;
        out.type = ImapValue::Type::String;
        while (!atLineEnd()) {
            char c = d_[p_++];
            if (c == '"')
                return true;
            // A backslash makes the next character plain text, so \" does not end the string. A
            // backslash that is the last character of the line is kept as it is.
            if (c == '\\' && !atLineEnd())
                c = d_[p_++];
            out.text.append(c);
        }
        failed_ = true; // unterminated: keep the text
        return true;
    }

    // Reads "{n}", the line end and n raw bytes. For "{5}\r\nhello" the '}' is at offset 2 and the
    // line feed at 4, so the text starts at 5 and the cursor ends at 10. If the announcement is
    // malformed, the cursor has not moved yet and atom() reads the same characters as plain text.
    bool literal(ImapValue& out) {
        const qsizetype close = d_.indexOf('}', p_);
        qsizetype lineEnd = p_;
        while (lineEnd < d_.size() && d_[lineEnd] != '\n')
            ++lineEnd;
        // The '}' must be on the same line as the '{'; one found further on belongs to later data.
        if (close < 0 || close > lineEnd) {
            failed_ = true;
            return atom(out);
        }
        const qint64 n = literalAtLineEnd(d_.sliced(p_, close + 1 - p_));
        qsizetype start = close + 1;
        if (start < d_.size() && d_[start] == '\r')
            ++start;
        if (n < 0 || start >= d_.size() || d_[start] != '\n') {
            failed_ = true;
            return atom(out);
        }
        ++start;
        out.type = ImapValue::Type::String;
        // If the data ends early, the bytes that are there are kept and failed_ is set; the slice
        // never reaches past the buffer.
        const qsizetype available = std::min<qsizetype>(qsizetype(n), d_.size() - start);
        out.text = d_.sliced(start, available).toByteArray();
        // The cursor jumps over the whole literal, so line feeds, quotes and parentheses inside it
        // are not taken for syntax. Reading goes on with the rest of the response behind it.
        p_ = start + available;
        if (available < n)
            failed_ = true;
        return true;
    }

    bool atom(ImapValue& out) {
        const qsizetype start = p_;
        int brackets = 0;
        while (!atEnd()) {
            const char c = d_[p_];
            if (c == '\r' || c == '\n')
                break;
            // Spaces and parentheses end an atom only outside square brackets. That keeps a FETCH
            // item such as BODY[HEADER.FIELDS (DATE FROM)] together as one key, which parseFetch
            // needs in order to pair keys with values.
            if (brackets == 0 && (c == ' ' || c == '(' || c == ')'))
                break;
            if (c == '[')
                ++brackets;
            else if (c == ']' && brackets > 0)
                --brackets;
            ++p_;
        }
        if (p_ == start) {
            ++p_; // an unexpected character is skipped
            failed_ = true;
            return false;
        }
        out.text = d_.sliced(start, p_ - start).toByteArray();
        out.type = out.text.compare("NIL", Qt::CaseInsensitive) == 0 ? ImapValue::Type::Nil
                                                                     : ImapValue::Type::Atom;
        if (out.isNil())
            out.text.clear();
        return true;
    }

    QByteArrayView d_;
    qsizetype p_ = 0;
    bool failed_ = false;
};

bool isStatusWord(const QByteArray& w) {
    return w == "OK" || w == "NO" || w == "BAD" || w == "BYE" || w == "PREAUTH";
}

// Reads what follows a status word: for "[UIDVALIDITY 7] Ok" the code is "UIDVALIDITY 7" and the
// text is "Ok". Without a bracket the code stays empty and the whole rest is text.
void readStatus(Reader& r, ImapResponse& resp) {
    r.skipSpaces();
    if (r.peek() == '[')
        resp.code = r.code();
    r.skipSpaces();
    resp.text = r.rest();
}

// Turns an address list of an envelope into addresses. NIL, which servers send for an absent
// field, gives an empty vector, and entries with fewer than four parts are passed over.
std::vector<ImapAddress> addresses(const ImapValue& v) {
    std::vector<ImapAddress> out;
    if (!v.isList())
        return out;
    for (const ImapValue& a : v.list) {
        if (!a.isList() || a.list.size() < 4)
            continue;
        ImapAddress address{a.list[0].bytes(), a.list[1].bytes(), a.list[2].bytes(),
                            a.list[3].bytes()};
        // Group syntax (RFC 3501: a NIL host marks the start or end of a group) has no address.
        if (address.host.isEmpty())
            continue;
        out.push_back(std::move(address));
    }
    return out;
}

// The bytes are read as UTF-8 before the encoded words are decoded, so unencoded 8-bit text
// survives too. simplified() turns the line breaks and tabs of folded headers into single spaces
// and trims both ends.
QString decodeHeaderBytes(const QByteArray& raw) {
    return mime::decodeEncodedWords(QString::fromUtf8(raw)).simplified();
}

} // namespace

qint64 ImapValue::number() const {
    // 18 digits always fit in a qint64, so the sum below cannot overflow. Strings are refused even
    // when they hold digits, because IMAP sends numbers as atoms.
    if (type != Type::Atom || text.isEmpty() || text.size() > 18)
        return -1;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// scan_ and lineStart_ are offsets into data, so until a length is returned each call must pass
// the same bytes again with new ones added at the end. After that the caller has to drop the
// returned length, since the next search starts at offset 0. For "A {3}\r\nabc)\r\n" the first
// line feed is at 6, the search resumes at 10, and 13 is returned.
qsizetype ImapFramer::operator()(QByteArrayView data) {
    for (;;) {
        if (scan_ > data.size())
            return 0; // inside a literal that has not fully arrived
        const qsizetype nl = data.indexOf('\n', scan_);
        if (nl < 0) {
            // Only scan_ advances here. lineStart_ stays, because the whole line is needed for the
            // literal check once its line feed arrives.
            scan_ = data.size();
            return 0;
        }
        QByteArrayView line = data.sliced(lineStart_, nl - lineStart_);
        if (line.endsWith('\r'))
            line.chop(1);
        const qint64 n = literalAtLineEnd(line);
        if (n < 0) {
            // The offsets go back to zero before returning, ready for the next response; nl is a
            // local and keeps the length.
            reset();
            return nl + 1;
        }
        // The line goes on after the literal; nothing inside the literal is a line end.
        scan_ = lineStart_ = nl + 1 + qsizetype(n);
    }
}

// Expects the bytes of one response, as measured by ImapFramer. The first word decides: '+' is a
// continuation, '*' is untagged, anything else is a tag that must be followed by a status word.
// kind starts as Malformed, so an early return without setting it reports just that.
ImapResponse parseImapResponse(QByteArrayView bytes) {
    ImapResponse resp;
    Reader r(bytes);
    if (r.peek() == '+') {
        r.word();
        r.skipSpaces();
        resp.kind = ImapResponse::Kind::Continuation;
        resp.text = r.rest();
        return resp;
    }
    const QByteArray tag = r.word();
    if (tag.isEmpty())
        return resp;
    r.skipSpaces();
    if (tag != "*") {
        resp.tag = tag;
        const QByteArray status = r.word().toUpper();
        if (!isStatusWord(status))
            return resp; // Malformed
        resp.kind = ImapResponse::Kind::Tagged;
        resp.status = status;
        readStatus(r, resp);
        return resp;
    }
    resp.kind = ImapResponse::Kind::Untagged;
    QByteArray first = r.word();
    bool isNumber = !first.isEmpty() && std::all_of(first.begin(), first.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
    // Numbers of up to 18 digits convert without overflow; longer ones make the response
    // Malformed. "* 12 EXISTS" gives number 12 and name "EXISTS" with no values.
    if (isNumber && first.size() <= 18) {
        resp.number = first.toLongLong();
        r.skipSpaces();
        first = r.word();
    } else if (isNumber) {
        resp.kind = ImapResponse::Kind::Malformed;
        return resp;
    }
    first = first.toUpper();
    // A status word counts as a status only when no number came before it; after a number it is
    // taken as the name of a data response.
    if (resp.number < 0 && isStatusWord(first)) {
        resp.status = first;
        readStatus(r, resp);
        return resp;
    }
    resp.name = first;
    if (resp.name.isEmpty()) {
        resp.kind = ImapResponse::Kind::Malformed;
        return resp;
    }
    while (true) {
        r.skipSpaces();
        if (r.atLineEnd())
            break;
        ImapValue v;
        // False does not end the response: a stray ')' was skipped and reading continues behind
        // it. The loop still finishes, because at depth 0 every failed call has either moved the
        // cursor or found the line end.
        if (!r.value(v, 0)) {
            if (r.atLineEnd())
                break;
            continue;
        }
        resp.values.push_back(std::move(v));
    }
    return resp;
}

QString ImapAddress::address() const {
    return QString::fromUtf8(mailbox) + u'@' + QString::fromUtf8(host);
}

QString ImapAddress::display() const {
    const QString n = decodeHeaderBytes(name);
    return n.isEmpty() ? address() : n + u" <"_s + address() + u'>';
}

QString ImapEnvelope::decodedSubject() const {
    return decodeHeaderBytes(subject);
}

QString ImapEnvelope::fromText() const {
    QStringList parts;
    for (const ImapAddress& a : from)
        parts.append(a.display());
    return parts.join(u", "_s);
}

QString ImapEnvelope::toText() const {
    QStringList parts;
    for (const ImapAddress& a : to)
        parts.append(a.address());
    return parts.join(u", "_s);
}

bool ImapFetch::seen() const {
    // False also covers a FETCH that carried no FLAGS at all; a caller that must tell this from
    // unread has to look at flags itself.
    if (!flags)
        return false;
    for (const QByteArray& f : *flags) {
        if (f.compare("\\Seen", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<ImapFetch> parseFetch(const ImapResponse& resp) {
    if (resp.kind != ImapResponse::Kind::Untagged || resp.name != "FETCH" || resp.number < 0 ||
        resp.values.empty() || !resp.values[0].isList())
        return std::nullopt;
    ImapFetch f;
    f.sequence = resp.number;
    const auto& items = resp.values[0].list;
    // The items alternate between key and value, so i moves by two. The test on i + 1 leaves out a
    // last key without a value: of five items, two pairs are read.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const QByteArray key = items[i].bytes().toUpper();
        const ImapValue& v = items[i + 1];
        if (key == "UID") {
            f.uid = v.number();
        } else if (key == "RFC822.SIZE") {
            f.size = v.number();
        } else if (key == "FLAGS") {
            QList<QByteArray> flags;
            for (const ImapValue& flag : v.list)
                flags.append(flag.bytes());
            // An empty "FLAGS ()" still sets the optional, which tells a message without flags
            // from a response that did not mention them.
            f.flags = flags;
        } else if (key == "ENVELOPE" && v.isList()) {
            const auto& e = v.list;
            ImapEnvelope env;
            // The envelope fields have no names, only the fixed order of RFC 3501, so the indexes
            // below must not be changed. A short envelope gives null for the missing places, and
            // those fields stay empty.
            const auto at = [&](size_t n) -> const ImapValue* {
                return n < e.size() ? &e[n] : nullptr;
            };
            if (auto* x = at(0))
                env.date = x->bytes();
            if (auto* x = at(1))
                env.subject = x->bytes();
            if (auto* x = at(2))
                env.from = addresses(*x);
            if (auto* x = at(3))
                env.sender = addresses(*x);
            if (auto* x = at(4))
                env.replyTo = addresses(*x);
            if (auto* x = at(5))
                env.to = addresses(*x);
            if (auto* x = at(6))
                env.cc = addresses(*x);
            if (auto* x = at(7))
                env.bcc = addresses(*x);
            if (auto* x = at(8))
                env.inReplyTo = x->bytes();
            if (auto* x = at(9))
                env.messageId = x->bytes();
            f.envelope = std::move(env);
        } else if (key == "RFC822" || key == "BODY[]" || key.startsWith("BODY[]<")) {
            // The optional is set even if the server answered NIL, in which case it holds an empty
            // array; an unset optional means the item was not in this response.
            f.message = v.bytes();
        } else if (key == "RFC822.HEADER" || key == "BODY[HEADER]") {
            f.header = v.bytes();
        }
    }
    return f;
}

bool ImapListEntry::selectable() const {
    for (const QByteArray& f : flags) {
        if (f.compare("\\Noselect", Qt::CaseInsensitive) == 0 ||
            f.compare("\\NonExistent", Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

std::optional<ImapListEntry> parseList(const ImapResponse& resp) {
    if (resp.kind != ImapResponse::Kind::Untagged || (resp.name != "LIST" && resp.name != "LSUB") ||
        resp.values.size() < 3 || !resp.values[0].isList())
        return std::nullopt;
    ImapListEntry e;
    for (const ImapValue& flag : resp.values[0].list)
        e.flags.append(flag.bytes());
    // A NIL delimiter, sent for a flat name without hierarchy, becomes an empty array.
    e.delimiter = resp.values[1].bytes();
    e.rawName = resp.values[2].bytes();
    e.name = decodeMailboxName(e.rawName);
    return e;
}

// Uses the first entry of the personal namespaces and ignores the other two groups. A server that
// reports NIL for the personal ones gives nullopt, not an empty prefix.
std::optional<ImapNamespace> parseNamespace(const ImapResponse& resp) {
    // * NAMESPACE (("INBOX." ".")) NIL NIL: personal, other users', shared.
    if (resp.kind != ImapResponse::Kind::Untagged || resp.name != "NAMESPACE" ||
        resp.values.empty() || !resp.values[0].isList() || resp.values[0].list.empty())
        return std::nullopt;
    const ImapValue& first = resp.values[0].list.front();
    if (!first.isList() || first.list.size() < 2)
        return std::nullopt;
    ImapNamespace ns;
    ns.prefix = decodeMailboxName(first.list[0].bytes());
    ns.delimiter = first.list[1].bytes();
    return ns;
}

// Accepts both forms without looking at kind, so the code of a tagged OK works as well as that of
// a greeting. An empty list means that the response carried no capabilities.
QList<QByteArray> parseCapabilities(const ImapResponse& resp) {
    QList<QByteArray> caps;
    if (resp.name == "CAPABILITY") {
        for (const ImapValue& v : resp.values)
            caps.append(v.bytes().toUpper());
    } else if (resp.code.toUpper().startsWith("CAPABILITY ")) {
        // 11 is the length of "CAPABILITY " with its space. Empty pieces come from doubled spaces
        // and are dropped.
        for (const QByteArray& w : resp.code.mid(11).split(' '))
            if (!w.isEmpty())
                caps.append(w.toUpper());
    }
    return caps;
}

QByteArray uidSet(const QList<qint64>& uids) {
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        // Extends the run while each UID is exactly one more than the last. 5, 6, 7, 3 gives
        // "5:7,3"; the input is not sorted, so descending or repeated UIDs are written one by one,
        // and an empty list gives an empty set.
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out.append(',');
        out.append(QByteArray::number(uids[i]));
        if (j > i) {
            out.append(':');
            out.append(QByteArray::number(uids[j]));
        }
        i = j + 1;
    }
    return out;
}

namespace {

// A positive decimal number of at most 10 digits (UIDs are 32-bit), or -1.
qint64 positiveNumber(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 10)
        return -1;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n > 0 ? n : -1;
}

// The code's words after its name, when the code has that name (any case).
std::optional<QList<QByteArrayView>> codeArguments(QByteArrayView code, QByteArrayView name) {
    // The words are views into code, so they are valid only as long as its bytes are. A code that
    // has the name but no arguments gives an empty list, a different name gives nullopt.
    QList<QByteArrayView> words;
    for (qsizetype start = 0; start <= code.size();) {
        qsizetype end = code.indexOf(' ', start);
        if (end < 0)
            end = code.size();
        if (end > start)
            words.append(code.sliced(start, end - start));
        start = end + 1;
    }
    if (words.isEmpty() || words.first().toByteArray().compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    words.removeFirst();
    return words;
}

} // namespace

std::optional<QList<qint64>> parseUidSet(QByteArrayView text, qsizetype limit) {
    QList<qint64> out;
    if (text.isEmpty())
        return std::nullopt;
    // The "<=" gives a trailing comma one more round: in "1," the last part is empty,
    // positiveNumber refuses it and the whole set is rejected.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(',', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView part = text.sliced(start, end - start);
        const qsizetype colon = part.indexOf(':');
        const qint64 first = positiveNumber(colon < 0 ? part : part.first(colon));
        const qint64 last = colon < 0 ? first : positiveNumber(part.sliced(colon + 1));
        if (first < 0 || last < 0)
            return std::nullopt;
        const qint64 low = std::min(first, last), high = std::max(first, last);
        // A range holds high - low + 1 numbers, so ">=" refuses it as soon as it would exceed what
        // is left of the limit. With a limit of 10 and 8 numbers held, 20:21 passes (1 against 2)
        // and 20:22 does not. The test stands before the loop, so a huge range is never expanded.
        if (high - low >= limit - out.size())
            return std::nullopt;
        for (qint64 n = low; n <= high; ++n)
            out.append(n);
        start = end + 1;
    }
    return out;
}

std::optional<CopiedUids> parseCopyUid(QByteArrayView code) {
    const auto args = codeArguments(code, "COPYUID");
    if (!args || args->size() != 3)
        return std::nullopt;
    CopiedUids out;
    out.uidValidity = positiveNumber(args->at(0));
    auto source = parseUidSet(args->at(1));
    auto destination = parseUidSet(args->at(2));
    // The two sets are paired by position, so unequal sizes would assign copies to the wrong
    // messages. "304,319:320" and "3956:3958" both name three UIDs: 304 went to 3956, 319 to 3957
    // and 320 to 3958.
    if (out.uidValidity < 0 || !source || !destination || source->size() != destination->size())
        return std::nullopt;
    out.source = std::move(*source);
    out.destination = std::move(*destination);
    return out;
}

std::optional<AppendedUid> parseAppendUid(QByteArrayView code) {
    const auto args = codeArguments(code, "APPENDUID");
    if (!args || args->size() != 2)
        return std::nullopt;
    // Both arguments must be single positive numbers; a UID set such as "5:6" in the second place
    // gives nullopt.
    AppendedUid out{positiveNumber(args->at(0)), positiveNumber(args->at(1))};
    if (out.uidValidity < 0 || out.uid < 0)
        return std::nullopt;
    return out;
}

qint64 numberOfCode(QByteArrayView code, QByteArrayView name) {
    const auto args = codeArguments(code, name);
    // Exactly one argument is required. Since positiveNumber refuses zero, a code with the value 0
    // also gives -1, like a code with another name.
    return args && args->size() == 1 ? positiveNumber(args->at(0)) : -1;
}

} // namespace qp::transport::imap
