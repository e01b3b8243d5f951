// SPDX-License-Identifier: GPL-3.0-or-later
#include "spam/BayesFilter.h"

#include "crypto/CryptoContext.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <zip.h>

namespace qp::spam {

using namespace Qt::Literals::StringLiterals;

namespace {

// Scores messages by how often their words occur in a good and a bad corpus. extractMessageText
// reduces a message to cleaned lines, and training and scoring both cut lines with forEachToken,
// so a word is split the same way in each. load turns the two corpora into a table of word
// probabilities, and score combines the entries a message hits into one number from 0 to 1.
// addToCorpus extends a corpus file but leaves a loaded table as it is. The packed default corpora
// are a separate format, converted by importDefaultCorpora.
bool isTrimmed(QChar c) {
    return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "\w" as the token pattern reads it: ASCII letters, digits and the underscore only.
bool isWordChar(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

// Calls f(token) for every match of "([a-zA-Z]\w+)\W*" in the line, left to right, each
// trimmed of blanks and control characters. A hand-written scan: the corpora hold millions of
// tokens and a regular expression engine spent most of the log-on time on them.
template <typename F> void forEachToken(QStringView line, F&& f) {
    const char16_t* s = line.utf16();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i + 1 < n) {
        // A token needs a letter and one more word character, so in "x 3D cat" only "cat" counts.
        // Letters outside ASCII are not word characters: "über" gives "ber".
        if (!isAsciiLetter(s[i]) || !isWordChar(s[i + 1])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        i += 2;
        while (i < n && isWordChar(s[i]))
            ++i;
        // What follows the word belongs to the token until the next word character: "cat, dog"
        // gives "cat," and "dog", and "cat," is counted apart from "cat".
        while (i < n && !isWordChar(s[i]))
            ++i;
        // The token starts with a letter: only its end can need trimming.
        qsizetype end = i;
        while (end > start && isTrimmed(QChar(s[end - 1])))
            --end;
        f(line.mid(start, end - start));
    }
}

// Removes markup the way the corpora are made: the head (or the style) first, then every
// "<...>", then soft line breaks. A ">" that opens no tag is text (the quote mark of a plain
// reply, ">>" in a script): it stays, with everything before it. Linear.
QStringList cleanBody(const QStringList& lines) {
    QString text = lines.join(u"\r\n"_s);
    qsizetype head = text.indexOf(u"</head>"_s);
    if (head >= 0) {
        text.remove(0, head + 7 + 1);
    } else if ((head = text.indexOf(u"</style>"_s)) >= 0) {
        text.remove(0, head + 8 + 1);
    }
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const qsizetype gt = text.indexOf(u'>', lt);
        // A tag that is never closed takes the rest of the text with it: "a <b" leaves "a ".
        if (gt < 0) {
            out += QStringView(text).mid(i, lt - i);
            break;
        }
        out += QStringView(text).mid(i, lt - i);
        i = gt + 1;
    }
    // Removed before the split, so that a word broken over two lines becomes whole again: "mes="
    // and "sage" give "message".
    out.remove(u"=\r\n"_s);
    return out.split(u"\r\n"_s);
}

// The separator tests look anywhere in the line, so a long row of dashes, equals signs or
// asterisks drops the words beside it too.
bool saysNothing(const QString& line) {
    return line.isEmpty() || line == u"&nbsp;"_s || line.startsWith(u"REMOTE_HOST"_s) ||
           line.startsWith(u"HTTP_USER_AGENT"_s) || line.contains(u"--------------------"_s) ||
           line.contains(u"=================="_s) ||
           line.contains(u"****************************"_s);
}

// Keys are views into the corpus lines, which outlive the count tables: counting millions of
// tokens allocates nothing per token.
using CountTable = QHash<QStringView, int>;

void countTokens(const QStringList& lines, CountTable& counts) {
    for (const QString& line : lines) {
        forEachToken(line, [&](QStringView token) {
            counts[token] += 2; // once per group of the pattern
        });
    }
}

QStringList decodeCorpus(const QByteArray& bytes) {
    QString text;
    if (bytes.startsWith("\xff\xfe"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    else
        text = QString::fromLatin1(bytes);
    // corpusText ends each line with a break, so the split yields one empty piece too many:
    // "a\r\nb\r\n" gives "a", "b" and "". Dropping it restores the list that was saved, and makes
    // an empty text an empty list.
    QStringList lines = text.split(u"\r\n"_s);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A corpus file's lines; nullopt when it does not decrypt to a corpus (a corpus always
// begins with the UTF-16 byte-order mark, which garbage decrypted does not).
std::optional<QStringList> readCorpus(const crypto::CryptoContext& ctx, const QString& path) {
    auto plain = crypto::readEncryptedFile(path, ctx.mainPassword());
    if (!plain || !plain->startsWith("\xff\xfe"))
        return std::nullopt;
    return decodeCorpus(*plain);
}

} // namespace

// Each text part overwrites the earlier one of its kind, so the last plain and the last other part
// count. Whatever is neither an attachment nor text/plain is treated as HTML, as is the body of a
// message without parts.
ExtractedText extractMessageText(const mime::MailMessage& message) {
    ExtractedText out;
    QStringList plain, html;
    const QList<mime::MessagePart> parts = message.parts();
    if (parts.isEmpty()) {
        html = message.bodyLines();
    } else {
        for (const mime::MessagePart& part : parts) {
            if (part.kind == mime::MessagePart::Kind::Attachment) {
                out.extensions.append(QFileInfo(part.fileName).suffix().toUpper());
                continue;
            }
            QString text = part.text;
            text.replace(u"\r\n"_s, u"\n"_s);
            if (part.contentType.compare(u"text/plain"_s, Qt::CaseInsensitive) == 0)
                plain = text.split(u'\n');
            else
                html = text.split(u'\n');
        }
    }
    QList<QStringList> chosen;
    if (!plain.isEmpty() && html.isEmpty()) {
        chosen.append(plain);
    } else if (!html.isEmpty()) {
        // HTML normally displaces the plain text. Both are used only when the HTML is a single
        // line and the plain text has more than two: 10 plain lines are kept beside 1 HTML line,
        // but not beside 2.
        if (plain.size() > 2 && html.size() == 1)
            chosen.append(plain);
        chosen.append(html);
    }
    for (const QStringList& body : chosen) {
        for (const QString& raw : cleanBody(body)) {
            const QString line = raw.trimmed();
            if (!saysNothing(line))
                out.lines.append(line);
        }
    }
    return out;
}

std::optional<ExtractedText> extractMessageFile(const store::StoreContext& ctx,
                                                const QString& path) {
    mime::MailMessage message;
    if (path.endsWith(u".eml"_s, Qt::CaseInsensitive)) {
        message.noDecode = true;
        if (!message.loadFromFile(path))
            return std::nullopt;
    } else if (!store::loadMessageFile(ctx, path, message)) {
        return std::nullopt;
    }
    return extractMessageText(message);
}

// Copies the tokens, so unlike the views forEachToken passes on, the result may outlive the line.
QStringList tokensOf(const QString& line) {
    QStringList tokens;
    forEachToken(line, [&](QStringView token) { tokens.append(token.toString()); });
    return tokens;
}

// Replaces the whole table. The corpora are needed only during the call: the count tables hold
// views into them, but the keys stored in table_ are copies.
void BayesFilter::load(const QStringList& good, const QStringList& bad) {
    CountTable goodCounts, badCounts;
    countTokens(good, goodCounts);
    countTokens(bad, badCounts);
    // Sightings are weighed against the size of their corpus, so a small spam corpus beside a
    // large ham one does not make every rare word look spammy.
    const auto total = [](const CountTable& counts) {
        double n = 0;
        for (const int c : counts)
            n += c;
        return n;
    };
    const double goodTotal = total(goodCounts);
    const double badTotal = total(badCounts);
    table_.clear();
    table_.reserve(goodCounts.size() + badCounts.size());
    const double s = tuning_.strength;
    const auto evaluate = [&](QStringView token) {
        const double g = goodCounts.value(token) / 2.0; // the counts grow by two per sighting
        const double b = badCounts.value(token) / 2.0;
        // The totals add up the doubled counts, so pg and pb are both half the true rate. Only
        // their ratio is used below, where the factor cancels out.
        const double pg = goodTotal > 0 ? g / goodTotal : 0.0;
        const double pb = badTotal > 0 ? b / badTotal : 0.0;
        if (pg + pb <= 0)
            return;
        const double n = g + b;
        // Pulls the ratio towards 0.5 with the weight of `strength` sightings, so rare words say
        // little. With a strength of 1, a word seen once and only in spam gets (0.5 + 1) / 2 =
        // 0.75, and one seen nine times (0.5 + 9) / 10 = 0.95. A strength above 0 keeps f between
        // 0 and 1, which the logarithms in score rely on.
        const double f = (s * 0.5 + n * (pb / (pg + pb))) / (s + n);
        // Words close to 0.5 are left out, so later lookups treat them like words never seen.
        if (std::abs(f - 0.5) >= tuning_.minDeviation)
            table_.insert(token.toString(), f);
    };
    for (auto it = goodCounts.cbegin(); it != goodCounts.cend(); ++it)
        evaluate(it.key());
    // Words found in both corpora were evaluated in the first pass, so this one adds those found
    // only in the bad corpus.
    for (auto it = badCounts.cbegin(); it != badCounts.cend(); ++it) {
        if (!goodCounts.contains(it.key()))
            evaluate(it.key());
    }
    loaded_ = true;
}

bool BayesFilter::loadFiles(const crypto::CryptoContext& ctx, const QString& goodPath,
                            const QString& badPath) {
    // Unloading first means that no failure leaves an older table in use. A missing file just
    // returns false, while a file that cannot be read as a corpus also sets damaged_, so the two
    // cases can be told apart.
    unload();
    if (!QFileInfo::exists(goodPath) || !QFileInfo::exists(badPath))
        return false;
    const auto good = readCorpus(ctx, goodPath);
    const auto bad = readCorpus(ctx, badPath);
    if (!good || !bad) {
        damaged_ = true;
        return false;
    }
    load(*good, *bad);
    return true;
}

void BayesFilter::unload() {
    damaged_ = false;
    table_.clear();
    table_.squeeze();
    loaded_ = false;
}

std::optional<double> BayesFilter::probability(const QString& token) const {
    const auto it = table_.constFind(token);
    return it == table_.cend() ? std::nullopt : std::optional<double>(*it);
}

namespace {

// The probability that a chi-square variable with `dof` (even) degrees of freedom reaches x2.
double chiSquareTail(double x2, int dof) {
    const double m = x2 / 2.0;
    double term = std::exp(-m);
    double sum = term;
    // For even degrees of freedom the tail is a finite sum, exp(-m) * (1 + m + m^2/2! + ...) with
    // dof / 2 terms, each made from the one before. For x2 = 2 and dof = 4, m is 1 and the sum is
    // 0.368 + 0.368 = 0.736.
    for (int i = 1; i < dof / 2; ++i) {
        term *= m / i;
        sum += term;
    }
    // Rounding can carry the sum slightly above 1.
    return std::min(sum, 1.0);
}

} // namespace

double BayesFilter::score(const QStringList& bodyLines, int* telling) const {
    // Each distinct token counts once: a word repeated many times is one piece of evidence.
    QSet<QStringView> seen;
    std::vector<double> ps;
    for (const QString& line : bodyLines) {
        forEachToken(line, [&](QStringView token) {
            if (seen.contains(token))
                return;
            seen.insert(token);
            const auto it = table_.constFind(token.toString());
            if (it != table_.cend())
                ps.push_back(*it);
        });
    }
    if (ps.size() > size_t(tuning_.maxTokens)) {
        // Moves the maxTokens values furthest from 0.5 to the front, in no particular order. Their
        // order does not matter to the sums below, so a full sort is not needed.
        std::nth_element(ps.begin(), ps.begin() + tuning_.maxTokens, ps.end(),
                         [](double a, double b) { return std::abs(a - 0.5) > std::abs(b - 0.5); });
        ps.resize(size_t(tuning_.maxTokens));
    }
    // Set before the early return, so that a caller also learns of a message with no known word:
    // the count is 0 and the score 0.5.
    if (telling)
        *telling = int(ps.size());
    if (ps.empty())
        return 0.5;
    // Fisher: how unlikely the spam side and the ham side each are by chance; the score is
    // their balance, 0.5 when both (or neither) are strong.
    double lnSpam = 0, lnHam = 0;
    for (const double p : ps) {
        // Sums of logarithms stand in for products of many small factors, which could underflow to
        // 0.
        lnSpam += std::log(1.0 - p);
        lnHam += std::log(p);
    }
    const int dof = 2 * int(ps.size());
    // For a single word with p = 0.9 there are 2 degrees of freedom and the tails are 0.1 and 0.9.
    // That makes spamness 0.9 and hamness 0.1, and the score (1 + 0.9 - 0.1) / 2 = 0.9.
    const double spamness = 1.0 - chiSquareTail(-2.0 * lnSpam, dof);
    const double hamness = 1.0 - chiSquareTail(-2.0 * lnHam, dof);
    return (1.0 + spamness - hamness) / 2.0;
}

CorpusSplit splitCorpusGroup(const QString& folder) {
    CorpusSplit split;
    QStringList files = QDir(folder).entryList({u"*.txt"_s, u"*.eml"_s}, QDir::Files, QDir::Name);
    // Each fifth file in name order is held out: of ten files, the fifth and the tenth. The
    // sorting makes the split the same on each run over the same files.
    for (qsizetype i = 0; i < files.size(); ++i)
        (i % 5 == 4 ? split.heldOut : split.training).append(folder + u'/' + files[i]);
    return split;
}

QStringList rawMessageLines(const QString& path) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes)
        return {};
    // An mbox separator line is not a header, so it is cut off before parsing. If it has no line
    // end, nothing of the message remains.
    if (bytes->startsWith("From ")) {
        const qsizetype eol = bytes->indexOf('\n');
        bytes = eol < 0 ? QByteArray() : bytes->mid(eol + 1);
    }
    mime::MailMessage message;
    if (!message.loadFromBytes(*bytes))
        return {};
    return extractMessageText(message).lines;
}

// Walks back from the last line and keeps the whole lines that fit, counting 2 more per line for
// the break corpusText adds. Lines of 3, 4 and 5 characters cost 5, 6 and 7, so a limit of 13
// keeps the last two. The first line that does not fit ends the walk, and if that is the last
// line, the result is empty.
QStringList trimmedCorpus(const QStringList& lines, qsizetype limit) {
    qsizetype total = 0;
    qsizetype first = lines.size();
    while (first > 0 && total + lines[first - 1].size() + 2 <= limit) {
        --first;
        total += lines[first].size() + 2;
    }
    return lines.mid(first);
}

bool addToCorpus(store::StoreContext& ctx, const QString& corpusFile,
                 const QStringList& messageFiles, bool ask, bool& warnedFull) {
    // The messages are read before anything is asked, so the user gets no question when there is
    // nothing to add. A message that cannot be read is skipped.
    QStringList added;
    for (const QString& file : messageFiles) {
        if (const auto text = extractMessageFile(ctx, file))
            added += text->lines;
    }
    if (added.isEmpty())
        return false;
    QStringList lines;
    bool replace = false;
    if (QFileInfo::exists(corpusFile)) {
        if (ask) {
            const auto answer = ctx.prompter().confirmYesNoCancel(
                u"Click Yes to add the new SPAM definitions to the current dictionary, click No "
                "to replace it with the new definitions or click Cancel to abort."_s);
            if (answer == platform::Prompter::Answer::Cancel)
                return false;
            replace = answer == platform::Prompter::Answer::No;
        }
        // Replacing does not read the old file, so a corpus that no longer decrypts can still be
        // replaced. Adding to one stops instead, since saving would overwrite it with the new
        // lines alone.
        const auto existing = replace ? std::optional<QStringList>() : readCorpus(ctx, corpusFile);
        if (existing)
            lines = *existing;
        if (!replace && !existing) {
            ctx.prompter().warning(u"The spam dictionary %1 cannot be read, so nothing was added "
                                   "to it; it was left as it is."_s.arg(corpusFile));
            return false;
        }
    }
    lines += added;
    // Counted in characters, breaks included: a CorpusLimit of 500 allows 500,000. New lines stand
    // at the end, so trimming drops the oldest first.
    const qsizetype limit = qsizetype(ctx.options.CorpusLimit) * 1000;
    if (corpusText(lines).size() > limit) {
        lines = trimmedCorpus(lines, limit);
        // The flag belongs to the caller, so passing the same one to several calls warns once.
        if (!warnedFull) {
            warnedFull = true;
            ctx.prompter().warning(
                u"Your SPAM dictionary is full. You can add new messages, but to make room, older "
                "messages in the dictionary will be deleted.\nYou can increase the dictionary "
                "maximum size in Preferences->Spam & Trash->Spam Dictionary Limit"_s);
        }
    }
    return crypto::saveEncryptedList(ctx, lines, corpusFile);
}

QString corpusText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    return text;
}

QByteArray packDefaultCorpus(const QStringList& lines, const QString& fixedKey) {
    const QString text = corpusText(lines);
    // The byte-order mark is what makes decodeCorpus read the text as UTF-16 rather than Latin-1.
    QByteArray plain("\xff\xfe", 2);
    plain.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!source)
        return {};
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(source);
        return {};
    }
    // Closing or discarding the archive gives up its reference to the source. This extra one keeps
    // the finished zip readable after zip_close, and the ways out below release it.
    zip_source_keep(source);
    // libzip reads this buffer when the archive is closed, not here, so `plain` has to stay alive
    // and unchanged until then. The final 0 leaves the memory with the QByteArray.
    zip_source_t* entry =
        zip_source_buffer(archive, plain.constData(), zip_uint64_t(plain.size()), 0);
    const zip_int64_t index = entry ? zip_file_add(archive, "corpus", entry, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        // The archive takes over the entry only when the add succeeds, so it is freed here.
        // Freeing a null source does nothing.
        zip_source_free(entry);
        zip_discard(archive);
        zip_source_free(source);
        return {};
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        zip_source_free(source);
        return {};
    }
    QByteArray packed;
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        packed.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(source, packed.data(), stat.size);
        zip_source_close(source);
        if (read != zip_int64_t(stat.size))
            packed.clear();
    }
    zip_source_free(source);
    if (packed.isEmpty() || !crypto::encryptWithPassword(packed, fixedKey))
        return {};
    return packed;
}

