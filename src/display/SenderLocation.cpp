// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/SenderLocation.h"

#include "keys/KeysContext.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <zip.h>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;

namespace {

// The first entry must be larger than this to count as a database.
constexpr qsizetype kMinDatabaseBytes = 9999;
// Far above any real table (about 13 MB); keeps a forged size from asking for all memory.
constexpr zip_uint64_t kMaxDatabaseBytes = 1u << 30;

const QString kUnknown = u"?"_s;

// Two free pages that look up the location of an IP address; the user pastes the address.
const QString kLookupPages[] = {u"https://www.iplocation.net/ip-lookup"_s, u"https://ipinfo.io/"_s};

template <typename Char> inline char16_t unit(Char c) {
    return char16_t(static_cast<std::make_unsigned_t<Char>>(c));
}

inline int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One group of 1 or more hex digits, value at most FFFF; advances p.
template <typename Char> bool readGroup(const Char*& p, const Char* end, quint16& group) {
    const Char* start = p;
    quint32 value = 0;
    while (p < end) {
        const int d = hexDigit(unit(*p));
        if (d < 0)
            break;
        value = value * 16 + quint32(d);
        if (value > 0xFFFF)
            return false;
        ++p;
    }
    if (p == start)
        return false;
    group = quint16(value);
    return true;
}

// A dotted IPv4 address filling the whole rest, each part 0..255.
template <typename Char>
bool readDottedTail(const Char* p, const Char* end, quint16& high, quint16& low) {
    quint32 parts[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || unit(*p) != u'.')
                return false;
            ++p;
        }
        const Char* start = p;
        quint32 value = 0;
        while (p < end && unit(*p) >= u'0' && unit(*p) <= u'9') {
            value = value * 10 + quint32(unit(*p) - u'0');
            if (value > 255)
                return false;
            ++p;
        }
        if (p == start)
            return false;
        parts[i] = value;
    }
    if (p != end)
        return false;
    high = quint16(parts[0] << 8 | parts[1]);
    low = quint16(parts[2] << 8 | parts[3]);
    return true;
}

template <typename Char> std::optional<IPv6Value> parseIPv6(const Char* p, const Char* end) {
    IPv6Value value{};
    const auto at = [&](const Char* q, char16_t c) { return q < end && unit(*q) == c; };

    // The IPv4-mapped form: "::", FFFF in either case, ":" and a dotted address.
    if (end - p >= 7 && at(p, u':') && at(p + 1, u':')) {
        const Char* q = p + 2;
        bool mapped = true;
        for (int i = 0; i < 4; ++i)
            mapped = mapped && (unit(q[i]) == u'f' || unit(q[i]) == u'F');
        if (mapped && at(q + 4, u':')) {
            const Char* tail = q + 5;
            bool dotted = false;
            for (const Char* t = tail; t < end; ++t)
                dotted = dotted || unit(*t) == u'.';
            if (dotted) {
                value[5] = 0xFFFF;
                if (!readDottedTail(tail, end, value[6], value[7]))
                    return std::nullopt;
                return value;
            }
        }
    }

    // Groups before a "::" fill from the most significant end, groups after it from the
    // least significant end.
    quint16 before[8], after[8];
    int nBefore = 0, nAfter = 0;
    bool compressed = false;
    if (at(p, u':')) {
        if (!at(p + 1, u':'))
            return std::nullopt;
        compressed = true;
        p += 2;
    }
    while (p < end) {
        quint16 group;
        if (nBefore + nAfter == 8 || !readGroup(p, end, group))
            return std::nullopt;
        (compressed ? after[nAfter++] : before[nBefore++]) = group;
        if (p == end)
            break;
        if (unit(*p) != u':')
            return std::nullopt;
        ++p;
        if (at(p, u':')) {
            if (compressed)
                return std::nullopt;
            compressed = true;
            ++p;
        } else if (p == end) {
            return std::nullopt; // a trailing single ":"
        }
    }
    const int total = nBefore + nAfter;
    if (compressed ? total > 7 : total != 8)
        return std::nullopt;
    for (int i = 0; i < nBefore; ++i)
        value[i] = before[i];
    for (int i = 0; i < nAfter; ++i)
        value[8 - nAfter + i] = after[i];
    return value;
}

