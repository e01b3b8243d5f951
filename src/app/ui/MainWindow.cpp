// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"
#include "app/FolderCommands.h"
#include "app/MessageLoader.h"
#include "app/OnlineMessageCommands.h"
#include "app/SpamTraining.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/MessageEditor.h"
#include "app/ui/ReplyCommands.h"
#include "app/ui/SelectAccountDialog.h"
#include "app/ui/WindowRetrievalView.h"
#include "crypto/EncryptedFiles.h"
#include "retrieval/ForwardingRules.h"
#include "retrieval/MailSending.h"
#include "retrieval/SpamChecks.h"
#include "retrieval/ui/SendingWindow.h"

#include "app/Context.h"
#include "app/GlobalInboxCommands.h"
#include "app/MainPassword.h"
#include "app/Session.h"
#include "app/ui/PossibleSpamBar.h"
#include "app/ui/SuspendWatcher.h"
#include "compose/BulkDecryption.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "compose/ui/QtEncryptionDialogs.h"
#include "crypto/Scrambler.h"
#include "display/GlobalInbox.h"
#include "display/MessageReading.h"
#include "display/ui/MessageListDelegate.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "display/ui/MessageWindow.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "keys/ContactLookups.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/KeyManagerDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "mime/MailMessage.h"
#include "resources/HelpPages.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "store/DataBackup.h"
#include "store/MessageStore.h"
#include "transport/ui/QtCertificateQuestion.h"

#include "app/FolderTree.h"
#include "config/OptionsFile.h"
#include "platform/FileIo.h"
#include "store/FolderOperations.h"
#include "store/ImportExport.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// The envelope with a padlock of the desktop entry's icon, drawn so no image plug-in is needed.
QIcon applicationIcon() {
    // The drawing uses a fixed 64 by 64 canvas, and later shapes cover earlier ones: the blue
    // envelope, the white fold line, then the padlock in its corner. Moving the padlock up in this
    // order would let the envelope hide it.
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
    // Arc angles count in sixteenths of a degree, so 180 * 16 is half a circle, starting at three
    // o'clock and running over the top. Its box spans x from 42 to 52, so its middle, 47, is also
    // the middle of the lock body, which spans 38 to 56.
    p.drawArc(QRectF(42, 24, 10, 10), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xc4, 0x19));
    p.drawRoundedRect(QRectF(38, 34, 18, 16), 2, 2);
    return QIcon(pixmap);
}

} // namespace

