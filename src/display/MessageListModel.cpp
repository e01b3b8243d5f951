// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageListModel.h"

#include "display/MessageBody.h"

#include "display/MessageListSort.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <algorithm>
#include <set>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;
using namespace qp::resources;

namespace {

// The order has to match the Column enum, because caption() indexes this array directly with a
// column number. A column added to the enum without an entry here would get the message number 0.
constexpr int kCaptionIds[MessageListModel::ColumnCount] = {MsgSubject, MsgFrom, MsgDateYyyyMmDd,
                                                            MsgSizeKb, MsgTo};
// Above this many separate removals one reset is cheaper than a signal per block of rows.
constexpr int kMaxRemovalBlocks = 64;

// Gives the folder the trailing slash that messagePathOf needs, since it joins folder and name
// without adding one. An empty folder becomes "/".
QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Only what follows the last dot is replaced, so "a.b.idx" gives "a.b.msg"; a name without a dot
// just gets ".msg" appended.
QString messagePathOf(const QString& folder, const QString& recordName) {
    const qsizetype dot = recordName.lastIndexOf(u'.');
    return folder + (dot < 0 ? recordName : recordName.left(dot)) + u".msg"_s;
}

} // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Dragging is added to what the base class allows; no drop flag is set, so rows are a source of
// drags and not a target.
Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList MessageListModel::mimeTypes() const {
    return {QString::fromLatin1(kDragMimeType)};
}

QMimeData* MessageListModel::mimeData(const QModelIndexList& indexes) const {
    // A selection holds one index per cell, so a fully selected row arrives five times. The set
    // reduces that to one entry per row and puts the rows in order.
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        rows.insert(i.row());
    QStringList addresses;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) // bottom row first
        addresses.append(rows_[size_t(sourceRow(*it))].address);
    auto* data = new QMimeData;
    // Addresses are separated by line feeds in UTF-8, and a drop target has to split them the same
    // way.
    data->setData(QString::fromLatin1(kDragMimeType), addresses.join(u'\n').toUtf8());
    return data;
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent has no children. With a filter set shown_ decides even
    // when it is empty, which gives a view without rows.
    return parent.isValid() ? 0 : filtered() ? int(shown_.size()) : int(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Kilobytes of 1024 bytes with two decimals, written as the default locale does: 1536 bytes become
// "1.50" where the decimal sign is a point.
QString MessageListModel::sizeText(qint64 bytes) {
    return QLocale().toString(double(bytes) / 1024.0, 'f', 2);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // rowCount() already takes the filter into account, so this check also keeps sourceRow()
    // within shown_.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const MessageListRow& row = rows_[size_t(sourceRow(index.row()))];
    const bool unread = row.info.unseen == u'U';
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        // Texts from the sender: one line, no bidirectional controls that reorder them.
        case SubjectColumn:
            return headerBarText(row.info.subject);
        case FromColumn:
            return headerBarText(row.info.from);
        case DateColumn:
            return row.info.date;
        case SizeColumn:
            return sizeText(row.info.size);
        default:
            return headerBarText(row.info.recipient);
        }
    case StatusAddressRole:
        // The read state is part of this key: a lookup by "U" and the path stops matching once the
        // row has turned to "S".
        return QString(row.info.unseen) + row.address;
    case InfoRole:
        return QVariant::fromValue(row.info);
    case ImageIndexRole:
        // The condition is the whole "online or offlineCopy", since || binds tighter than the
        // question mark.
        return row.online || row.offlineCopy ? kOnlineImage : kLocalImage;
    case AddressRole:
        return row.address;
    case UnreadRole:
        return unread;
    case PossibleSpamRole:
        return isPossibleSpam(row);
    case Qt::ToolTipRole:
        if (index.column() == SubjectColumn && isPossibleSpam(row))
            return u"Possible spam: choose Mark as Spam or Mark as Not Spam to decide."_s;
        return {};
    default:
        return {};
    }
}

QString MessageListModel::caption(int column) const {
    // The sort direction is the header's own indicator, drawn as the desktop draws it.
    return loadMessage(kCaptionIds[column]);
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check matters because caption() uses the section as an array index unchecked.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return caption(section);
}

