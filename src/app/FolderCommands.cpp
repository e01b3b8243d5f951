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

#include <QFileInfo>
#include <algorithm>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {
constexpr int kGlobalInboxKind = 15;
constexpr int kTrashKind = 6;
} // namespace

FolderCommands::FolderCommands(Context& ctx, retrieval::MailTransport& transport,
                               display::MessageListModel& list)
    : ctx_(ctx), transport_(transport), list_(list) {}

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
    if (ctx_.currentFolder.Kind == kGlobalInboxKind) {
        if (rows.isEmpty())
            return false;
        beforeListChange();
        app::deleteFromGInbox(ctx_, transport_, list_, rows);
        return true;
    }
    const QStringList paths = localPaths(rows);
    if (paths.isEmpty() ||
        !ctx_.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteMessages)))
        return false;
    transport_.retrievalView().showStatus(1, loadMessage(resources::MsgDeletingOffLineMessages));
    store::deleteLocalMessages(ctx_, paths, ctx_.currentFolder.Kind == kTrashKind);
    beforeListChange();
    list_.removeAddresses(paths);
    return true;
}

void FolderCommands::exportMessages(const QStringList& paths) {
    if (paths.size() == 1) {
        const QString target = ctx_.prompter().chooseSaveFile(
            loadMessage(resources::MsgExportSelectedMessagesNon), u"*"_s + ctx_.options.MExt,
            QFileInfo(paths[0]).completeBaseName() + ctx_.options.MExt);
        if (!target.isEmpty())
            store::exportMessageTo(ctx_, paths[0], target);
    } else if (!paths.isEmpty()) {
        store::exportMessagesCommand(ctx_, paths);
    }
}

bool FolderCommands::importMessages() {
    return store::importMessagesCommand(ctx_, ctx_.currentFolder.Location).imported > 0;
}

std::optional<QString> FolderCommands::createFolder() {
    if (ctx_.currentFolder.Status & store::ofNoSubfolders) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedCreateAnySubfolder));
        return std::nullopt;
    }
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
    if (ctx_.currentFolder.Status & store::ofOnline) {
        if (app::renameOnlineFolder(ctx_, transport_, ctx_.currentFolder.Location, *name, shownFile)
                .isEmpty())
            return Renamed::No;
        return Renamed::Online;
    }
    if (store::renameLocalFolder(ctx_, ctx_.currentFolder.Location, *name).isEmpty())
        return Renamed::No;
    newCaption = name->trimmed();
    return Renamed::Local;
}

bool FolderCommands::deleteFolder() {
    if (ctx_.currentFolder.Status & store::ofNoModify) {
        ctx_.prompter().warning(loadMessage(resources::MsgAllowedDeleteCurrentFolder) + u'!');
        return false;
    }
    if (!ctx_.prompter().confirmYesNo(loadMessage(resources::MsgSureWantDeleteFolder)))
        return false;
    return store::deleteLocalFolder(ctx_, ctx_.currentFolder.Location);
}

bool FolderCommands::emptyTrash() {
    return store::emptyLocalTrash(ctx_);
}

void FolderCommands::markAllRead() {
    if (ctx_.currentFolder.Kind == kGlobalInboxKind)
        app::markAllReadGInbox(ctx_, transport_, list_);
    else
        list_.markAllRead(ctx_);
}

} // namespace qp::app