// Builds the widgets, connects them, then creates the mail services the handlers use, with the
// menus last because the header buttons take their actions from them. Options, saved sizes and
// folders are not applied here but in startUp(), and until that has succeeded closeEvent() neither
// asks nor saves, and showEvent() chooses no folder.
MainWindow::MainWindow(Context& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
    setWindowTitle(crypto::productDisplayName() + u" 1.05"_s);
    setWindowIcon(applicationIcon());
    resize(800, 600);
    // The opener holds a pointer to this window, which is why the destructor replaces it with an
    // empty one. Without that, a help request after the window is gone would call into a destroyed
    // object.
    resources::setHelpOpener([this](const QString& topic) { showHelp(topic); });

    treeView_ = new QTreeWidget;
    treeView_->setHeaderHidden(true);
    listView_ = new QTableView;
    listView_->setModel(&model_);
    listView_->setItemDelegate(new display::ui::MessageListDelegate(listView_));
    model_.setPossibleSpamMarks(&ctx_.possibleSpam);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->verticalHeader()->hide();
    listView_->setShowGrid(false);
    listView_->setWordWrap(false);
    // Row height follows the list's font, with 4 pixels to spare: a font 16 pixels high gives rows
    // of 20.
    listView_->verticalHeader()->setDefaultSectionSize(listView_->fontMetrics().height() + 4);
    listView_->horizontalHeader()->setStretchLastSection(true);
    pane_ = new display::ui::MessagePane(ctx_, false);
    pane_->setObjectName(u"pane"_s);
    connect(pane_, &display::ui::MessagePane::importPublicKey, this, [this](int part) {
        compose::ui::QtEncryptionDialogs dialogs(ctx_, this);
        compose::importPublicKey(ctx_, pane_->message(), part, pane_->content().encrypted, dialogs);
    });

    // The quick filter above the list narrows the folder shown as the user types.
    quickFilter_ = new QLineEdit;
    quickFilter_->setObjectName(u"quickFilter"_s);
    quickFilter_->setPlaceholderText(u"Filter this folder by subject, sender or recipient"_s);
    quickFilter_->setClearButtonEnabled(true);
    quickFilter_->setToolTip(u"Shows only the messages of this folder whose subject, sender or "
                             "recipient contains the text (Ctrl+Shift+L)"_s);
    // The order matters: the count is read from the model, so the filter has to be set first. An
    // empty text brings the ordinary message count back, see showFilterCount().
    connect(quickFilter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setFilter(text);
        showFilterCount();
    });
    auto* listPanel = new QWidget;
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addWidget(quickFilter_);
    listLayout->addWidget(listView_, 1);
    possibleSpamBar_ = new PossibleSpamBar;
    connect(possibleSpamBar_, &PossibleSpamBar::spamChosen, this,
            [this] { markSelectedMessages(true); });
    connect(possibleSpamBar_, &PossibleSpamBar::notSpamChosen, this,
            [this] { markSelectedMessages(false); });
    listLayout->addWidget(possibleSpamBar_);
    // Two nested splitters make up the window: this one holds the list above the message pane, and
    // mainSplitter_ puts the folder tree to its left. closeEvent() stores the first size of both,
    // and startUp() sets them again.
    rightSplitter_ = new QSplitter(Qt::Vertical);
    rightSplitter_->addWidget(listPanel);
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
    auto* wizard = new keys::ui::KeyWizardPanel;
    wizard_ = wizard;
    wizard_->hide();
    // writeMessage() returns null when no account exists, after telling the user so; the key is
    // attached only to an editor that was really opened.
    wizard->writeWithKey = [this] {
        if (MessageEditor* editor = writeMessage())
            editor->attachPublicKey();
    };
    treeLayout->addWidget(wizard_);
    connect(maxBtn, &QToolButton::clicked, this, [this] {
        treeView_->expandAll();
        syncExpansion();
    });
    connect(minBtn, &QToolButton::clicked, this, [this] {
        treeView_->collapseAll();
        // An item shows only when its parent is expanded too, so keeping the archive open means
        // opening the first top-level item before the archive itself.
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
    // Extra width goes to the right-hand part when the window grows, while the folder pane keeps
    // the width the user gave it.
    mainSplitter_->setStretchFactor(1, 1);
    setCentralWidget(mainSplitter_);
    // The loop variable is a reference to the array's pointer, so the new label lands in status_
    // itself. showStatus() and statusText() index this array without a check, so a panel number
    // has to be within it.
    for (QLabel*& label : status_) {
        label = new QLabel;
        statusBar()->addWidget(label, 1);
    }

    connect(treeView_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { showChosenFolder(item); });
    // Double-clicking an online folder downloads its messages, a POP3 inbox retrieves its mail.
    connect(treeView_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // A true result means the double-click was used up as a POP3 retrieval; otherwise the
        // folder's menu state decides whether there is something to download.
        if (retrievePop3Inbox(item))
            return;
        if (treeMenuState(ctx_.currentFolder, model_.rowCount() == 0).downloadMessages)
            downloadMessages();
    });
    connect(treeView_, &QTreeWidget::itemExpanded, this, [this] { syncExpansion(); });
    connect(treeView_, &QTreeWidget::itemCollapsed, this, [this] { syncExpansion(); });
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showChosenMessage(); });
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updatePossibleSpamBar);
    connect(&model_, &QAbstractItemModel::modelReset, this, &MainWindow::updatePossibleSpamBar);
    // Many signals can change what the menus should allow, and a single user action may raise
    // several of them. With a single-shot interval of 0, each start() just rearms the timer, and
    // updateMenus() runs once when control is back in the event loop. Code that needs the action
    // states at once has to call updateMenus() itself.
    menuStateTimer_ = new QTimer(this);
    menuStateTimer_->setSingleShot(true);
    menuStateTimer_->setInterval(0);
    connect(menuStateTimer_, &QTimer::timeout, this, [this] { updateMenus(); });
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::scheduleMenuUpdate);
    connect(&model_, &QAbstractItemModel::modelReset, this, &MainWindow::scheduleMenuUpdate);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &MainWindow::scheduleMenuUpdate);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &MainWindow::scheduleMenuUpdate);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &MainWindow::scheduleMenuUpdate);
    connect(treeView_, &QTreeWidget::currentItemChanged, this, &MainWindow::scheduleMenuUpdate);
    connect(pane_->viewer(), &QTextEdit::copyAvailable, this, &MainWindow::scheduleMenuUpdate);
    connect(pane_, &display::ui::MessagePane::messageShown, this, &MainWindow::scheduleMenuUpdate);
    // The application object outlives this window, and focus also moves while widgets are being
    // destroyed. The connection is kept so that the destructor can cut it before that begins.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &MainWindow::scheduleMenuUpdate);
    // Keys of the list itself (Delete, Home, End) are taken from the list's own key events, so
    // they work as soon as the list has them, whatever the window's focus bookkeeping knows yet.
    listView_->installEventFilter(this);
    // With at least one account, a draft continues in the editor; without one, it falls through
    // and opens in a reading window like other messages, since the editor is for mail that has an
    // account to be sent from.
    connect(listView_, &QAbstractItemView::doubleClicked, this, [this] {
        // A draft opens in the editor to be continued.
        if (ctx_.currentFolder.Kind == 102 && pane_->hasMessage() && !ctx_.accounts.empty()) {
            editStoredMessage(pane_->messageFile());
            return;
        }
        openMessageInNewWindow();
    });
    pane_->onMailto = [this](const QString& link) { writeToMailto(link); };
    listView_->setDragEnabled(true);
    listView_->setDragDropMode(QAbstractItemView::DragOnly);
    treeView_->setAcceptDrops(true);
    treeView_->viewport()->setAcceptDrops(true);
    // In a scrolling view the drag events arrive at the viewport and not at the view, so the
    // filter has to sit there; eventFilter() compares against the same object.
    treeView_->viewport()->installEventFilter(this);
    treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (model_.rowCount() == 0)
            return;
        // A deferred menu update may still be waiting on its timer. The popup shares its actions
        // with the menus and tests showLocation below, so their states are brought up to date
        // before it is filled.
        updateMenus();
        QMenu popup(this);
        popup.addAction(actions_[u"openMessage"_s]);
        popup.addAction(actions_[u"reply"_s]);
        popup.addAction(actions_[u"forward"_s]);
        popup.addAction(actions_[u"delete"_s]);
        popup.addAction(actions_[u"aursa"_s]);
        // Where the list gathers several folders, the one of a message.
        if (actions_[u"showLocation"_s]->isEnabled())
            popup.addAction(actions_[u"showLocation"_s]);
        if (ctx_.currentFolder.Kind == 5 && listView_->selectionModel()->hasSelection())
            popup.addAction(u"Send selected Messages"_s, this,
                            [this] { sendQueuedMessages(true); });
        popup.addSeparator();
        popup.addAction(actions_[u"markRead"_s]);
        popup.addAction(actions_[u"markUnread"_s]);
        popup.addAction(actions_[u"markSpam"_s]);
        popup.addAction(actions_[u"markGood"_s]);
        for (const QString& key : {u"blackSender"_s, u"blackDomain"_s, u"whiteSender"_s,
                                   u"whiteDomain"_s, u"addSender"_s})
            popup.addAction(actions_[key]);
        popup.addSeparator();
        popup.addAction(actions_[u"selectAll"_s]);
        popup.addAction(actions_[u"export"_s]);
        popup.exec(listView_->viewport()->mapToGlobal(pos));
    });
    listView_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on a column header sorts by it in that column's natural order (dates newest
    // first, the others A to Z); a second click on the same one reverses. Columns can be
    // dragged into another order.
    listView_->horizontalHeader()->setSectionsClickable(true);
    listView_->horizontalHeader()->setSectionsMovable(true);
    connect(listView_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The two sort orders are 1 and 2, so 3 minus the present one gives the other: 1 becomes 2
        // and 2 becomes 1. A click on another column, or an order of 0 (none yet), starts with
        // that column's own first order instead.
        const int order = column == ctx_.options.SortCol && ctx_.options.SortOrder != 0
                              ? 3 - ctx_.options.SortOrder
                              : display::MessageListModel::firstClickOrder(column);
        applySort(column, order);
    });
    connect(listView_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { sortPopup(pos); });
    connect(treeView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { treeContextMenu(pos); });
    // Copy mode ends by itself after 60000 ms, one minute, so that a forgotten switch does not
    // leave later drags copying. The handler does nothing if move mode is already back; otherwise
    // it says so in the status bar and with a beep.
    copyNotMoveTimer_ = new QTimer(this);
    copyNotMoveTimer_->setSingleShot(true);
    copyNotMoveTimer_->setInterval(60000);
    connect(copyNotMoveTimer_, &QTimer::timeout, this, [this] {
        if (moveMode_)
            return;
        setCopyMode(false);
        showStatus(1, loadMessage(resources::MsgFromNowMessagesMoved));
        QApplication::beep();
    });
    // The order of creation follows the dependencies: the transport is handed plain pointers to
    // the view and the certificate question, and the loader and the folder commands take a
    // reference to the transport. The objects passed in must stay alive for as long as those that
    // use them.
    retrievalView_ = std::make_unique<WindowRetrievalView>(*this);
    // Untrusted server certificates are shown to the user, who may accept one per account.
    certificateQuestion_ = std::make_unique<transport::ui::QtCertificateQuestion>(this);
    transport_ = std::make_unique<retrieval::MailTransport>(ctx_, retrievalView_.get(),
                                                            certificateQuestion_.get());
    loader_ = std::make_unique<MessageLoader>(ctx_, *transport_);
    folderCommands_ = std::make_unique<FolderCommands>(ctx_, *transport_, model_);
    // Encrypted mail is checked and decrypted as it arrives.
    transport_->steps.decryptReceivedMessage = [this](mime::MailMessage& m,
                                                      retrieval::DecryptMode mode) {
        const auto own = mode == retrieval::DecryptMode::Encrypted ? compose::DecryptMode::Encrypted
                         : mode == retrieval::DecryptMode::Plain   ? compose::DecryptMode::Plain
                                                                 : compose::DecryptMode::Automatic;
        // Mail from outside may carry the client's own status headers to look verified.
        compose::removeLocalHeaders(m);
        return compose::decryptReceivedMessage(ctx_, m, false, own);
    };
    // Arriving mail passes the forwarding rules before it is stored.
    retrieval::installForwardingRules(ctx_, *transport_);
    // And the spam checks after each account's retrieval.
    retrieval::installSpamChecks(ctx_, *transport_, ctx_.spamFilter);
    notifier_ = std::make_unique<retrieval::ui::NewMailNotifier>(*transport_);
    connect(notifier_.get(), &retrieval::ui::NewMailNotifier::restoreRequested, this,
            [this] { restoreFromTray(); });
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
    // The menu is emptied and filled again whenever it is about to open, so accounts added,
    // removed or renamed since the last time appear without further bookkeeping.
    connect(getMenu, &QMenu::aboutToShow, this, [this, getMenu] {
        getMenu->clear();
        // Nothing to get mail from yet: the way to set an account up.
        if (ctx_.accounts.empty()) {
            getMenu->addAction(u"Account Settings..."_s, this, [this] { openAccountSettings(); });
            return;
        }
        for (const auto& item : retrieval::MailTransport::getMailMenuItems(ctx_)) {
            if (item.separator) {
                getMenu->addSeparator();
                continue;
            }
            QAction* a = getMenu->addAction(item.caption);
            a->setVisible(item.visible);
            // Tag and kind are copied out of the list entry because the click comes later, when
            // the list this loop walks no longer exists.
            const int tag = item.tag;
            const bool fixed = item.fixed;
            connect(a, &QAction::triggered, this, [this, tag, fixed] {
                // A fixed entry uses its tag as a switch: 1 retrieves with onlyActive set, another
                // value without it. In the remaining entries the tag is an account index, so tag 2
                // fetches mail for ctx_.accounts[2] alone.
                if (fixed)
                    getMessages(tag == 1);
                else
                    getMessages(true, tag);
            });
        }
    });
    toolbar->addWidget(getMessages_);
    // Both labels float over their parent instead of sitting in a layout, the first over the list
    // and the second over the folder panel. That is why showBusy() sizes, places and raises them
    // by hand. They start hidden.
    for (QLabel** panel : {&busypanel_, &busypanel2_}) {
        *panel = new QLabel(panel == &busypanel_ ? listView_ : treePanel_);
        (*panel)->setObjectName(panel == &busypanel_ ? u"busypanel"_s : u"busypanel2"_s);
        (*panel)->setAlignment(Qt::AlignCenter);
        (*panel)->setFrameStyle(QFrame::Panel | QFrame::Raised);
        (*panel)->setAutoFillBackground(true);
        (*panel)->setMargin(8);
        (*panel)->hide();
    }
    // The header buttons below share the menu actions, so the menus have to exist first. Sharing
    // also means that updateMenus() enables or disables a button together with its menu entry.
    buildMenus();
    // The header bar's buttons for the message on display.
    const struct {
        const char16_t* action;
        const char16_t* name;
    } headerButtons[] = {{u"openMessage", u"OpenWbtn"},
                         {u"reply", u"ReplyBtn"},
                         {u"forward", u"ForwardBtn"},
                         {u"delete", u"deleteBtn"}};
    for (const auto& b : headerButtons)
        pane_->addHeaderButton(actions_[QString::fromUtf16(b.action)])
            ->setObjectName(QString::fromUtf16(b.name));
}

