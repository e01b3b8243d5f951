#include "app/ui/MainWindow.h"

#include "app/Context.h"
#include "display/GlobalInbox.h"
#include "app/Session.h"
#include "display/ui/MessageListDelegate.h"
#include "app/ui/SuspendWatcher.h"
#include "compose/BulkDecryption.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "app/GlobalInboxCommands.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "transport/ui/QtCertificateQuestion.h"
#include "app/MainPassword.h"
#include "keys/ContactLookups.h"
#include "crypto/Scrambler.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyManagerDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "display/ui/MessageViewer.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "display/ui/MessageWindow.h"
#include "display/ui/MessagePane.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "mime/MailMessage.h"

#include "app/FolderTree.h"
#include "config/OptionsFile.h"
#include "store/FolderOperations.h"
#include "store/ImportExport.h"
#include "platform/FileIo.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QCloseEvent>
#include <QFileInfo>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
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

namespace {

// The envelope with a padlock of the desktop entry's icon, drawn so no image plug-in is needed.
QIcon applicationIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x57, 0x97));
    p.drawRoundedRect(QRectF(4, 14, 56, 38), 4, 4);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(32, 37), QPointF(58, 17)}));
    p.setPen(QPen(QColor(0xf0, 0xc4, 0x19), 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(42, 24, 10, 10), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xc4, 0x19));
    p.drawRoundedRect(QRectF(38, 34, 18, 16), 2, 2);
    return QIcon(pixmap);
}

} // namespace

// What the mail transport shows while it works, on this window.
class WindowRetrievalView : public retrieval::RetrievalView {
public:
    explicit WindowRetrievalView(MainWindow& w) : w_(w) {}
    void showStatus(int panel, const QString& text) override { w_.showStatus(panel, text); }
    void setBusy(bool busy) override { w_.ShowBusy(busy); }
    bool onlineControlsEnabled() const override { return w_.treeView_->isEnabled(); }
    void enableOnlineControls(bool enable) override {
        // Nothing may start a second network operation while one runs.
        w_.treeView_->setEnabled(enable);
        w_.listView_->setEnabled(enable);
        w_.menuBar()->setEnabled(enable);
        if (w_.getMessages_)
            w_.getMessages_->setEnabled(enable);
    }
    void clearMessageList() override {
        w_.onlineRows_.clear();
        w_.model_.setRows({});
    }
    void addMessageRow(const display::MessageListRow& row) override { w_.onlineRows_.push_back(row); }
    void setMessageRows(std::vector<display::MessageListRow> rows) override { w_.onlineRows_ = std::move(rows); }
    void showUnreadCount(const QString& folderPath, int unseen) override {
        if (folderPath != w_.ctx_.currentFolder.Location)
            return;
        if (FolderNode* node = w_.nodes_.value(w_.lastItem_)) {
            ShowUnreadMesNumber(node, unseen);
            w_.lastItem_->setText(0, node->caption);
        }
    }
    void setOfflineModeTicked(bool ticked) override { w_.actions_[u"offline"_s]->setChecked(ticked); }
    void clearMessageHeaderBar() override { w_.pane_->ShowMbar({}, {}, {}, {}, {}); }
    void setDeleteActionEnabled(bool enabled) override { w_.actions_[u"delete"_s]->setEnabled(enabled); }
    void pop3FolderCreated(const QString&) override { w_.treeNeedsRebuild_ = true; }
    bool windowVisible() const override { return w_.isVisible(); }
    bool autoCheckTimerEnabled() const override { return w_.notifier_ && w_.notifier_->autoCheckEnabled(); }
    void enableAndRedrawTree() override {
        w_.treeView_->setEnabled(true);
        if (w_.treeNeedsRebuild_) {
            w_.treeNeedsRebuild_ = false;
            w_.folderTree_.PopulateTreeView(w_.ctx_, false);
            w_.fillTree();
        } else {
            w_.refreshTreeDecorations();
        }
    }
    void showGlobalInbox() override {
        if (QTreeWidgetItem* global = w_.itemOf({u"Local Folders"_s, u"Global Inbox"_s}))
            w_.treeView_->setCurrentItem(global);
    }

private:
    MainWindow& w_;
};

