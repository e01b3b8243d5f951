// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/AccountFolders.h"

#include "platform/SecureRemove.h"
#include "store/NameDigest.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// Offline copies are named UID digits, address digest, location digest. Digests are one
// letter and digits, so the address digest runs from the first letter to the next one;
// comparing it whole keeps one account's digest from matching inside another's.
QString addressDigestOfCacheFile(const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && name[start].isDigit())
        ++start;
    qsizetype end = start + 1;
    while (end < name.size() && name[end].isDigit())
        ++end;
    return name.mid(start, end - start);
}

} // namespace

void removeOnlineData(StoreContext& ctx, const config::Account& account) {
    if (!account.Pop3ServerIMAP)
        return;
    for (const QString& file :
         {getOnlineFolderListFile(ctx, account), getSpamCheckFile(ctx, account)}) {
        if (QFileInfo::exists(file))
            platform::secureRemoveFile(file);
    }
    // Offline copies carry the digest of the upper-cased address in their names.
    const QString digest = nameDigest(account.UserEmail.toUpper());
    const QDir temp(getTempFolder(ctx));
    for (const QFileInfo& info : temp.entryInfoList(QDir::Files)) {
        const QString suffix = info.suffix().toLower();
        if (addressDigestOfCacheFile(info.fileName()) == digest &&
            (suffix == u"msg"_s || suffix == u"inf"_s))
            platform::secureRemoveFile(info.absoluteFilePath());
    }
}

void deleteAccount(StoreContext& ctx, int index) {
    if (index < 0 || size_t(index) >= ctx.accounts.size())
        return;
    removeOnlineData(ctx, ctx.accounts[size_t(index)]);
    ctx.accounts.erase(ctx.accounts.begin() + index);
    ctx.options.nCuentas = int(ctx.accounts.size());
}

int activeEmailAccount(const StoreContext& ctx) {
    const CurrentFolder& folder = ctx.currentFolder;
    if (!folder.Active)
        return -1;
    if (folder.Status & ofOnline)
        return getAccountOfLocation(ctx, folder.Location);
    if (folder.Caption.contains(u'@')) {
        for (size_t i = 0; i < ctx.accounts.size(); ++i) {
            if (ctx.accounts[i].UserEmail == folder.Caption)
                return int(i);
        }
    }
    return -1;
}

} // namespace qp::store
