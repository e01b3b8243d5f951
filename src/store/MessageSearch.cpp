// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MessageSearch.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "mime/BodyKinds.h"
#include "mime/EncodedWords.h"
#include "mime/MailMessage.h"
#include "mime/MimeCharset.h"
#include "store/FolderCache.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// The 29 separators of "Whole Words"; line breaks and tabs are not among them.
bool isSeparator(QChar c) {
    static const QString separators = u" .,-_:;<>(){}[]&?!\"'/|\\=+%$#@"_s;
    return separators.contains(c);
}

char16_t foldAZ(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The first occurrence of `needle` in `text` from `from` on, A-Z folded unless case-sensitive.
qsizetype findFrom(QStringView text, QStringView needle, qsizetype from, bool caseSensitive) {
    if (caseSensitive)
        return text.indexOf(needle, from, Qt::CaseSensitive);
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0)
        return from <= n ? from : -1;
    const char16_t first = foldAZ(needle[0].unicode());
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    const char16_t* t = text.utf16();
    const char16_t* k = needle.utf16();
    for (qsizetype i = from; i + m <= n; ++i) {
        if (t[i] != first && t[i] != firstUpper)
            continue;
        qsizetype j = 1;
        while (j < m && foldAZ(t[i + j]) == foldAZ(k[j]))
            ++j;
        if (j == m)
            return i;
    }
    return -1;
}

// Within 201 characters before the occurrence a "<" comes before any ">", or within 201 after
// it a ">" before any "<": the occurrence lies inside a tag.
bool insideTag(QStringView text, qsizetype start, qsizetype end, qsizetype lowest) {
    for (qsizetype i = start - 1, seen = 0; i >= lowest && seen < 201; --i, ++seen) {
        if (text[i] == u'<')
            return true;
        if (text[i] == u'>')
            break;
    }
    for (qsizetype i = end, seen = 0; i < text.size() && seen < 201; ++i, ++seen) {
        if (text[i] == u'>')
            return true;
        if (text[i] == u'<')
            break;
    }
    return false;
}

bool textRowPasses(const SearchCriterion& row, const SearchOptions& o, const QString& value,
                   bool html) {
    const bool found = searchText(row.text, value, o.caseSensitive, o.wholeWords, html);
    return row.condition == 0 ? found : !found;
}

} // namespace

bool searchText(const QString& needle, QStringView text, bool caseSensitive, bool wholeWords,
                bool html) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = findFrom(text, needle, from, caseSensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + needle.size();
        bool accepted = true;
        if (wholeWords) {
            // The text before `from` is no longer looked at, as if the text began there.
            const bool beforeOk = at == from || isSeparator(text[at - 1]);
            const bool afterOk = end >= text.size() || isSeparator(text[end]);
            accepted = beforeOk && afterOk;
        }
        if (accepted && html && insideTag(text, at, end, from))
            accepted = false;
        if (accepted)
            return true;
        from = end > at ? end : at + 1;
    }
}