MainWindow::MainWindow(Context& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx) {
    setWindowTitle(crypto::productDisplayName() + u" 1.05"_s);
    setWindowIcon(applicationIcon());
    resize(800, 600);

    treeView_ = new QTreeWidget;
    treeView_->setHeaderHidden(true);
    listView_ = new QTableView;
    listView_->setModel(&model_);
    listView_->setItemDelegate(new display::ui::MessageListDelegate(listView_));
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->verticalHeader()->hide();
    listView_->setShowGrid(false);
    listView_->setWordWrap(false);
    listView_->verticalHeader()->setDefaultSectionSize(listView_->fontMetrics().height() + 4);
    listView_->horizontalHeader()->setStretchLastSection(true);
    pane_ = new display::ui::MessagePane(ctx_, false);
    pane_->setObjectName(u"pane"_s);
    connect(pane_, &display::ui::MessagePane::importPublicKey, this, [this](int part) {
        compose::ImportPublicKey(ctx_, pane_->message(), part, pane_->content().encrypted);
    });

    rightSplitter_ = new QSplitter(Qt::Vertical);
    rightSplitter_->addWidget(listView_);
    rightSplitter_->addWidget(pane_);
    auto* treePanel = new QWidget;
    treePanel_ = treePanel;
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* maxBtn = new QToolButton;
    maxBtn->setObjectName(u"MaxBtn"_s);
    maxBtn->setText(u"+"_s);
    maxBtn->setToolTip(u"Expand All Email Folders"_s);
    auto* minBtn = new QToolButton;
    minBtn->setObjectName(u"minBtn"_s);
    minBtn->setText(u"-"_s);
    minBtn->setToolTip(u"Collapse All Email Folders"_s);
    buttons->addWidget(minBtn);
    buttons->addWidget(maxBtn);
    treeLayout->addLayout(buttons);
    treeLayout->addWidget(treeView_);
    wizard_ = new keys::ui::KeyWizardPanel;
    wizard_->hide();
    treeLayout->addWidget(wizard_);
    connect(maxBtn, &QToolButton::clicked, this, [this] {
        treeView_->expandAll();
        syncExpansion();
    });
    connect(minBtn, &QToolButton::clicked, this, [this] {
        treeView_->collapseAll();
        if (ctx_.options.KeepArchiveExpanded && treeView_->topLevelItemCount() > 0) {
            treeView_->topLevelItem(0)->setExpanded(true);
            if (QTreeWidgetItem* archive = itemOf({u"Local Folders"_s, u"Archive"_s}))
                archive->setExpanded(true);
        }
        syncExpansion();
    });
    // The folder pane never gets narrower than 200 pixels, the display never lower than 200.
    treePanel->setMinimumWidth(200);
    pane_->setMinimumHeight(200);
    mainSplitter_ = new QSplitter(Qt::Horizontal);
    mainSplitter_->addWidget(treePanel);
    mainSplitter_->addWidget(rightSplitter_);
    mainSplitter_->setStretchFactor(1, 1);
    setCentralWidget(mainSplitter_);
    for (QLabel*& label : status_) {
        label = new QLabel;
        statusBar()->addWidget(label, 1);
    }

    connect(treeView_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { TreeView1Change(item); });
    // Double-clicking an online folder downloads its messages.
    connect(treeView_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (TreePopPopup(ctx_.currentFolder, model_.rowCount() == 0).downloadMessages)
            downloadMessages();
    });
    connect(treeView_, &QTreeWidget::itemExpanded, this, [this] { syncExpansion(); });
    connect(treeView_, &QTreeWidget::itemCollapsed, this, [this] { syncExpansion(); });
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowMsg(); });
    connect(listView_, &QAbstractItemView::doubleClicked, this, [this] { OpenmessageinNewwindow1Click(); });
    listView_->setDragEnabled(true);
    listView_->setDragDropMode(QAbstractItemView::DragOnly);
    treeView_->setAcceptDrops(true);
    treeView_->viewport()->setAcceptDrops(true);
    treeView_->viewport()->installEventFilter(this);
    treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (model_.rowCount() == 0)
            return;
        updateMenus();
        QMenu popup(this);
        popup.addAction(actions_[u"openMessage"_s]);
        for (const QString& text : {u"Reply"_s, u"Forward"_s})
            popup.addAction(text)->setEnabled(false);
        popup.addAction(actions_[u"delete"_s]);
        popup.addSeparator();
        for (const QString& text : {u"Mark as Spam"_s, u"Mark as Not Spam"_s, u"Add Sender to Black List"_s,
                                    u"Add Sender Domain to Black List"_s, u"Add Sender to White List"_s,
                                    u"Add Sender Domain to White List"_s, u"Add Sender to Address Book"_s})
            popup.addAction(text)->setEnabled(false);
        popup.addSeparator();
        popup.addAction(actions_[u"selectAll"_s]);
        popup.addAction(actions_[u"export"_s]);
        popup.exec(listView_->viewport()->mapToGlobal(pos));
    });
    listView_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listView_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { sortPopup(pos); });
    connect(treeView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { treeContextMenu(pos); });
    copyNotMoveTimer_ = new QTimer(this);
    copyNotMoveTimer_->setSingleShot(true);
    copyNotMoveTimer_->setInterval(60000);
    connect(copyNotMoveTimer_, &QTimer::timeout, this, [this] {
        if (moveMode_)
            return;
        setCopyMode(false);
        showStatus(1, LoadMessage(resources::MsgFromNowMessagesMoved));
        QApplication::beep();
    });
    retrievalView_ = std::make_unique<WindowRetrievalView>(*this);
    // Untrusted server certificates are shown to the user, who may accept one per account.
    certificateQuestion_ = std::make_unique<transport::ui::QtCertificateQuestion>(this);
    transport_ = std::make_unique<retrieval::MailTransport>(ctx_, retrievalView_.get(),
                                                                       certificateQuestion_.get());
    // Encrypted mail is checked and decrypted as it arrives.
    transport_->steps.decryptReceivedMessage = [this](mime::MailMessage& m,
                                                      retrieval::DecryptMode mode) {
        const auto own = mode == retrieval::DecryptMode::Encrypted ? compose::DecryptMode::Encrypted
                         : mode == retrieval::DecryptMode::Plain   ? compose::DecryptMode::Plain
                                                                              : compose::DecryptMode::Automatic;
        // Mail from outside may carry the client's own status headers to look verified.
        compose::RemoveLocalHeaders(m);
        return compose::DecryptReceivedMessage(ctx_, m, false, own);
    };
    notifier_ = std::make_unique<retrieval::ui::NewMailNotifier>(*transport_);
    connect(notifier_.get(), &retrieval::ui::NewMailNotifier::restoreRequested, this, [this] { restoreFromTray(); });
    auto* toolbar = addToolBar(u"Mail"_s);
    toolbar->setObjectName(u"toolbar"_s);
    toolbar->setMovable(false);
    getMessages_ = new QToolButton;
    getMessages_->setObjectName(u"GetEmailButton"_s);
    getMessages_->setText(u"Get Messages"_s);
    getMessages_->setPopupMode(QToolButton::MenuButtonPopup);
    auto* getMenu = new QMenu(getMessages_);
    getMessages_->setMenu(getMenu);
    connect(getMessages_, &QToolButton::clicked, this, [this] { getMessages(true); });
    connect(getMenu, &QMenu::aboutToShow, this, [this, getMenu] {
        getMenu->clear();
        for (const auto& item : retrieval::MailTransport::PopulateGetMailPopup(ctx_)) {
            if (item.separator) {
                getMenu->addSeparator();
                continue;
            }
            QAction* a = getMenu->addAction(item.caption);
            a->setVisible(item.visible);
            const int tag = item.tag;
            const bool fixed = item.fixed;
            connect(a, &QAction::triggered, this, [this, tag, fixed] {
                if (fixed)
                    getMessages(tag == 1);
                else
                    getMessages(true, tag);
            });
        }
    });
    toolbar->addWidget(getMessages_);
    for (QLabel** panel : {&busypanel_, &busypanel2_}) {
        *panel = new QLabel(panel == &busypanel_ ? listView_ : treePanel_);
        (*panel)->setObjectName(panel == &busypanel_ ? u"busypanel"_s : u"busypanel2"_s);
        (*panel)->setAlignment(Qt::AlignCenter);
        (*panel)->setFrameStyle(QFrame::Panel | QFrame::Raised);
        (*panel)->setAutoFillBackground(true);
        (*panel)->setMargin(8);
        (*panel)->hide();
    }
    buildMenus();
}

MainWindow::~MainWindow() = default;

bool MainWindow::startUp() {
    if (!StartUp(ctx_, folderTree_, [this](int i) { return transport_->fetchFolderList(i); }))
        return false;
    started_ = true;
    const auto& o = ctx_.options;
    if (o.screen.maximized) {
        setWindowState(Qt::WindowMaximized);
    } else {
        setGeometry(o.screen.left, o.screen.top, o.screen.width, o.screen.height);
    }
    mainSplitter_->setSizes({std::max(o.screen.PanelLeftWidth, 200), width()});
    rightSplitter_->setSizes({o.screen.pnltopHeight, height()});
    if (o.switchPanes) {
        ctx_.options.switchPanes = false;
        switchPanes();
    }
    suspend_ = new SuspendWatcher(this);
    connect(suspend_, &SuspendWatcher::suspending, this, [this] {
        closeWithoutAsking_ = true;
        close();
    });
    suspend_->enable(o.closeOnSuspend);
    // Logging off closes without the question and still saves the settings.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        closeWithoutAsking_ = true;
        close();
    });
    const double scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    treeView_->setStyleSheet(u"QTreeView::item { height: %1px; }"_s.arg(qRound(19 * scale)));
    statusBar()->setFixedHeight(qRound(19 * scale) + 4);
    QStyle* style = QStyleFactory::create(o.VCStyle);
    if (style)
        QApplication::setStyle(style);
    model_.SetListCaptions(o.SortCol, o.SortOrder);
    listView_->setColumnWidth(display::MessageListModel::DateColumn, 125);
    listView_->setColumnWidth(display::MessageListModel::SizeColumn, 66);
    fillTree();
    showStatus(0, LoadMessage(resources::MsgNotConnected));
    if (o.sihelp) {
        // Opened once the window is on screen; open() keeps the start-up path from blocking.
        QTimer::singleShot(100, this, [this] {
            auto* tips = new display::ui::TipsAndErrorLogDialog(ctx_, display::ui::TipsAndErrorLogDialog::Mode::Tips, this);
            tips->setAttribute(Qt::WA_DeleteOnClose);
            tips->open();
        });
    }
    return true;
}

