// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/MessageRecord.h"
#include "store/PossibleSpam.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

// One row of the message list: the record plus where the message lives.
struct MessageListRow {
    store::MessageRecord info;
    QString address; // full message-file path (local) or IMAP UID (online)
    bool online = false;
    // An offline copy of an online message listed by its file (the Global Inbox): drawn with
    // the online mark like the rows of its server folder.
    bool offlineCopy = false;
};

// What a fill found, for the status bar and the folder's unread count; a folder that does not
// exist is reported with MsgFolderDoesnTExist.
struct FolderListing {
    bool exists = false;
    int total = 0;
    int unread = 0;
};

// The rows of the folder on display (lvHeaders). Other parts of the client find a message
// through StatusAddressRole: the read state character immediately followed by the path or UID.
class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SubjectColumn, FromColumn, DateColumn, SizeColumn, ToColumn, ColumnCount };
    enum Role {
        StatusAddressRole = Qt::UserRole + 1, // QString: "U" or "S" + path or UID
        InfoRole,                             // store::MessageRecord
        ImageIndexRole,                       // int: 4 local, 5 online
        AddressRole,                          // QString: path or UID
        UnreadRole,                           // bool
        PossibleSpamRole,                     // bool: the spam filter was unsure of it
    };
    static constexpr int kLocalImage = 4;
    static constexpr int kOnlineImage = 5;
    // Unread rows are drawn on this grey (RGB 242, 242, 242) in bold type.

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows can be dragged onto the folder tree; the drag carries the rows' addresses.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    static constexpr const char* kDragMimeType = "application/x-quillpost-message-addresses";
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // A view's header click: column 0..4 is SortCol 0..4; descending is SortOrder 2 ("Up").
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Remembers the sort shown by the view's header indicator (the captions carry no mark).
    void setListCaptions(int sortCol, int sortOrder);
    int captionSortCol() const { return captionSortCol_; }
    int captionSortOrder() const { return captionSortOrder_; }
    // The order a first click on a column's header sorts in: dates newest first, the others
    // A to Z and smallest first.
    static int firstClickOrder(int column) { return column == DateColumn ? 2 : 1; }
    // Sorts by lvHeadersCompare; rows that compare equal keep their order.
    void sortBy(int sortCol, int sortOrder);

    // Fills the list from a local folder (camino) through its folder cache.
    FolderListing showOfflineMessages(keys::KeysContext& ctx, const QString& camino);
    // Rows filled by other parts (online folders, searches); online lists remember their account
    // and location so that checkLVHeaders finds the offline copies.
    void setRows(std::vector<MessageListRow> rows, const QString& onlineEmail = {},
                 const QString& onlineLocation = {});
    void clear();

    static QString showMessageCount(int n, int u, bool abortFlag);

    int unreadCount() const;
    // Quick filter: only rows whose subject, sender or recipient contains the text (any case)
    // are shown. Counts, Mark All Read, sorting and removals still cover the hidden rows; a new
    // fill keeps the filter. An empty text shows every row.
    void setFilter(const QString& text);
    const QString& filter() const { return filter_; }
    // Every row of the list, shown or hidden by the filter.
    int totalCount() const { return int(rows_.size()); }
    // Local lists: every unread row is marked read, its records as one batch so the folder
    // cache file is written once. Returns how many rows changed.
    int markAllRead(keys::KeysContext& ctx);
    // Local lists: the given rows (as shown) marked read or unread, their records as one batch
    // so the folder cache file is written once. Returns how many rows changed.
    int markRows(keys::KeysContext& ctx, const QList<int>& rows, bool read);
    // Ticking drops the read rows; unticking lists the local folder again (an online list
    // must be refilled by its owner).
    FolderListing showOnlyUnreadMessages(keys::KeysContext& ctx, bool on);
    bool showOnlyUnread() const { return onlyUnread_; }
    // Drops rows whose message file no longer exists; returns the addresses removed.
    QStringList checkLVHeaders(keys::KeysContext& ctx, const QString& deletedfile);
    // Returns how many rows were removed.
    int removeAddresses(const QStringList& addresses);
    // Sets the row's status to "S"; true when it was unread.
    bool markRowRead(int row);
    // The row of that message file takes the record as it is now (after its message was
    // rewritten); false when no row lists it.
    bool setRowInfo(const QString& address, const store::MessageRecord& info);

    // The marks of possible spam the rows are looked up in (the session's; none: no marks).
    void setPossibleSpamMarks(const store::PossibleSpamMarks* marks) { possibleSpam_ = marks; }
    bool isPossibleSpam(const MessageListRow& row) const;
    // Tells the views that marks changed (a check after the listing, a user's decision).
    void possibleSpamChanged();

    const MessageListRow& rowAt(int row) const { return rows_[size_t(sourceRow(row))]; }
    int rowOfAddress(const QString& address) const;
    bool isOnlineList() const { return onlineList_; }
    const QString& folder() const { return folder_; }
    static QString sizeText(qint64 bytes);

private:
    void removeRowsWhere(const std::vector<bool>& drop);
    QString caption(int column) const;

    bool filtered() const { return !filter_.isEmpty(); }
    // The place in rows_ of a row of the view.
    int sourceRow(int row) const { return filtered() ? shown_[size_t(row)] : row; }
    bool matchesFilter(const MessageListRow& row) const;
    // shown_ worked out from every row (no view signals: callers reset the model around it).
    void refilter();

    std::vector<MessageListRow> rows_; // every row, shown or not
    QString filter_;
    QString filterNeedle_;   // the filter, case-folded
    std::vector<int> shown_; // with a filter: the rows it lets through, in list order
    QString folder_;
    QString onlineEmail_;
    QString onlineLocation_;
    QString onlineCacheSuffix_; // what follows the UID in an online row's offline copy's name
    const store::PossibleSpamMarks* possibleSpam_ = nullptr;
    bool onlineList_ = false;
    bool onlyUnread_ = false;
    int captionSortCol_ = -1;
    int captionSortOrder_ = 0;
};

} // namespace qp::display