// Only stores the values and has the header redrawn; the rows are put in order by sortBy().
void MessageListModel::setListCaptions(int sortCol, int sortOrder) {
    captionSortCol_ = sortCol;
    captionSortOrder_ = sortOrder;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void MessageListModel::sort(int column, Qt::SortOrder order) {
    sortBy(column, order == Qt::DescendingOrder ? 2 : 1);
}

// sortedRowOrder gives, for each new place k, the old row order[k] that belongs there. The rows
// are then moved in one pass, and the view's persistent indexes (selection, current row) are
// carried along so that they stay on the same messages.
void MessageListModel::sortBy(int sortCol, int sortOrder) {
    // The whole list is sorted, rows the filter hides too, so that they come back in place.
    const std::vector<int> order = sortedRowOrder(
        int(rows_.size()),
        [this](int k) -> const store::MessageRecord& { return rows_[size_t(k)].info; }, sortCol,
        sortOrder);
    // An order that leaves each row where it is ends here, which spares the views a new layout.
    bool moved = false;
    for (size_t k = 0; k < order.size() && !moved; ++k)
        moved = order[k] != int(k);
    if (!moved)
        return;

    // Has to come before rows_ is touched, so that views can note their state while the old order
    // still holds.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<MessageListRow> sorted;
    sorted.reserve(rows_.size());
    // The inverse of order, from old place to new. With order {2, 0, 1}, old row 2 goes to 0, old
    // row 0 to 1 and old row 1 to 2, so this becomes {1, 2, 0}.
    std::vector<int> newRowOf(rows_.size());
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(std::move(rows_[size_t(order[k])]));
        newRowOf[size_t(order[k])] = int(k);
    }
    rows_ = std::move(sorted);
    // With a filter the view's rows are the shown ones, in their new order.
    std::vector<int> newViewRowOf; // by old view row
    if (filtered()) {
        // Example: shown_ is {1, 3}, old row 1 moves to 4 and old row 3 to 0. Then placed is {4,
        // 0}, the sorted shown_ is {0, 4}, and newViewRowOf is {1, 0}: the two visible rows change
        // places.
        std::vector<int> placed(shown_.size());
        for (size_t r = 0; r < shown_.size(); ++r)
            placed[r] = newRowOf[size_t(shown_[r])];
        shown_ = placed;
        // shown_ must stay ascending: the binary searches below and in rowOfAddress() depend on
        // it.
        std::sort(shown_.begin(), shown_.end());
        newViewRowOf.resize(placed.size());
        for (size_t r = 0; r < placed.size(); ++r)
            newViewRowOf[r] =
                int(std::lower_bound(shown_.begin(), shown_.end(), placed[r]) - shown_.begin());
    } else {
        newViewRowOf = std::move(newRowOf);
    }
    // These indexes still carry old view rows, which is why each one is translated through
    // newViewRowOf before the layout is reported as changed.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newViewRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Replaces the list with the records of a local folder, and clears the online account and the
// unread-only state. A folder that does not exist leaves an empty list and a listing with exists
// false. The counts returned cover all records, including those the filter hides.
FolderListing MessageListModel::showOfflineMessages(keys::KeysContext& ctx, const QString& camino) {
    ctx.cancel.reset();
    beginResetModel();
    rows_.clear();
    folder_ = withSlash(camino);
    onlineList_ = false;
    onlineEmail_.clear();
    onlineLocation_.clear();
    onlyUnread_ = false;
    FolderListing listing;
    listing.exists = QFileInfo(folder_).isDir();
    if (listing.exists) {
        std::vector<store::MessageRecord> infos = store::listFolder(ctx, folder_);
        rows_.reserve(infos.size());
        for (store::MessageRecord& info : infos) {
            if (info.unseen == u'U')
                ++listing.unread;
            // Built before the record is moved into the row, because it reads the record's
            // filename.
            QString address = messagePathOf(folder_, info.filename);
            rows_.push_back({std::move(info), std::move(address), false});
        }
        listing.total = int(rows_.size());
    }
    // The filter outlives the fill, but shown_ still holds places in the old rows_; it must be
    // worked out anew before the reset ends and views ask for rows.
    refilter();
    endResetModel();
    return listing;
}

void MessageListModel::setRows(std::vector<MessageListRow> rows, const QString& onlineEmail,
                               const QString& onlineLocation) {
    beginResetModel();
    rows_ = std::move(rows);
    // A location alone is enough, so an empty server folder still counts as an online list.
    onlineList_ = std::any_of(rows_.cbegin(), rows_.cend(),
                              [](const MessageListRow& r) { return r.online; }) ||
                  !onlineLocation.isEmpty();
    onlineEmail_ = onlineEmail;
    onlineLocation_ = onlineLocation;
    // Upper-casing first makes the digests independent of the letter case of account and location.
    // isPossibleSpam() puts the UID in front of this to get the name of the offline copy.
    onlineCacheSuffix_ = onlineLocation.isEmpty()
                             ? QString()
                             : store::nameDigest(onlineEmail.toUpper()) +
                                   store::nameDigest(onlineLocation.toUpper()) + u".msg"_s;
    // With no folder remembered, unticking "only unread" cannot list a local folder again for rows
    // that came from elsewhere.
    folder_.clear();
    onlyUnread_ = false;
    refilter();
    endResetModel();
}

bool MessageListModel::isPossibleSpam(const MessageListRow& row) const {
    // Without marks the answer is no for every row, before any name is put together.
    if (!possibleSpam_ || possibleSpam_->isEmpty())
        return false;
    // An online row is named by its UID; its offline copy carries the mark.
    if (row.online && !row.address.contains(u'/'))
        return !onlineCacheSuffix_.isEmpty() &&
               possibleSpam_->containsName(row.address + onlineCacheSuffix_);
    return possibleSpam_->contains(row.address);
}

void MessageListModel::possibleSpamChanged() {
    // An empty view has no valid corner indexes to report.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                           {PossibleSpamRole, Qt::ToolTipRole});
}

// Besides the rows this resets the online account, the folder and the unread-only state; the
// filter text stays.
void MessageListModel::clear() {
    setRows({});
}

// The unread part is added only from two messages upwards: n = 12 with u = 3 gets a space, "3" and
// the unread text, while u = 0 adds nothing.
QString MessageListModel::showMessageCount(int n, int u, bool abortFlag) {
    const QString aborted = abortFlag ? loadMessage(MsgAllMessagesWereDownloaded) : QString();
    if (n <= 0)
        // The two texts would meet with two spaces ("has " and " no").
        return loadMessage(MsgFolderHas) + loadMessage(MsgNoWord).trimmed() +
               loadMessage(MsgMessagesSuffix) + aborted;
    if (n == 1)
        return loadMessage(MsgFolderHas) + loadMessage(MsgOneMessage) + aborted;
    QString text =
        loadMessage(MsgFolderHas) + QString::number(n) + loadMessage(MsgMessagesSuffix) + aborted;
    if (u > 1)
        text += u' ' + QString::number(u) + loadMessage(MsgMessagesUnread);
    else if (u == 1)
        text += u' ' + loadMessage(MsgOneMessageUnread);
    return text;
}

// Counts over rows_, so unread rows hidden by the filter are included.
int MessageListModel::unreadCount() const {
    return int(std::count_if(rows_.cbegin(), rows_.cend(),
                             [](const MessageListRow& r) { return r.info.unseen == u'U'; }));
}

namespace {

char16_t folded(char16_t c) {
    // ASCII is folded by arithmetic ('A' is 65, 'a' is 97) to avoid the Unicode lookup for the
    // bulk of the characters.
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar::toCaseFolded(c);
}

// Whether `hay` contains the case-folded `needle`, folding as Qt does for CaseInsensitive
// (one code unit at a time), with a quick scan for the first unit: the filter runs over every
// row at each key.
bool containsFolded(QStringView hay, QStringView needle) {
    const qsizetype n = hay.size(), m = needle.size();
    if (m == 0)
        return true;
    const char16_t* h = hay.utf16();
    const char16_t* k = needle.utf16();
    const char16_t first = k[0];
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    // A needle longer than the text fails this condition at once, so no read goes past the end.
    for (qsizetype i = 0; i + m <= n; ++i) {
        const char16_t c = h[i];
        // An ASCII unit that is neither case of the first needle unit is skipped without folding.
        // Other units must be folded, since some fold into ASCII: the Kelvin sign U+212A folds to
        // "k".
        if (c != first && c != firstUpper && (c < 0x80 || folded(c) != first))
            continue;
        qsizetype j = 1;
        while (j < m && folded(h[i + j]) == k[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace

// Each field is searched on its own, so a text that would span the end of one and the start of the
// next does not match.
bool MessageListModel::matchesFilter(const MessageListRow& row) const {
    return containsFolded(row.info.subject, filterNeedle_) ||
           containsFolded(row.info.from, filterNeedle_) ||
           containsFolded(row.info.recipient, filterNeedle_);
}

// Places are added in rising order, which keeps shown_ ascending. Without a filter it stays empty
// and sourceRow() passes view rows straight through.
void MessageListModel::refilter() {
    shown_.clear();
    if (!filtered())
        return;
    for (size_t k = 0; k < rows_.size(); ++k) {
        if (matchesFilter(rows_[k]))
            shown_.push_back(int(k));
    }
}

void MessageListModel::setFilter(const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted == filter_)
        return;
    // A longer text can only hide more of the rows shown; anything else is worked out from
    // every row. Either way it is one pass over the texts: no row moves.
    const bool narrower = filtered() && wanted.contains(filter_, Qt::CaseInsensitive);
    filter_ = wanted;
    filterNeedle_ = wanted.toCaseFolded();
    beginResetModel();
    if (narrower)
        std::erase_if(shown_, [this](int k) { return !matchesFilter(rows_[size_t(k)]); });
    else
        refilter();
    endResetModel();
}

int MessageListModel::markAllRead(keys::KeysContext& ctx) {
    if (onlineList_ || rows_.empty())
        return 0;
    QStringList paths;
    // The row is marked in memory as its path is collected, so the returned count is of rows
    // changed here, not of records confirmed on disk.
    for (auto r = rows_.rbegin(); r != rows_.rend(); ++r) {
        if (r->info.unseen == u'U') {
            paths.append(r->address);
            r->info.unseen = u'S';
        }
    }
    const int count = int(paths.size());
    for (int n = 0; n < count; ++n)
        store::markSeen(ctx, paths[n], n, count);
    // The cache is written with the last of the batch; when that record could not be marked,
    // the earlier ones still have to reach the file.
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    // The filter may hide every row although some were changed, and then there is nothing in the
    // view to refresh.
    if (count > 0 && rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    return count;
}

int MessageListModel::markRows(keys::KeysContext& ctx, const QList<int>& rows, bool read) {
    if (onlineList_)
        return 0;
    const QChar wanted = read ? u'S' : u'U';
    // Collected first because each setSeenMark call is given the size of the batch. Row numbers
    // out of range and rows already in the wanted state are left out, so the count covers real
    // changes.
    QList<int> changing;
    for (const int row : rows) {
        if (row >= 0 && row < rowCount() && rows_[size_t(sourceRow(row))].info.unseen != wanted)
            changing.append(row);
    }
    const int count = int(changing.size());
    for (int n = 0; n < count; ++n) {
        MessageListRow& r = rows_[size_t(sourceRow(changing[n]))];
        store::setSeenMark(ctx, r.address, read, n, count);
        r.info.unseen = wanted;
        Q_EMIT dataChanged(index(changing[n], 0), index(changing[n], ColumnCount - 1));
    }
    // The last record of the batch may have been one that could not be marked.
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    return count;
}

FolderListing MessageListModel::showOnlyUnreadMessages(keys::KeysContext& ctx, bool on) {
    // For a local folder the dropped rows come back by reading the folder again. For an online
    // list only the flag is cleared and the rows stay as they are.
    if (!on) {
        onlyUnread_ = false;
        if (!onlineList_ && !folder_.isEmpty())
            return showOfflineMessages(ctx, folder_);
        return {true, rowCount(), unreadCount()};
    }
    onlyUnread_ = true;
    std::vector<bool> drop(rows_.size());
    for (size_t k = 0; k < rows_.size(); ++k)
        drop[k] = rows_[k].info.unseen == u'S';
    // Unlike the text filter this takes the read rows out of rows_ altogether, so clearing the
    // filter does not bring them back.
    removeRowsWhere(drop);
    return {true, rowCount(), unreadCount()};
}

QStringList MessageListModel::checkLVHeaders(keys::KeysContext& ctx, const QString& deletedfile) {
    const QString deleted = QDir::cleanPath(deletedfile);
    std::vector<bool> drop(rows_.size());
    QStringList removed;
    // Runs from the bottom, so the returned addresses are in bottom-first order; the test before
    // the decrement also copes with an empty list.
    for (size_t k = rows_.size(); k-- > 0;) {
        const MessageListRow& row = rows_[k];
        if (onlineList_) {
            const QString copy =
                store::getOnlineCacheFile(ctx, row.address, onlineEmail_, onlineLocation_);
            // An online message normally may have no offline copy, so a missing one is not enough:
            // the row goes only when its copy is the very file just deleted. Local rows below go
            // whenever their file is missing, whatever deletedfile names.
            drop[k] = !QFileInfo::exists(copy) && QDir::cleanPath(copy) == deleted;
        } else {
            drop[k] = !QFileInfo::exists(row.address);
        }
        if (drop[k])
            removed.append(row.address);
    }
    removeRowsWhere(drop);
    return removed;
}

int MessageListModel::removeAddresses(const QStringList& addresses) {
    // The set keeps this to one lookup per row however many addresses are given. Addresses that no
    // row has are ignored.
    const QSet<QString> wanted(addresses.cbegin(), addresses.cend());
    std::vector<bool> drop(rows_.size());
    int count = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
        drop[k] = wanted.contains(rows_[k].address);
        count += drop[k];
    }
    removeRowsWhere(drop);
    return count;
}

// Changes the row in memory and tells the views; nothing is written to disk here, in contrast to
// markRows().
bool MessageListModel::markRowRead(int row) {
    if (row < 0 || row >= rowCount() || rows_[size_t(sourceRow(row))].info.unseen != u'U')
        return false;
    rows_[size_t(sourceRow(row))].info.unseen = u'S';
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

// The filter is not applied again, so the row stays shown or hidden as it was even if its texts
// changed.
bool MessageListModel::setRowInfo(const QString& address, const store::MessageRecord& info) {
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const MessageListRow& r) { return r.address == address; });
    if (it == rows_.end())
        return false;
    // The record read back from disk names no file for offline copies; the row keeps its own.
    const QString filename = it->info.filename;
    it->info = info;
    if (it->info.filename.isEmpty())
        it->info.filename = filename;
    // The row may be hidden by the filter: the whole list is told.
    Q_EMIT dataChanged(index(0, 0), index(std::max(0, rowCount() - 1), ColumnCount - 1));
    return true;
}

// Returns a row of the view, so -1 means either that no row has the address or that the filter
// hides it.
int MessageListModel::rowOfAddress(const QString& address) const {
    const auto it = std::find_if(rows_.cbegin(), rows_.cend(),
                                 [&](const MessageListRow& r) { return r.address == address; });
    if (it == rows_.cend())
        return -1;
    const int source = int(it - rows_.cbegin());
    if (!filtered())
        return source;
    // The search finds the first entry not below source, which need not be equal. With shown_ {2,
    // 5, 9}, source 5 gives view row 1, while source 4 also lands on the 5 and gives -1.
    const auto at = std::lower_bound(shown_.cbegin(), shown_.cend(), source);
    return at != shown_.cend() && *at == source ? int(at - shown_.cbegin()) : -1;
}

// drop must have one entry for each element of rows_, by place in rows_ and not by view row.
void MessageListModel::removeRowsWhere(const std::vector<bool>& drop) {
    // Blocks of consecutive rows, bottom first, so earlier row numbers stay valid.
    std::vector<std::pair<int, int>> blocks;
    for (int k = int(drop.size()) - 1; k >= 0;) {
        if (!drop[size_t(k)]) {
            --k;
            continue;
        }
        const int last = k;
        while (k >= 0 && drop[size_t(k)])
            --k;
        // The inner loop stops one below the block, hence k + 1. If rows 1, 2 and 4 of five are
        // dropped, the blocks are (4, 4) and then (1, 2).
        blocks.emplace_back(k + 1, last);
    }
    if (blocks.empty())
        return;
    // With a filter the view's rows are not rows_: the shown rows are worked out again.
    if (filtered() || blocks.size() > size_t(kMaxRemovalBlocks)) {
        beginResetModel();
        // Kept rows are moved down over dropped ones in a single pass; kept never runs ahead of k,
        // so no row is overwritten before it was looked at.
        size_t kept = 0;
        for (size_t k = 0; k < rows_.size(); ++k) {
            if (!drop[k])
                rows_[kept++] = std::move(rows_[k]);
        }
        rows_.resize(kept);
        refilter();
        endResetModel();
        return;
    }
    for (const auto& [first, last] : blocks) {
        // Reached only without a filter, so places in rows_ are view rows and can be announced as
        // they are. The announcement must come before the erase, and last is inclusive for Qt but
        // the end of the erased range is not, hence the + 1.
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
}

} // namespace qp::display