// Undoes the links by which something outside the window, or a widget in the middle of its
// destruction, could still call into it: the help opener, the focus connection and the menu timer.
MainWindow::~MainWindow() {
    resources::setHelpOpener({});
    // Widgets losing the focus while they are torn down must not reach a half-gone window.
    disconnect(focusWatch_);
    // The timer is a child object and is deleted by Qt. The pointer is cleared because
    // scheduleMenuUpdate() tests it, so signals sent by the dying list or tree no longer start
    // anything.
    menuStateTimer_ = nullptr;
}

// Second half of the construction, run once the window exists: loads the data, then applies saved
// geometry, panes, style, sorting and columns, and fills the tree last. False means the start was
// given up; started_ then stays unset, so closing the window neither asks a question nor writes
// settings.
bool MainWindow::startUp() {
    app::StartUpNotes notes;
    if (!app::startUp(
            ctx_, folderTree_, [this](int i) { return transport_->fetchFolderList(i); }, &notes))
        return false;
    started_ = true;
    // The text promises that the last restore can be undone, so it is shown only if the folder
    // with the earlier data is really there.
    if (store::takeRestoreNotice(ctx_.configPath()) &&
        QFileInfo(store::previousDataFolder(ctx_.configPath())).isDir())
        ctx_.prompter().information(
            u"This is the first start with the data restored from a backup.\n"
            u"The data from before the restore is kept aside: if anything is missing, "
            u"File > Backup/Restore... > \"Undo the Last Restore\" puts it back."_s);
    const auto& o = ctx_.options;
    if (o.screen.maximized) {
        setWindowState(Qt::WindowMaximized);
    } else {
        setGeometry(o.screen.left, o.screen.top, o.screen.width, o.screen.height);
    }
    // The stored width is raised to the pane's minimum of 200 pixels, the same limit closeEvent()
    // applies when it saves: a stored 150 becomes 200.
    mainSplitter_->setSizes({std::max(o.screen.PanelLeftWidth, 200), width()});
    rightSplitter_->setSizes({o.screen.pnltopHeight, height()});
    // The constructor builds the unswitched arrangement, so the option is reset to match it before
    // switchPanes() is called to change the panes over.
    if (o.switchPanes) {
        ctx_.options.switchPanes = false;
        switchPanes();
    }
    suspend_ = new SuspendWatcher(this);
    // The flag skips both the question and the way into the tray, but not the saving part of
    // closeEvent(), which depends on started_ and shutDown_ alone. Nobody may be there to answer
    // when the machine goes to sleep.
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
    // Sizes are given for 96 dots per inch and scaled from there. At 144 the scale is 1.5, so a
    // tree row gets 19 * 1.5 = 28.5, rounded to 29 pixels, and the status bar 33. Without a screen
    // the scale stays 1.
    const double scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    treeView_->setStyleSheet(u"QTreeView::item { height: %1px; }"_s.arg(qRound(19 * scale)));
    statusBar()->setFixedHeight(qRound(19 * scale) + 4);
    applyVisualStyle(o.VCStyle);
    // The captions come before the columns because the default widths are measured against the
    // header's size hints, which depend on the caption texts.
    model_.setListCaptions(o.SortCol, o.SortOrder);
    showSortIndicator();
    restoreListColumns();
    fillTree();
    showStatus(0, loadMessage(resources::MsgNotConnected));
    // Messages removed without a question are at least counted where the user looks.
    // Shown over the panels for half a minute (the panels change with every folder listed),
    // once the window is on screen: a message shown before would leave the panels beneath it.
    if (const QString removed = app::oldMessagesRemovedText(notes.oldMessagesRemoved);
        !removed.isEmpty())
        QTimer::singleShot(0, this, [this, removed] { statusBar()->showMessage(removed, 30000); });
    // Messages being written when the last run ended without closing its editors.
    MessageEditor::reopenRecoveredMessages(ctx_, *transport_, this);
    // The dialog deletes itself when closed. It is opened through a timer bound to this window, so
    // nothing happens if the window is gone before the 100 ms are over.
    if (o.sihelp) {
        // Opened once the window is on screen; open() keeps the start-up path from blocking.
        QTimer::singleShot(100, this, [this] {
            auto* tips = new display::ui::TipsAndErrorLogDialog(
                ctx_, display::ui::TipsAndErrorLogDialog::Mode::Tips, this);
            tips->setAttribute(Qt::WA_DeleteOnClose);
            tips->open();
        });
    }
    return true;
}

// Returns true when the event is dealt with and must not reach the table. Such a key passes here
// twice: first as ShortcutOverride, where accepting it makes Qt deliver it as a key press instead
// of firing a shortcut, then as that key press, which does the work. Keys with Shift, Ctrl or Alt
// are left alone, while the keypad modifier is allowed so that the keypad's Del, Home and End work
// too.
bool MainWindow::handleListKey(QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
        return false;
    if (key->key() != Qt::Key_Delete && key->key() != Qt::Key_Home && key->key() != Qt::Key_End)
        return false;
    // The list keeps these keys from the window's shortcuts, then acts on the key press.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // The action is the same one the menu uses, so its enabled state decides whether deleting is
    // possible. Its state is refreshed first because an update may still be pending. The key is
    // swallowed even when the action is disabled.
    if (key->key() == Qt::Key_Delete) {
        // Delete deletes, as Shift+Del does everywhere in the window.
        updateMenus();
        if (actions_[u"delete"_s]->isEnabled())
            actions_[u"delete"_s]->trigger();
        return true;
    }
    // Home and End go to the first and the last message (the table's own keys go to the
    // first and last column).
    if (model_.rowCount() == 0)
        return true;
    // End in a list of 5 messages gives row 4 and Home gives row 0; the empty list, for which End
    // would give -1, was dealt with above. Both the current index and the selection are set
    // because showChosenMessage() needs one selected row and a valid current index.
    const int row = key->key() == Qt::Key_End ? model_.rowCount() - 1 : 0;
    listView_->setCurrentIndex(model_.index(row, 0));
    listView_->selectRow(row);
    listView_->scrollTo(model_.index(row, 0));
    return true;
}

