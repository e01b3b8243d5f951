// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpamListCommands.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/BackupDialog.h"
#include "app/ui/ForwardingRulesDialog.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PreferencesDialog.h"
#include "app/ui/SpamListDialog.h"

#include "app/FolderCommands.h"
#include "app/MessageLoader.h"
#include "app/ui/WindowRetrievalView.h"

#include "app/Context.h"
#include "app/GlobalInboxCommands.h"
#include "app/MainPassword.h"
#include "app/Session.h"
#include "app/ui/SuspendWatcher.h"
#include "compose/BulkDecryption.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "crypto/Scrambler.h"
#include "crypto/SymmetricCodec.h"
#include "display/GlobalInbox.h"
#include "display/ui/MessageListDelegate.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessagePrinting.h"
#include "display/ui/MessageViewer.h"
#include "display/ui/MessageWindow.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "keys/ContactLookups.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/KeyManagerDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "mime/MailMessage.h"
#include "mime/MimeInit.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "store/MessageStore.h"
#include "transport/ui/QtCertificateQuestion.h"

#include "app/FolderTree.h"
#include "config/OptionsFile.h"
#include "platform/FileIo.h"
#include "store/FolderOperations.h"
#include "store/ImportExport.h"
#include "store/StorePaths.h"

#include <QActionGroup>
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
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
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

// The main window's menus and actions: building them, and keeping their states in step with
// the folder and message on display.
namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

