// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderCommands.h"

#include "app/Context.h"
#include "app/GlobalInboxCommands.h"
#include "display/MessageListModel.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "store/FolderOperations.h"
#include "store/ImportExport.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {
// Runs the user's folder and message commands against the folder recorded in ctx_.currentFolder. A
// command reads that record's Status flags or Kind, asks through the prompter where needed, and
// then works on the local store, on an IMAP server through transport_, or through the Global Inbox
// functions, which are chosen by the Kind value 15 that FolderTree::folderOfNode writes. Online
// work needs an account index and a mailbox name, both taken from Location. Messages to act on
// come from list_, so the list must show the current folder when a command starts.
constexpr int kGlobalInboxKind = 15;
} // namespace

FolderCommands::FolderCommands(Context& ctx, retrieval::MailTransport& transport,
                               display::MessageListModel& list)
    : ctx_(ctx), transport_(transport), list_(list), online_(ctx, transport, list) {}

// Works on its own copy of the row numbers, so sorting leaves the caller's list alone. Numbers
// outside the list are dropped, repeats are kept. With five rows of which row 4 is online, {1, 4,
// -1} gives just the address of row 1.
QStringList FolderCommands::localPaths(QList<int> rows) const {
    std::sort(rows.begin(), rows.end(), std::greater<>());
    QStringList paths;
    for (int r : rows) {
        if (r >= 0 && r < list_.rowCount() && !list_.rowAt(r).online)
            paths.append(list_.rowAt(r).address);
    }
    return paths;
}

bool FolderCommands::deleteMessages(const QList<int>& rows,
                                    const std::function<void()>& beforeListChange) {
    // The Global Inbox has to be tested first: its rows belong to several accounts, and
    // deleteFromGInbox asks its own question and removes the rows itself.
    if (ctx_.currentFolder.Kind == kGlobalInboxKind) {
        if (rows.isEmpty())
            return false;
        beforeListChange();
        app::deleteFromGInbox(ctx_, transport_, list_, rows);
        return true;
    }
    const std::vector<MessageRef> messages = online_.messagesOf(rows);
    if (messages.empty() ||
        !ctx_.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteMessages)))
        return false;
    // Rows leave the list by the addresses returned here, not by the selection, so a message that
    // could not be deleted stays visible.
    const QStringList gone = online_.deleteMessages(messages);
    beforeListChange();
    list_.removeAddresses(gone);
    return true;
}

void FolderCommands::exportMessages(const QStringList& paths) {
    if (paths.size() == 1) {
        // MExt is appended as it stands to both the filter and the suggested name, so it has to
        // carry its own dot. A cancelled dialog gives an empty target and nothing is written.
        const QString target = ctx_.prompter().chooseSaveFile(
            loadMessage(resources::MsgExportSelectedMessagesNon), u"*"_s + ctx_.options.MExt,
            QFileInfo(paths[0]).completeBaseName() + ctx_.options.MExt);
        if (!target.isEmpty())
            store::exportMessageTo(ctx_, paths[0], target);
    } else if (!paths.isEmpty()) {
        store::exportMessagesCommand(ctx_, paths);
    }
}

void FolderCommands::exportRows(const QList<int>& rows) {
    const std::vector<MessageRef> messages = online_.messagesOf(rows);
    // The fetch must come before the existence test below. A message whose copy still has no file
    // is left out, which can change the route: two rows with one copy missing leave one path, and
    // exportMessages then asks for a file name.
    online_.fetchMissingCopies(messages);
    QStringList paths;
    for (const MessageRef& m : messages) {
        if (QFileInfo::exists(m.file))
            paths.append(m.file);
    }
    exportMessages(paths);
}

bool FolderCommands::importMessages() {
    return store::importMessagesCommand(ctx_, ctx_.currentFolder.Location).imported > 0;
}

std::optional<QString> FolderCommands::createFolder() {
    if (ctx_.currentFolder.Status & store::ofNoSubfolders) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedCreateAnySubfolder));
        return std::nullopt;
    }
    // An empty optional means the dialog was cancelled; a name made of blanks is treated the same
    // way. The store gets the name as typed, while the caller gets the trimmed form for its
    // caption.
    const auto name = ctx_.prompter().inputText(u"Create New Folder"_s, u"&Name"_s, {});
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    if (!store::createLocalFolder(ctx_, ctx_.currentFolder.Location, *name))
        return std::nullopt;
    return name->trimmed();
}

FolderCommands::Renamed FolderCommands::renameFolder(const QString& caption, QString& newCaption,
                                                     QString* shownFile) {
    if (ctx_.currentFolder.Status & store::ofNoModify) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedRenameCurrentFolder));
        return Renamed::No;
    }
    const auto name = ctx_.prompter().inputText(loadMessage(resources::MsgRenameFolder),
                                                loadMessage(resources::MsgNewName), caption);
    if (!name)
        return Renamed::No;
    // The two kinds report differently through newCaption. An online rename gives back the full
    // new location, because the server may have altered the name, and an empty string when it
    // failed; a local one gives the trimmed name.
    if (ctx_.currentFolder.Status & store::ofOnline) {
        newCaption = app::renameOnlineFolder(ctx_, transport_, ctx_.currentFolder.Location, *name,
                                             shownFile);
        return newCaption.isEmpty() ? Renamed::No : Renamed::Online;
    }
    if (store::renameLocalFolder(ctx_, ctx_.currentFolder.Location, *name).isEmpty())
        return Renamed::No;
    newCaption = name->trimmed();
    return Renamed::Local;
}