// Serves three watched objects: the list for its keys, the list's viewport for width changes, and
// the tree's viewport for messages dragged onto folders. True ends the handling of an event. A
// resize is only noted and still goes on to the viewport itself.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listView_ && handleListKey(event))
        return true;
    // Until the user sizes a column, the default layout follows the list's width.
    if (watched == listView_->viewport() && event->type() == QEvent::Resize && defaultColumns_)
        QTimer::singleShot(0, this, [this] {
            if (defaultColumns_)
                applyDefaultListColumns();
        });
    if (watched != treeView_->viewport())
        return QMainWindow::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    // Qt's drag-enter and drag-move events both derive from the drop event, so one cast fits the
    // three types let through above.
    auto* drop = static_cast<QDropEvent*>(event);
    const QString mime = QString::fromLatin1(display::MessageListModel::kDragMimeType);
    if (!drop->mimeData()->hasFormat(mime)) {
        drop->ignore();
        return true;
    }
    // Entering is accepted wherever the pointer is, because a refusal here would keep the later
    // move events from arriving. Whether a particular folder takes the messages is decided on each
    // move and once more on the drop.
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
        // The drag data is a list of message addresses in UTF-8, one to a line. Empty parts are
        // skipped, so a closing line break adds no empty address.
        const QStringList addresses =
            QString::fromUtf8(drop->mimeData()->data(mime)).split(u'\n', Qt::SkipEmptyParts);
        dropOn(item, addresses);
    }
    drop->setDropAction(moveMode_ ? Qt::MoveAction : Qt::CopyAction);
    drop->accept();
    return true;
}

// Starts the display of the chosen message. The loader finds its file or fetches it, then one of
// three ways leads to showReadMessage(): an unreadable file, a message already in memory, or a
// file read in the background. The busy panel shown on the way has to be taken down on every path,
// since the cursor and the label stay up until showBusy(false).
void MainWindow::showChosenMessage() {
    // Bulk work moves the selection itself; a Shift-held selection is a range being made.
    if (displayHold || (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        return;
    pane_->lastzoom = ctx_.options.FontZoom;
    const QString status = statusText(1);
    const QModelIndexList selected = listView_->selectionModel()->selectedRows();
    const QModelIndex current = listView_->currentIndex();
    // With several rows selected, or none, the pane is left as it is; no busy state has been set
    // yet at this point, so returning is enough.
    if (selected.size() != 1 || !current.isValid())
        return;
    // Each display gets the next number, and the background callback compares its own with the
    // latest. If message A is being read as number 7 when B is chosen as number 8, A's result
    // arrives, finds 7 != 8 and is dropped, leaving the busy state for B to end.
    const quint64 request = ++displayRequest_;
    showBusy(true, loadMessage(resources::MsgLoadingMessagePleaseWait), 0);
    pane_->clearMessageView();
    const display::MessageListRow row = model_.rowAt(current.row());
    MessageLoader::Result got = loader_->locate(row);
    if (got.becameRead && model_.markRowRead(current.row())) {
        // The lookup gives null if the last chosen item has no folder node, so lastItem_ is
        // touched only when it is known. The caption is computed in the node and copied to the
        // tree item, as the tree does not follow the node by itself.
        if (FolderNode* node = nodes_.value(lastItem_)) {
            setUnreadCaption(node, model_.unreadCount());
            lastItem_->setText(0, node->caption);
        }
    }
    // Failures of the server are settled here, and nothing is shown in the pane. If the message is
    // gone from the server the user may have the list loaded anew; other outcomes are reported as
    // an inaccessible mailbox with the account's address. Unreadable is left out because local
    // files can have it too, and it is handled next.
    if (row.online && got.outcome != MessageLoader::Outcome::Loaded &&
        got.outcome != MessageLoader::Outcome::Unreadable) {
        if (got.outcome == MessageLoader::Outcome::GoneFromServer) {
            if (ctx_.prompter().confirmYesNo(
                    loadMessage(resources::MsgSelectedMessageCannotRetrieved))) {
                transport_->showOnlineMessages(ctx_.currentFolder.Location, true);
                showOnlineRows();
            }
        } else {
            ctx_.prompter().warning(got.accountEmail +
                                    loadMessage(resources::MsgMailboxInaccessible));
        }
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                                  model_.unreadCount(), false));
        showBusy(false);
        return;
    }
    // The empty result takes the error branch of showReadMessage(), which warns the user and also
    // ends the busy state.
    if (got.outcome == MessageLoader::Outcome::Unreadable) {
        showReadMessage(row, got.path, status, {});
        return;
    }
    // The message came along with the loader's result, so there is no file to read. Its body lists
    // are filled here, with the same plain or HTML preference that the background reader is given,
    // and the display goes on at once.
    if (got.fetched) {
        display::ReadMessage read;
        read.ok = true;
        read.message = std::move(*got.fetched);
        read.content = display::fillBodyLists(read.message, ctx_.options.plainOrHTML);
        showReadMessage(row, got.path, status, std::move(read));
        return;
    }
    const QString location = ctx_.currentFolder.Location;
    // The callback gets copies of the row, location, path and status because the list may be
    // refilled or sorted before the reading is done, and a reference into the model would then
    // point to something else.
    const bool background = display::readMessageInBackground(
        this, got.path, ctx_.mainPassword(), ctx_.options.plainOrHTML,
        [this, request, row, location, path = got.path, status](display::ReadMessage&& read) {
            // A newer choice is being read: it ends the waiting.
            if (request != displayRequest_)
                return;
            // The folder changed or the row went away meanwhile: nothing to show it for.
            const QModelIndex now = listView_->currentIndex();
            // The address is compared and not the row number: after a sort or a deletion the same
            // number can belong to another message. Being the latest request, this one also has to
            // end the busy state itself.
            if (ctx_.currentFolder.Location != location || !now.isValid() ||
                model_.rowAt(now.row()).address != row.address) {
                showBusy(false);
                return;
            }
            showReadMessage(row, path, status, std::move(read));
        });
    // The window stays usable while the message is read: the cursor says "working", not "wait".
    if (background)
        QApplication::changeOverrideCursor(Qt::BusyCursor);
}