// Creates the window's menu commands once, then sets their state from the folder, the selected
// rows and the message on display. Commands made through the local helper add() are kept in
// actions_ under a text key, and updateMenus, sortPopup and other methods find them there. A key
// that was never entered would give a null action, so the keys must agree on both sides. States
// are computed afresh when a menu is about to show. The remaining methods carry out commands for
// sorting, styles, zoom, panes and copy mode, and open the help, about, log and backup windows.
void MainWindow::buildMenus() {
    // A key used twice would replace the earlier entry in actions_, so keys have to be unique over
    // all menus, the tree's included.
    const auto add = [this](QMenu* menu, const QString& key, const QString& text, auto slot,
                            const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(key); // tests and tools find commands by it, as they are in any language
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        // triggered comes from a click or a shortcut, not from setChecked(). That lets updateMenus
        // tick actions without carrying out their commands. For a checkable action the tick has
        // already changed when the slot runs, so the slots read isChecked() as the state the user
        // wants.
        connect(a, &QAction::triggered, this, slot);
        actions_.insert(key, a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(u"&File"_s);
    add(file, u"export"_s, loadMessage(resources::MsgExportSelectedMessagesNon),
        [this] { exportSelected(); });
    add(file, u"import"_s, u"Import Messages into current Folder..."_s,
        [this] { importIntoFolder(); });
    add(file, u"backup"_s, u"Backup/Restore..."_s, [this] { openBackupWindow(); });
    add(file, u"clear"_s, u"Clear All Data..."_s, [this] { clearAllData(); });
    add(
        file, u"printPreview"_s, u"Print Preview..."_s, [this] { printPreview(); },
        QKeySequence(u"Ctrl+P"_s));
    add(file, u"exit"_s, u"E&xit"_s, [this] {
        // Set before close(), which runs closeEvent before it returns; by then the wish to leave
        // must be known.
        exitRequested_ = true;
        close();
    });

    QMenu* edit = menuBar()->addMenu(u"&Edit"_s);
    add(
        edit, u"copy"_s, u"Copy"_s, [this] { pane_->viewer()->copy(); }, QKeySequence::Copy);
    add(
        edit, u"find"_s, u"Find"_s, [this] { pane_->findInMessage(); }, QKeySequence::Find);
    add(
        edit, u"search"_s, u"Multi-file Offline Search..."_s, [this] { openSearchWindow(); },
        QKeySequence(u"Ctrl+Shift+F"_s));
    add(
        edit, u"quickFilter"_s, u"Filter This Folder"_s,
        [this] {
            quickFilter_->setFocus();
            quickFilter_->selectAll();
        },
        QKeySequence(u"Ctrl+Shift+L"_s));
    add(edit, u"addressBook"_s, u"Address Book..."_s, [this] {
        keys::ui::AddressBookDialog book(ctx_, this);
        book.exec();
    });
    add(edit, u"addSender"_s, u"Add Sender to Address Book"_s, [this] {
        // The sender is taken from the message in the pane, not from the selected row, so without
        // a message there is nothing to add.
        if (!pane_->hasMessage())
            return;
        const QString from = pane_->message().from();
        keys::ui::addSenderToAddressBook(ctx_, keys::displayNameOf(from), keys::addressPartOf(from),
                                         this);
    });
    // Two flags make four commands: black chooses the black or the white list, fullEmail the whole
    // address or the domain alone. The files of all selected messages go to the list in one call.
    const struct {
        const char16_t* key;
        const char16_t* text;
        bool black, fullEmail;
    } senderCommands[] = {
        {u"blackSender", u"Add Sender to Black List", true, true},
        {u"blackDomain", u"Add Sender Domain to Black List", true, false},
        {u"whiteSender", u"Add Sender to White List", false, true},
        {u"whiteDomain", u"Add Sender Domain to White List", false, false},
    };
    for (const auto& c : senderCommands) {
        // Copied into locals for capture by value: the slots run long after this table, a local of
        // buildMenus, is gone.
        const bool black = c.black, full = c.fullEmail;
        add(edit, QString::fromUtf16(c.key), QString::fromUtf16(c.text), [this, black, full] {
            const QStringList files = selectedMessageFiles();
            if (!files.isEmpty())
                addSendersToList(ctx_, files, black, full);
        });
    }
    const struct {
        const char16_t* key;
        const char16_t* text;
        int which;
    } listEditors[] = {{u"editWhite", u"Edit Email White List...", 1},
                       {u"editBlack", u"Edit Email Black List...", 2},
                       {u"editSpamWords", u"Edit SPAM Word List", 3},
                       {u"editGoodWords", u"Edit Not Spam Word List", 4}};
    for (const auto& e : listEditors) {
        const int which = e.which;
        add(edit, QString::fromUtf16(e.key), QString::fromUtf16(e.text),
            [this, which] { editSpamList(ctx_, which, this); });
    }
    add(edit, u"forwardingRules"_s, u"Edit Forwarding Rules"_s,
        [this] { editForwardingRules(ctx_, this); });

    QMenu* messages = menuBar()->addMenu(u"&Messages"_s);
    add(
        messages, u"write"_s, u"Write Message..."_s, [this] { writeMessage(); },
        QKeySequence(u"Ctrl+N"_s));
    add(messages, u"openMessage"_s, u"Open Message"_s, [this] { openMessageInNewWindow(); });
    add(
        messages, u"reply"_s, u"Reply"_s, [this] { replyToShown(); }, QKeySequence(u"Ctrl+R"_s));
    add(messages, u"forward"_s, u"Forward"_s, [this] { forwardShown(); });
    add(messages, u"notepad"_s, u"View Body Text in a Text Editor"_s, [this] {
        // The text goes into a file first, which is then opened in an outside program; an empty
        // name opens nothing.
        const QString text = store::writeShownText(ctx_, pane_->lastPageHtml().toUtf8());
        if (!text.isEmpty())
            ctx_.prompter().openExternally(text);
    });
    add(messages, u"aursa"_s, loadMessage(resources::MsgDecryptRsaEncriptedMessage),
        [this] { decryptSelected(); });
    add(messages, u"sendQueue"_s, u"Send Queued Messages"_s, [this] { sendQueuedMessages(false); });
    add(messages, u"showLocation"_s, loadMessage(resources::MsgShowMessageLocation),
        [this] { showMessageLocation(); });
    add(
        messages, u"markRead"_s, u"Mark as Read"_s, [this] { markSelectedRead(true); },
        QKeySequence(u"Ctrl+Shift+R"_s));
    add(
        messages, u"markUnread"_s, u"Mark as Unread"_s, [this] { markSelectedRead(false); },
        QKeySequence(u"Ctrl+Shift+U"_s));
    add(messages, u"markGood"_s, u"Mark as Not Spam"_s, [this] { markSelectedMessages(false); });
    add(messages, u"markSpam"_s, u"Mark as Spam"_s, [this] { markSelectedMessages(true); });
    add(
        messages, u"delete"_s, u"Delete"_s, [this] { deleteSelected(); },
        QKeySequence(u"Shift+Del"_s));
    add(
        messages, u"selectAll"_s, u"Select All"_s, [this] { listView_->selectAll(); },
        QKeySequence::SelectAll);
    // The slot passes the new tick to setCopyMode, which sets it once more. That does no harm, as
    // setChecked() does not trigger the slot again, and it keeps the tick right when copy mode is
    // changed by another caller.
    QAction* copyMode =
        add(messages, u"copyMode"_s, loadMessage(resources::MsgCopyInsteadMovingMessages),
            [this] { setCopyMode(actions_[u"copyMode"_s]->isChecked()); });
    copyMode->setCheckable(true);
    QAction* offline = add(messages, u"offline"_s, u"Off-line mode"_s, [this] {
        // When the transport answers false the tick is taken off again, so the menu does not claim
        // an off-line mode that was not entered.
        if (!transport_->setOfflineMode(actions_[u"offline"_s]->isChecked()))
            actions_[u"offline"_s]->setChecked(false);
    });
    offline->setCheckable(true);
    add(messages, u"purge"_s, u"Purge Off-line Message Cache"_s, [this] {
        transport_->forgetHeaderIndex();
        store::purgeOfflineCache(ctx_);
    });

    QMenu* configuration = menuBar()->addMenu(u"&Configuration"_s);
    add(configuration, u"preferences"_s, u"Preferences..."_s, [this] {
        PreferencesDialog dialog(ctx_, this);
        dialog.reloadSpamFilter = [this] { app::initSpamFilter(ctx_); };
        dialog.exec();
        // Whatever the outcome: the suspend watch follows the option.
        suspend_->enable(ctx_.options.closeOnSuspend);
    });
    add(configuration, u"accounts"_s, u"Account Settings..."_s, [this] { openAccountSettings(); });
    add(configuration, u"password"_s, u"Change Main Password..."_s,
        [this] { app::changeMainPassword(ctx_); });
    QMenu* rsa = configuration->addMenu(u"RSA Key Management"_s);
    add(rsa, u"rsaGenerate"_s, u"Generate RSA Keys..."_s, [this] {
        keys::ui::KeyPairDialog generator(ctx_, this);
        generator.exec();
    });
    add(rsa, u"rsaOwn"_s, u"Manage your own RSA Key Pairs"_s, [this] {
        keys::ui::KeyManagerDialog keys(ctx_, keys::ui::KeyManagerDialog::Mode::OwnKeys, this);
        keys.exec();
    });
    add(rsa, u"rsaContacts"_s, loadMessage(resources::MsgManagePublicKeysKeyring), [this] {
        keys::ui::KeyManagerDialog keys(ctx_, keys::ui::KeyManagerDialog::Mode::ContactKeys, this);
        keys.exec();
    });
    add(rsa, u"wizard"_s, u"Wizard"_s, [this] {
        if (wizard_->isVisible()) {
            wizard_->hide();
            return;
        }
        wizard_->show();
        // The folder pane widens to the panel's width, or its text would be cut.
        const QList<int> sizes = mainSplitter_->sizes();
        // The larger of the panel's minimum widths plus 4 pixels, but not less than the present
        // width. With panes of 200 and 600 and a minimum of 260, wanted is 264 and the split
        // becomes 264 and 536, so the total stays 800. The max with 0 keeps the second pane from a
        // negative size in a narrow window.
        const int wanted =
            std::max(sizes.value(0),
                     std::max(wizard_->minimumWidth(), wizard_->minimumSizeHint().width()) + 4);
        if (wanted > sizes.value(0))
            mainSplitter_->setSizes(
                {wanted, std::max(0, sizes.value(0) + sizes.value(1) - wanted)});
    });

    QMenu* view = menuBar()->addMenu(u"&View"_s);
    QAction* unread = add(view, u"onlyUnread"_s, u"Show Only Unread Messages"_s, [this] {
        const bool on = actions_[u"onlyUnread"_s]->isChecked();
        // One call switches the filter on and off. The status line gets the folder's count only
        // when the filter goes off.
        const display::FolderListing listing = model_.showOnlyUnreadMessages(ctx_, on);
        if (!on)
            showStatus(1, display::MessageListModel::showMessageCount(listing.total, listing.unread,
                                                                      false));
    });
    unread->setCheckable(true);
    QMenu* zoomMenu = view->addMenu(u"Zoom"_s);
    // The submenu's own action is kept as well, so that updateMenus can disable the submenu as a
    // whole. The sort and order menus are entered for the same reason.
    actions_.insert(u"zoomMenu"_s, zoomMenu->menuAction());
    // The loop in updateMenus must name the same percentages, as it looks the actions up by key.
    // 125 gives the key "zoom125" and the text "125%".
    for (int percent : {100, 125, 150, 175, 200, 250}) {
        QAction* a = add(zoomMenu, u"zoom%1"_s.arg(percent), u"%1%"_s.arg(percent),
                         [this, percent] { pane_->setZoom(percent); });
        a->setCheckable(true);
    }
    // "Ctrl++" is only part of the label, set apart by the tabs: the action gets no shortcut here,
    // and the same goes for zooming out.
    add(zoomMenu, u"zoomIn"_s, loadMessage(resources::MsgZoom) + u" +\t\t\tCtrl++"_s,
        [this] { zoom(1); });
    add(zoomMenu, u"zoomOut"_s, loadMessage(resources::MsgZoom) + u" -\t\t\tCtrl+-"_s,
        [this] { zoom(-1); });
    add(view, u"switchPanes"_s, u"Switch Panes"_s, [this] { switchPanes(); });
    QMenu* sortBy = view->addMenu(u"Sort Messages by"_s);
    actions_.insert(u"sortMenu"_s, sortBy->menuAction());
    // The position in this list is the number kept in options.SortCol: 0 is Subject, 2 is Date, 5
    // is Conversation. Another order would change the meaning of stored settings and of the test
    // for Date in showChosenFolder. updateMenus and sortPopup count the same six.
    const QStringList keys = {u"Subject"_s, u"From"_s, u"Date"_s,
                              u"Size"_s,    u"To"_s,   u"Conversation"_s};
    for (int k = 0; k < keys.size(); ++k) {
        // Column and order are chosen separately: each command sets one and takes the other from
        // the options at the moment of the click.
        QAction* a = add(sortBy, u"sort%1"_s.arg(k), keys[k],
                         [this, k] { applySort(k, ctx_.options.SortOrder); });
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
    // A QActionGroup is exclusive unless told otherwise, so ticking one style unticks the last.
    // The sort, order and zoom entries have no group; updateMenus sets each of their ticks
    // instead.
    auto* styleGroup = new QActionGroup(styles);
    // The stored default ("Windows") is the desktop's own style; Qt's Windows style, twenty
    // years old on a Linux desktop, is not offered apart from it.
    QStringList styleNames{QString::fromUtf16(kDefaultStyleOption)};
    for (const QString& name : QStyleFactory::keys()) {
        if (name.compare(QString::fromUtf16(kDefaultStyleOption), Qt::CaseInsensitive) != 0)
            styleNames.append(name);
    }
    for (const QString& name : styleNames) {
        const bool desktop = name == QString::fromUtf16(kDefaultStyleOption);
        QAction* a = styles->addAction(desktop ? u"Desktop Style (default)"_s : name);
        a->setCheckable(true);
        a->setActionGroup(styleGroup);
        // Style actions do not go through add() and have no key; the name in their data is what
        // the aboutToShow slot below compares.
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name] {
            applyVisualStyle(name);
            ctx_.options.VCStyle = name;
            keys::saveOptionsAndBooks(ctx_);
        });
    }
    connect(styles, &QMenu::aboutToShow, this, [this, styles] {
        // Case is ignored, since the stored name may be written differently from Qt's. A stored
        // name that is not offered leaves no style ticked.
        for (QAction* a : styles->actions())
            a->setChecked(a->data().toString().compare(ctx_.options.VCStyle, Qt::CaseInsensitive) ==
                          0);
    });
    add(view, u"errorLog"_s, loadMessage(resources::MsgErrorLog), [this] { showErrorLog(); });

    QMenu* help = menuBar()->addMenu(u"&Help"_s);
    add(
        help, u"help"_s, crypto::productDisplayName() + u" Help"_s,
        [this] { showHelp(u"overview"_s); }, QKeySequence::HelpContents);
    // Changes the option in memory only; unlike the style commands, this slot does not save the
    // options.
    QAction* tips = add(help, u"tips"_s, u"Show tips at startup"_s,
                        [this] { ctx_.options.sihelp = actions_[u"tips"_s]->isChecked(); });
    tips->setCheckable(true);
    add(help, u"about"_s, u"About "_s + crypto::productDisplayName(), [this] { showAbout(); });

    // Configuration is left out, as updateMenus sets none of its commands. The tree menu is not
    // here either: treeContextMenu calls updateMenus itself before opening it.
    for (QMenu* menu : {file, edit, messages, view, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { updateMenus(); });

    treeMenu_ = new QMenu(this);
    add(treeMenu_, u"newFolder"_s, u"Create New Folder..."_s, [this] { createFolder(); });
    add(treeMenu_, u"renameFolder"_s, u"Rename Folder"_s, [this] { renameFolder(); });
    add(treeMenu_, u"deleteFolder"_s, u"Delete Folder"_s, [this] { deleteFolder(); });
    add(treeMenu_, u"emptyTrash"_s, u"Empty Trash"_s, [this] { emptyTrash(); });
    add(treeMenu_, u"markAllRead"_s, u"Mark All Read"_s, [this] { markAllRead(); });
    add(treeMenu_, u"download"_s, loadMessage(resources::MsgDownloadMessages),
        [this] { downloadMessages(); });
    add(treeMenu_, u"compact"_s, u"Compact (Expunge) Folder"_s, [this] { compactOnlineFolder(); });
    add(treeMenu_, u"rebuildTree"_s, u"Rebuild Folder Tree for current account"_s,
        [this] { rebuildFolderTree(); });
    add(treeMenu_, u"rebuildAll"_s, u"Rebuild Folder Tree for All IMAP accounts"_s,
        [this] { rebuildAllFolderTrees(); });
    add(treeMenu_, u"treeSendQueue"_s, u"Send Queued Messages"_s,
        [this] { sendQueuedMessages(false); });
    add(treeMenu_, u"deleteSearch"_s, u"Delete Search Results"_s,
        [this] { deleteSearchResults(); });
    // These are the same actions as in the Edit and File menus, not copies, so their enabled state
    // is shared. They can be looked up only after those menus have been built above.
    treeMenu_->addAction(actions_[u"search"_s]);
    treeMenu_->addAction(actions_[u"import"_s]);
}

// Sorts the current folder into local, online or a list gathered from several folders, then
// derives the states from that, the number of selected rows and whether the pane holds a message.
// Commands of the menu bar are greyed out when they do not apply; those made for the tree menu are
// hidden.
void MainWindow::updateMenus() {
    const int selected = listView_->selectionModel()->selectedRows().size();
    const TreeMenuState tree = treeMenuState(ctx_.currentFolder, model_.rowCount() == 0);
    // Not being online is not enough: the Global Inbox (15) and a saved search (11) are no local
    // folders either and are excluded by kind.
    const bool local = ctx_.currentFolder.Active &&
                       !(ctx_.currentFolder.Status & store::ofOnline) &&
                       ctx_.currentFolder.Kind != 15 && ctx_.currentFolder.Kind != 11;
    const store::CurrentFolder& folder = ctx_.currentFolder;
    // An online folder below its account's node: its rows are the server's messages.
    const bool onlineFolder =
        folder.Active && (folder.Status & store::ofOnline) && folder.Location.contains(u'/');
    // Lists whose rows the message commands reach: every folder's, the Global Inbox's and a
    // saved search's.
    const bool messageList =
        local || onlineFolder || (folder.Active && (folder.Kind == 15 || folder.Kind == 11));
    const bool onDisplay = pane_->hasMessage();
    actions_[u"export"_s]->setEnabled(selected > 0 && messageList);
    actions_[u"find"_s]->setEnabled(onDisplay);
    actions_[u"addSender"_s]->setEnabled(onDisplay && selected == 1);
    // Every list holds stored messages or online ones with offline copies: decrypting works
    // on all of them, and says so when only the copies on this computer change.
    bool offlineCopies = ctx_.currentFolder.Status & store::ofOnline;
    // One selected row that is online or an offline copy is enough to change the text of the
    // decrypt command for the whole selection. In an online folder the flag is set from the start.
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows()) {
        const display::MessageListRow& row = model_.rowAt(i.row());
        offlineCopies = offlineCopies || row.online || row.offlineCopy;
    }
    actions_[u"aursa"_s]->setEnabled(selected > 0);
    actions_[u"aursa"_s]->setText(loadMessage(selected > 0 && offlineCopies
                                                  ? resources::MsgDecryptRsaEncriptedMessage245
                                                  : resources::MsgDecryptRsaEncriptedMessage));
    // Both conditions are needed: the message window opens what the pane shows, and with several
    // rows selected it would not be clear which of them is meant.
    actions_[u"openMessage"_s]->setEnabled(onDisplay && selected == 1);
    actions_[u"reply"_s]->setEnabled(onDisplay);
    actions_[u"printPreview"_s]->setEnabled(onDisplay);
    actions_[u"markSpam"_s]->setEnabled(selected > 0);
    for (const QString& key :
         {u"blackSender"_s, u"blackDomain"_s, u"whiteSender"_s, u"whiteDomain"_s})
        actions_[key]->setEnabled(selected > 0);
    actions_[u"markGood"_s]->setEnabled(selected > 0);
    actions_[u"markRead"_s]->setEnabled(selected > 0 && messageList);
    actions_[u"markUnread"_s]->setEnabled(selected > 0 && messageList);
    // The folder of a message is not the one shown where the list gathers several.
    actions_[u"showLocation"_s]->setEnabled(selected == 1 &&
                                            (folder.Kind == 11 || folder.Kind == 15));
    actions_[u"forward"_s]->setEnabled(onDisplay);
    actions_[u"notepad"_s]->setEnabled(selected == 1 && onDisplay);
    actions_[u"zoomMenu"_s]->setEnabled(onDisplay);
    // Each percentage is ticked or unticked anew, so no old tick remains; a zoom of 110 leaves all
    // of them unticked.
    for (int percent : {100, 125, 150, 175, 200, 250})
        actions_[u"zoom%1"_s.arg(percent)]->setChecked(ctx_.options.FontZoom == percent);
    actions_[u"import"_s]->setEnabled(tree.importMessages);
    // Follows the text marked in the message viewer, not the rows selected in the list.
    actions_[u"copy"_s]->setEnabled(pane_->viewer()->textCursor().hasSelection());
    actions_[u"delete"_s]->setEnabled(selected > 0 && messageList);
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
    // Two answers have to agree here: the one from treeMenuState, and local or onlineFolder, which
    // asks for a real mailbox. An account's node, for one, is online but has no slash in its
    // location, so renaming, deleting and emptying stay hidden there. Mark All Read also accepts
    // the Global Inbox.
    actions_[u"renameFolder"_s]->setVisible(tree.renameFolder && (local || onlineFolder));
    actions_[u"deleteFolder"_s]->setVisible(tree.deleteFolder && (local || onlineFolder));
    actions_[u"emptyTrash"_s]->setVisible(tree.emptyTrash && (local || onlineFolder));
    actions_[u"markAllRead"_s]->setVisible(tree.markAllRead &&
                                           (local || onlineFolder || folder.Kind == 15));
    actions_[u"download"_s]->setVisible(tree.downloadMessages);
    actions_[u"compact"_s]->setVisible(tree.compactFolder);
    actions_[u"rebuildTree"_s]->setVisible(tree.rebuildFolderTree);
    actions_[u"rebuildAll"_s]->setVisible(tree.rebuildFolderTree);
    actions_[u"treeSendQueue"_s]->setVisible(tree.sendQueued);
    actions_[u"deleteSearch"_s]->setVisible(tree.deleteSearchResults);
}

// The item under the pointer becomes the current one first, because the menu's commands and
// updateMenus work on the chosen folder, not on a position. A click on empty space opens nothing.
// pos is in the viewport's coordinates, as itemAt expects, so the viewport maps it to the screen.
void MainWindow::treeContextMenu(const QPoint& pos) {
    QTreeWidgetItem* item = treeView_->itemAt(pos);
    if (!item)
        return;
    treeView_->setCurrentItem(item);
    updateMenus();
    treeMenu_->popup(treeView_->viewport()->mapToGlobal(pos));
}

// Puts the sort and order actions of the View menu into a temporary popup, so their slots and
// ticks work as they do there. addAction() does not take ownership of an existing action, so they
// outlive the popup. updateMenus is called by hand because the View menu's aboutToShow plays no
// part here.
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

// The options are set so that showChosenFolder sorts the next folder the same way. setListCaptions
// must come before showSortIndicator, which reads column and order back from the model and not
// from the options.
void MainWindow::applySort(int sortCol, int sortOrder) {
    ctx_.options.SortCol = sortCol;
    ctx_.options.SortOrder = sortOrder;
    model_.setListCaptions(sortCol, sortOrder);
    showSortIndicator();
    model_.sortBy(sortCol, sortOrder);
}

void MainWindow::showSortIndicator() {
    QHeaderView* header = listView_->horizontalHeader();
    const int col = model_.captionSortCol();
    const int order = model_.captionSortOrder();
    // A column outside the list or an order other than 1 or 2 hides the arrow. Column 2 with order
    // 1 shows ascending, with order 2 descending, with order 0 nothing.
    const bool shown =
        col >= 0 && col < display::MessageListModel::ColumnCount && (order == 1 || order == 2);
    header->setSortIndicatorShown(shown);
    if (shown)
        header->setSortIndicator(col, order == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MainWindow::showHelp(const QString& topic) {
    HelpWindow::showTopic(topic, this);
}

void MainWindow::printPreview() {
    if (!pane_->hasMessage())
        return;
    display::ui::previewMessage(*pane_, ctx_.prompter(), this);
}

// The version, the licence and the credits for the data the client ships with.
void MainWindow::showAbout() {
    const QString name = crypto::productDisplayName();
    QMessageBox box(this);
    box.setWindowTitle(u"About "_s + name);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    // arg() applies to the last literal alone, as a member call binds tighter than +, so a percent
    // sign in the name or the earlier text cannot be taken for a placeholder. QT_VERSION_STR is
    // the Qt built against, qVersion() the one running. The OpenSSL version is escaped because the
    // box shows rich text.
    box.setText(
        u"<p><b>"_s + name + u" 1.05</b></p>"_s +
        u"<p>A mail client for confidential mail: end-to-end encryption between its users, "
        u"and everything it keeps on disk encrypted under one main password.</p>"
        u"<p>This program is free software: you can redistribute it and/or modify it under "
        u"the terms of the GNU General Public License as published by the Free Software "
        u"Foundation, either version 3 of the License, or (at your option) any later version "
        u"(GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY; see "
        u"<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">the licence</a>.</p>"
        u"<p>The sender location uses IP address data of the five Regional Internet "
        u"Registries from the Number Resource Organization, compiled by sapics "
        u"(ip-location-db), licensed under "
        u"<a href=\"https://creativecommons.org/licenses/by/4.0/\">CC BY 4.0</a>.</p>"_s +
        u"<p>Built with Qt %1 (running on %2), %3 and GMime %4.</p>"_s.arg(
            QString::fromLatin1(QT_VERSION_STR), QString::fromLatin1(qVersion()),
            crypto::openSslVersion().toHtmlEscaped(), mime::mimeLibraryVersion()));
    // The links open in the desktop's browser.
    if (auto* label = box.findChild<QLabel*>(u"qt_msgbox_label"_s))
        label->setOpenExternalLinks(true);
    box.exec();
}

// The name of the style Qt chose for this desktop (its platform theme's, else Fusion): taken
// before the client sets one.
QString MainWindow::desktopStyleName() {
    // Filled on the first call and kept for the whole run, so a later setStyle() does not change
    // it. The first call must therefore come before the client sets a style. Without a name,
    // Fusion stands in.
    static const QString name = QApplication::style() ? QApplication::style()->name() : QString();
    return name.isEmpty() ? u"Fusion"_s : name;
}

// desktopStyleName() is called even when another style is wanted, so that the desktop's name is
// caught before setStyle() replaces it. An empty option, "Windows" and "windows" all mean the
// desktop's style. For a name Qt does not know, create() returns null and the present style stays.
// QApplication takes ownership of the new one.
void MainWindow::applyVisualStyle(const QString& option) {
    const QString desktop = desktopStyleName();
    const bool isDefault =
        option.isEmpty() ||
        option.compare(QString::fromUtf16(kDefaultStyleOption), Qt::CaseInsensitive) == 0;
    if (QStyle* style = QStyleFactory::create(isDefault ? desktop : option))
        QApplication::setStyle(style);
}

void MainWindow::openBackupWindow() {
    BackupDialog window(ctx_, this);
    window.retrievalBusy = [this] { return transport_->retrievalRunning; };
    window.pauseRetrieval = [this](bool paused) {
        // Automatic checking starts again only while the tray icon is visible, with the interval
        // and setting the options hold at that moment.
        if (paused)
            notifier_->stopAutoCheck();
        else if (tray_ && tray_->isVisible())
            notifier_->startAutoCheck(ctx_.options.autocheckemailtime, ctx_.options.autocheckemail);
    };
    window.exec();
    if (window.dataReplaced()) {
        // The data on disk is no longer what this run loaded: nothing of it may be written back.
        ctx_.dataCleared = true;
        // close() runs closeEvent before it returns, so dataCleared has to be set first.
        close();
    }
}

// dropOn reads moveMode_, the opposite of copy. The explanation is shown once for this window, but
// the timer is started at each switch to copy mode, and start() on a running timer begins its
// interval again.
void MainWindow::setCopyMode(bool copy) {
    moveMode_ = !copy;
    actions_[u"copyMode"_s]->setChecked(copy);
    if (copy) {
        if (!copyModeExplained_) {
            copyModeExplained_ = true;
            ctx_.prompter().information(loadMessage(resources::MsgNext60SecondsMessages));
        }
        copyNotMoveTimer_->start();
    } else {
        copyNotMoveTimer_->stop();
    }
}

void MainWindow::switchPanes() {
    // True when the panes now lie one above the other, so the name describes the state to come;
    // that is also the value stored in the options.
    const bool sideBySide = rightSplitter_->orientation() == Qt::Vertical;
    const QList<int> sizes = rightSplitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    rightSplitter_->setOrientation(sideBySide ? Qt::Horizontal : Qt::Vertical);
    // Halves of the old length: 701 gives 350 and 351. The new direction has another length, but
    // QSplitter shares the space out in proportion, so the panes end up about equal.
    rightSplitter_->setSizes({total / 2, total - total / 2});
    ctx_.options.switchPanes = sideBySide;
}

void MainWindow::showErrorLog() {
    if (ctx_.errorLog.isEmpty())
        return;
    // The viewer is built at 100 percent whatever the display's zoom.
    auto* log = new display::ui::TipsAndErrorLogDialog(
        ctx_, display::ui::TipsAndErrorLogDialog::Mode::ErrorLog, this);
    // open() returns without waiting, so the dialog lives on the heap and deletes itself when it
    // is closed.
    log->setAttribute(Qt::WA_DeleteOnClose);
    log->open();
}

void MainWindow::zoom(int steps) {
    // Zoom In and Out work only while a message is on display.
    if (!pane_->hasMessage())
        return;
    // Only the sign of steps counts: a call changes the zoom by one zoomIn() or zoomOut(),
    // whatever the number.
    if (steps > 0)
        pane_->zoomIn();
    else
        pane_->zoomOut();
}

} // namespace qp::app::ui
