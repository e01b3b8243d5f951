// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/FolderTree.h"
#include "display/MessageListModel.h"

#include <QHash>
#include <QMainWindow>
#include <memory>
#include <vector>

class QAction;
class QSystemTrayIcon;
class QSessionManager;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QSplitter;
class QTableView;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace qp::app {
class Context;
class FolderCommands;
class MessageLoader;
struct MessageRef;
} // namespace qp::app
namespace qp::display {
struct ReadMessage;
}
namespace qp::display::ui {
class MessagePane;
}
namespace qp::retrieval {
class MailTransport;
}
namespace qp::mime {
class MailMessage;
}
namespace qp::retrieval::ui {
class NewMailNotifier;
}
namespace qp::transport::net {
class CertificateQuestion;
}

namespace qp::app::ui {

class PossibleSpamBar;

// The main window: folder tree on the left, message list above the display pane.
// Form TQMainVextralQuillpost.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Context& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Log-on and start-up; false when the client must close without showing itself.
    bool startUp();
    // Another start of the client asked for this window: out of the tray, up and in front.
    void bringToFront();
    // "Backup/Restore...".
    void openBackupWindow();
    // The help window at a topic ("overview" for F1); every window opens help through this.
    void showHelp(const QString& topic);
    // "Print Preview...": the message on display.
    void printPreview();
    // The visual style the option names; its default value shows as the desktop's own style.
    static void applyVisualStyle(const QString& option);
    static QString desktopStyleName();
    static constexpr char16_t kDefaultStyleOption[] = u"Windows";

    QTreeWidget* tree() const { return treeView_; }
    QTableView* list() const { return listView_; }
    QLineEdit* quickFilter() const { return quickFilter_; }
    display::MessageListModel& listModel() { return model_; }
    QString statusText(int panel) const;
    // Busy state: the hour-glass cursor, and with a text one of the two panels (0 over the
    // message list, 1 over the folder tree at the chosen node's row).
    void showBusy(bool blBusy);
    void showBusy(bool blBusy, const QString& m, int location);
    QLabel* busyPanel(int location) const { return location == 0 ? busypanel_ : busypanel2_; }
    // Chooses the node shown with this caption path ("Local Folders/Archive").
    bool chooseFolder(const QStringList& captions);
    QTreeWidgetItem* itemOf(const QStringList& captions) const;
    // Shows the tree again (after a retrieval changed captions or the new-mail list).
    void rebuildTree();
    // Dragging rows onto a tree node: whether the node takes them, and the drop itself
    // (copies, or moves unless copy mode is on). Returns how many messages arrived.
    bool acceptsDrop(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) const;
    int dropOn(QTreeWidgetItem* item, const QStringList& addresses);
    void setCopyMode(bool copy);
    display::ui::MessagePane* pane() const { return pane_; }
    // The loader: shows the selected row in the pane (nothing while bulk work holds it). A big
    // message is read on a worker thread while the window stays live; it is shown only if it
    // is still the one chosen when it arrives.
    void showChosenMessage();
    // "Open Message": the shown message in a window of its own.
    void openMessageInNewWindow();
    // "Unencrypt RSA encrypted message/s": checks and decrypts the selected stored messages.
    void decryptSelected();
    bool displayHold = false;
    retrieval::MailTransport& transport() { return *transport_; }
    // "Account Settings...": the accounts edited; on OK the tree is built again. With no
    // account yet, adding the first one comes first (cancelled, nothing opens).
    void openAccountSettings();
    // "Write Message...": a new editor with the signature; null without an account.
    class MessageEditor* writeMessage();
    // A draft (or queued message) in an editor.
    class MessageEditor* editStoredMessage(const QString& file);
    // A mailto: link: a new editor, modal.
    void writeToMailto(const QString& link);
    // Reply (Ctrl+R) and Forward for the message on display.
    class MessageEditor* replyToShown();
    bool forwardShown();
    // The message files of the selected rows (offline copies for an online folder).
    QStringList selectedMessageFiles() const;
    // "Mark as Spam" / "Mark as Not Spam" for the selected rows.
    void markSelectedMessages(bool spam);
    // The header's sort indicator for the sort in the options.
    void showSortIndicator();
    // The possible-spam strip for the rows selected now.
    void updatePossibleSpamBar();
    // "Mark as Read" / "Mark as Unread" on the selected messages of a local folder.
    void markSelectedRead(bool read);
    // "Send Queued Messages" / "Send selected Messages".
    void sendQueuedMessages(bool selectedOnly);
    // "Multi-file Offline Search...": the search window over the local folders (modal).
    class SearchWindow* openSearchWindow(bool modal = true);
    // A saved search chosen in the tree: its hits in the message list.
    void showSearchResults(const QString& file);
    // "Delete Search Results": the saved search goes (after a question), its messages stay.
    void deleteSearchResults();
    // "Get Messages": every account (onlyActive false) or the active ones; -1: one account.
    // With no account, it offers to open Account Settings instead.
    void getMessages(bool onlyActive, int account = -1);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Delete, Home and End of the message list; true when the event was one of them.
    bool handleListKey(QEvent* event);

private:
    friend class WindowRetrievalView;
    void buildMenus();
    void showOnlineRows();
    void afterListChange();
    // The online folder commands of the Folder menu.
    int currentOnlineAccount() const;
    void downloadMessages();
    void rebuildFolderTree();
    void compactOnlineFolder();
    // The commands of online folders, the Global Inbox and saved searches
    // (MainWindowOnline.cpp).
    QList<int> selectedRows() const;
    // "Show Message Location" for the one selected row.
    void showMessageLocation();
    // "Rebuild Folder Tree for All IMAP accounts": every account's folder list from its server.
    void rebuildAllFolderTrees();
    // The tree built again (with downloadAll every account's folder list from its server, else
    // only those without a folder-list file), the folder at `location` chosen again when it
    // is still there.
    void rebuildTreeAt(const QString& location, bool downloadAll);
    // A double click on a POP3 inbox: that account's mail is retrieved.
    bool retrievePop3Inbox(QTreeWidgetItem* item);
    // The message window's Delete of an online message: on its server, its row with it.
    bool deleteFromMessageWindow(const MessageRef& message);
    void updateMenus();
    // Actions keep their states current as selection, focus and display change: every such
    // change asks for one refresh on the next turn of the event loop.
    void scheduleMenuUpdate();
    // The list's column widths and order: kept from the last run, else a default that gives
    // Subject and From the room.
    void restoreListColumns();
    void saveListColumns();
    void applyDefaultListColumns();
    bool defaultColumnsPending_ = false;
    bool defaultColumns_ = false;  // the list's columns follow its width
    bool applyingColumns_ = false; // sizes set by the window, not by the user
    void fillTree();
    void refreshFolder();
    QStringList selectedPaths() const; // bottom row first
    void exportSelected();
    void importIntoFolder();
    void deleteSelected();
    void clearAllData();
    void treeContextMenu(const QPoint& pos);
    void createFolder();
    void renameFolder();
    void deleteFolder();
    void emptyTrash();
    void markAllRead();
    void switchPanes();
    void refreshTreeDecorations();
    void minimizeToTray();
    void restoreFromTray();
    void sortPopup(const QPoint& pos);
    void showErrorLog();
    void showAbout();
    void zoom(int steps);
    void applySort(int sortCol, int sortOrder);
    void showChosenFolder(QTreeWidgetItem* item);
    void showStatus(int panel, const QString& text);
    void syncExpansion();
    // SearchLook: the saved searches under "Searches" listed again.
    void relistSavedSearches();
    // The status line while the quick filter narrows the list.
    void showFilterCount();