// Common end of the ways through showChosenMessage(). It works out the encryption status, hands
// the message to the pane, asks or warns where needed, and ends the busy state whether or not the
// message could be read.
void MainWindow::showReadMessage(const display::MessageListRow& row, const QString& path,
                                 const QString& status, display::ReadMessage&& read) {
    if (read.ok) {
        QString encstatus;
        int verification = 0;
        int lastStatus = 0;
        // Three cases in order: the body is still encrypted; it is readable but its headers tell
        // of an earlier decryption; or neither. Only the second can carry a verification result,
        // so the value stays 0 in the others and no warning follows.
        if (read.content.encrypted) {
            encstatus = loadMessage(resources::MsgEncrypted);
        } else if (compose::readEncryptionHeaders(read.message, lastStatus)) {
            // An online message's server copy stays encrypted.
            encstatus =
                loadMessage(row.online ? resources::MsgEncrypted : resources::MsgEncrypted234);
            verification = compose::readVerificationStatus(read.message);
        } else {
            encstatus = loadMessage(resources::MsgEncrypted207);
        }
        // Both answers are taken before the content is moved into the pane. After the move
        // read.content no longer holds its data, so asking it later could miss an attached key.
        const bool offerKey = read.content.attachments.contains(
            QString::fromUtf16(compose::kPublicKeyAttachmentName));
        const bool encrypted = read.content.encrypted;
        // Only one of the two path arguments is filled: the first for a stored message, the second
        // for an online one. The pane can thus tell a local file from a server message's copy.
        pane_->showMessage(std::move(read.message), std::move(read.content),
                           row.online ? QString() : path, row.online ? path : QString(), encstatus);
        if (verification > 0)
            ctx_.prompter().warning(compose::verificationStatusText(verification));
        // A key sent by a sender not yet linked to one is taken in right away.
        if (offerKey) {
            compose::ui::QtEncryptionDialogs dialogs(ctx_, this);
            compose::offerPublicKeyImport(ctx_, pane_->message(), encrypted, dialogs);
        }
        showStatus(1, status);
    } else {
        ctx_.prompter().warning(loadMessage(resources::MsgErrorMessageCanotRead));
    }
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                              model_.unreadCount(), false));
    // Replaces the count with the message's folder, cut off before the local root. A path ending
    // in "Local Folders/Work/12.msg" is shown as "Local Folders/Work"; a path without that root
    // keeps its full folder.
    if (ctx_.currentFolder.Kind == 11) {
        const qsizetype at = path.indexOf(u"Local Folders"_s);
        showStatus(1, loadMessage(resources::MsgLocation) +
                          QFileInfo(at >= 0 ? path.mid(at) : path).path());
    }
    showBusy(false);
}

// Brings the message count in the status bar and the unread number in the tree caption in line
// with the model after rows were changed or removed. It does not reload the folder.
void MainWindow::afterListChange() {
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                              model_.unreadCount(), false));
    if (FolderNode* node = nodes_.value(lastItem_)) {
        setUnreadCaption(node, model_.unreadCount());
        lastItem_->setText(0, node->caption);
    }
}

// Puts the rows collected in onlineRows_ on display and takes them over, so they must have been
// gathered for the folder that is now current. A folder belonging to no account gives index -1 and
// an empty address.
void MainWindow::showOnlineRows() {
    const int account = store::getAccountOfLocation(ctx_, ctx_.currentFolder.Location);
    model_.setRows(std::move(onlineRows_),
                   account >= 0 ? ctx_.accounts[size_t(account)].UserEmail : QString(),
                   ctx_.currentFolder.Location);
    // A moved-from list may hold anything, so it is emptied explicitly before the next listing
    // collects rows in it.
    onlineRows_.clear();
    const auto& o = ctx_.options;
    model_.sortBy(o.SortCol, o.SortOrder);
    const int unread = model_.unreadCount();
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(), unread,
                                                              ctx_.cancel.isRequested()));
    if (FolderNode* node = nodes_.value(lastItem_)) {
        setUnreadCaption(node, unread);
        lastItem_->setText(0, node->caption);
    }
    // Spam the folder's check moved out.
    if (!spamNotice_.isEmpty() && !statusText(1).endsWith(spamNotice_))
        showStatus(1, statusText(1) + spamNotice_);
    // The notice belongs to one listing. It is added after the count, unless the text already ends
    // with it, and is then cleared so that the next folder does not repeat it.
    spamNotice_.clear();
}

// Open IMAP connections are closed before the accounts they belong to can be edited. With no
// account yet, the dialog goes straight to adding one, and giving that up ends the whole command.
// The tree is rebuilt only after the dialog was accepted.
void MainWindow::openAccountSettings() {
    transport_->closeIMAP();
    AccountSettingsDialog dialog(ctx_, *transport_, this);
    if (ctx_.accounts.empty() && !dialog.addAccount())
        return;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Accounts that have a folder list keep it; a new IMAP account's list is fetched now, or
    // it would show no folders at all.
    folderTree_.populateTreeView(ctx_, false,
                                 [this](int i) { return transport_->fetchFolderList(i); });
    fillTree();
}

// Returns null when there is no account to send from, after a warning, so callers have to test the
// result. Otherwise the new editor is already on screen. Whenever it saves into the folder on
// display, the list is refreshed; a save elsewhere leaves the list and its selection alone.
MessageEditor* MainWindow::writeMessage() {
    if (ctx_.accounts.empty()) {
        ctx_.prompter().warning(u"Please create an email account before sending email.\nClick "
                                "Account Settings to create an account now!"_s);
        return nullptr;
    }
    auto* editor = new MessageEditor(ctx_, *transport_, this);
    editor->folderSaved = [this](const QString& folder) {
        if (ctx_.currentFolder.Location == folder)
            refreshFolder();
    };
    editor->insertSignature();
    // Only the signature: closing it untouched asks nothing.
    editor->notsaved = false;
    editor->show();
    return editor;
}

MessageEditor* MainWindow::replyToShown() {
    // A reply to a local message may be filed beside it; an online one's folder is not local.
    const QString folder = (ctx_.currentFolder.Status & store::ofOnline)
                               ? QString()
                               : QFileInfo(pane_->messageFile()).absolutePath() + u'/';
    return replyToShownMessage(ctx_, *transport_, *pane_, folder, this);
}

bool MainWindow::forwardShown() {
    // The list stays as it is, with the same message chosen.
    return forwardShownMessage(ctx_, *transport_, *pane_, true, this);
}

// Loads before showing, so a file that cannot be read never produces an empty editor. In that case
// the editor is deleted at once, which is possible because it has not been shown, and null is
// returned.
MessageEditor* MainWindow::editStoredMessage(const QString& file) {
    auto* editor = new MessageEditor(ctx_, *transport_, this);
    editor->folderSaved = [this](const QString& folder) {
        if (ctx_.currentFolder.Location == folder)
            refreshFolder();
    };
    if (!editor->loadMessage(file)) {
        ctx_.prompter().warning(u"The message %1 cannot be read."_s.arg(file));
        delete editor;
        return nullptr;
    }
    editor->show();
    return editor;
}

void MainWindow::writeToMailto(const QString& link) {
    MessageEditor* editor = writeMessage();
    if (!editor)
        return;
    editor->applyMailto(link);
    editor->setWindowModality(Qt::ApplicationModal);
}

// Gives file paths for the selected rows. A local row's address is its path, while an online row's
// address is turned into the path of its cached copy. If the online folder has no matching account
// its rows are left out, so the result can be shorter than the selection.
QStringList MainWindow::selectedMessageFiles() const {
    QStringList files;
    const store::CurrentFolder& folder = ctx_.currentFolder;
    const bool online = folder.Status & store::ofOnline;
    const int account = online ? currentOnlineAccount() : -1;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows()) {
        const display::MessageListRow& r = model_.rowAt(i.row());
        if (!online)
            files.append(r.address);
        else if (account >= 0)
            files.append(store::getOnlineCacheFile(
                ctx_, r.address, ctx_.accounts[size_t(account)].UserEmail, folder.Location));
    }
    return files;
}