void MainWindow::rebuildTree() {
    fillTree();
}

void MainWindow::fillTree() {
    // The items are made anew; the folder shown stays chosen through its node.
    const FolderNode* shown = nodes_.value(lastItem_);
    lastItem_ = nullptr;
    const QSignalBlocker blocker(treeView_);
    treeView_->clear();
    nodes_.clear();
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
    for (auto it = nodes_.cbegin(); it != nodes_.cend() && shown; ++it) {
        if (it.value() == shown) {
            lastItem_ = it.key();
            treeView_->setCurrentItem(lastItem_);
        }
    }
    refreshTreeDecorations();
}

void MainWindow::syncExpansion() {
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it)
        it.value()->expanded = it.key()->isExpanded();
}

QTreeWidgetItem* MainWindow::itemOf(const QStringList& captions) const {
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
            return nullptr;
        item = found;
    }
    return item;
}

bool MainWindow::chooseFolder(const QStringList& captions) {
    QTreeWidgetItem* item = itemOf(captions);
    if (!item)
        return false;
    treeView_->setCurrentItem(item);
    return true;
}

bool MainWindow::acceptsDrop(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) const {
    const FolderNode* node = nodes_.value(item);
    if (!node || item == lastItem_)
        return false;
    const store::CurrentFolder target = folderTree_.ProcessTreeViewChange(ctx_, node);
    if (target.Kind == 15 || target.Kind == 9 || target.Kind == 11)
        return false;
    // Messages move between the server and local folders only from the Global Inbox.
    if ((target.Status & store::ofOnline) && ctx_.currentFolder.Kind != 15)
        return false;
    if (ctx_.currentFolder.Status & store::ofOnline)
        return false;
    if (modifiers & Qt::ShiftModifier)
        return true;
    return target.Kind != 100 && target.Kind != 101 && target.Kind != 102;
}

int MainWindow::dropOn(QTreeWidgetItem* item, const QStringList& addresses) {
    const FolderNode* node = nodes_.value(item);
    if (!node || addresses.isEmpty())
        return 0;
    const store::CurrentFolder target = folderTree_.ProcessTreeViewChange(ctx_, node);
    if (ctx_.currentFolder.Kind == 15) {
        // From the Global Inbox: uploads to an online folder, and moves delete the server copies.
        QList<int> rows;
        for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
            rows.append(i.row());
        ShowBusy(true);
        const int count = app::dragDropFromGInbox(ctx_, *transport_, model_, rows, target, moveMode_);
        ShowBusy(false);
        listView_->clearSelection();
        pane_->clearMessageView();
        afterListChange();
        return count;
    }
    ShowBusy(true);
    const int arrived = store::CopyMessagesToFolder(ctx_, addresses, target.Location, moveMode_);
    ShowBusy(false);
    if (arrived < addresses.size())
        ctx_.prompter().warning(LoadMessage(resources::MsgSomeMailboxesUnreadable));
    if (moveMode_ && arrived > 0) {
        QStringList gone;
        for (const QString& a : addresses) {
            if (!QFileInfo::exists(a))
                gone.append(a);
        }
        listView_->clearSelection();
        pane_->clearMessageView();
        model_.removeAddresses(gone);
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
        if (FolderNode* shown = nodes_.value(lastItem_)) {
            ShowUnreadMesNumber(shown, model_.cuentaunseen());
            lastItem_->setText(0, shown->caption);
        }
    }
    return arrived;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != treeView_->viewport())
        return QMainWindow::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QString mime = QString::fromLatin1(display::MessageListModel::kDragMimeType);
    if (!drop->mimeData()->hasFormat(mime)) {
        drop->ignore();
        return true;
    }
    if (type == QEvent::DragEnter) {
        drop->acceptProposedAction();
        return true;
    }
    QTreeWidgetItem* item = treeView_->itemAt(drop->position().toPoint());
    if (!acceptsDrop(item, drop->modifiers())) {
        drop->ignore();
        return true;
    }
    if (type == QEvent::Drop) {
        const QStringList addresses =
            QString::fromUtf8(drop->mimeData()->data(mime)).split(u'\n', Qt::SkipEmptyParts);
        dropOn(item, addresses);
    }
    drop->setDropAction(moveMode_ ? Qt::MoveAction : Qt::CopyAction);
    drop->accept();
    return true;
}

void MainWindow::TreeView1Change(QTreeWidgetItem* item) {
    FolderNode* node = nodes_.value(item);
    if (!node)
        return;
    lastItem_ = item;
    if (actions_.contains(u"onlyUnread"_s))
        actions_[u"onlyUnread"_s]->setChecked(false);
    ctx_.currentFolder = folderTree_.ProcessTreeViewChange(ctx_, node);
    ctx_.newMailFolders.removeOne(node->folderName());
    refreshTreeDecorations();
    pane_->clearMessageView();
    const store::CurrentFolder& f = ctx_.currentFolder;
    if (f.Kind == 15) {
        ctx_.cancel.reset();
        showStatus(0, u"Global Inbox"_s);
        model_.setRows(display::GlobalInboxRows(ctx_));
        const auto& o = ctx_.options;
        model_.sortBy(o.SortCol, o.SortOrder);
        const int unread = model_.cuentaunseen();
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), unread, false));
        ShowUnreadMesNumber(node, unread);
        item->setText(0, node->caption);
        return;
    }
    if (f.Status & store::ofOnline) {
        // Another account's folder: the connection of the previous one goes first.
        const int account = store::GetAccountOfLocation(ctx_, f.Location);
        if (transport_->imapConnected() && account != transport_->imapAccount())
            transport_->closeIMAP();
        transport_->ShowOnlineMessages(f.Location, false);
        showOnlineRows();
        return;
    }
    if (f.Kind == 11) {
        // Saved searches are listed by the search feature.
        model_.setRows({});
        showStatus(0, QString());
        showStatus(1, display::MessageListModel::showMessageCount(0, 0, false));
        return;
    }
    showStatus(0, LoadMessage(resources::MsgLocalFolder));
    ShowBusy(true);
    const display::FolderListing listing = model_.ShowOfflineMessages(ctx_, f.Location);
    ShowBusy(false);
    if (!listing.exists) {
        showStatus(1, LoadMessage(resources::MsgFolderDoesnTExist));
        QApplication::beep();
        return;
    }
    const auto& o = ctx_.options;
    if (!(o.SortCol == 2 && o.SortOrder == 1))
        model_.sortBy(o.SortCol, o.SortOrder);
    showStatus(1, display::MessageListModel::showMessageCount(listing.total, listing.unread,
                                                     ctx_.cancel.isRequested()));
    ShowUnreadMesNumber(node, listing.unread);
    item->setText(0, node->caption);
}