template <typename Char> std::optional<qint64> ipv4Key(const Char* p, const Char* end) {
    qint64 key = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || unit(*p) != u'.')
                return std::nullopt;
            ++p;
        }
        const Char* start = p;
        qint64 value = 0;
        int digits = 0;
        while (p < end && unit(*p) >= u'0' && unit(*p) <= u'9') {
            if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
                return std::nullopt;
            value = value * 10 + (unit(*p) - u'0');
            ++digits;
            ++p;
        }
        if (p == start)
            return std::nullopt;
        // Padding to three digits: a short part shifts the key by 1000, a longer one (which
        // padding leaves as it is) by its own length, as reading the joined text would.
        qint64 scale = 1;
        for (int i = 0; i < std::max(part == 0 ? 0 : 3, digits); ++i) {
            if (scale > std::numeric_limits<qint64>::max() / 10)
                return std::nullopt;
            scale *= 10;
        }
        if (part > 0 && key > (std::numeric_limits<qint64>::max() - value) / scale)
            return std::nullopt;
        key = part == 0 ? value : key * scale + value;
    }
    if (p != end)
        return std::nullopt;
    return key;
}

// The number before the first "." of a text; nullopt when that is not a decimal number.
template <typename Char> std::optional<qint64> firstNumber(const Char* p, const Char* end) {
    const Char* start = p;
    qint64 value = 0;
    while (p < end && unit(*p) != u'.') {
        const char16_t c = unit(*p);
        if (c < u'0' || c > u'9' || value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
        ++p;
    }
    if (p == start)
        return std::nullopt;
    return value;
}

QString latin1(QByteArrayView bytes) {
    return QString::fromLatin1(bytes);
}

QStringList loadCountryList() {
    QFile file(u":/IPAD"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u"\r\n"_s);
}

// A code's name is its line from the fourth character on; "?" for a code the list lacks.
QString countryName(const QStringList& countries, QStringView code) {
    for (const QString& line : countries) {
        if (QStringView(line).left(2) == code)
            return line.mid(3, 999);
    }
    return kUnknown;
}

QString archiveError(const QString& path, const char* what) {
    return u"%1: %2"_s.arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(what));
}

// The whole first entry of a ZIP archive. nullopt with `error` set when the archive cannot be
// read; an empty array for an archive without entries.
std::optional<QByteArray> readFirstEntry(const QString& path, QString& error) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = archiveError(path, zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return std::nullopt;
    }
    // The archive is closed on every way out.
    struct Closer {
        zip_t* a;
        ~Closer() { zip_discard(a); }
    } closer{archive};

    if (zip_get_num_entries(archive, 0) <= 0)
        return QByteArray();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = archiveError(path, zip_strerror(archive));
        return std::nullopt;
    }
    if (st.size > kMaxDatabaseBytes) {
        error = archiveError(path, "the first entry is too large");
        return std::nullopt;
    }
    zip_file_t* entry = zip_fopen_index(archive, 0, 0);
    if (!entry) {
        error = archiveError(path, zip_strerror(archive));
        return std::nullopt;
    }
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    qsizetype filled = 0;
    bool ok = true;
    // Reading on to the end (one byte more than announced) makes libzip check the CRC and
    // notice an entry longer than its header says.
    char extra;
    for (;;) {
        const bool tail = filled == data.size();
        const zip_int64_t n =
            tail ? zip_fread(entry, &extra, 1)
                 : zip_fread(entry, data.data() + filled, zip_uint64_t(data.size() - filled));
        if (n < 0 || (tail && n > 0)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        filled += qsizetype(n);
    }
    if (!ok || filled != data.size()) {
        error = archiveError(path, ok ? "the first entry is shorter than announced"
                                      : zip_file_strerror(entry));
        zip_fclose(entry);
        return std::nullopt;
    }
    zip_fclose(entry);
    return data;
}

// Rounds to the nearest integer, a half to the even neighbour.
qsizetype roundHalfEven(double x) {
    return qsizetype(std::nearbyint(x));
}

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::optional<IPv6Value> parseIPv6Address(QStringView text) {
    return parseIPv6(text.utf16(), text.utf16() + text.size());
}

std::optional<IPv6Value> parseIPv6Address(QByteArrayView text) {
    return parseIPv6(text.data(), text.data() + text.size());
}