// Gathers the selected rows into one training request, lets markMessages() carry it out, and then
// updates marks, list and status. Nothing has been changed when it returns early because of an
// empty selection, a refused question or a missing account.
void MainWindow::markSelectedMessages(bool spam) {
    QList<int> rows;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        rows.append(i.row());
    if (rows.isEmpty())
        return;
    // One or two messages are marked without a question; from three on the user has to confirm.
    if (rows.size() >= 3 &&
        !ctx_.prompter().confirmYesNo(
            (spam ? u"Do you want to mark as Spam the %1 selected messages?"_s
                  : u"Do you want to mark as NOT Spam the %1 selected messages?"_s)
                .arg(rows.size())))
        return;
    // Sorting through reverse iterators puts the highest row first: 2, 7, 5 becomes 7, 5, 2. The
    // request lists the messages in that order.
    std::sort(rows.rbegin(), rows.rend());
    TrainingRequest request;
    request.spam = spam;
    const store::CurrentFolder& folder = ctx_.currentFolder;
    request.inTrash = folder.Location.compare(store::getLocalSpecialFolder(ctx_, u"Trash"_s),
                                              Qt::CaseInsensitive) == 0;
    const bool online = folder.Status & store::ofOnline;
    if (online) {
        // The index is used for the cache paths below, so a folder without an account has to stop
        // here; a negative value would index outside ctx_.accounts.
        request.account = currentOnlineAccount();
        if (request.account < 0)
            return;
        request.serverFolder = store::getImapFolderName(folder.Location);
        request.treePath = folder.Location;
    }
    for (int row : rows) {
        const display::MessageListRow& r = model_.rowAt(row);
        if (online) {
            // For online messages the two lists are filled side by side, so the same position in
            // uids and files stands for the same message. Local messages have files only.
            request.uids.append(r.address);
            request.files.append(store::getOnlineCacheFile(
                ctx_, r.address, ctx_.accounts[size_t(request.account)].UserEmail,
                folder.Location));
        } else {
            request.files.append(r.address);
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int returnedToInbox = 0;
    const TrainingOutcome outcome = markMessages(ctx_, *transport_, request, &returnedToInbox);
    // The cursor is restored before the outcome is looked at, so a warning does not appear under
    // an hour-glass.
    QApplication::restoreOverrideCursor();
    if (outcome == TrainingOutcome::FetchFailed) {
        ctx_.prompter().warning(loadMessage(resources::MsgSomeMailboxesUnreadable));
        return;
    }
    // Either way the user decided: the rows lose their possible-spam mark.
    model_.possibleSpamChanged();
    updatePossibleSpamBar();
    // Spam that the server kept was reported by the marking and stays listed.
    if ((spam && !request.inTrash) || returnedToInbox > 0) {
        pane_->clearMessageView();
        refreshFolder();
    }
    // Written after the refresh, which sets the status line for the list, so that this text is the
    // one left standing.
    if (!spam) {
        showStatus(1, rows.size() == 1 ? u"The selected message was marked as NOT Spam."_s
                                       : u"The %1 selected messages were marked as NOT Spam."_s.arg(
                                             rows.size()));
    }
}

// Runs after a change of selection, after a model reset and after marking, and tells the bar how
// many of the selected rows carry the mark.
void MainWindow::updatePossibleSpamBar() {
    int count = 0;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        count += model_.isPossibleSpam(model_.rowAt(i.row())) ? 1 : 0;
    possibleSpamBar_->showFor(count);
}

// The names are collected before the dialogs open, so the user confirms exactly the messages that
// are sent. Refusing the question, cancelling the account choice or choosing none leaves the queue
// untouched.
void MainWindow::sendQueuedMessages(bool selectedOnly) {
    const QStringList names = selectedOnly ? selectedPaths() : retrieval::queuedMessageNames(ctx_);
    if (!retrieval::confirmSendQueue(ctx_.prompter(), names))
        return;
    SelectAccountDialog choose(ctx_, this);
    choose.setWindowTitle(QString::fromUtf16(retrieval::kSelectSmtpServerCaption));
    choose.hideDestination();
    if (choose.exec() != QDialog::Accepted || choose.selectedAccount() < 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window lives on the stack and is handed to sendQueue() by pointer, so sending has to be
    // finished before this method ends.
    retrieval::ui::SendingWindow window(this);
    window.show();
    retrieval::sendQueue(ctx_, *transport_, names, choose.selectedAccount(), &window);
    window.close();
    QApplication::restoreOverrideCursor();
    refreshFolder();
}

// Fetches mail for one account if an index is given, otherwise for the accounts that onlyActive
// selects. A call during a running retrieval is ignored, which matters because the button and menu
// can still be reached while it runs.
void MainWindow::getMessages(bool onlyActive, int account) {
    if (transport_->retrievalRunning)
        return;
    if (ctx_.accounts.empty()) {
        if (ctx_.prompter().confirmYesNo(u"No mail account is set up yet. Do you want to add "
                                         "one in Account Settings now?"_s))
            openAccountSettings();
        return;
    }
    // A stop request stays set until it is cleared; one left from earlier work would otherwise end
    // this retrieval before it began.
    ctx_.cancel.reset();
    if (account >= 0) {
        transport_->getMessagesForAccount(account);
    } else {
        int total = 0, spam = 0;
        transport_->retrieveEmailFromAllAccounts(onlyActive, total, spam);
    }
    refreshTreeDecorations();
    // The folder on display may have received mail.
    if (lastItem_ && !(ctx_.currentFolder.Status & store::ofOnline))
        refreshFolder();
    // Comes after the refresh, since that rewrites the status line and would wipe out a notice
    // added earlier.
    if (!spamNotice_.isEmpty() && !statusText(1).endsWith(spamNotice_))
        showStatus(1, statusText(1) + spamNotice_);
    spamNotice_.clear();
}

// Decrypts stored copies of the selected messages in bulk and then brings the rows and the pane up
// to date. It goes through four steps: fetch missing copies, work out the file for each row,
// decrypt, and reread the records.
void MainWindow::decryptSelected() {
    const QModelIndexList selection = listView_->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    QList<int> rows;
    for (const QModelIndex& i : selection)
        rows.append(i.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // An online message not read here yet is fetched first: decrypting works on its copy.
    folderCommands_->online().fetchMissingCopies(folderCommands_->online().messagesOf(rows));
    // Only stored copies are decrypted: an online row's offline copy, never the server's. The
    // Global Inbox lists offline copies and local messages by their files.
    QList<compose::SelectedMessage> messages;
    const bool onlineFolder = ctx_.currentFolder.Status & store::ofOnline;
    const int account = store::getAccountOfLocation(ctx_, ctx_.currentFolder.Location);
    for (int row : rows) {
        const display::MessageListRow& r = model_.rowAt(row);
        // Rows of an online folder listed from its offline copies (no server) name their files.
        if (!r.online || r.address.endsWith(u".msg"_s))
            messages.append({r.address, r.online || r.offlineCopy || onlineFolder});
        else if (account >= 0)
            messages.append({store::getOnlineCacheFile(ctx_, r.address,
                                                       ctx_.accounts[size_t(account)].UserEmail,
                                                       ctx_.currentFolder.Location),
                             true});
    }
    // While the flag is set, showChosenMessage() returns at once. It is needed because the
    // progress callback processes events, and a change of selection arriving then would start a
    // display in the middle of the work. The same event processing lets keyReleaseEvent() receive
    // Esc.
    displayHold = true;
    showBusy(true);
    const compose::BulkDecryptionResult result =
        compose::decryptSelected(ctx_, messages, [this](const QString& text) {
            showStatus(1, text);
            QApplication::processEvents();
        });
    displayHold = false;
    showBusy(false);
    if (!result.started)
        return;
    // Rows listed from their records show what the records say now: a sender and subject
    // that a signature vouched for, the unread mark of a decrypted local message.
    if (!model_.isOnlineList() && !onlineFolder) {
        // Only rows whose record could be read are updated, so a failed lookup leaves the row as
        // it was.
        for (const compose::SelectedMessage& m : messages) {
            const store::MessageRecord info = m.offlineCopy ? store::readOfflineInfo(ctx_, m.path)
                                                            : store::readInfo(ctx_, m.path);
            if (info.result)
                model_.setRowInfo(m.path, info);
        }
        afterListChange();
    }
    // A single message is loaded again to show its decrypted text. After a bulk run the pane is
    // emptied, since what it shows may be from before the decryption.
    if (selection.size() < 2)
        showChosenMessage();
    else
        pane_->clearMessageView();
}

// Opens the message on display in a window of its own, connected back to this one for replies,
// forwarding, mailto links and deletion. It works from the pane, not the list, so a message must
// be shown there, and one still encrypted is refused with a hint.
void MainWindow::openMessageInNewWindow() {
    if (!pane_->hasMessage())
        return;
    if (pane_->content().encrypted) {
        ctx_.prompter().information(loadMessage(resources::MsgDecryptBeforeNewWindow));
        return;
    }
    // Kind 2 is chosen only if the message has an HTML body and the pane's view selector stands at
    // its second entry; everything else opens as kind 1.
    const int kind =
        !pane_->content().html.isEmpty() && pane_->viewCombo()->currentIndex() == 1 ? 2 : 1;
    auto* window = new display::ui::MessageWindow(ctx_);
    window->pane()->onMailto = [this](const QString& link) { writeToMailto(link); };
    connect(window, &display::ui::MessageWindow::replyRequested, this, [this, window] {
        const QString folder =
            window->online ? QString() : QFileInfo(window->filename).absolutePath() + u'/';
        replyToShownMessage(ctx_, *transport_, *window->pane(), folder, this);
    });
    connect(window, &display::ui::MessageWindow::forwardRequested, this, [this, window] {
        forwardShownMessage(ctx_, *transport_, *window->pane(), false, window);
    });
    FolderNode* node = nodes_.value(lastItem_);
    // The folder's name, without the unread count its caption shows.
    QString folderText = node ? stripUnreadCount(node->folderName()) : QString();
    // An online message (also an offline copy in the Global Inbox) is deleted on its server.
    const QList<int> rows = selectedRows();
    // A reference is taken only for exactly one selected row, and it counts only if its file is
    // the one the pane shows. The selection may have moved on, and the new window would otherwise
    // delete a different message on the server.
    const MessageRef shown =
        rows.size() == 1 ? folderCommands_->online().messageOf(rows.first()) : MessageRef{};
    const bool online = shown.online() && shown.file == pane_->messageFile();
    if (online) {
        folderText = shown.treePath;
        // The reference is captured by value, as the delete may come long after the selection here
        // has changed.
        window->deleteOnline = [this, shown] { return deleteFromMessageWindow(shown); };
    }
    if (!window->open(pane_->messageFile(), online, kind, pane_->viewer()->imagesOn(),
                      ctx_.currentFolder.Kind == 6, folderText)) {
        delete window;
        return;
    }
    // Connected only after open() has succeeded; on failure the window is deleted above. The row
    // is removed by the file's address, which does nothing to the rest of the list, and the count
    // is written anew.
    connect(window, &display::ui::MessageWindow::messageDeleted, this, [this](const QString& file) {
        // The pane may show another message by now.
        if (pane_->messageFile() == file)
            pane_->clearMessageView();
        model_.removeAddresses({file});
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                                  model_.unreadCount(), false));
    });
    window->show();
}

// With a filter set the text compares rows shown with rows in the folder, for instance "3 of 20
// messages match the filter"; without one it is the normal count.
void MainWindow::showFilterCount() {
    if (model_.filter().isEmpty()) {
        showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                                  model_.unreadCount(), false));
        return;
    }
    showStatus(
        1, u"%1 of %2 messages match the filter"_s.arg(model_.rowCount()).arg(model_.totalCount()));
}