    Context& ctx_;
    FolderTree folderTree_;
    display::MessageListModel model_;
    QHash<QTreeWidgetItem*, FolderNode*> nodes_;
    bool relisting_ = false; // a folder listed again or by a retrieval, not chosen by the user
    QTreeWidgetItem* lastItem_ = nullptr;
    QTreeWidget* treeView_ = nullptr;
    QTableView* listView_ = nullptr;
    QLineEdit* quickFilter_ = nullptr;
    PossibleSpamBar* possibleSpamBar_ = nullptr;
    display::ui::MessagePane* pane_ = nullptr;
    QLabel* status_[2] = {nullptr, nullptr};
    QString spamNotice_; // the spam count of the last retrieval, for the status bar
    QLabel* busypanel_ = nullptr;
    QLabel* busypanel2_ = nullptr;
    QWidget* treePanel_ = nullptr;
    int busyCursors_ = 0;
    QSplitter* mainSplitter_ = nullptr;
    QSplitter* rightSplitter_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QHash<QString, QAction*> actions_;
    QTimer* copyNotMoveTimer_ = nullptr;
    QTimer* menuStateTimer_ = nullptr;
    QMetaObject::Connection focusWatch_;
    QSystemTrayIcon* tray_ = nullptr;
    class SuspendWatcher* suspend_ = nullptr;
    bool closeWithoutAsking_ = false;
    Qt::WindowStates stateBeforeTray_;
    bool moveMode_ = true;
    bool copyModeExplained_ = false;
    bool exitRequested_ = false;
    bool started_ = false;
    bool shownOnce_ = false;
    bool shutDown_ = false;
    std::unique_ptr<class WindowRetrievalView> retrievalView_;
    std::unique_ptr<transport::net::CertificateQuestion> certificateQuestion_;
    std::unique_ptr<retrieval::MailTransport> transport_;
    std::unique_ptr<MessageLoader> loader_;
    // Counts the choices of a message, so a late reading of an earlier choice is dropped.
    quint64 displayRequest_ = 0;
    void showReadMessage(const display::MessageListRow& row, const QString& path,
                         const QString& status, display::ReadMessage&& read);
    std::unique_ptr<FolderCommands> folderCommands_;
    std::vector<display::MessageListRow> onlineRows_;
    std::unique_ptr<retrieval::ui::NewMailNotifier> notifier_;
    QToolButton* getMessages_ = nullptr;
    bool treeNeedsRebuild_ = false;
    QWidget* wizard_ = nullptr;
};

} // namespace qp::app::ui
