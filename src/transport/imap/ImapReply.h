// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace qp::transport::imap {

// One value of a server response (RFC 3501 section 4): an atom (numbers and flags included),
// a string (quoted or literal), NIL, or a parenthesised list.
struct ImapValue {
    enum class Type { Nil, Atom, String, List };
    Type type = Type::Nil;
    QByteArray text;
    std::vector<ImapValue> list;

    bool isList() const { return type == Type::List; }
    bool isNil() const { return type == Type::Nil; }
    // Atoms and strings as bytes; NIL and lists as empty.
    QByteArray bytes() const {
        return type == Type::Atom || type == Type::String ? text : QByteArray();
    }
    // -1 when the value is not a non-negative number.
    qint64 number() const;
};

// Finds where the first complete response ends: its line and every literal ({n} CRLF followed
// by n bytes) the line announces. Returns that length, or 0 while more bytes are needed. It
// remembers how far it has scanned, so a large response arriving in pieces is scanned once;
// it starts afresh after returning a response.
class ImapFramer {
public:
    qsizetype operator()(QByteArrayView data);
    void reset() { scan_ = lineStart_ = 0; }

private:
    qsizetype scan_ = 0;      // where to look for the next line feed
    qsizetype lineStart_ = 0; // where the line (or its part after a literal) starts
};

// One response (RFC 3501 section 7): tagged status, untagged data or status, continuation.
struct ImapResponse {
    enum class Kind { Tagged, Untagged, Continuation, Malformed };
    Kind kind = Kind::Malformed;
    QByteArray tag;
    QByteArray status;  // OK, NO, BAD, BYE, PREAUTH (upper case) for status responses
    QByteArray code;    // the response code between '[' and ']', without them
    QByteArray text;    // the human-readable rest of a status or continuation
    qint64 number = -1; // "* 12 EXISTS"
    QByteArray name;    // EXISTS, FETCH, LIST, CAPABILITY, ... (upper case)
    std::vector<ImapValue> values;

    bool isStatus() const { return !status.isEmpty(); }
    bool ok() const { return status == "OK" || status == "PREAUTH"; }
};

// Never fails: bytes that make no sense give a Malformed response (or keep what could be read).
ImapResponse parseImapResponse(QByteArrayView bytes);

// Address structure of an envelope (RFC 3501 section 7.4.2).
struct ImapAddress {
    QByteArray name;
    QByteArray adl;
    QByteArray mailbox;
    QByteArray host;

    QString address() const;
    // "Decoded Name <address>", or the address alone.
    QString display() const;
};

struct ImapEnvelope {
    QByteArray date;
    QByteArray subject;
    std::vector<ImapAddress> from, sender, replyTo, to, cc, bcc;
    QByteArray inReplyTo;
    QByteArray messageId;

    QString decodedSubject() const;
    QString fromText() const;
    // The To addresses, comma separated.
    QString toText() const;
};

// The items of one FETCH response (RFC 3501 section 7.4.2) that the client uses.
struct ImapFetch {
    qint64 sequence = -1;
    qint64 uid = -1;
    std::optional<QList<QByteArray>> flags;
    qint64 size = -1;
    std::optional<ImapEnvelope> envelope;
    std::optional<QByteArray> message; // RFC822 or BODY[]
    std::optional<QByteArray> header;  // RFC822.HEADER or BODY[HEADER]

    bool seen() const;
};
std::optional<ImapFetch> parseFetch(const ImapResponse& response);

// One LIST response (RFC 3501 section 7.2.2); the name decoded from modified UTF-7.
struct ImapListEntry {
    QList<QByteArray> flags;
    QByteArray delimiter;
    QByteArray rawName;
    QString name;
    bool selectable() const;
};
std::optional<ImapListEntry> parseList(const ImapResponse& response);

// The first personal namespace of a NAMESPACE response (RFC 2342): where the user's own
// folders live ("INBOX." on some servers) and their hierarchy delimiter.
struct ImapNamespace {
    QString prefix;
    QByteArray delimiter;
};
std::optional<ImapNamespace> parseNamespace(const ImapResponse& response);

// Capabilities from a CAPABILITY response or a [CAPABILITY ...] response code (upper case).
QList<QByteArray> parseCapabilities(const ImapResponse& response);

// A set of UIDs in the compact form of RFC 3501 ("1:4,7,9:10"), in the order given.
QByteArray uidSet(const QList<qint64>& uids);
// The numbers a UID set names, in the order written (a range "9:7" counts up from 7, as RFC
// 3501 section 9 reads it); nullopt when the text is not a set of positive numbers or names
// more than `limit` of them, so that a hostile "1:4294967295" costs nothing.
std::optional<QList<qint64>> parseUidSet(QByteArrayView text, qsizetype limit = 100000);

// Where copied or moved messages went (RFC 4315 section 3, COPYUID): the target folder's
// UIDVALIDITY and the UIDs, source and destination paired in order.
struct CopiedUids {
    qint64 uidValidity = 0;
    QList<qint64> source;
    QList<qint64> destination;
};
// From a response code ("COPYUID 38505 304,319:320 3956:3958"); nullopt for another code or
// sets of different sizes.
std::optional<CopiedUids> parseCopyUid(QByteArrayView code);
// An appended message's place (RFC 4315 section 3, APPENDUID): UIDVALIDITY and UID.
struct AppendedUid {
    qint64 uidValidity = 0;
    qint64 uid = 0;
};
std::optional<AppendedUid> parseAppendUid(QByteArrayView code);
// The number of a "NAME n" response code, such as UIDVALIDITY of a SELECT (RFC 3501 section
// 7.1); -1 for another code.
qint64 numberOfCode(QByteArrayView code, QByteArrayView name);

} // namespace qp::transport::imap