void MainWindow::ShowMsg() {
    // Bulk work moves the selection itself; a Shift-held selection is a range being made.
    if (displayHold || (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        return;
    pane_->lastzoom = ctx_.options.FontZoom;
    const QString status = statusText(1);
    const QModelIndexList selected = listView_->selectionModel()->selectedRows();
    const QModelIndex current = listView_->currentIndex();
    if (selected.size() != 1 || !current.isValid())
        return;
    ShowBusy(true, LoadMessage(resources::MsgLoadingMessagePleaseWait), 0);
    pane_->clearMessageView();
    const display::MessageListRow row = model_.rowAt(current.row());
    mime::MailMessage message;
    QString path;
    bool loaded = false;
    if (row.online) {
        loaded = loadOnlineMessage(row, current.row(), message, path);
        if (!loaded) {
            showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
            ShowBusy(false);
            return;
        }
    } else {
        path = row.address;
        if (model_.markRowRead(current.row())) {
            store::MarkSeen(ctx_, path, 0, 1);
            if (FolderNode* node = nodes_.value(lastItem_)) {
                ShowUnreadMesNumber(node, model_.cuentaunseen());
                lastItem_->setText(0, node->caption);
            }
        }
        loaded = store::LoadMessageFile(ctx_, path, message);
    }
    if (loaded) {
        const display::DisplayContent content = display::FillBodyLists(message, ctx_.options.plainOrHTML);
        QString encstatus;
        int verification = 0;
        int lastStatus = 0;
        if (content.encrypted) {
            encstatus = LoadMessage(resources::MsgEncrypted);
        } else if (compose::ReadEncryptionHeaders(message, lastStatus)) {
            // An online message's server copy stays encrypted.
            encstatus = LoadMessage(row.online ? resources::MsgEncrypted : resources::MsgEncrypted234);
            verification = compose::ReadVerificationStatus(message);
        } else {
            encstatus = LoadMessage(resources::MsgEncrypted207);
        }
        pane_->showMessage(message, content, row.online ? QString() : path, row.online ? path : QString(),
                           encstatus);
        if (verification > 0)
            ctx_.prompter().warning(compose::verificationStatusText(verification));
        // A key sent by a sender not yet linked to one is taken in right away.
        if (!content.attachments.isEmpty())
            compose::OfferPublicKeyImport(ctx_, message, content.encrypted);
        showStatus(1, status);
    } else {
        ctx_.prompter().warning(LoadMessage(resources::MsgErrorMessageCanotRead));
    }
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
    if (ctx_.currentFolder.Kind == 11) {
        const qsizetype at = path.indexOf(u"Local Folders"_s);
        showStatus(1, LoadMessage(resources::MsgLocation) + QFileInfo(at >= 0 ? path.mid(at) : path).path());
    }
    ShowBusy(false);
}

bool MainWindow::loadOnlineMessage(const display::MessageListRow& row, int rowIndex,
                                               mime::MailMessage& message, QString& path) {
    const QString location = ctx_.currentFolder.Location;
    const int account = store::GetAccountOfLocation(ctx_, location);
    if (account < 0)
        return false;
    const QString email = ctx_.accounts[size_t(account)].UserEmail;
    const QString uid = row.address;
    path = store::GetOnlineCacheFile(ctx_, uid, email, location);
    const bool unread = row.info.unseen == u'U';
    const auto markRead = [&] {
        if (!unread)
            return;
        model_.markRowRead(rowIndex);
        if (FolderNode* node = nodes_.value(lastItem_)) {
            ShowUnreadMesNumber(node, model_.cuentaunseen());
            lastItem_->setText(0, node->caption);
        }
        if (!transport_->listedHeadersFile().isEmpty())
            transport_->UpdateHeaderFile(transport_->listedHeadersFile(), uid, {}, 1);
    };
    if (QFileInfo::exists(path)) {
        if (!store::LoadMessageFile(ctx_, path, message))
            return false;
        if (unread)
            store::MarkSeen(ctx_, path, 0, 0);
        markRead();
        return true;
    }
    const retrieval::ImapStatus result = transport_->fetchMessage(
        {account, store::GetImapFolderName(location), location}, uid, message);
    if (result == retrieval::ImapStatus::Done) {
        store::StoreOptions options;
        options.baseName = QFileInfo(path).completeBaseName();
        options.defaultRecipients = email;
        options.read = true;
        options.writeRecord = false;
        options.skipDuplicateCheck = true;
        store::StoreMessage(ctx_, QFileInfo(path).path() + u'/', message, options);
        markRead();
        return true;
    }
    if (result == retrieval::ImapStatus::Gone) {
        if (ctx_.prompter().confirmYesNo(LoadMessage(resources::MsgSelectedMessageCannotRetrieved))) {
            transport_->ShowOnlineMessages(location, true);
            showOnlineRows();
        }
    } else {
        ctx_.prompter().warning(email + LoadMessage(resources::MsgMailboxInaccessible));
    }
    return false;
}

void MainWindow::afterListChange() {
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
    if (FolderNode* node = nodes_.value(lastItem_)) {
        ShowUnreadMesNumber(node, model_.cuentaunseen());
        lastItem_->setText(0, node->caption);
    }
}

void MainWindow::showOnlineRows() {
    const int account = store::GetAccountOfLocation(ctx_, ctx_.currentFolder.Location);
    model_.setRows(std::move(onlineRows_),
                   account >= 0 ? ctx_.accounts[size_t(account)].UserEmail : QString(), ctx_.currentFolder.Location);
    onlineRows_.clear();
    const auto& o = ctx_.options;
    model_.sortBy(o.SortCol, o.SortOrder);
    const int unread = model_.cuentaunseen();
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), unread, ctx_.cancel.isRequested()));
    if (FolderNode* node = nodes_.value(lastItem_)) {
        ShowUnreadMesNumber(node, unread);
        lastItem_->setText(0, node->caption);
    }
}

void MainWindow::getMessages(bool onlyActive, int account) {
    if (transport_->retrievalRunning)
        return;
    ctx_.cancel.reset();
    if (account >= 0) {
        transport_->PopupGet2Click(account);
    } else {
        int total = 0, spam = 0;
        transport_->RetrieveEmailFromAllAccounts(onlyActive, total, spam);
    }
    refreshTreeDecorations();
    // The folder on display may have received mail.
    if (lastItem_ && !(ctx_.currentFolder.Status & store::ofOnline))
        refreshFolder();
}

int MainWindow::currentOnlineAccount() const {
    return store::GetAccountOfLocation(ctx_, ctx_.currentFolder.Location);
}

void MainWindow::downloadMessages() {
    if (currentOnlineAccount() < 0)
        return;
    transport_->setOfflineMode(false);
    transport_->ShowOnlineMessages(ctx_.currentFolder.Location, true);
    showOnlineRows();
}

void MainWindow::rebuildFolderTree() {
    const int account = currentOnlineAccount();
    if (account < 0)
        return;
    transport_->removeFolderListFile(account);
    folderTree_.PopulateTreeView(ctx_, false, [this](int i) { return transport_->fetchFolderList(i); });
    fillTree();
}

void MainWindow::compactOnlineFolder() {
    const store::CurrentFolder& f = ctx_.currentFolder;
    const int account = currentOnlineAccount();
    if (account < 0)
        return;
    ShowBusy(true, LoadMessage(resources::MsgCompactingFolder), 0);
    const retrieval::ImapStatus result =
        transport_->compactFolder({account, store::GetImapFolderName(f.Location), f.Location});
    ShowBusy(false);
    if (result != retrieval::ImapStatus::Done)
        ctx_.prompter().warning(ctx_.accounts[size_t(account)].UserEmail + LoadMessage(resources::MsgMailboxInaccessible));
}

