// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StorePaths.h"

#include "crypto/EncryptedFiles.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/NameDigest.h"
#include "store/StoreContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

// Builds the paths of the mail store, names its temporary and per-account files, and sorts folder
// names into reserved, user-made and online kinds. Each path getter extends the one above it, down
// from the configuration path, so moving one level moves everything below. Names derived from
// accounts go through nameDigest. Files in the temporary folder are either offline message copies,
// which the purge keeps, or short-lived ones, which it removes.
QString getConfigPath(const StoreContext& ctx) {
    return ctx.configPath();
}

QString getMailRoot(const StoreContext& ctx) {
    return getConfigPath(ctx) + u"Mail/"_s;
}

QString getLocalFoldersRoot(const StoreContext& ctx) {
    return getMailRoot(ctx) + u"Local Folders/"_s;
}

QString getLocalSpecialFolder(const StoreContext& ctx, const QString& name) {
    return getLocalFoldersRoot(ctx) + name + u'/';
}

QString getOnlineFoldersRoot(const StoreContext& ctx) {
    return getMailRoot(ctx) + u"Online Folders/"_s;
}

// Only computes the path, so purgeTransientFiles can look for the folder without making it. Code
// about to write there uses getTempFolder.
QString tempFolderPath(const StoreContext& ctx) {
    return getMailRoot(ctx) + u"TempFolder/"_s;
}

QString imageCacheFolderPath(const StoreContext& ctx) {
    return tempFolderPath(ctx) + u"QMCache/"_s;
}

QString getTempFolder(const StoreContext& ctx) {
    const QString path = tempFolderPath(ctx);
    QDir().mkpath(path);
    return path;
}

// Makes the temporary folder but not QMCache itself.
QString getImageCacheFolder(const StoreContext& ctx) {
    return getTempFolder(ctx) + u"QMCache/"_s;
}

QString getOnlineFolderListFile(const StoreContext& ctx, const config::Account& account) {
    return getOnlineFoldersRoot(ctx) + nameDigest(account.Id_Login_UserName);
}

// Upper-casing first gives one file for an address however its case is typed; the digest itself
// does not fold case.
QString getSpamCheckFile(const StoreContext& ctx, const config::Account& account) {
    return getOnlineFoldersRoot(ctx) + nameDigest(account.UserEmail.toUpper()) + u".chk"_s;
}

// A digest starts with a letter, so a numeric uid ends where the digits end, and getUidOfCacheFile
// relies on that: 4711T4123K902.msg gives back 4711. Folding the case of email and location keeps
// one copy per message.
QString getOnlineCacheFile(const StoreContext& ctx, const QString& uid, const QString& email,
                           const QString& location) {
    return getTempFolder(ctx) + uid + nameDigest(email.toUpper()) + nameDigest(location.toUpper()) +
           u".msg"_s;
}

// Empty when no such file exists or its name does not start with a digit.
QString getUidOfCacheFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    const QString name = info.fileName();
    qsizetype n = 0;
    while (n < name.size() && name[n] >= u'0' && name[n] <= u'9')
        ++n;
    return name.left(n);
}

// Returns a free name without creating the file, so the caller has to create it.
QString makeTempFileName(const StoreContext& ctx, const QString& extension) {
    const QString folder = getTempFolder(ctx);
    auto* rng = QRandomGenerator::global();
    // bounded(25) yields 0 to 24, hence A to Y. isShownTextName depends on this range.
    const auto letter = [rng] { return QChar(char16_t(u'A' + rng->bounded(25))); };
    QString name;
    for (int i = 0; i < 11; ++i)
        name += letter();
    // The body runs at least once, so names have 12 letters or more; each collision adds one
    // letter instead of starting over.
    do {
        name += letter();
    } while (QFileInfo::exists(folder + name + extension));
    return folder + name + extension;
}

namespace {

// The names makeTempFileName gives to ".txt" files: 12 or more letters A to Y.
bool isShownTextName(const QString& name) {
    static const QRegularExpression pattern(u"^[A-Y]{12,}\\.txt$"_s);
    return pattern.match(name).hasMatch();
}

} // namespace

QString writeShownText(const StoreContext& ctx, QByteArrayView text) {
    // An outside program reads the file at its own pace, after this call has returned, so the
    // copy cannot go when the message changes; it goes when the next one comes, which also
    // bounds the plain copies on the disk to one.
    const QDir temp(getTempFolder(ctx));
    // Only names of the generated form are removed, so other .txt files in the folder stay.
    for (const QFileInfo& info : temp.entryInfoList({u"*.txt"_s}, QDir::Files | QDir::Hidden)) {
        if (isShownTextName(info.fileName()))
            platform::secureRemoveFile(info.absoluteFilePath());
    }
    const QString path = makeTempFileName(ctx, u".txt"_s);
    // An empty path tells the caller that nothing was written.
    return platform::writeOwnerOnlyFile(path, text) ? path : QString();
}