int compareFoldedAZ(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = foldAZ(a[i].unicode()), y = foldAZ(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString searchableBodyText(const mime::MailMessage& message) {
    const QList<mime::MessagePart> parts = message.parts();
    if (parts.isEmpty())
        return message.bodyLines().join(u"\r\n"_s);
    QString taken;
    bool any = false;
    for (const mime::MessagePart& part : parts) {
        if (part.kind != mime::MessagePart::Kind::Text)
            continue;
        const bool plain = part.contentType.compare(u"text/plain"_s, Qt::CaseInsensitive) == 0;
        if (plain && any)
            continue;
        taken = part.text;
        any = true;
    }
    // The stored text may hold bare line feeds; the rows see CR LF line ends.
    taken.replace(u"\r\n"_s, u"\n"_s);
    taken.replace(u'\n', u"\r\n"_s);
    return taken;
}

bool matchesCriteria(const std::vector<SearchCriterion>& rows, const SearchOptions& options,
                     SearchCandidate& candidate) {
    std::optional<std::optional<QString>> body; // asked for once
    std::optional<bool> bodyIsHtml;
    bool passed = false;
    for (const SearchCriterion& row : rows) {
        switch (row.field) {
        case SearchField::Subject:
            passed = textRowPasses(row, options, candidate.subject, false);
            break;
        case SearchField::From:
            passed = textRowPasses(row, options, candidate.from, false);
            break;
        case SearchField::To:
            passed = textRowPasses(row, options, candidate.to, false);
            break;
        case SearchField::CC:
            passed = textRowPasses(row, options, candidate.cc, false);
            break;
        case SearchField::Body: {
            if (!body)
                body = candidate.body ? candidate.body() : std::optional<QString>(QString());
            const QString text = body->value_or(QString());
            if (!bodyIsHtml)
                bodyIsHtml = mime::looksLikeHtml(text.split(u"\r\n"_s));
            passed = textRowPasses(row, options, text, *bodyIsHtml);
            break;
        }
        case SearchField::Date: {
            const QDate day = candidate.day ? candidate.day() : candidate.date.date();
            passed = row.condition == 0   ? day == row.date
                     : row.condition == 1 ? day < row.date
                                          : day > row.date;
            break;
        }
        case SearchField::Size:
            passed =
                row.condition == 0 ? candidate.sizeKb < row.sizeKb : candidate.sizeKb > row.sizeKb;
            break;
        case SearchField::Attachments:
            passed = row.condition == 0 ? candidate.attachments > 0 : candidate.attachments == 0;
            break;
        }
        if (options.matchAll ? !passed : passed)
            break;
    }
    return passed;
}

bool criteriaComplete(const std::vector<SearchCriterion>& rows) {
    for (const SearchCriterion& row : rows) {
        switch (row.field) {
        case SearchField::Subject:
        case SearchField::From:
        case SearchField::To:
        case SearchField::CC:
        case SearchField::Body:
            if (row.text.trimmed().isEmpty())
                return false;
            break;
        case SearchField::Size:
            if (row.sizeKb == 0)
                return false;
            break;
        default:
            break;
        }
    }
    return !rows.empty();
}

namespace {

// The folders searched: the root, then (with subfolders) every folder below it, depth first in
// name order.
void collectFolders(const QString& folder, bool subfolders, QStringList& out) {
    out.append(folder);
    if (!subfolders)
        return;
    for (const QString& sub :
         QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        collectFolders(folder + sub + u'/', true, out);
}

// The folder's message files in name order. Listed without a name filter, which would match a
// pattern against every one of tens of thousands of names.
QStringList messageFileNames(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        QString name = it.nextFileInfo().fileName();
        if (name.endsWith(u".msg"_s, Qt::CaseInsensitive))
            names.append(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder's cache file as lines, with the line of each record name (lower case), leaving out
// the records its journal names (changed since the file was written). The lines are only
// split into fields for the messages looked at, without copying their texts.
struct FolderRecords {
    QStringList lines;
    QHash<QStringView, qsizetype> lineOf; // views into `lines`
};

constexpr QChar kCacheSeparator = QChar(0x07);

void readCachedRecords(const QString& folder, const QString& password, FolderRecords& out) {
    const QString cacheFile = folder + QString::fromUtf16(kFolderCacheFile);
    if (!QFileInfo::exists(cacheFile) || !crypto::loadEncryptedList(out.lines, cacheFile, password))
        return;
    out.lineOf.reserve(out.lines.size());
    for (qsizetype i = 0; i < out.lines.size(); ++i) {
        const QStringView line = out.lines[i];
        const qsizetype cut = line.indexOf(kCacheSeparator);
        if (cut > 0)
            out.lineOf.insert(line.first(cut), i);
    }
    for (const QString& changed : FolderCache::journalNames(folder))
        out.lineOf.remove(QStringView(changed.toLower()));
}

// What the rows read of a record: views into a cache line or into a record read from its file.
struct RecordFields {
    QString subject, from, to, cc, date; // raw-data strings: they own nothing
    int attachments = 0;
    qint64 size = 0;
};

QString viewed(QStringView v) {
    return QString::fromRawData(v.data(), v.size());
}

// A cache line's fields (the layout of the folder cache); false when the line is short.
bool fieldsOfLine(QStringView line, RecordFields& f) {
    QStringView field[12];
    qsizetype n = 0, from = 0;
    while (n < 12) {
        const qsizetype cut = line.indexOf(kCacheSeparator, from);
        field[n++] = cut < 0 ? line.sliced(from) : line.sliced(from, cut - from);
        if (cut < 0)
            break;
        from = cut + 1;
    }
    if (n < 12)
        return false;
    f.subject = viewed(field[1]);
    f.from = viewed(field[2]);
    f.to = viewed(field[3]);
    f.cc = viewed(field[4]);
    f.attachments = field[6].toInt();
    f.size = field[7].toLongLong();
    f.date = viewed(field[8]);
    return true;
}

// A deep copy of a raw-data string, for what outlives the cache lines.
QString owned(const QString& s) {
    return QString(s.constData(), s.size());
}

// A record read from its file; a file that is not the list the store writes is damaged (or
// under another password), and its garbage must not show up as a hit.
std::optional<MessageRecord> recordFile(const QString& infPath, const QString& password) {
    const auto lines = crypto::loadWrittenList(infPath, password);
    if (!lines)
        return std::nullopt;
    return recordFromLines(*lines, QFileInfo(infPath).completeBaseName());
}

// "yyyy/MM/dd hh:mm" read by hand: QDateTime's format parser costs more than the rest of a
// header search together.
std::optional<std::pair<QDate, QTime>> recordDateParts(const QString& text) {
    const QStringView t = QStringView(text).trimmed();
    const auto number = [&](qsizetype from, qsizetype length) {
        int n = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return -1;
            n = n * 10 + (t[i].unicode() - u'0');
        }
        return n;
    };
    if (t.size() == 16 && t[4] == u'/' && t[7] == u'/' && t[10] == u' ' && t[13] == u':') {
        const QDate d(number(0, 4), number(5, 2), number(8, 2));
        const QTime h(number(11, 2), number(14, 2));
        if (d.isValid() && h.isValid())
            return std::pair{d, h};
    }
    const QDateTime slow = parseRecordDate(t.toString());
    if (slow.isValid())
        return std::pair{slow.date(), slow.time()};
    return std::nullopt;
}

// The date the message list shows (its Date header); the moment it was stored, which its file
// name holds, only when it has none: imported mail keeps its own dates.
QDateTime candidateDate(const QString& recordDate, const QString& base) {
    if (const auto parts = recordDateParts(recordDate))
        return QDateTime(parts->first, parts->second);
    if (isDateFormedName(base)) {
        const QDateTime d = dateOfDateFormedName(base);
        if (d.isValid())
            return d;
    }
    return QDateTime::currentDateTime();
}

QDate candidateDay(const QString& recordDate, const QString& base) {
    if (const auto parts = recordDateParts(recordDate))
        return parts->first;
    return candidateDate(recordDate, base).date();
}

// The body rows' texts when all of them are ASCII: then a message whose bytes hold none of them
// and whose bodies are not transformed on the way to text (no base64 or uuencoding, no
// UTF-16/32/7) cannot hold them in its body text either, and is not parsed. Quoted-printable is
// undone here as the parser undoes it, so such messages are decided without parsing too.
struct BodyPrefilter {
    bool usable = false;
    bool caseSensitive = false;
    std::vector<QByteArray> needles;

    BodyPrefilter(const std::vector<SearchCriterion>& rows, bool caseSensitiveSearch)
        : caseSensitive(caseSensitiveSearch) {
        usable = true;
        for (const SearchCriterion& r : rows) {
            if (r.field != SearchField::Body)
                continue;
            for (const QChar c : r.text)
                usable = usable && c.unicode() < 0x80 && c.unicode() >= 0x20;
            QByteArray n = r.text.toLatin1();
            if (!caseSensitive)
                foldAZ(n);
            needles.push_back(n);
        }
        usable = usable && !needles.empty();
    }

    // Message text: copies of it do not stay in memory.
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { crypto::wipe(bytes); }
    };

    // A-Z to a-z, eight bytes at a time: the whole message passes through here.
    static void foldAZ(QByteArray& bytes) {
        char* p = bytes.data();
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        constexpr quint64 ones = 0x0101010101010101ull;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            const quint64 low = w & (0x7f * ones);
            const quint64 atLeastA = low + (0x80 - 'A') * ones;    // high bit: byte >= 'A'
            const quint64 beyondZ = low + (0x80 - 'Z' - 1) * ones; // high bit: byte > 'Z'
            const quint64 upper = atLeastA & ~beyondZ & ~w & (0x80 * ones);
            w |= upper >> 2; // 0x80 >> 2 is the case bit
            std::memcpy(p + i, &w, 8);
        }
        for (; i < n; ++i) {
            if (p[i] >= 'A' && p[i] <= 'Z')
                p[i] = char(p[i] + 32);
        }
    }

    bool holdsNeedle(QByteArrayView bytes) const {
        const std::string_view text(bytes.data(), size_t(bytes.size()));
        for (const QByteArray& n : needles) {
            if (text.find(std::string_view(n.constData(), size_t(n.size()))) != text.npos)
                return true;
        }
        return false;
    }

    // True when the body text surely holds none of the texts.
    bool rulesOut(QByteArrayView raw) const {
        if (!usable)
            return false;
        // One A-Z folded copy, then fast substring searches in it.
        QByteArray folded(raw.data(), raw.size());
        Wipe wipeFolded{folded};
        foldAZ(folded);
        const Encoding encoding = encodingOf(folded);
        if (encoding == Encoding::Other)
            return false;
        // The body text comes from what follows the message's header (a text only in the
        // header, such as List-Unsubscribe, is not in the body).
        qsizetype end = folded.indexOf("\n\n");
        const qsizetype crlf = folded.indexOf("\n\r\n");
        if (crlf >= 0 && (end < 0 || crlf < end))
            end = crlf;
        if (end < 0)
            return true;
        const QByteArrayView body = (caseSensitive ? raw : QByteArrayView(folded)).sliced(end);
        if (holdsNeedle(body))
            return false;
        if (encoding == Encoding::QuotedPrintable) {
            // Decoded as a whole: parts that are not quoted-printable may come out wrong, which
            // can only add false candidates, since the bytes as they are were searched above.
            QByteArray decoded = decodeQuotedPrintable(body);
            Wipe wipeDecoded{decoded};
            if (!caseSensitive)
                foldAZ(decoded);
            if (holdsNeedle(decoded))
                return false;
        }
        return true;
    }

    // Quoted-printable undone as the MIME parser does it: "=" and a line end vanish, "=" and two
    // hex digits (either case) make a byte, and any other "=" stays with the two bytes after it.
    static QByteArray decodeQuotedPrintable(QByteArrayView in) {
        QByteArray out(in.size(), Qt::Uninitialized);
        char* o = out.data();
        const char* p = in.data();
        const char* const e = p + in.size();
        const auto hex = mime::hexDigitValue;
        while (p < e) {
            const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(e - p)));
            const char* stop = eq ? eq : e;
            std::memcpy(o, p, size_t(stop - p));
            o += stop - p;
            p = stop;
            if (!eq)
                break;
            ++p; // the "="
            if (p < e && *p == '\n') {
                ++p;
                continue;
            }
            if (e - p < 2)
                break; // trailing rubbish is dropped
            const char a = p[0], b = p[1];
            p += 2;
            if (hex(a) >= 0 && hex(b) >= 0) {
                *o++ = char(hex(a) << 4 | hex(b));
            } else if (!(a == '\r' && b == '\n')) {
                *o++ = '=';
                *o++ = a;
                *o++ = b;
            }
        }
        out.truncate(o - out.constData());
        return out;
    }

    enum class Encoding { None, QuotedPrintable, Other };

    // Which encodings and charsets that change text on its way to the body text the folded
    // bytes name. A few whole-buffer searches: far faster than a test at every byte.
    static Encoding encodingOf(const QByteArray& folded) {
        const std::string_view all(folded.constData(), size_t(folded.size()));
        const auto holds = [&](std::string_view name) {
            return ::memmem(all.data(), all.size(), name.data(), name.size()) != nullptr;
        };
        if (holds("base64") || holds("uuencode"))
            return Encoding::Other;
        static constexpr std::string_view utfTails[] = {"-16", "-32", "-7", "16", "32", "7"};
        static constexpr std::string_view ucsTails[] = {"-2", "2", "-4"};
        const auto family = [&](std::string_view stem, const auto& tails) {
            for (size_t at = all.find(stem); at != all.npos; at = all.find(stem, at + 1)) {
                const std::string_view rest = all.substr(at + stem.size());
                for (const std::string_view tail : tails) {
                    if (rest.starts_with(tail))
                        return true;
                }
            }
            return false;
        };
        if (family("utf", utfTails) || family("ucs", ucsTails))
            return Encoding::Other;
        return holds("quoted-printable") ? Encoding::QuotedPrintable : Encoding::None;
    }
};

bool searchesBody(const std::vector<SearchCriterion>& rows) {
    for (const SearchCriterion& r : rows) {
        if (r.field == SearchField::Body)
            return true;
    }
    return false;
}

enum class Verdict { Miss, Hit, Unreadable };

// One message looked at; on a hit `hit` is filled.
Verdict examine(const SearchRequest& request, const BodyPrefilter& prefilter, bool body,
                const QString& folder, const QString& folderName, const QString& name,
                const FolderRecords& cached, SearchHit& hit) {
    const QString path = folder + name;
    const QString base = name.chopped(4);
    RecordFields fields;
    std::optional<MessageRecord> record; // owns the texts when the cache had no line
    const auto line = cached.lineOf.constFind(QStringView((base + u".inf"_s).toLower()));
    if (line == cached.lineOf.cend() || !fieldsOfLine(cached.lines[*line], fields)) {
        record = recordFile(folder + base + u".inf"_s, request.mainPassword);
        if (!record)
            return Verdict::Unreadable; // a record that cannot be read is no hit
        fields = {record->subject, record->from,     record->recipient, record->cc,
                  record->date,    record->atacount, record->size};
    }
    SearchCandidate c;
    c.subject = mime::decodeEncodedWords(fields.subject);
    c.from = fields.from;
    c.to = fields.to;
    c.cc = fields.cc;
    c.attachments = fields.attachments;
    c.day = [&] { return candidateDay(fields.date, base); };
    // The cache holds the message file's size; a record read from its file does not.
    const qint64 bytes = fields.size > 0 ? fields.size : QFileInfo(path).size();
    c.sizeKb = double(bytes) / 1024.0;
    bool bodyUnreadable = false;
    if (body) {
        c.body = [&]() -> std::optional<QString> {
            auto raw = crypto::readEncryptedFile(path, request.mainPassword);
            if (!raw || raw->isEmpty()) {
                bodyUnreadable = true;
                return std::nullopt;
            }
            if (prefilter.rulesOut(*raw))
                return QString();
            mime::MailMessage message;
            const bool parsed = message.loadFromBytes(*raw);
            crypto::wipe(*raw);
            if (!parsed) {
                bodyUnreadable = true;
                return std::nullopt;
            }
            return searchableBodyText(message);
        };
    }
    const bool matched = matchesCriteria(request.rows, request.options, c);
    if (bodyUnreadable)
        return Verdict::Unreadable;
    if (!matched)
        return Verdict::Miss;
    hit = {path,
           folderName,
           owned(c.subject),
           owned(c.from),
           owned(c.to),
           owned(c.cc),
           candidateDate(fields.date, base),
           c.sizeKb};
    return Verdict::Hit;
}

} // namespace