bool FolderCommands::deleteFolder() {
    const store::CurrentFolder& f = ctx_.currentFolder;
    if (f.Status & store::ofNoModify) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedDeleteCurrentFolder) + u'!');
        return false;
    }
    const bool online = f.Status & store::ofOnline;
    // Only online folders are stopped by their children; a local folder goes on to the question
    // and is deleted with its contents.
    if (online && f.HasChildren) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedDeleteCurrentFolder) +
                                loadMessage(resources::MsgBecauseHasSubfolders));
        return false;
    }
    // The question names the folder: the tree's selection may not be where the user looks.
    QString name = f.Location;
    // Local locations end in a slash and online ones do not, so trailing slashes go first.
    // ".../Archive/Old/" becomes ".../Archive/Old" and the part after the last slash is "Old";
    // without this step the name would come out empty.
    while (name.endsWith(u'/'))
        name.chop(1);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    if (!ctx_.prompter().confirmYesNo(
            u"Are you sure you want to delete the folder \"%1\" and all its contents?"_s.arg(name)))
        return false;
    if (!online)
        return store::deleteLocalFolder(ctx_, f.Location);
    const int account = store::getAccountOfLocation(ctx_, f.Location);
    const QString mailbox = store::getImapFolderName(f.Location);
    if (account < 0 || mailbox.isEmpty())
        return false;
    QStringList uids;
    // The UIDs are taken from the rows on display, and rows that are not online have none to give.
    for (int r = 0; r < list_.rowCount(); ++r) {
        const MessageRef m = online_.messageOf(r);
        if (m.online())
            uids.append(m.uid);
    }
    // Every message reaches the local Trash before the server lets it go; the folder goes only
    // once it is empty.
    if (transport_.deleteFolder({account, mailbox, f.Location}, uids, true) !=
        retrieval::ImapStatus::Done) {
        ctx_.prompter().warning(loadMessage(resources::MsgCannotDeleteFolder));
        return false;
    }
    // With the saved list file gone, the next populateTreeView has to fetch the account's folders
    // again and cannot show the deleted one from the old list.
    transport_.removeFolderListFile(account);
    removeFolderCopies(f.Location, true);
    return true;
}

bool FolderCommands::emptyTrash() {
    const store::CurrentFolder& f = ctx_.currentFolder;
    if (!(f.Status & store::ofOnline))
        return store::emptyLocalTrash(ctx_);
    const int account = store::getAccountOfLocation(ctx_, f.Location);
    const QString mailbox = store::getImapFolderName(f.Location);
    // The order of these tests matters: the question is put only once the location has yielded
    // both an account and a mailbox.
    if (account < 0 || mailbox.isEmpty() ||
        !ctx_.prompter().confirmYesNo(loadMessage(resources::MsgDeleteAllMessagesTrash)))
        return false;
    retrieval::RetrievalView& view = transport_.retrievalView();
    view.showStatus(1, loadMessage(resources::MsgDeletingMessagesTrashFolder));
    QStringList uids;
    for (int r = 0; r < list_.rowCount(); ++r) {
        const MessageRef m = online_.messageOf(r);
        if (m.online())
            uids.append(m.uid);
    }
    view.setBusy(true);
    // The last argument is false here and true in deleteFolder: messages already in the trash are
    // not saved to the local Trash again.
    const retrieval::ImapStatus result =
        transport_.emptyTrash({account, mailbox, f.Location}, uids, false);
    // Cleared before the result is looked at, so that success and failure both leave the view
    // ready for use.
    view.setBusy(false);
    if (result != retrieval::ImapStatus::Done) {
        view.showStatus(1, loadMessage(resources::MsgTrashCouldnTEmptied));
        ctx_.prompter().warning(loadMessage(resources::MsgTrashCouldnTEmptied));
        return false;
    }
    // The trash is empty on the server: its offline copies have nothing behind them.
    removeFolderCopies(f.Location, false);
    view.showStatus(1, loadMessage(resources::MsgTrashEmptiedSuccessfully));
    return true;
}

void FolderCommands::markAllRead() {
    if (ctx_.currentFolder.Kind == kGlobalInboxKind)
        app::markAllReadGInbox(ctx_, transport_, list_);
    else if (ctx_.currentFolder.Status & store::ofOnline)
        online_.markAllRead();
    else
        list_.markAllRead(ctx_);
}

// Finds the copies by file name alone, without the message list. With intoTrash they are moved to
// the local Trash, otherwise they are deleted for good, which is why the flag is inverted for
// deleteMessage. A location that matches no account leaves the folder untouched.
void FolderCommands::removeFolderCopies(const QString& location, bool intoTrash) {
    const int account = store::getAccountOfLocation(ctx_, location);
    if (account < 0)
        return;
    // Address and location are put in upper case before the digest, so a difference in case still
    // leads to the same key. accountOfCopy and renameOfflineCopies build the key the same way, and
    // all of them have to change together.
    const QString key = store::nameDigest(ctx_.accounts[size_t(account)].UserEmail.toUpper()) +
                        store::nameDigest(location.toUpper()) + u".msg"_s;
    const QString temp = store::getTempFolder(ctx_);
    for (const QString& name : QDir(temp).entryList({u"*.msg"_s}, QDir::Files)) {
        // A copy's name is its UID followed by the key.
        if (name.endsWith(key) && name.size() > key.size() && name[0].isDigit())
            store::deleteMessage(ctx_, temp + name, !intoTrash, 0, false, 0);
    }
}

} // namespace qp::app