void MainWindow::showStatus(int panel, const QString& text) {
    status_[panel]->setText(text);
}

QString MainWindow::statusText(int panel) const {
    return status_[panel]->text();
}

// Qt keeps override cursors on a stack, so busyCursors_ counts those pushed here. One call with
// false takes them all off: after three nested calls with true, three are popped. Cursors set
// directly through QApplication are not counted and must be restored by whoever set them.
void MainWindow::showBusy(bool blBusy) {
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

// Like the other overload, with a message over the list (location 0) or over the folder panel.
// Ending it hides just that panel but still pops every counted cursor.
void MainWindow::showBusy(bool blBusy, const QString& m, int location) {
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
        // Centred over the list: a panel 200 wide in a list 600 wide starts at x = 200. Over the
        // folder panel it is centred across and set level with the current item, or at the top if
        // there is none.
        panel->move((listView_->width() - panel->width()) / 2,
                    (listView_->height() - panel->height()) / 2);
    } else {
        int top = 0;
        if (QTreeWidgetItem* item = treeView_->currentItem())
            top = treeView_->mapTo(treePanel_, treeView_->visualItemRect(item).topLeft()).y();
        panel->move((treePanel_->width() - panel->width()) / 2, top);
    }
    panel->show();
    panel->raise();
    // Painted at once, because the work that follows may block the event loop, and an ordinary
    // update would appear only when it is over.
    panel->repaint();
}

// Acts on the first showing after a successful startUp(). Later showings, such as the return from
// the tray, must not change the folder the user has chosen.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_ || !started_)
        return;
    shownOnce_ = true;
    // The default column widths share the list's real width, known only once it is shown.
    if (defaultColumnsPending_)
        QTimer::singleShot(0, this, [this] { applyDefaultListColumns(); });
    // Selects the first child of the first top-level item, if both exist. Setting the current item
    // raises currentItemChanged, and through it showChosenFolder() lists the folder.
    if (QTreeWidgetItem* global =
            treeView_->topLevelItemCount() ? treeView_->topLevelItem(0)->child(0) : nullptr)
        treeView_->setCurrentItem(global);
    app::showLockOutWarning(ctx_);
}

// Works in two stages. The first may refuse the close: by going to the tray, or because the user
// says no. The second ends the session and saves, and shutDown_ makes sure it runs once even if
// close() is called again. A window whose startUp() failed skips both.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (started_ && !shutDown_ && !ctx_.dataCleared && !closeWithoutAsking_) {
        if (!exitRequested_ && ctx_.options.minimizeInsteadClosing) {
            event->ignore();
            minimizeToTray();
            return;
        }
        QString question =
            loadMessage(resources::MsgCloseQuestion) + crypto::productDisplayName() + u'?';
        if (!ctx_.configFolderExists())
            question = loadMessage(resources::MsgConfigFolderGone) + u"\n\n"_s + question;
        // Cleared before the question, so that after a "no" the next click on the close button
        // goes to the tray again if that option is set.
        exitRequested_ = false;
        if (!ctx_.prompter().confirmYesNo(question)) {
            event->ignore();
            return;
        }
    }
    if (started_ && !shutDown_) {
        shutDown_ = true;
        // Running work is stopped and the connections are closed before anything is saved, so no
        // retrieval goes on while shutDown() writes the settings.
        notifier_->stopAutoCheck();
        ctx_.cancel.request();
        transport_->disconnectPOP3();
        transport_->closeIMAP();
        syncExpansion();
        auto& screen = ctx_.options.screen;
        screen.maximized = isMaximized();
        // A maximized window keeps the position and size stored before; saving the full-screen
        // numbers would leave it nothing smaller to return to.
        if (!screen.maximized) {
            screen.left = geometry().left();
            screen.top = geometry().top();
            screen.width = geometry().width();
            screen.height = geometry().height();
        }
        screen.PanelLeftWidth = std::max(mainSplitter_->sizes().value(0), 200);
        screen.pnltopHeight = rightSplitter_->sizes().value(0);
        if (!ctx_.dataCleared)
            saveListColumns();
        // Has to come after the tree state and the sizes have been put into ctx_, as it is the
        // step that saves them. A failure is reported only while the configuration folder still
        // exists.
        const int failures = shutDown(ctx_, folderTree_);
        if (failures > 0 && ctx_.configFolderExists())
            ctx_.prompter().warning(loadMessage(resources::MsgSettingsNotSaved));
    }
    event->accept();
}