SearchOutcome runSearch(const SearchRequest& request, const std::atomic<bool>& cancel,
                        const std::function<void(const SearchHit&)>& onHit,
                        const std::function<void(const SearchProgress&)>& onProgress) {
    SearchOutcome outcome;
    QStringList folders;
    collectFolders(request.root, request.subfolders, folders);
    const bool excludeTrash = request.subfolders && !request.excludedFolder.isEmpty();
    const bool body = searchesBody(request.rows);
    if (body)
        mime::keepCommonCharsetsLoaded();
    const BodyPrefilter prefilter(request.rows, request.options.caseSensitive);
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    // Small enough that hits and progress keep coming, big enough to keep every core busy.
    constexpr size_t kBatch = 256;
    SearchProgress progress;
    const auto report = [&] {
        progress.examined = outcome.examined;
        progress.unreadable = outcome.unreadable;
        if (onProgress)
            onProgress(progress);
    };
    for (const QString& folder : folders) {
        if (cancel.load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            break;
        }
        if (excludeTrash && folder.startsWith(request.excludedFolder))
            continue;
        const QStringList names = messageFileNames(folder);
        if (names.isEmpty())
            continue;
        progress.folder = folder;
        report();
        FolderRecords cached;
        readCachedRecords(folder, request.mainPassword, cached);
        const QString folderName = QDir(folder).dirName();
        for (size_t first = 0; first < size_t(names.size()); first += kBatch) {
            if (cancel.load(std::memory_order_relaxed)) {
                outcome.cancelled = true;
                break;
            }
            const size_t count = std::min(kBatch, size_t(names.size()) - first);
            std::vector<Verdict> verdicts(count, Verdict::Miss);
            std::vector<SearchHit> hits(count);
            std::atomic<size_t> next = 0;
            const auto work = [&] {
                for (size_t i = next++; i < count; i = next++) {
                    if (cancel.load(std::memory_order_relaxed))
                        return;
                    verdicts[i] = examine(request, prefilter, body, folder, folderName,
                                          names[qsizetype(first + i)], cached, hits[i]);
                }
            };
            std::vector<std::thread> helpers;
            for (int t = 1; t < threads && size_t(t) < count; ++t)
                helpers.emplace_back(work);
            work();
            for (std::thread& h : helpers)
                h.join();
            // A batch cut short by Stop is not counted: the messages after the cut were not
            // all looked at.
            if (cancel.load(std::memory_order_relaxed)) {
                outcome.cancelled = true;
                break;
            }
            for (size_t i = 0; i < count; ++i) {
                if (cancel.load(std::memory_order_relaxed)) {
                    outcome.cancelled = true;
                    break;
                }
                ++outcome.examined;
                if (verdicts[i] == Verdict::Unreadable) {
                    ++outcome.unreadable;
                } else if (verdicts[i] == Verdict::Hit) {
                    ++outcome.hits;
                    if (onHit)
                        onHit(hits[i]);
                }
            }
            report();
        }
        if (outcome.cancelled)
            break;
    }
    if (!outcome.cancelled)
        report();
    return outcome;
}

} // namespace qp::store
