/*
 * Runs the main window, with the folder tree on the left and the message list above the message
 * text on the right. startUp() loads the folder tree and has to succeed before the window's first
 * show selects a folder. Selecting a folder fills the list model, and moving to a row there loads
 * that message, shows it and marks it read. nodes_ links each tree item to its folder node, so
 * that unread counts and the expansion state can pass between the two. Closing the window hands
 * the folder tree to ShutDown() once.
 */
#include "app/ui/TQMainVextralQuillpost.h"

#include "app/Context.h"
#include "app/Session.h"
#include "app/ui/MessageListDelegate.h"
#include "crypto/MainPassword.h"
#include "crypto/Scrambler.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "transport/protocol/MailMessage.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextBrowser>
#include <QTreeWidget>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::LoadMessage;

TQMainVextralQuillpost::TQMainVextralQuillpost(Context& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx) {
    setWindowTitle(crypto::productDisplayName() + u" 1.05"_s);
    resize(800, 600);

    treeView_ = new QTreeWidget;
    treeView_->setHeaderHidden(true);
    listView_ = new QTableView;
    listView_->setModel(&model_);
    listView_->setItemDelegate(new MessageListDelegate(listView_));
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->verticalHeader()->hide();
    listView_->setShowGrid(false);
    listView_->setWordWrap(false);
    listView_->verticalHeader()->setDefaultSectionSize(listView_->fontMetrics().height() + 4);
    listView_->horizontalHeader()->setStretchLastSection(true);
    display_ = new QTextBrowser;
    // A click on a link in a message must not make the browser load it in place of the message.
    display_->setOpenLinks(false);

    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(listView_);
    right->addWidget(display_);
    auto* main = new QSplitter(Qt::Horizontal);
    main->addWidget(treeView_);
    main->addWidget(right);
    // Index 1 is the right-hand side, so it takes the extra width when the window grows.
    main->setStretchFactor(1, 1);
    setCentralWidget(main);
    // The loop variable is a reference to the pointer, so each new label is stored in status_
    // itself.
    for (QLabel*& label : status_) {
        label = new QLabel;
        statusBar()->addWidget(label, 1);
    }

    connect(treeView_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { TreeView1Change(item); });
    connect(treeView_, &QTreeWidget::itemExpanded, this, [this] { syncExpansion(); });
    connect(treeView_, &QTreeWidget::itemCollapsed, this, [this] { syncExpansion(); });
    // setModel() installs a new selection model, so this connection has to come after it; made
    // earlier, it would listen to the one that was replaced.
    connect(listView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showSelectedMessage(); });
}

TQMainVextralQuillpost::~TQMainVextralQuillpost() = default;

bool TQMainVextralQuillpost::startUp() {
    // On failure started_ stays false, and showEvent() and closeEvent() then skip their start and
    // shutdown work.
    if (!StartUp(ctx_, folderTree_))
        return false;
    started_ = true;
    const auto& o = ctx_.options;
    model_.SetListCaptions(o.SortCol, o.SortOrder);
    listView_->setColumnWidth(MessageListModel::DateColumn, 125);
    listView_->setColumnWidth(MessageListModel::SizeColumn, 66);
    fillTree();
    showStatus(0, LoadMessage(resources::MsgNotConnected));
    return true;
}

void TQMainVextralQuillpost::fillTree() {
    treeView_->clear();
    // The keys are pointers to the items just deleted, so the map is emptied together with the
    // tree.
    nodes_.clear();
    // A std::function, because the lambda calls itself by name for the children. The stored node
    // pointers do not own anything; folderTree_ keeps the nodes.
    const std::function<void(QTreeWidgetItem*, FolderNode*)> add = [&](QTreeWidgetItem* item,
                                                                        FolderNode* node) {
        item->setText(0, node->caption);
        nodes_.insert(item, node);
        for (const auto& child : node->children)
            add(new QTreeWidgetItem(item), child.get());
        item->setExpanded(node->expanded);
    };
    for (const auto& root : folderTree_.roots())
        add(new QTreeWidgetItem(treeView_), root.get());
}

void TQMainVextralQuillpost::syncExpansion() {
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it)
        it.value()->expanded = it.key()->isExpanded();
}

// Walks down one level per caption, comparing folderName() and not the text shown. For {"A", "B"}
// it finds A among the top-level items, then B among A's children; if B is missing it returns
// false and the selection stays.
bool TQMainVextralQuillpost::chooseFolder(const QStringList& captions) {
    QTreeWidgetItem* item = nullptr;
    for (const QString& caption : captions) {
        QTreeWidgetItem* found = nullptr;
        const int count = item ? item->childCount() : treeView_->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem* candidate = item ? item->child(i) : treeView_->topLevelItem(i);
            if (nodes_.value(candidate) && nodes_.value(candidate)->folderName() == caption)
                found = candidate;
        }
        if (!found)
            return false;
        item = found;
    }
    // The change signal runs TreeView1Change() directly, so a newly chosen folder is already
    // listed when this returns.
    treeView_->setCurrentItem(item);
    return true;
}