QString iPv6ErrorText(QStringView text) {
    return u"'%1' is not a valid IPv6 address"_s.arg(text);
}

std::optional<qint64> iPv4Key(QStringView text) {
    return ipv4Key(text.utf16(), text.utf16() + text.size());
}

std::optional<qint64> iPv4Key(QByteArrayView text) {
    return ipv4Key(text.data(), text.data() + text.size());
}

QString conversionErrorText(QStringView text) {
    return u"'%1' is not a valid integer value"_s.arg(text);
}

void IPRangeLines::assign(QByteArray text) {
    text_ = std::move(text);
    starts_.clear();
    starts_.reserve(size_t(text_.size() / 24 + 1));
    const char* base = text_.constData();
    const qsizetype n = text_.size();
    qsizetype start = 0;
    while (start < n) {
        starts_.push_back(start);
        const void* lf = std::memchr(base + start, '\n', size_t(n - start));
        if (!lf)
            break;
        start = static_cast<const char*>(lf) - base + 1;
    }
}

void IPRangeLines::clear() {
    text_.clear();
    starts_.clear();
}

QByteArrayView IPRangeLines::line(qsizetype i) const {
    const qsizetype start = starts_[size_t(i)];
    qsizetype end = i + 1 < size() ? starts_[size_t(i + 1)] - 1 : text_.size();
    if (end > start && text_[end - 1] == '\n')
        --end;
    if (end > start && text_[end - 1] == '\r')
        --end;
    return QByteArrayView(text_.constData() + start, end - start);
}

bool loadIPDatabase(const keys::KeysContext& ctx, const QString& fileName, IPRangeLines& ranges,
                    QStringList& countries, QString* error) {
    const QString path = ctx.configPath() + fileName;
    if (!QFileInfo::exists(path))
        return false;
    countries = loadCountryList();
    QString readError;
    std::optional<QByteArray> entry = readFirstEntry(path, readError);
    if (!entry) {
        if (error)
            *error = readError;
        return false;
    }
    if (entry->size() <= kMinDatabaseBytes)
        return false;
    ranges.assign(std::move(*entry));
    return true;
}

bool findIPv4Country(const keys::KeysContext& ctx, const QString& address, QString& dateLabel,
                     QString& country, QString* error) {
    country = kUnknown;
    dateLabel.clear();
    if (address == kUnknown)
        return true;
    IPRangeLines lines;
    QStringList countries;
    QString loadError;
    if (!loadIPDatabase(ctx, u"ipv4.ini"_s, lines, countries, &loadError))
        return loadError.isEmpty() || fail(error, loadError);
    dateLabel = latin1(lines.line(0));

    const std::optional<qint64> key = iPv4Key(address);
    if (!key)
        return fail(error, conversionErrorText(address));
    const qsizetype n = lines.size();
    // A table too small for a fiftieth of a line still steps back.
    const qsizetype step = std::max<qsizetype>(1, roundHalfEven(double(n) / 50));
    const qint64 first = *firstNumber(address.utf16(), address.utf16() + address.size());

    // Start near the share of the table that the first number points to (the table taken as
    // spread evenly over first numbers up to 223), kept between the first range line and the
    // last line, then step back until the line there starts below that first number.
    qsizetype e = 1;
    if (first >= 10 && n > 1) {
        e = std::clamp<qsizetype>(roundHalfEven(double(n) / 223 * double(first)), 1, n - 1);
        for (;;) {
            const QByteArrayView line = lines.line(e);
            const std::optional<qint64> lineFirst = firstNumber(line.begin(), line.end());
            if (!lineFirst)
                return fail(error, conversionErrorText(latin1(line)));
            if (*lineFirst < first)
                break;
            e -= step;
            if (e < 1) {
                e = 1;
                break;
            }
        }
    }

    // Only the range test decides: a plain text search for the address would also hit lines
    // where it is part of a longer number ("1.2.3.4" in "11.2.3.45").
    QByteArrayView code;
    for (qsizetype i = e; i < n; ++i) {
        const QByteArrayView line = lines.line(i);
        const qsizetype comma = line.indexOf(',');
        const QByteArrayView startText = comma < 0 ? QByteArrayView() : line.first(comma);
        const std::optional<qint64> start = iPv4Key(startText);
        if (!start)
            return fail(error, conversionErrorText(latin1(startText)));
        // The lines ascend by start, so no later line can hold the address.
        if (*start > *key)
            break;
        const QByteArrayView rest = line.sliced(comma + 1);
        const qsizetype dash = rest.indexOf('-');
        const QByteArrayView endText = dash < 0 ? rest : rest.first(dash);
        const std::optional<qint64> last = iPv4Key(endText);
        if (!last)
            return fail(error, conversionErrorText(latin1(endText)));
        if (*key <= *last) {
            if (dash >= 0) {
                const QByteArrayView after = rest.sliced(dash + 1);
                code = after.first(std::min<qsizetype>(2, after.size()));
            }
            break;
        }
    }
    if (!code.isNull())
        country = countryName(countries, latin1(code));
    return true;
}