std::optional<QStringList> unpackDefaultCorpus(const QByteArray& file, const QString& fixedKey) {
    // Decrypted in place in a copy. The zip source refers to these bytes without owning them, so
    // the copy must outlive the archive.
    QByteArray packed = file;
    if (!crypto::decryptWithPassword(packed, fixedKey))
        return std::nullopt;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(packed.constData(), zip_uint64_t(packed.size()), 0, &error);
    if (!source)
        return std::nullopt;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::optional<QStringList> lines;
    zip_stat_t stat;
    // zip_stat can succeed without knowing the size, hence the test of the valid bits. An entry of
    // 2 GiB or more is refused before memory is reserved for it.
    if (zip_stat(archive, "corpus", 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size < (zip_uint64_t(1) << 31)) {
        if (zip_file_t* f = zip_fopen(archive, "corpus", 0)) {
            QByteArray plain(qsizetype(stat.size), Qt::Uninitialized);
            // A short read leaves `lines` unset, so a partly read corpus is never returned.
            if (zip_fread(f, plain.data(), stat.size) == zip_int64_t(stat.size))
                lines = decodeCorpus(plain);
            zip_fclose(f);
        }
    }
    // The opened archive owns the source, so closing it frees both.
    zip_close(archive);
    return lines;
}

int importDefaultCorpora(const crypto::CryptoContext& ctx, const QString& exeDir) {
    int imported = 0;
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {kDefaultGoodCorpusFile, kGoodCorpusFile}, {kDefaultBadCorpusFile, kBadCorpusFile}};
    for (const auto& [from, to] : pairs) {
        const QString source = exeDir + u'/' + QString::fromUtf16(from);
        const QString target = ctx.configPath() + QString::fromUtf16(to);
        // An existing target is left alone, so a corpus already in place is not overwritten and a
        // repeated call imports nothing twice. Each pair stands by itself: one that fails is
        // skipped and the other is still tried.
        if (!QFileInfo::exists(source) || QFileInfo::exists(target))
            continue;
        const auto bytes = platform::readWholeFile(source);
        if (!bytes)
            continue;
        const auto lines = unpackDefaultCorpus(*bytes, ctx.fixedKey());
        if (lines && crypto::saveEncryptedList(ctx, *lines, target))
            ++imported;
    }
    return imported;
}

} // namespace qp::spam
