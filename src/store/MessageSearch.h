// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace qp::mime {
class MailMessage;
}

namespace qp::store {

// The fields a criterion row can search, in the order of the window's field list.
enum class SearchField : int { Subject, From, To, CC, Body, Date, Size, Attachments };
inline constexpr int kSearchFieldCount = 8;
inline constexpr int kMaxSearchRows = 10;

// One criterion row. Record TEmailSearchOpt.
struct SearchCriterion {
    SearchField field = SearchField::Subject;
    QString text;      // text fields, trimmed
    int condition = 0; // text: 0 contains, 1 doesn't contain; attachments: 0 has, 1 has none;
                       // date: 0 is, 1 is before, 2 is after; size: 0 less than, 1 more than
    QDate date;        // date rows
    int sizeKb = 0;    // size rows
};

struct SearchOptions {
    bool caseSensitive = false;
    bool wholeWords = false;
    bool matchAll = true; // "Match all" (AND); otherwise "Match any" (OR)
};

// FindHeaderText / searchText: whether `needle` occurs in `text` under the window's rules —
// A-Z folded unless case-sensitive; with whole words both neighbours must be separators
// (or the edge of the text still looked at); with `html` an occurrence inside a tag does not
// count. A rejected occurrence resumes the search in the text after it, as if that text began
// there.
bool searchText(const QString& needle, QStringView text, bool caseSensitive, bool wholeWords,
                bool html);

// How the results grid orders texts: ignoring the case of A to Z only, by character codes.
int compareFoldedAZ(QStringView a, QStringView b);

// The text a body criterion looks at: the body of a message without parts, else its text parts
// in order (a plain part only while nothing was taken, any other text part replacing what was
// taken), lines joined with CR LF. Attachments are not searched.
QString searchableBodyText(const mime::MailMessage& message);

// What the rows look at of one candidate message.
struct SearchCandidate {
    QString subject; // decoded
    QString from, to, cc;
    int attachments = 0;
    QDateTime date;
    // When set, the date is worked out only if a row asks for it.
    std::function<QDate()> day;
    double sizeKb = 0;
    // Loaded only when a row searches the body; nullopt when the message cannot be read.
    std::function<std::optional<QString>()> body;
};

// The rows in order, "Match all" stopping at the first that fails and "Match any" at the first
// that passes; a hit when the last row evaluated passed. The body is asked for at most once.
bool matchesCriteria(const std::vector<SearchCriterion>& rows, const SearchOptions& options,
                     SearchCandidate& candidate);

// One hit, with what the results grid shows of it.
struct SearchHit {
    QString path;   // the message file
    QString folder; // the name of its directory
    QString subject, from, to, cc;
    QDateTime date;
    double sizeKb = 0;
};

// A search over the local store, safe to run on a worker thread: it reads the files with the
// password it is given and touches no shared state.
struct SearchRequest {
    QString root;           // the folder searched (ending in '/')
    bool subfolders = true; // and every folder below it
    QString excludedFolder; // "Exclude Trash": the Trash folder's path, or empty
    std::vector<SearchCriterion> rows;
    SearchOptions options;
    QString mainPassword;
};

struct SearchProgress {
    QString folder;     // the folder being read
    int examined = 0;   // messages looked at so far
    int unreadable = 0; // messages whose record or body could not be read
};

struct SearchOutcome {
    int examined = 0;
    int hits = 0;
    int unreadable = 0;
    bool cancelled = false;
};

// Walks the folders (the root first, then those below it in name order) and hands every hit to
// `onHit` in that order as it is found; `onProgress` is called when a folder starts and after
// every batch of messages. Records come from a folder's cache file where it has one (one
// decryption per folder), except those its journal names as changed, which are read from their
// files like the records of messages the cache does not know. Messages are examined on every
// core in batches; the callbacks are called on the calling thread only. Stops soon after
// `cancel` becomes true.
SearchOutcome runSearch(const SearchRequest& request, const std::atomic<bool>& cancel,
                        const std::function<void(const SearchHit&)>& onHit,
                        const std::function<void(const SearchProgress&)>& onProgress);

// Checks the rows as the window reads them: an empty text or a size of 0 ends the reading.
// Returns the rows before the first such row, and whether every row was complete.
bool criteriaComplete(const std::vector<SearchCriterion>& rows);

} // namespace qp::store