bool findIPv6Country(const keys::KeysContext& ctx, const QString& address, QString& dateLabel,
                     QString& country, QString* error) {
    country = kUnknown;
    dateLabel.clear();
    if (address == kUnknown)
        return true;
    IPRangeLines lines;
    QStringList countries;
    QString loadError;
    if (!loadIPDatabase(ctx, u"ipv6.ini"_s, lines, countries, &loadError))
        return loadError.isEmpty() || fail(error, loadError);
    dateLabel = latin1(lines.line(0));

    const std::optional<IPv6Value> value = parseIPv6Address(address);
    if (!value)
        return fail(error, iPv6ErrorText(address));

    // The lines ascend by start without overlaps, so the only line that can hold the address
    // is the last one starting at or below it: a binary search finds the line a scan from
    // the top would.
    const auto startOf = [&](qsizetype i) {
        const QByteArrayView line = lines.line(i);
        const qsizetype comma = line.indexOf(',');
        return comma < 0 ? QByteArrayView() : line.first(comma);
    };
    qsizetype lo = 1, hi = lines.size(); // the answer lies in [lo - 1, hi - 1]
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const QByteArrayView startText = startOf(mid);
        const std::optional<IPv6Value> start = parseIPv6Address(startText);
        if (!start)
            return fail(error, iPv6ErrorText(latin1(startText)));
        if (*start <= *value)
            lo = mid + 1;
        else
            hi = mid;
    }
    const qsizetype found = lo - 1;
    if (found < 1)
        return true;
    const QByteArrayView line = lines.line(found);
    const qsizetype comma = line.indexOf(',');
    const QByteArrayView endText = line.size() - comma - 1 - 3 > 0
                                       ? line.sliced(comma + 1, line.size() - comma - 1 - 3)
                                       : QByteArrayView();
    const std::optional<IPv6Value> last = parseIPv6Address(endText);
    if (!last)
        return fail(error, iPv6ErrorText(latin1(endText)));
    if (*value <= *last)
        country = countryName(countries, latin1(line.last(std::min<qsizetype>(2, line.size()))));
    return true;
}

QStringList headerLinesOf(QByteArrayView message) {
    QStringList lines;
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        const qsizetype next = end < 0 ? message.size() : end + 1;
        if (end < 0)
            end = message.size();
        if (end > start && message[end - 1] == '\r')
            --end;
        if (end == start)
            break; // the empty line that ends the header
        lines.append(QString::fromLatin1(message.sliced(start, end - start)));
        start = next;
    }
    return lines;
}

