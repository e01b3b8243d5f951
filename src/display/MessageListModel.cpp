// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageListModel.h"

#include "display/MessageBody.h"

#include "display/MessageListSort.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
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

constexpr int kCaptionIds[MessageListModel::ColumnCount] = {MsgSubject, MsgFrom, MsgDateYyyyMmDd,
                                                            MsgSizeKb, MsgTo};
// Above this many separate removals one reset is cheaper than a signal per block of rows.
constexpr int kMaxRemovalBlocks = 64;

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString messagePathOf(const QString& folder, const QString& recordName) {
    const qsizetype dot = recordName.lastIndexOf(u'.');
    return folder + (dot < 0 ? recordName : recordName.left(dot)) + u".msg"_s;
}

} // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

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
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        rows.insert(i.row());
    QStringList addresses;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) // bottom row first
        addresses.append(rows_[size_t(*it)].address);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kDragMimeType), addresses.join(u'\n').toUtf8());
    return data;
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString MessageListModel::sizeText(qint64 bytes) {
    return QLocale().toString(double(bytes) / 1024.0, 'f', 2);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const MessageListRow& row = rows_[size_t(index.row())];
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
        return QString(row.info.unseen) + row.address;
    case InfoRole:
        return QVariant::fromValue(row.info);
    case ImageIndexRole:
        return row.online || row.offlineCopy ? kOnlineImage : kLocalImage;
    case AddressRole:
        return row.address;
    case UnreadRole:
        return unread;
    default:
        return {};
    }
}

QString MessageListModel::caption(int column) const {
    QString text = loadMessage(kCaptionIds[column]);
    if (column == captionSortCol_ && captionSortOrder_ == 1)
        text += u" \u25BC"_s;
    else if (column == captionSortCol_ && captionSortOrder_ == 2)
        text += u" \u25B2"_s;
    return text;
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return caption(section);
}

void MessageListModel::setListCaptions(int sortCol, int sortOrder) {
    captionSortCol_ = sortCol;
    captionSortOrder_ = sortOrder;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void MessageListModel::sort(int column, Qt::SortOrder order) {
    sortBy(column, order == Qt::DescendingOrder ? 2 : 1);
}

void MessageListModel::sortBy(int sortCol, int sortOrder) {
    lastSortCol_ = sortCol;
    lastSortOrder_ = sortOrder;
    const std::vector<int> order = sortedRowOrder(
        int(rows_.size()),
        [this](int k) -> const store::MessageRecord& { return rows_[size_t(k)].info; }, sortCol,
        sortOrder);
    bool moved = false;
    for (size_t k = 0; k < order.size() && !moved; ++k)
        moved = order[k] != int(k);
    if (!moved)
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<MessageListRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(std::move(rows_[size_t(order[k])]));
        newRowOf[size_t(order[k])] = int(k);
    }
    rows_ = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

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
            QString address = messagePathOf(folder_, info.filename);
            rows_.push_back({std::move(info), std::move(address), false});
        }
        listing.total = int(rows_.size());
    }
    hidden_.clear();
    lastSortCol_ = -1;
    numberRows();
    if (!filter_.isEmpty())
        applyFilterToShown();
    endResetModel();
    return listing;
}

void MessageListModel::setRows(std::vector<MessageListRow> rows, const QString& onlineEmail,
                               const QString& onlineLocation) {
    beginResetModel();
    rows_ = std::move(rows);
    onlineList_ = std::any_of(rows_.cbegin(), rows_.cend(),
                              [](const MessageListRow& r) { return r.online; }) ||
                  !onlineLocation.isEmpty();
    onlineEmail_ = onlineEmail;
    onlineLocation_ = onlineLocation;
    folder_.clear();
    onlyUnread_ = false;
    hidden_.clear();
    lastSortCol_ = -1;
    numberRows();
    if (!filter_.isEmpty())
        applyFilterToShown();
    endResetModel();
}

void MessageListModel::clear() {
    setRows({});
}

QString MessageListModel::showMessageCount(int n, int u, bool abortFlag) {
    const QString aborted = abortFlag ? loadMessage(MsgAllMessagesWereDownloaded) : QString();
    if (n <= 0)
        return loadMessage(MsgFolderHas) + loadMessage(MsgNoWord) + loadMessage(MsgMessagesSuffix) +
               aborted;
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

int MessageListModel::unreadCount() const {
    const auto unread = [](const MessageListRow& r) { return r.info.unseen == u'U'; };
    return int(std::count_if(rows_.cbegin(), rows_.cend(), unread) +
               std::count_if(hidden_.cbegin(), hidden_.cend(), unread));
}

void MessageListModel::numberRows() {
    for (size_t k = 0; k < rows_.size(); ++k)
        rows_[k].seq = int(k);
}

bool MessageListModel::matchesFilter(const MessageListRow& row) const {
    return row.info.subject.contains(filter_, Qt::CaseInsensitive) ||
           row.info.from.contains(filter_, Qt::CaseInsensitive) ||
           row.info.recipient.contains(filter_, Qt::CaseInsensitive);
}

// Moves the shown rows the filter does not let through aside (no view signals: callers
// reset the model around it).
void MessageListModel::applyFilterToShown() {
    size_t kept = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
        if (matchesFilter(rows_[k]))
            rows_[kept++] = std::move(rows_[k]);
        else
            hidden_.push_back(std::move(rows_[k]));
    }
    rows_.resize(kept);
}