QStringList MainWindow::selectedPaths() const {
    QList<int> rows;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        rows.append(i.row());
    return folderCommands_->localPaths(rows);
}

void MainWindow::exportSelected() {
    folderCommands_->exportRows(selectedRows());
}

void MainWindow::importIntoFolder() {
    if (folderCommands_->importMessages())
        refreshFolder();
}

void MainWindow::deleteSelected() {
    QList<int> rows;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        rows.append(i.row());
    const bool changed = folderCommands_->deleteMessages(rows, [this] {
        listView_->clearSelection();
        pane_->clearMessageView();
    });
    if (changed)
        afterListChange();
}

// Closing follows only if the data was really cleared. closeEvent() skips its question and the
// column file once ctx_.dataCleared is set, so cleared data is not written back there.
void MainWindow::clearAllData() {
    if (!app::clearAllData(ctx_))
        return;
    close();
}

// Hides the window behind a tray icon and starts the automatic mail check, which restoreFromTray()
// stops again. On a desktop without a tray it minimizes in the ordinary way, since a hidden window
// could not be brought back. The icon and its menu are made on first use and then kept.
void MainWindow::minimizeToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        auto* menu = new QMenu(this);
        connect(menu->addAction(u"Restore"_s), &QAction::triggered, this,
                [this] { restoreFromTray(); });
        connect(menu->addAction(u"Exit"_s), &QAction::triggered, this, [this] {
            // The flag makes closeEvent() pass over the minimize option, which would otherwise
            // send the window straight back to the tray. The window is restored first so that the
            // closing question has a visible parent.
            exitRequested_ = true;
            restoreFromTray();
            close();
        });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                        restoreFromTray();
                });
    }
    // Taken before hide(), so that a maximized window comes back maximized.
    stateBeforeTray_ = windowState();
    tray_->setToolTip(loadMessage(resources::MsgDoubleClickTrayIcon));
    QString balloon = loadMessage(resources::MsgDoubleClickVextralQuillpost);
    if (ctx_.options.autocheckemail)
        balloon += u'\n' + loadMessage(resources::MsgEmailCheckedAutomatically);
    // The error counts of the accounts start from zero for the unattended checks that begin here.
    for (auto& account : ctx_.accounts)
        account.nError = 0;
    notifier_->setTrayIcon(tray_);
    notifier_->startAutoCheck(ctx_.options.autocheckemailtime, ctx_.options.autocheckemail);
    hide();
    // The icon has to be visible before its balloon can be shown.
    tray_->show();
    tray_->showMessage(loadMessage(resources::MsgQvkRunningWindowsTray), balloon);
}

void MainWindow::restoreFromTray() {
    notifier_->stopAutoCheck();
    if (tray_)
        tray_->hide();
    // Only the minimized bit is taken out; the rest of the remembered state, such as maximized, is
    // kept.
    setWindowState(stateBeforeTray_ & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

namespace {
// The list's column widths and order as the header saves them, under the fixed key like the
// options file. A file of its own: the options file's format stays as it is.
constexpr char16_t kListColumnsFile[] = u"listcolumns.dat";
} // namespace

// Uses the saved widths and order if the file can be read and the header accepts them. Otherwise
// the defaults are applied, and only then are the viewport filter and the two connections set up
// that keep them following the window until the user changes a column.
void MainWindow::restoreListColumns() {
    QHeaderView* header = listView_->horizontalHeader();
    const QString file = ctx_.configPath() + QString::fromUtf16(kListColumnsFile);
    if (const auto state = crypto::readEncryptedFile(file, ctx_.fixedKey());
        state && header->restoreState(*state))
        return;
    defaultColumnsPending_ = true;
    defaultColumns_ = true;
    applyDefaultListColumns();
    listView_->viewport()->installEventFilter(this);
    // A drag on the header sizes a column by hand (the last one also stretches by itself).
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // The header also reports widths changed by the program or by stretching. A held left
        // button, outside applyDefaultListColumns(), is what tells a drag by the user from those.
        if (!applyingColumns_ && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            defaultColumns_ = false; // kept as the user set them from now on
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { defaultColumns_ = false; });
}

// First run (or an unreadable file): Subject and From get the room; Date and Size are never
// narrower than their captions with the sort mark; To takes what is left.
void MainWindow::applyDefaultListColumns() {
    defaultColumnsPending_ = false;
    // Marks the resizing below as the program's own for the sectionResized handler, and restores
    // the old value on leaving the method.
    const QScopedValueRollback applying(applyingColumns_, true);
    QHeaderView* header = listView_->horizontalHeader();
    const auto at = [header](int column, int width) {
        header->resizeSection(column, std::max(width, header->sectionSizeHint(column)));
    };
    // In a viewport of 800 pixels, with captions that fit, 800 - 125 - 66 leaves 609: Subject gets
    // 274, From 182 and To 152, the fractions being cut off. Narrower viewports are counted as
    // 400. Date and Size are read back from the header because their captions may have made them
    // wider than asked.
    const int available = std::max(listView_->viewport()->width(), 400);
    at(display::MessageListModel::DateColumn, 125);
    at(display::MessageListModel::SizeColumn, 66);
    const int rest = available - header->sectionSize(display::MessageListModel::DateColumn) -
                     header->sectionSize(display::MessageListModel::SizeColumn);
    at(display::MessageListModel::SubjectColumn, rest * 45 / 100);
    at(display::MessageListModel::FromColumn, rest * 30 / 100);
    at(display::MessageListModel::ToColumn, rest * 25 / 100);
}

void MainWindow::saveListColumns() {
    // Columns nobody has sized keep following the window: nothing to keep.
    if (!ctx_.configFolderExists() || defaultColumns_)
        return;
    crypto::writeEncryptedFile(ctx_.configPath() + QString::fromUtf16(kListColumnsFile),
                               listView_->horizontalHeader()->saveState(), ctx_.fixedKey());
}

// Does nothing before the menus are built or once the destructor has cleared the timer. Starting a
// timer that already runs just rearms it, so calls in a row lead to one update.
void MainWindow::scheduleMenuUpdate() {
    if (menuStateTimer_ && !actions_.isEmpty())
        menuStateTimer_->start();
}

// Does nothing more when no message changed its state. Otherwise the tree caption and the status
// line are recounted from the model, without listing the folder again.
void MainWindow::markSelectedRead(bool read) {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int changed = folderCommands_->online().markRead(rows, read);
    QApplication::restoreOverrideCursor();
    if (changed == 0)
        return;
    if (FolderNode* node = nodes_.value(lastItem_)) {
        setUnreadCaption(node, model_.unreadCount());
        lastItem_->setText(0, node->caption);
    }
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                              model_.unreadCount(), false));
}

// A window in the tray goes through restoreFromTray(), so that the automatic check is stopped and
// the icon hidden as well; a window merely minimized or covered is raised directly.
void MainWindow::bringToFront() {
    if (tray_ && tray_->isVisible()) {
        restoreFromTray();
        return;
    }
    if (!isVisible())
        return; // still logging on: the log-on dialog is the window in front
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    // Esc stops work that runs (its hour-glass is up); a stray Esc while idle must not stop
    // the next operation before it has begun.
    if (event->key() == Qt::Key_Escape && QApplication::overrideCursor())
        ctx_.cancel.request();
    if (event->modifiers() & Qt::ControlModifier) {
        // The equals key counts as plus because on many keyboards the two share a key, so Ctrl and
        // that key zoom in without Shift.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            zoom(1);
        else if (event->key() == Qt::Key_Minus)
            zoom(-1);
    }
    QMainWindow::keyReleaseEvent(event);
}

} // namespace qp::app::ui