SenderRelay findSenderRelay(const QStringList& headerLines) {
    QString address = kUnknown;
    bool ipv6 = false;
    QString host;
    for (qsizetype i = headerLines.size() - 1; i >= 0; --i) {
        const QString line = headerLines[i].trimmed();
        if (!line.startsWith(u"Received:"_s) || line.contains(u'<'))
            continue;
        QString candidate;
        if (const qsizetype bracket = line.indexOf(u"(["_s); bracket >= 0) {
            // from X ([a.b.c.d])
            if (host.isEmpty()) {
                if (const qsizetype from = line.indexOf(u"from "_s); from >= 0) {
                    host = line.mid(from + 5).trimmed();
                    if (const qsizetype paren = host.indexOf(u'('); paren >= 0)
                        host.truncate(std::max<qsizetype>(0, paren - 1));
                }
            }
            const QStringView rest = QStringView(line).sliced(bracket + 2);
            const qsizetype close = rest.indexOf(u']');
            candidate = close < 0 ? QString() : rest.first(close).toString();
        } else {
            const qsizetype open = line.indexOf(u'(');
            if (open < 0)
                continue;
            QStringView rest = QStringView(line).sliced(open + 1);
            if (const qsizetype square = rest.indexOf(u'['); square >= 0) {
                // from X (Y [a.b.c.d])
                if (host.isEmpty())
                    host = rest.first(square).trimmed().toString();
                rest = rest.sliced(square + 1);
                const qsizetype close = rest.indexOf(u']');
                if (close < 0)
                    continue;
                candidate = rest.first(close).toString();
            } else {
                // from X (Y) (a.b.c.d)
                const qsizetype close = rest.indexOf(u')');
                const qsizetype further = rest.indexOf(u'(');
                if (close < 0 || further < 0)
                    continue;
                if (host.isEmpty())
                    host = rest.first(close).trimmed().toString();
                QStringView text = rest.sliced(further + 1).left(99);
                if (const qsizetype end = text.indexOf(u')'); end >= 0)
                    text = text.first(end);
                candidate = text.toString();
            }
        }
        bool candidateIsIPv6;
        if (candidate.count(u'.') >= 3)
            candidateIsIPv6 = false;
        else if (candidate.contains(u':'))
            candidateIsIPv6 = true;
        else
            continue;
        if (const qsizetype at = candidate.lastIndexOf(u'@'); at >= 0)
            candidate.remove(0, at + 1);
        address = candidate;
        ipv6 = candidateIsIPv6;
        if (address != u"127.0.0.1"_s)
            break;
    }

    if (const qsizetype close = host.indexOf(u')'); close >= 0)
        host.truncate(close);
    if (host.startsWith(u"HELO"_s))
        host.remove(0, 5);
    if (host.size() > 1 && host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        host = kUnknown;
    if (!ipv6) {
        if (const qsizetype colon = address.indexOf(u':'); colon >= 0)
            address.truncate(colon);
    }
    return SenderRelay{address, ipv6, host};
}

bool getSenderLocation(const keys::KeysContext& ctx, QStringList& lines, QString* error) {
    const SenderRelay relay = findSenderRelay(lines);
    RelayLocation info;
    info.host = relay.host;
    QString dateLabel;
    const bool found = relay.ipv6
                           ? findIPv6Country(ctx, relay.address, dateLabel, info.country, error)
                           : findIPv4Country(ctx, relay.address, dateLabel, info.country, error);
    if (!found)
        return false;

    // The values come from the message (or a database beside it): escaped, they can never
    // add markup or links to the page.
    // Without its database the country cannot be known: say so, and how to get it.
    const QString database = relay.ipv6 ? u"ipv6.ini"_s : u"ipv4.ini"_s;
    QString country = info.country.toHtmlEscaped();
    if (relay.address != kUnknown && !QFileInfo::exists(ctx.configPath() + database))
        country += u" (the IP location database "_s + database +
                   u" is missing: the setup command ./scripts/run-client.sh installs it, or "
                   u"tools/ipdb/build_ipdb.py writes it into the data folder's Config folder)"_s;
    lines.clear();
    lines << u"<table>"_s << u"<tr><td>Country:</td><td>"_s + country + u"</td></tr>"_s
          << u"<tr><td>Host:</td><td>"_s + info.host.toHtmlEscaped() + u"</td></tr>"_s
          << u"<tr><td>IP Address:</td><td>"_s + relay.address.toHtmlEscaped() + u"</td></tr>"_s
          << u"</table>"_s;
    if (relay.address == kUnknown)
        return true;
    lines << u"<p><B>To get information more precise about the Sender location copy and paste "
             u"the IP Address in any of the forms provided by the free Online services shown "
             u"below:</b>"_s
          << u"<ul>"_s;
    for (const QString& page : kLookupPages)
        lines << u"<li><A HREF=\"%1\">%1</A></li>"_s.arg(page);
    lines << u"</ul>"_s << u"<hr>"_s
          << u"If the Sender uses a Proxy, VPN or a Web-based online Email service that hides "
             u"the sender's IP, the Location (Country, City, etc.) cannot be determined "
             u"correctly."_s;
    return true;
}

} // namespace qp::display
