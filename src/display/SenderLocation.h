// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

// Where a message came from, as the "Info" view shows it.
// Record THeadersInfo.
struct RelayLocation {
    QString country = QStringLiteral("?"); // the country name
    QString host = QStringLiteral("?");    // the relay's host name
};

// The relay chosen from a message's "Received:" lines, before any lookup.
struct SenderRelay {
    QString address = QStringLiteral("?"); // "?" when no line gave one; IPv4 without a port
    bool ipv6 = false;
    QString host = QStringLiteral("?");
};

// The header lines of a message as written (up to the first empty line), one entry per line:
// a folded header stays several lines. The walk below needs them so: a folded "Received:"
// header usually carries "for <address>" on a later line, and only the line that holds "<"
// is ignored, not the relay named on the first line.
QStringList headerLinesOf(QByteArrayView message);

// Walks the header lines from the bottom up to the first relay whose address is not
// 127.0.0.1 and takes the host from the lowest line that names one.
SenderRelay findSenderRelay(const QStringList& headerLines);

// An IPv6 address as eight 16-bit groups, the most significant first, so that the array's
// ordering is the numeric one.
using IPv6Value = std::array<quint16, 8>;

// Reads the three text forms of RFC 4291 section 2.2: eight groups, one "::" for missing zero
// groups, or "::ffff:" followed by a dotted IPv4 address. Anything else is nullopt.
std::optional<IPv6Value> parseIPv6Address(QStringView text);
std::optional<IPv6Value> parseIPv6Address(QByteArrayView text); // ASCII
// "'<text>' is not a valid IPv6 address".
QString iPv6ErrorText(QStringView text);

// The ordering key of a dotted IPv4 address: the first part followed by the other three each
// padded to three digits, read as one decimal number (a.b.c.d -> ((a*1000+b)*1000+c)*1000+d).
// nullopt unless the text is four non-empty runs of decimal digits.
std::optional<qint64> iPv4Key(QStringView text);
std::optional<qint64> iPv4Key(QByteArrayView text);
// "'<text>' is not a valid integer value".
QString conversionErrorText(QStringView text);

// The lines of a database's first entry, kept as one block of bytes with an index of line
// starts, so a table of 300,000 ranges costs two allocations instead of one per line.
class IPRangeLines {
public:
    // Takes the text and indexes it; lines end at LF, a CR before it is dropped, and a final
    // line break adds no empty line.
    void assign(QByteArray text);
    void clear();
    qsizetype size() const { return qsizetype(starts_.size()); }
    qsizetype byteSize() const { return text_.size(); }
    // Line i (0 is the date label) without its line break.
    QByteArrayView line(qsizetype i) const;

private:
    QByteArray text_;
    std::vector<qsizetype> starts_;
};

// Reads "<configuration folder>/<fileName>" (a ZIP archive; only its first entry counts).
// True when a database was loaded: its lines go to `ranges`, the country list to
// `countries`. False without an error text when the file is missing or its first entry holds
// 9,999 bytes or less; false with the archive reader's error when it is no readable archive.
bool loadIPDatabase(const keys::KeysContext& ctx, const QString& fileName, IPRangeLines& ranges,
                    QStringList& countries, QString* error = nullptr);

// The country name of an address ("?" when there is no database, no range holds it or the
// country list lacks its code) and the database's date label (empty without a database).
// False, with the error text, when the address or a range line that the search reads is no
// valid address, or when the database cannot be read.
bool findIPv4Country(const keys::KeysContext& ctx, const QString& address, QString& dateLabel,
                     QString& country, QString* error = nullptr);
bool findIPv6Country(const keys::KeysContext& ctx, const QString& address, QString& dateLabel,
                     QString& country, QString* error = nullptr);

// In: the header lines of one message, one entry per line. Out: the lines of the "Info" page
// (country, host and address, each HTML-escaped, and the lookup links when an address was
// found). False, with the error text and the lines left as they were, when the address is
// not valid or a database cannot be read.
bool getSenderLocation(const keys::KeysContext& ctx, QStringList& lines, QString* error = nullptr);

} // namespace qp::display