void TQMainVextralQuillpost::TreeView1Change(QTreeWidgetItem* item) {
    // A null item, as when the tree loses its current item, has no node, so the folder and list in
    // use stay.
    FolderNode* node = nodes_.value(item);
    if (!node)
        return;
    lastItem_ = item;
    ctx_.currentFolder = folderTree_.ProcessTreeViewChange(ctx_, node);
    display_->clear();
    const store::TActualFolder& f = ctx_.currentFolder;
    if (f.Kind == 15 || f.Kind == 11 || (f.Status & store::ofOnline)) {
        // The Global Inbox, saved searches and online folders come with their own features.
        model_.setRows({});
        showStatus(0, f.Kind == 15 ? u"Global Inbox"_s : QString());
        showStatus(1, MessageListModel::showMessageCount(0, 0, false));
        return;
    }
    showStatus(0, LoadMessage(resources::MsgLocalFolder));
    const FolderListing listing = model_.ShowOfflineMessages(ctx_, f.Location);
    if (!listing.exists) {
        showStatus(1, LoadMessage(resources::MsgFolderDoesnTExist));
        return;
    }
    const auto& o = ctx_.options;
    // Column 2 with order 1 keeps the rows as ShowOfflineMessages() left them; any other pair,
    // such as column 2 with order 0, is sorted here.
    if (!(o.SortCol == 2 && o.SortOrder == 1))
        model_.sortBy(o.SortCol, o.SortOrder);
    showStatus(1, MessageListModel::showMessageCount(listing.total, listing.unread,
                                                     ctx_.abortRequested));
    ShowUnreadMesNumber(node, listing.unread);
    // The tree item holds its own copy of the text, so it is set again after the node has been
    // updated.
    item->setText(0, node->caption);
}

void TQMainVextralQuillpost::showSelectedMessage() {
    const QModelIndex current = listView_->currentIndex();
    if (!current.isValid())
        return;
    const MessageListRow& row = model_.rowAt(current.row());
    // What follows reads a local message file, so online rows stop here.
    if (row.online)
        return;
    transport::protocol::MailMessage message;
    // An unreadable message returns before the marking below, so it keeps its unread state.
    if (!store::LoadMessageFile(ctx_, row.address, message)) {
        display_->setPlainText(LoadMessage(resources::MsgErrorMessageCanotRead));
        return;
    }
    // Until the full display exists, the plain text of the message is shown.
    QString text = message.bodyLines().join(u'\n');
    // With no body lines, the parts are searched. The first text/plain part ends the search;
    // otherwise the last text part wins. HTML followed by plain gives the plain text, two HTML
    // parts give the second. Parts with a file name are passed over.
    if (text.isEmpty()) {
        for (const auto& part : message.parts()) {
            if (part.kind == transport::protocol::MessagePart::Kind::Text && part.fileName.isEmpty()) {
                text = part.text;
                if (part.contentType == u"text/plain"_s)
                    break;
            }
        }
    }
    // Shown as plain text, so HTML taken from a part appears as its source and is not rendered.
    display_->setPlainText(text);
    // The stored flag, the count and the tree are updated only when the model reports a change, so
    // returning to a message already read writes nothing.
    if (model_.markRowRead(current.row())) {
        store::MarkSeen(ctx_, row.address, 0, 1);
        if (FolderNode* node = nodes_.value(lastItem_)) {
            // Counted afresh from the model's rows, not lowered by one, so the tree agrees with
            // the list.
            const int unread = model_.cuentaunseen();
            ShowUnreadMesNumber(node, unread);
            lastItem_->setText(0, node->caption);
        }
    }
}

void TQMainVextralQuillpost::showStatus(int panel, const QString& text) {
    status_[panel]->setText(text);
}

QString TQMainVextralQuillpost::statusText(int panel) const { return status_[panel]->text(); }

void TQMainVextralQuillpost::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window is also shown again after being hidden, so the flag limits the selection and the
    // warning to one time. A show before startUp() has succeeded does not use it up.
    if (shownOnce_ || !started_)
        return;
    shownOnce_ = true;
    // Picks the first child of the first root; without one, the selection is left alone.
    if (QTreeWidgetItem* global = treeView_->topLevelItemCount()
                                      ? treeView_->topLevelItem(0)->child(0)
                                      : nullptr)
        treeView_->setCurrentItem(global);
    crypto::ShowLockOutWarning(ctx_);
}

void TQMainVextralQuillpost::closeEvent(QCloseEvent* event) {
    // The flag keeps a second close event from running ShutDown() again.
    if (started_ && !shutDown_) {
        shutDown_ = true;
        // Must come before ShutDown(), which receives the folder tree and so needs the expansion
        // state already in its nodes.
        syncExpansion();
        const int failures = ShutDown(ctx_, folderTree_);
        // The warning is given only while the configuration folder exists, and the window closes
        // even when saving failed.
        if (failures > 0 && ctx_.configFolderExists())
            ctx_.prompter().warning(LoadMessage(resources::MsgSettingsNotSaved));
    }
    event->accept();
}

} // namespace qp::app::ui