void MainWindow::aursaExecute() {
    const QModelIndexList selection = listView_->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    QList<int> rows;
    for (const QModelIndex& i : selection)
        rows.append(i.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // Only stored copies are decrypted: an online row's offline copy, never the server's.
    QStringList paths;
    const int account = store::GetAccountOfLocation(ctx_, ctx_.currentFolder.Location);
    for (int row : rows) {
        const display::MessageListRow& r = model_.rowAt(row);
        if (!r.online)
            paths.append(r.address);
        else if (account >= 0)
            paths.append(store::GetOnlineCacheFile(ctx_, r.address, ctx_.accounts[size_t(account)].UserEmail,
                                                   ctx_.currentFolder.Location));
    }
    displayHold = true;
    ShowBusy(true);
    const compose::BulkDecryptionResult result = compose::aursaExecute(ctx_, paths, [this](const QString& text) {
        showStatus(1, text);
        QApplication::processEvents();
    });
    displayHold = false;
    ShowBusy(false);
    if (!result.started)
        return;
    if (selection.size() < 2)
        ShowMsg();
    else
        pane_->clearMessageView();
}

void MainWindow::OpenmessageinNewwindow1Click() {
    if (!pane_->hasMessage())
        return;
    if (pane_->content().encrypted) {
        ctx_.prompter().information(LoadMessage(resources::MsgDecryptBeforeNewWindow));
        return;
    }
    const int kind = !pane_->content().html.isEmpty() && pane_->viewCombo()->currentIndex() == 1 ? 2 : 1;
    auto* window = new display::ui::MessageWindow(ctx_);
    FolderNode* node = nodes_.value(lastItem_);
    const QString folderText = node ? node->caption : QString();
    if (!window->open(pane_->messageFile(), false, kind, pane_->viewer()->imagesOn(),
                      ctx_.currentFolder.Kind == 6, folderText)) {
        delete window;
        return;
    }
    connect(window, &display::ui::MessageWindow::messageDeleted, this, [this](const QString& file) {
        pane_->clearMessageView();
        model_.removeAddresses({file});
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
    });
    window->show();
}

void MainWindow::showStatus(int panel, const QString& text) {
    status_[panel]->setText(text);
}

QString MainWindow::statusText(int panel) const { return status_[panel]->text(); }

void MainWindow::ShowBusy(bool blBusy) {
    if (blBusy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyCursors_;
        return;
    }
    for (; busyCursors_ > 0; --busyCursors_)
        QApplication::restoreOverrideCursor();
    busypanel_->hide();
    busypanel2_->hide();
}

void MainWindow::ShowBusy(bool blBusy, const QString& m, int location) {
    QLabel* panel = busyPanel(location);
    if (!blBusy) {
        for (; busyCursors_ > 0; --busyCursors_)
            QApplication::restoreOverrideCursor();
        panel->hide();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyCursors_;
    panel->setText(m);
    panel->adjustSize();
    if (location == 0) {
        panel->move((listView_->width() - panel->width()) / 2, (listView_->height() - panel->height()) / 2);
    } else {
        int top = 0;
        if (QTreeWidgetItem* item = treeView_->currentItem())
            top = treeView_->mapTo(treePanel_, treeView_->visualItemRect(item).topLeft()).y();
        panel->move((treePanel_->width() - panel->width()) / 2, top);
    }
    panel->show();
    panel->raise();
    panel->repaint();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_ || !started_)
        return;
    shownOnce_ = true;
    if (QTreeWidgetItem* global = treeView_->topLevelItemCount()
                                      ? treeView_->topLevelItem(0)->child(0)
                                      : nullptr)
        treeView_->setCurrentItem(global);
    app::ShowLockOutWarning(ctx_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (started_ && !shutDown_ && !ctx_.dataCleared && !closeWithoutAsking_) {
        if (!exitRequested_ && ctx_.options.minimizeInsteadClosing) {
            event->ignore();
            minimizeToTray();
            return;
        }
        QString question = LoadMessage(resources::MsgCloseQuestion) + crypto::productDisplayName() + u'?';
        if (!ctx_.configFolderExists())
            question = LoadMessage(resources::MsgConfigFolderGone) + u"\n\n"_s + question;
        exitRequested_ = false;
        if (!ctx_.prompter().confirmYesNo(question)) {
            event->ignore();
            return;
        }
    }
    if (started_ && !shutDown_) {
        shutDown_ = true;
        notifier_->stopAutoCheck();
        ctx_.cancel.request();
        transport_->DisconnectPOP3();
        transport_->closeIMAP();
        syncExpansion();
        auto& screen = ctx_.options.screen;
        screen.maximized = isMaximized();
        if (!screen.maximized) {
            screen.left = geometry().left();
            screen.top = geometry().top();
            screen.width = geometry().width();
            screen.height = geometry().height();
        }
        screen.PanelLeftWidth = std::max(mainSplitter_->sizes().value(0), 200);
        screen.pnltopHeight = rightSplitter_->sizes().value(0);
        const int failures = ShutDown(ctx_, folderTree_);
        if (failures > 0 && ctx_.configFolderExists())
            ctx_.prompter().warning(LoadMessage(resources::MsgSettingsNotSaved));
    }
    event->accept();
}

} // namespace qp::app::ui

namespace qp::app::ui {

namespace {

// Entries whose features come with later work are present and disabled.
QAction* placeholder(QMenu* menu, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setEnabled(false);
    return a;
}

} // namespace

void MainWindow::buildMenus() {
    const auto add = [this](QMenu* menu, const QString& key, const QString& text, auto slot,
                            const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(text);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, slot);
        actions_.insert(key, a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(u"File"_s);
    add(file, u"export"_s, LoadMessage(resources::MsgExportSelectedMessagesNon), [this] { exportSelected(); });
    add(file, u"import"_s, u"Import Messages into current Folder..."_s, [this] { importIntoFolder(); });
    placeholder(file, u"Backup/Restore..."_s);
    add(file, u"clear"_s, u"Clear All Data..."_s, [this] { clearAllData(); });
    placeholder(file, u"Print Preview..."_s);
    add(file, u"exit"_s, u"E&xit"_s, [this] {
        exitRequested_ = true;
        close();
    });

    QMenu* edit = menuBar()->addMenu(u"Edit"_s);
    add(edit, u"copy"_s, u"Copy"_s, [this] { pane_->viewer()->copy(); }, QKeySequence::Copy);
    add(edit, u"find"_s, u"Find"_s, [this] { pane_->Find1Click(); }, QKeySequence::Find);
    placeholder(edit, u"Multi-file Offline Search..."_s);
    add(edit, u"addressBook"_s, u"Address Book..."_s, [this] {
        keys::ui::AddressBookDialog book(ctx_, this);
        book.exec();
    });
    add(edit, u"addSender"_s, u"Add Sender to Address Book"_s, [this] {
        if (!pane_->hasMessage())
            return;
        const QString from = pane_->message().from();
        keys::ui::AddSenderToAddressBook(ctx_, keys::displayNameOf(from), keys::addressPartOf(from), this);
    });
    for (const QString& text :
         {u"Add Sender to Black List"_s,
          u"Add Sender Domain to Black List"_s, u"Add Sender to White List"_s,
          u"Add Sender Domain to White List"_s, u"Edit Email White List..."_s,
          u"Edit Email Black List..."_s, u"Edit SPAM Word List"_s, u"Edit Not Spam Word List"_s,
          u"Edit Forwarding Rules"_s})
        placeholder(edit, text);

    QMenu* messages = menuBar()->addMenu(u"Messages"_s);
    placeholder(messages, u"Write Message..."_s);
    add(messages, u"openMessage"_s, u"Open Message"_s, [this] { OpenmessageinNewwindow1Click(); });
    for (const QString& text : {u"Reply"_s, u"Forward"_s})
        placeholder(messages, text);
    add(messages, u"notepad"_s, u"View Body Text in Notepad"_s, [this] {
        const QString text = store::MakeTempFileName(ctx_, u".txt"_s);
        if (platform::writeFileAtomically(text, pane_->lastPageHtml().toUtf8()))
            ctx_.prompter().openExternally(text);
    });
    add(messages, u"aursa"_s, u"Unencrypt RSA encripted message/s"_s, [this] { aursaExecute(); });
    for (const QString& text : {u"Send Queued Messages"_s, LoadMessage(resources::MsgShowMessageLocation),
                                u"Mark as Not Spam"_s, u"Mark as Spam"_s})
        placeholder(messages, text);
    add(messages, u"delete"_s, u"Delete"_s, [this] { deleteSelected(); }, QKeySequence(u"Shift+Del"_s));
    add(messages, u"selectAll"_s, u"Select All"_s, [this] { listView_->selectAll(); }, QKeySequence::SelectAll);
    QAction* copyMode = add(messages, u"copyMode"_s, LoadMessage(resources::MsgCopyInsteadMovingMessages),
                            [this] { setCopyMode(actions_[u"copyMode"_s]->isChecked()); });
    copyMode->setCheckable(true);
    QAction* offline = add(messages, u"offline"_s, u"Off-line mode"_s, [this] {
        if (!transport_->setOfflineMode(actions_[u"offline"_s]->isChecked()))
            actions_[u"offline"_s]->setChecked(false);
    });
    offline->setCheckable(true);
    add(messages, u"purge"_s, u"Purge Off-line Message Cache"_s, [this] {
        transport_->forgetHeaderIndex();
        store::PurgeOfflineCache(ctx_);
    });

    QMenu* configuration = menuBar()->addMenu(u"Configuration"_s);
    placeholder(configuration, u"Preferences..."_s);
    placeholder(configuration, u"Account Settings..."_s);
    add(configuration, u"password"_s, u"Change Main Password..."_s, [this] { app::ChangeMainPassword(ctx_); });
    QMenu* rsa = configuration->addMenu(u"RSA Key Management"_s);
    add(rsa, u"rsaGenerate"_s, u"Generate RSA Keys..."_s, [this] {
        keys::ui::KeyPairDialog generator(ctx_, this);
        generator.exec();
    });
    add(rsa, u"rsaOwn"_s, u"Manage your own RSA Key Pairs"_s, [this] {
        keys::ui::KeyManagerDialog keys(ctx_, keys::ui::KeyManagerDialog::Mode::OwnKeys, this);
        keys.exec();
    });
    add(rsa, u"rsaContacts"_s, LoadMessage(resources::MsgManagePublicKeysKeyring), [this] {
        keys::ui::KeyManagerDialog keys(ctx_, keys::ui::KeyManagerDialog::Mode::ContactKeys, this);
        keys.exec();
    });
    add(rsa, u"wizard"_s, u"Wizard"_s, [this] { wizard_->show(); });

    QMenu* view = menuBar()->addMenu(u"View"_s);
    QAction* unread = add(view, u"onlyUnread"_s, u"Show Only Unread Messages"_s, [this] {
        const bool on = actions_[u"onlyUnread"_s]->isChecked();
        const display::FolderListing listing = model_.ShowOnlyUnreadMessages(ctx_, on);
        if (!on)
            showStatus(1, display::MessageListModel::showMessageCount(listing.total, listing.unread, false));
    });
    unread->setCheckable(true);
    QMenu* zoomMenu = view->addMenu(u"Zoom"_s);
    actions_.insert(u"zoomMenu"_s, zoomMenu->menuAction());
    for (int percent : {100, 125, 150, 175, 200, 250}) {
        QAction* a = add(zoomMenu, u"zoom%1"_s.arg(percent), u"%1%"_s.arg(percent),
                         [this, percent] { pane_->setZoom(percent); });
        a->setCheckable(true);
    }
    add(zoomMenu, u"zoomIn"_s, LoadMessage(resources::MsgZoom) + u" +\t\t\tCtrl++"_s, [this] { zoom(1); });
    add(zoomMenu, u"zoomOut"_s, LoadMessage(resources::MsgZoom) + u" -\t\t\tCtrl+-"_s, [this] { zoom(-1); });
    add(view, u"switchPanes"_s, u"Switch Panes"_s, [this] { switchPanes(); });
    QMenu* sortBy = view->addMenu(u"Sort Messages by"_s);
    actions_.insert(u"sortMenu"_s, sortBy->menuAction());
    const QStringList keys = {u"Subject"_s, u"From"_s, u"Date"_s, u"Size"_s, u"To"_s, u"Conversation"_s};
    for (int k = 0; k < keys.size(); ++k) {
        QAction* a = add(sortBy, u"sort%1"_s.arg(k), keys[k], [this, k] { applySort(k, ctx_.options.SortOrder); });
        a->setCheckable(true);
    }
    QMenu* order = view->addMenu(u"Sort Order"_s);
    actions_.insert(u"orderMenu"_s, order->menuAction());
    for (int o : {1, 2}) {
        QAction* a = add(order, u"order%1"_s.arg(o), o == 1 ? u"Down"_s : u"Up"_s,
                         [this, o] { applySort(ctx_.options.SortCol, o); });
        a->setCheckable(true);
    }
    QMenu* styles = view->addMenu(u"Visual Styles"_s);
    for (const QString& name : QStyleFactory::keys()) {
        QAction* a = styles->addAction(name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, name] {
            if (QStyle* style = QStyleFactory::create(name)) {
                QApplication::setStyle(style);
                ctx_.options.VCStyle = name;
                keys::SaveOptionsAndBooks(ctx_);
            }
        });
    }
    add(view, u"errorLog"_s, LoadMessage(resources::MsgErrorLog), [this] { showErrorLog(); });

    QMenu* help = menuBar()->addMenu(u"Help"_s);
    placeholder(help, crypto::productDisplayName() + u" Help"_s);
    QAction* tips = add(help, u"tips"_s, u"Show tips at startup"_s,
                        [this] { ctx_.options.sihelp = actions_[u"tips"_s]->isChecked(); });
    tips->setCheckable(true);
    add(help, u"about"_s, u"About "_s + crypto::productDisplayName(), [this] {
        ctx_.prompter().information(crypto::productDisplayName() + u" 1.05"_s);
    });

    for (QMenu* menu : {file, edit, messages, view, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { updateMenus(); });

    treeMenu_ = new QMenu(this);
    add(treeMenu_, u"newFolder"_s, u"Create New Folder..."_s, [this] { createFolder(); });
    add(treeMenu_, u"renameFolder"_s, u"Rename Folder"_s, [this] { renameFolder(); });
    add(treeMenu_, u"deleteFolder"_s, u"Delete Folder"_s, [this] { deleteFolder(); });
    add(treeMenu_, u"emptyTrash"_s, u"Empty Trash"_s, [this] { emptyTrash(); });
    add(treeMenu_, u"markAllRead"_s, u"Mark All Read"_s, [this] { markAllRead(); });
    add(treeMenu_, u"download"_s, LoadMessage(resources::MsgDownloadMessages),
        [this] { downloadMessages(); });
    add(treeMenu_, u"compact"_s, u"Compact (Expunge) Folder"_s,
        [this] { compactOnlineFolder(); });
    add(treeMenu_, u"rebuildTree"_s, u"Rebuild Folder Tree for current account"_s,
        [this] { rebuildFolderTree(); });
    treeMenu_->addAction(actions_[u"import"_s]);
}

void MainWindow::updateMenus() {
    const int selected = listView_->selectionModel()->selectedRows().size();
    const TreeMenuState tree = TreePopPopup(ctx_.currentFolder, model_.rowCount() == 0);
    const bool local = ctx_.currentFolder.Active && !(ctx_.currentFolder.Status & store::ofOnline) &&
                       ctx_.currentFolder.Kind != 15 && ctx_.currentFolder.Kind != 11;
    const bool onDisplay = pane_->hasMessage();
    actions_[u"export"_s]->setEnabled(selected > 0 && local);
    actions_[u"find"_s]->setEnabled(onDisplay);
    actions_[u"addSender"_s]->setEnabled(onDisplay && selected == 1);
    actions_[u"aursa"_s]->setEnabled(selected > 0 && local);
    actions_[u"openMessage"_s]->setEnabled(onDisplay && selected == 1);
    actions_[u"notepad"_s]->setEnabled(selected == 1 && onDisplay);
    actions_[u"zoomMenu"_s]->setEnabled(onDisplay);
    for (int percent : {100, 125, 150, 175, 200, 250})
        actions_[u"zoom%1"_s.arg(percent)]->setChecked(ctx_.options.FontZoom == percent);
    actions_[u"import"_s]->setEnabled(tree.importMessages);
    actions_[u"copy"_s]->setEnabled(pane_->viewer()->textCursor().hasSelection());
    actions_[u"delete"_s]->setEnabled(selected > 0 && local);
    actions_[u"selectAll"_s]->setEnabled(model_.rowCount() > 1);
    actions_[u"sortMenu"_s]->setEnabled(model_.rowCount() > 1);
    actions_[u"orderMenu"_s]->setEnabled(model_.rowCount() > 1);
    for (int k = 0; k < 6; ++k)
        actions_[u"sort%1"_s.arg(k)]->setChecked(ctx_.options.SortCol == k);
    for (int o : {1, 2})
        actions_[u"order%1"_s.arg(o)]->setChecked(ctx_.options.SortOrder == o);
    actions_[u"tips"_s]->setChecked(ctx_.options.sihelp);
    actions_[u"errorLog"_s]->setEnabled(!ctx_.errorLog.isEmpty());
    actions_[u"newFolder"_s]->setVisible(tree.createFolder);
    actions_[u"renameFolder"_s]->setVisible(tree.renameFolder && local);
    actions_[u"deleteFolder"_s]->setVisible(tree.deleteFolder && local);
    actions_[u"emptyTrash"_s]->setVisible(tree.emptyTrash && local);
    actions_[u"markAllRead"_s]->setVisible(tree.markAllRead && local);
    actions_[u"download"_s]->setVisible(tree.downloadMessages);
    actions_[u"compact"_s]->setVisible(tree.compactFolder);
    actions_[u"rebuildTree"_s]->setVisible(tree.rebuildFolderTree);
}

void MainWindow::refreshFolder() {
    if (lastItem_)
        TreeView1Change(lastItem_);
}

QStringList MainWindow::selectedPaths() const {
    QList<int> rows;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    QStringList paths;
    for (int r : rows) {
        if (!model_.rowAt(r).online)
            paths.append(model_.rowAt(r).address);
    }
    return paths;
}

void MainWindow::exportSelected() {
    const QStringList paths = selectedPaths();
    if (paths.size() == 1) {
        const QString target = ctx_.prompter().chooseSaveFile(
            LoadMessage(resources::MsgExportSelectedMessagesNon), u"*"_s + ctx_.options.MExt,
            QFileInfo(paths[0]).completeBaseName() + ctx_.options.MExt);
        if (!target.isEmpty())
            store::ExportMessageTo(ctx_, paths[0], target);
    } else if (!paths.isEmpty()) {
        store::ExportMessagesCommand(ctx_, paths);
    }
}

void MainWindow::importIntoFolder() {
    const auto report = store::ImportMessagesCommand(ctx_, ctx_.currentFolder.Location);
    if (report.imported > 0)
        refreshFolder();
}

void MainWindow::deleteSelected() {
    if (ctx_.currentFolder.Kind == 15) {
        // The Global Inbox also deletes the IMAP accounts' server copies.
        QList<int> rows;
        for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
            rows.append(i.row());
        if (rows.isEmpty())
            return;
        listView_->clearSelection();
        pane_->clearMessageView();
        app::deleteFromGInbox(ctx_, *transport_, model_, rows);
        afterListChange();
        return;
    }
    const QStringList paths = selectedPaths();
    if (paths.isEmpty() || !ctx_.prompter().confirmYesNo(LoadMessage(resources::MsgConfirmDeleteMessages)))
        return;
    showStatus(1, LoadMessage(resources::MsgDeletingOffLineMessages));
    store::DeleteLocalMessages(ctx_, paths, ctx_.currentFolder.Kind == 6);
    listView_->clearSelection();
    pane_->clearMessageView();
    model_.removeAddresses(paths);
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
    if (FolderNode* node = nodes_.value(lastItem_)) {
        ShowUnreadMesNumber(node, model_.cuentaunseen());
        lastItem_->setText(0, node->caption);
    }
}

void MainWindow::clearAllData() {
    if (!app::ClearAllData(ctx_))
        return;
    close();
}

void MainWindow::setCopyMode(bool copy) {
    moveMode_ = !copy;
    actions_[u"copyMode"_s]->setChecked(copy);
    if (copy) {
        if (!copyModeExplained_) {
            copyModeExplained_ = true;
            ctx_.prompter().information(LoadMessage(resources::MsgNext60SecondsMessages));
        }
        copyNotMoveTimer_->start();
    } else {
        copyNotMoveTimer_->stop();
    }
}

void MainWindow::treeContextMenu(const QPoint& pos) {
    QTreeWidgetItem* item = treeView_->itemAt(pos);
    if (!item)
        return;
    treeView_->setCurrentItem(item);
    updateMenus();
    treeMenu_->popup(treeView_->viewport()->mapToGlobal(pos));
}

void MainWindow::createFolder() {
    if (ctx_.currentFolder.Status & store::ofNoSubfolders) {
        ctx_.prompter().warning(LoadMessage(resources::MsgAllowedCreateAnySubfolder));
        return;
    }
    const auto name = ctx_.prompter().inputText(u"Create New Folder"_s, u"&Name"_s, {});
    if (!name || name->trimmed().isEmpty())
        return;
    if (store::CreateLocalFolder(ctx_, ctx_.currentFolder.Location, *name)) {
        if (FolderNode* parent = nodes_.value(lastItem_)) {
            FolderNode* node = parent->addChild(name->trimmed(), imgFolder, imgFolderOpen);
            auto* item = new QTreeWidgetItem(lastItem_);
            item->setText(0, node->caption);
            nodes_.insert(item, node);
            lastItem_->setExpanded(true);
        }
    }
}

void MainWindow::renameFolder() {
    if (ctx_.currentFolder.Status & store::ofNoModify) {
        ctx_.prompter().warning(LoadMessage(resources::MsgAllowedRenameCurrentFolder));
        return;
    }
    FolderNode* node = nodes_.value(lastItem_);
    if (!node)
        return;
    const auto name = ctx_.prompter().inputText(LoadMessage(resources::MsgRenameFolder),
                                                LoadMessage(resources::MsgNewName), node->caption);
    if (!name)
        return;
    if (ctx_.currentFolder.Status & store::ofOnline) {
        if (app::renameOnlineFolder(ctx_, *transport_, ctx_.currentFolder.Location, *name).isEmpty())
            return;
        // The server's folder list changed: the tree is built again from it.
        folderTree_.PopulateTreeView(ctx_, false, [this](int i) { return transport_->fetchFolderList(i); });
        fillTree();
        return;
    }
    const QString location = store::RenameLocalFolder(ctx_, ctx_.currentFolder.Location, *name);
    if (location.isEmpty())
        return;
    node->caption = name->trimmed();
    node->Folder.clear();
    lastItem_->setText(0, node->caption);
    refreshFolder();
}

void MainWindow::deleteFolder() {
    if (ctx_.currentFolder.Status & store::ofNoModify) {
        ctx_.prompter().warning(LoadMessage(resources::MsgAllowedDeleteCurrentFolder) + u'!');
        return;
    }
    if (!ctx_.prompter().confirmYesNo(LoadMessage(resources::MsgSureWantDeleteFolder)))
        return;
    FolderNode* node = nodes_.value(lastItem_);
    if (!node || !store::DeleteLocalFolder(ctx_, ctx_.currentFolder.Location))
        return;
    QTreeWidgetItem* item = lastItem_;
    QTreeWidgetItem* parentItem = item->parent();
    const std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* i) {
        nodes_.remove(i);
        for (int c = 0; c < i->childCount(); ++c)
            forget(i->child(c));
    };
    forget(item);
    lastItem_ = nullptr;
    delete item;
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                    [node](const auto& n) { return n.get() == node; }));
    }
    if (parentItem)
        treeView_->setCurrentItem(parentItem);
}