void MessageListModel::setFilter(const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted == filter_)
        return;
    const bool narrower = !filter_.isEmpty() && wanted.contains(filter_, Qt::CaseInsensitive);
    beginResetModel();
    if (!narrower && !hidden_.empty()) {
        // Every hidden row comes back, in the order the list had.
        for (MessageListRow& r : hidden_)
            rows_.push_back(std::move(r));
        hidden_.clear();
        if (lastSortCol_ >= 0) {
            std::stable_sort(
                rows_.begin(), rows_.end(),
                [](const MessageListRow& a, const MessageListRow& b) { return a.seq < b.seq; });
            const std::vector<int> order = sortedRowOrder(
                int(rows_.size()),
                [this](int k) -> const store::MessageRecord& { return rows_[size_t(k)].info; },
                lastSortCol_, lastSortOrder_);
            std::vector<MessageListRow> sorted;
            sorted.reserve(rows_.size());
            for (int k : order)
                sorted.push_back(std::move(rows_[size_t(k)]));
            rows_ = std::move(sorted);
        } else {
            std::sort(
                rows_.begin(), rows_.end(),
                [](const MessageListRow& a, const MessageListRow& b) { return a.seq < b.seq; });
        }
    }
    filter_ = wanted;
    if (!filter_.isEmpty())
        applyFilterToShown();
    endResetModel();
}

int MessageListModel::markAllRead(keys::KeysContext& ctx) {
    if (onlineList_ || rows_.empty())
        return 0;
    QStringList paths;
    for (auto r = rows_.rbegin(); r != rows_.rend(); ++r) {
        if (r->info.unseen == u'U') {
            paths.append(r->address);
            r->info.unseen = u'S';
        }
    }
    // Rows the quick filter hides are the folder's too.
    for (MessageListRow& r : hidden_) {
        if (r.info.unseen == u'U') {
            paths.append(r.address);
            r.info.unseen = u'S';
        }
    }
    const int count = int(paths.size());
    for (int n = 0; n < count; ++n)
        store::markSeen(ctx, paths[n], n, count);
    // The cache is written with the last of the batch; when that record could not be marked,
    // the earlier ones still have to reach the file.
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    if (count > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    return count;
}

FolderListing MessageListModel::showOnlyUnreadMessages(keys::KeysContext& ctx, bool on) {
    if (!on) {
        onlyUnread_ = false;
        if (!onlineList_ && !folder_.isEmpty())
            return showOfflineMessages(ctx, folder_);
        return {true, rowCount(), unreadCount()};
    }
    onlyUnread_ = true;
    std::erase_if(hidden_, [](const MessageListRow& r) { return r.info.unseen == u'S'; });
    std::vector<bool> drop(rows_.size());
    for (size_t k = 0; k < rows_.size(); ++k)
        drop[k] = rows_[k].info.unseen == u'S';
    removeRowsWhere(drop);
    return {true, rowCount(), unreadCount()};
}

QStringList MessageListModel::checkLVHeaders(keys::KeysContext& ctx, const QString& deletedfile) {
    const QString deleted = QDir::cleanPath(deletedfile);
    std::vector<bool> drop(rows_.size());
    QStringList removed;
    for (size_t k = rows_.size(); k-- > 0;) {
        const MessageListRow& row = rows_[k];
        if (onlineList_) {
            const QString copy =
                store::getOnlineCacheFile(ctx, row.address, onlineEmail_, onlineLocation_);
            drop[k] = !QFileInfo::exists(copy) && QDir::cleanPath(copy) == deleted;
        } else {
            drop[k] = !QFileInfo::exists(row.address);
        }
        if (drop[k])
            removed.append(row.address);
    }
    std::erase_if(hidden_, [&](const MessageListRow& row) {
        const bool gone = !onlineList_ && !QFileInfo::exists(row.address);
        if (gone)
            removed.append(row.address);
        return gone;
    });
    removeRowsWhere(drop);
    return removed;
}

int MessageListModel::removeAddresses(const QStringList& addresses) {
    const QSet<QString> wanted(addresses.cbegin(), addresses.cend());
    std::vector<bool> drop(rows_.size());
    int count = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
        drop[k] = wanted.contains(rows_[k].address);
        count += drop[k];
    }
    count += int(std::erase_if(
        hidden_, [&](const MessageListRow& r) { return wanted.contains(r.address); }));
    removeRowsWhere(drop);
    return count;
}

bool MessageListModel::markRowRead(int row) {
    if (row < 0 || row >= rowCount() || rows_[size_t(row)].info.unseen != u'U')
        return false;
    rows_[size_t(row)].info.unseen = u'S';
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

int MessageListModel::rowOfAddress(const QString& address) const {
    const auto it = std::find_if(rows_.cbegin(), rows_.cend(),
                                 [&](const MessageListRow& r) { return r.address == address; });
    return it == rows_.cend() ? -1 : int(it - rows_.cbegin());
}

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
        blocks.emplace_back(k + 1, last);
    }
    if (blocks.empty())
        return;
    if (blocks.size() > size_t(kMaxRemovalBlocks)) {
        beginResetModel();
        size_t kept = 0;
        for (size_t k = 0; k < rows_.size(); ++k) {
            if (!drop[k])
                rows_[kept++] = std::move(rows_[k]);
        }
        rows_.resize(kept);
        endResetModel();
        return;
    }
    for (const auto& [first, last] : blocks) {
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
}

} // namespace qp::display