// A location is an account address, optionally followed by a slash and a folder. The address must
// match exactly, including case; -1 means no account has it.
int getAccountOfLocation(const StoreContext& ctx, const QString& location) {
    const qsizetype slash = location.indexOf(u'/');
    const QString address = slash < 0 ? location : location.left(slash);
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        if (ctx.accounts[i].UserEmail == address)
            return int(i);
    }
    return -1;
}

QString getImapFolderName(const QString& location) {
    const qsizetype slash = location.indexOf(u'/');
    if (slash < 0)
        return {};
    QString name = location.mid(slash + 1);
    if (location.contains(u"@gmail"_s) && location.contains(u"Gmail/"_s) &&
        name.startsWith(u"Gmail"_s))
        name = u"[Gmail]"_s + name.mid(5);
    return name;
}

// The first listed line containing "trash" in any case wins, so the order of the list file
// matters. Empty when the list cannot be loaded or no line matches.
QString getOnlineTrashFolder(const StoreContext& ctx, const config::Account& account) {
    QStringList folders;
    if (!crypto::loadEncryptedList(ctx, folders, getOnlineFolderListFile(ctx, account)))
        return {};
    for (const QString& line : folders) {
        if (line.toUpper().contains(u"TRASH"_s))
            return line;
    }
    return {};
}

bool isReservedFolderName(const QString& name, bool archiveIsReserved) {
    static const QStringList kReserved = {u"Local Folders"_s, u"Sent"_s, u"Drafts"_s,
                                          u"Trash"_s,         u"Spam"_s, u"Inbox"_s,
                                          u"Searches"_s,      u"Queue"_s};
    const QString trimmed = name.trimmed();
    for (const QString& r : kReserved) {
        if (trimmed.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (archiveIsReserved && trimmed.compare(u"Archive"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Special folder names of common providers.
    static const QString kProviderNames =
        u"@out@bulk mail@junk@storage@deleted@pop@gmail@all mail@starred@sent mail@y! conversations@"_s;
    // The @ signs on both sides make the search match a full entry instead of a fragment: "junk"
    // is found, "mail" is not, although "bulk mail" is listed.
    return kProviderNames.contains(u'@' + trimmed.toLower() + u'@');
}

// True means the name is refused and the user has already been warned; false means it may be used.
bool validateFolderName(const StoreContext& ctx, const QString& name) {
    if (isReservedFolderName(name, true)) {
        ctx.prompter().warning(resources::loadMessage(resources::MsgReservedFolderName));
        return true;
    }
    // Characters a Windows file name cannot hold, so folders move between systems intact.
    static const QString kInvalid = u"<>:\"/\\|?*"_s;
    for (QChar c : name) {
        if (c.unicode() < 32 || kInvalid.contains(c)) {
            ctx.prompter().warning(resources::loadMessage(resources::MsgInvalidFolderNameChars));
            return true;
        }
    }
    return false;
}

// Inbox and Sent are not among the excluded words, so folders there count as the user's.
bool isUserLocalFolder(const StoreContext& ctx, const QString& path) {
    if (!path.contains(getLocalFoldersRoot(ctx)))
        return false;
    for (const auto* word : {u"Searches", u"Spam", u"Drafts", u"Trash", u"Queue"}) {
        if (path.contains(QString::fromUtf16(word)))
            return false;
    }
    return true;
}

OnlineFolderKind classifyOnlineFolder(const QString& accountEmail, const QString& folderName) {
    if (folderName == u"Trash"_s)
        return OnlineFolderKind::Trash;
    // The Outlook.com family (Hotmail, Live, MSN) calls its trash "Deleted" or "POP".
    static const QStringList kOutlookDomains = {u"@hotmail."_s, u"@outlook."_s, u"@live."_s,
                                                u"@msn."_s};
    const QString email = accountEmail.toLower();
    for (const QString& domain : kOutlookDomains) {
        if (email.contains(domain) && (folderName == u"Deleted"_s || folderName == u"POP"_s))
            return OnlineFolderKind::Trash;
    }
    if (folderName.compare(u"INBOX"_s, Qt::CaseInsensitive) == 0)
        return OnlineFolderKind::Inbox;
    if (folderName.compare(u"INBOX.Trash"_s, Qt::CaseInsensitive) == 0)
        return OnlineFolderKind::Trash;
    return OnlineFolderKind::Plain;
}

// Keeps .msg and .inf files, the offline copies and their records, and securely removes every
// other file directly in the folder.
void purgeTransientFiles(const StoreContext& ctx) {
    // Nothing to purge in a folder that is not there; it is not made for that.
    const QDir dir(tempFolderPath(ctx));
    if (!dir.exists())
        return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString suffix = info.suffix().toLower();
        if (suffix != u"msg"_s && suffix != u"inf"_s)
            platform::secureRemoveFile(info.absoluteFilePath());
    }
    // The listing above takes files only and does not descend, so the image cache needs its own
    // pass. There the name's ending decides what stays.
    const QDir cache(imageCacheFolderPath(ctx));
    for (const QFileInfo& info : cache.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!info.fileName().endsWith(QStringView(kImageCacheSuffix)))
            platform::secureRemoveFile(info.absoluteFilePath());
    }
}

} // namespace qp::store
