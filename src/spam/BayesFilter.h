// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::mime {
class MailMessage;
}
namespace qp::store {
class StoreContext;
}
namespace qp::crypto {
class CryptoContext;
}

namespace qp::spam {

inline constexpr char16_t kGoodCorpusFile[] = u"b8.ini";
inline constexpr char16_t kBadCorpusFile[] = u"b9.ini";
inline constexpr char16_t kDefaultGoodCorpusFile[] = u"Sb8.ini";
inline constexpr char16_t kDefaultBadCorpusFile[] = u"Sb9.ini";

// The text of a message the filter learns from and scores: its bodies without markup and
// without the lines that say nothing (separators, blank lines), and the upper-cased
// extensions of its file attachments.
struct ExtractedText {
    QStringList lines;
    QStringList extensions;
};
ExtractedText extractMessageText(const mime::MailMessage& message);
// A stored message file (decrypted), or an ".eml" file read raw; nullopt when unreadable.
std::optional<ExtractedText> extractMessageFile(const store::StoreContext& ctx,
                                                const QString& path);

// The tokens of one line: every match of "([a-zA-Z]\w+)\W*", trimmed of blanks and control
// characters; the punctuation after a word stays part of its token.
QStringList tokensOf(const QString& line);

// How the filter weighs its evidence. The token probabilities are smoothed towards "nothing
// known" by how often a token was seen (Robinson), and a message's tokens are combined with
// Fisher's chi-square method, which lets evidence on both sides meet in the middle: a long ham
// with a few spammy words lands in the unsure band instead of in Spam.
struct FilterTuning {
    double strength = 1.0;     // how many sightings the prior of 0.5 is worth
    double minDeviation = 0.3; // tokens this close to 0.5 say nothing
    int maxTokens = 150;       // the most telling distinct tokens of a message
};

// The Bayesian corpus filter: the spam probability of every telling token, from the ham and
// spam corpora; the counts live only while the table is made.
class BayesFilter {
public:
    // Builds the table from the corpora's lines.
    void load(const QStringList& good, const QStringList& bad);
    // Both corpus files of the data folder, encrypted under the main password; false (and
    // the filter unloaded) when either is missing or cannot be read.
    bool loadFiles(const crypto::CryptoContext& ctx, const QString& goodPath,
                   const QString& badPath);
    bool isLoaded() const { return loaded_; }
    // The last loadFiles found a corpus that exists but cannot be read.
    bool corpusDamaged() const { return damaged_; }
    void unload();

    // A token's spam probability; none for a token whose evidence is too weak to count.
    std::optional<double> probability(const QString& token) const;
    // 0..1: 0.5 for no lines or no telling token; near 1 spam, near 0 ham, in between where
    // the message holds strong evidence both ways.
    // `telling`, when given, receives how many tokens counted.
    double score(const QStringList& bodyLines, int* telling = nullptr) const;
    qsizetype size() const { return table_.size(); }

    // Takes effect at the next load.
    void setTuning(const FilterTuning& tuning) { tuning_ = tuning; }

private:
    QHash<QString, double> table_;
    FilterTuning tuning_;
    bool loaded_ = false;
    bool damaged_ = false;
};

// The default corpora beside the program: a ZIP archive with one entry "corpus" (the plain
// content of a corpus file), encrypted under the fixed key.
QByteArray packDefaultCorpus(const QStringList& lines, const QString& fixedKey);
std::optional<QStringList> unpackDefaultCorpus(const QByteArray& file, const QString& fixedKey);
// At start: "Sb8.ini"/"Sb9.ini" beside the program become "b8.ini"/"b9.ini" of the data folder
// where those are missing; existing corpora are never overwritten. How many were imported.
int importDefaultCorpora(const crypto::CryptoContext& ctx, const QString& exeDir);

// The messages of one group of a public corpus (raw files, an mbox "From " line allowed), in
// name order: every fifth is held out for evaluation and never enters a corpus.
struct CorpusSplit {
    QStringList training;
    QStringList heldOut;
};
CorpusSplit splitCorpusGroup(const QString& folder);
// The text of a raw message file, as the filter learns from it; empty when unreadable.
QStringList rawMessageLines(const QString& path);
// The last `limit` characters of a corpus (its oldest text goes first), as whole lines.
QStringList trimmedCorpus(const QStringList& lines, qsizetype limit);

// The corpus writer: the text of the message files added to a corpus file (encrypted under
// the main password, written whole by atomic replace). With `ask` and an existing corpus the
// user chooses add, replace or cancel. A corpus over CorpusLimit thousand characters keeps
// its newest lines, with one warning per run (`warnedFull`). A corpus that exists but cannot
// be read is never written over by an addition. False when nothing was written.
bool addToCorpus(store::StoreContext& ctx, const QString& corpusFile,
                 const QStringList& messageFiles, bool ask, bool& warnedFull);

// The corpus file's lines as text, as a corpus holds them: UTF-16 lines joined by CR LF.
QString corpusText(const QStringList& lines);

} // namespace qp::spam