void MainWindow::emptyTrash() {
    if (store::EmptyLocalTrash(ctx_)) {
        pane_->clearMessageView();
        refreshFolder();
    }
}

void MainWindow::markAllRead() {
    if (ctx_.currentFolder.Kind == 15)
        app::MarkAllReadGInbox(ctx_, *transport_, model_);
    else
        model_.markAllRead(ctx_);
    if (FolderNode* node = nodes_.value(lastItem_)) {
        ShowUnreadMesNumber(node, 0);
        lastItem_->setText(0, node->caption);
    }
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), model_.cuentaunseen(), false));
}

void MainWindow::switchPanes() {
    const bool sideBySide = rightSplitter_->orientation() == Qt::Vertical;
    const QList<int> sizes = rightSplitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    rightSplitter_->setOrientation(sideBySide ? Qt::Horizontal : Qt::Vertical);
    rightSplitter_->setSizes({total / 2, total - total / 2});
    ctx_.options.switchPanes = sideBySide;
}

void MainWindow::applySort(int sortCol, int sortOrder) {
    ctx_.options.SortCol = sortCol;
    ctx_.options.SortOrder = sortOrder;
    model_.SetListCaptions(sortCol, sortOrder);
    model_.sortBy(sortCol, sortOrder);
}

void MainWindow::refreshTreeDecorations() {
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it) {
        const bool bold = it.key() == lastItem_ || hasNewMail(it.value(), ctx_.newMailFolders);
        QFont font = treeView_->font();
        font.setBold(bold);
        it.key()->setFont(0, font);
        it.key()->setBackground(0, bold ? QBrush(QColor(242, 242, 242)) : QBrush());
        if (bold)
            it.key()->setForeground(0, QBrush(Qt::black));
        else
            it.key()->setData(0, Qt::ForegroundRole, QVariant());
    }
}

void MainWindow::minimizeToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        auto* menu = new QMenu(this);
        connect(menu->addAction(u"Restore"_s), &QAction::triggered, this, [this] { restoreFromTray(); });
        connect(menu->addAction(u"Exit"_s), &QAction::triggered, this, [this] {
            exitRequested_ = true;
            restoreFromTray();
            close();
        });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                restoreFromTray();
        });
    }
    stateBeforeTray_ = windowState();
    tray_->setToolTip(LoadMessage(resources::MsgDoubleClickTrayIcon));
    QString balloon = LoadMessage(resources::MsgDoubleClickVextralQuillpost);
    if (ctx_.options.autocheckemail)
        balloon += u'\n' + LoadMessage(resources::MsgEmailCheckedAutomatically);
    for (auto& account : ctx_.accounts)
        account.nError = 0;
    notifier_->setTrayIcon(tray_);
    notifier_->startAutoCheck(ctx_.options.autocheckemailtime, ctx_.options.autocheckemail);
    hide();
    tray_->show();
    tray_->showMessage(LoadMessage(resources::MsgQvkRunningWindowsTray), balloon);
}

void MainWindow::restoreFromTray() {
    notifier_->stopAutoCheck();
    if (tray_)
        tray_->hide();
    setWindowState(stateBeforeTray_ & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::sortPopup(const QPoint& pos) {
    if (model_.rowCount() < 2)
        return;
    updateMenus();
    QMenu popup(this);
    QMenu* by = popup.addMenu(u"Sort by"_s);
    for (int k = 0; k < 6; ++k)
        by->addAction(actions_[u"sort%1"_s.arg(k)]);
    QMenu* order = popup.addMenu(u"Sort Order"_s);
    for (int o : {1, 2})
        order->addAction(actions_[u"order%1"_s.arg(o)]);
    popup.exec(listView_->horizontalHeader()->mapToGlobal(pos));
}

void MainWindow::showErrorLog() {
    if (ctx_.errorLog.isEmpty())
        return;
    // The viewer is built at 100 percent whatever the display's zoom.
    auto* log = new display::ui::TipsAndErrorLogDialog(ctx_, display::ui::TipsAndErrorLogDialog::Mode::ErrorLog, this);
    log->setAttribute(Qt::WA_DeleteOnClose);
    log->open();
}

void MainWindow::zoom(int steps) {
    // Zoom In and Out work only while a message is on display.
    if (!pane_->hasMessage())
        return;
    if (steps > 0)
        pane_->ZoomIn();
    else
        pane_->ZoomOut();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        ctx_.cancel.request();
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            zoom(1);
        else if (event->key() == Qt::Key_Minus)
            zoom(-1);
    }
    QMainWindow::keyReleaseEvent(event);
}

} // namespace qp::app::ui
