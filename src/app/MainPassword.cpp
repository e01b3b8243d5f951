// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainPassword.h"

#include "app/Context.h"
#include "config/AccountsFile.h"
#include "config/OptionsFile.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/FixedKey.h"
#include "crypto/Scrambler.h"
#include "crypto/SecureWipe.h"
#include "keys/AddressBooks.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"
#include "store/StorePaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

const QString kNewSuffix = u".qpnew"_s;
const QString kMarkerFile = u"passwordchange.pending"_s;
const QString kStateCopying = u"copying"_s;
const QString kStateCommitted = u"committed"_s;

bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QStringList sortedFiles(const QString& dir, const QStringList& patterns, bool recursive) {
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files | QDir::Hidden,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

QStringList keyNames(const QString& configPath, const QString& extension) {
    QStringList names;
    for (const QString& f : sortedFiles(configPath, {u"*"_s + extension}, false)) {
        const QString base = QFileInfo(f).fileName();
        if (!base.startsWith(u'.'))
            names.append(base.chopped(extension.size()));
    }
    return names;
}

void discardCopies(const QStringList& files) {
    for (const QString& f : files)
        QFile::remove(f + kNewSuffix);
}

// Asked once before the fixed key becomes the main password of new data.
QString defaultPasswordQuestion() {
    return u"The default password is built into %1: anyone who has a copy of %1 can open "
           u"everything it keeps with that password (messages, keys, accounts and address "
           u"book).\n\nUse it only for testing. Do you want to use the default password?"_s.arg(
               crypto::productDisplayName());
}

// Whether a decrypted file reads as something this client writes: a key record, a list
// (UTF-16 with its mark, each line ended by CR LF) or single-byte text (a message, an address
// book). The codec itself cannot tell; random bytes pass one of these by chance with a
// probability far below one in a billion.
bool readsAsWritten(QByteArrayView plain) {
    if (plain.startsWith(QByteArrayView("N\nLockBox3")))
        return true;
    if (plain.size() >= 4 && plain.size() % 2 == 0 && plain.startsWith("\xff\xfe") &&
        plain.endsWith(QByteArrayView("\r\0\n\0", 4)))
        return true;
    const qsizetype n = std::min<qsizetype>(plain.size(), 256);
    if (n < 48)
        return false;
    qsizetype high = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(plain[i]);
        // Tab and line ends, and the two separators of the address books.
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x07 && c != 0x0F)
            return false;
        if (c >= 0x80)
            ++high;
    }
    return high * 8 <= n;
}

// Without an accounts file a password is judged by the other files: true when one of the first
// of them reads as written under it. `unreadable` names the first one tried otherwise.
bool opensOtherData(const app::Context& ctx, const QStringList& files, QString& unreadable) {
    // Enough to pass over a few damaged or foreign files; not the whole store for a wrong one.
    constexpr qsizetype kTries = 16;
    for (qsizetype i = 0; i < files.size() && i < kTries; ++i) {
        auto plain = crypto::readEncryptedFile(files[i], ctx.mainPassword());
        const bool ours = plain && readsAsWritten(*plain);
        if (plain)
            crypto::wipe(*plain);
        if (ours)
            return true;
    }
    unreadable = files.value(0);
    if (unreadable.startsWith(ctx.configPath()))
        unreadable = unreadable.mid(ctx.configPath().size());
    return false;
}

} // namespace

PasswordAdvice measurePassword(const QString& password) {
    constexpr int kAdvisedLength = 20;
    bool upper = false, lower = false, digit = false, symbol = false;
    for (const QChar c : password) {
        if (c.isUpper())
            upper = true;
        else if (c.isLower())
            lower = true;
        else if (c.isDigit())
            digit = true;
        else
            symbol = true;
    }
    // Characters, not UTF-16 units: an emoticon or another script's letter counts once.
    const qsizetype length = password.toUcs4().size();
    QStringList lacks;
    if (length < kAdvisedLength)
        lacks.append(u"only %1 of the 20 characters advised"_s.arg(length));
    if (!upper)
        lacks.append(u"no uppercase letters"_s);
    if (!lower)
        lacks.append(u"no lowercase letters"_s);
    if (!digit)
        lacks.append(u"no numbers"_s);
    if (!symbol)
        lacks.append(u"no symbols"_s);
    if (password.isEmpty())
        return {false, QString()};
    if (lacks.isEmpty())
        return {true, u"Strong: %1 characters mixing uppercase and lowercase letters, numbers "
                      u"and symbols."_s.arg(length)};
    return {false, u"Weaker than advised: "_s + lacks.join(u", "_s) + u'.'};
}

bool logOn(app::Context& ctx) {
    ctx.optionsReadOk = config::loadOptions(ctx);
    int& counter = ctx.options.BadPas;
    ctx.meddler = counter >= 4;
    counter = ctx.meddler ? 3 : 0;
    for (;;) {
        if (counter > 3) {
            if (!ctx.meddler)
                ctx.options.BadTime =
                    QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
            ctx.setMainPassword({});
            keys::saveOptionsAndBooks(ctx);
            return false;
        }
        // Without any data any password is taken: it becomes the main password, so it is
        // asked for twice (a typo would lock the user out of everything that follows). A
        // missing accounts file alone proves nothing: the other files tell whether the
        // password is theirs.
        const bool accountsMissing =
            !QFileInfo::exists(ctx.configPath() + QString::fromUtf16(config::kAccountsFile));
        const QStringList otherData = accountsMissing ? filesToReencrypt(ctx) : QStringList();
        const bool firstStart = accountsMissing && otherData.isEmpty();
        QString answer = ctx.prompter().askPassword(firstStart ? 3 : 1);
        if (answer.isEmpty()) {
            ctx.setMainPassword({});
            return false;
        }
        if (firstStart && answer == ctx.fixedKey() &&
            !ctx.prompter().confirmYesNo(defaultPasswordQuestion())) {
            crypto::wipe(answer);
            continue;
        }
        ctx.setMainPassword(answer);
        crypto::wipe(answer);
        QString unreadable;
        if (accountsMissing && !firstStart && !opensOtherData(ctx, otherData, unreadable)) {
            ctx.prompter().warning(
                u"The accounts file %1 is missing, so the password was checked against %2, "
                u"which it cannot read: that file was written under another password, or it "
                u"is damaged."_s.arg(QString::fromUtf16(config::kAccountsFile), unreadable));
        } else if (keys::loadAccountsAndBooks(ctx)) {
            return true;
        }
        if (ctx.prompter().showWrongPassword() ==
                platform::Prompter::WrongPasswordChoice::clearAllData &&
            clearAllData(ctx)) {
            ctx.setMainPassword({});
            return false;
        }
        ++counter;
    }
}

void showLockOutWarning(app::Context& ctx) {
    if (!ctx.meddler)
        return;
    ctx.prompter().warning(resources::formatMessage(
        resources::MsgLockOutWarning, {crypto::productDisplayName(), ctx.options.BadTime}));
    ctx.options.BadTime.clear();
    ctx.options.BadPas = 0;
    ctx.meddler = false;
}

QStringList filesToReencrypt(const app::Context& ctx) {
    const QString config = ctx.configPath();
    QStringList files;
    for (const QString& name : keyNames(config, u".prirsa"_s)) {
        files.append(config + name + u".prirsa"_s);
        if (QFileInfo::exists(config + name + u".pubrsa"_s))
            files.append(config + name + u".pubrsa"_s);
    }
    for (const QString& name : keyNames(config, u".puorsa"_s))
        files.append(config + name + u".puorsa"_s);
    for (const char16_t* name : {u"b0.ini", u"b10.ini", u"b1.ini", u"b11.ini", u"b13.ini",
                                 u"b12.ini", u"b3.ini", u"b5.ini", u"b6.ini", u"b7.ini", u"b2.ini",
                                 u"b8.ini", u"b9.ini", u"replacedkeys.ini", u"possiblespam.ini"}) {
        const QString path = config + QString::fromUtf16(name);
        if (QFileInfo::exists(path))
            files.append(path);
    }
    const QString local = store::getLocalFoldersRoot(ctx);
    // The encrypted copies that wait in the Queue beside their messages too.
    for (const QString& pattern : {u"*.msg"_s, u"*.inf"_s, u"*.db"_s, u"*.qcopy*"_s})
        files += sortedFiles(local, {pattern}, true);
    files += sortedFiles(store::getOnlineFoldersRoot(ctx), {u"*"_s}, true);
    files += sortedFiles(config + u"Recovery/"_s, {u"*.msg"_s, u"*.att"_s}, false);
    // Only looked at: the log-on lists these files before any folder may be made.
    const QString temp = store::tempFolderPath(ctx);
    for (const QString& pattern : {u"*.msg"_s, u"*.inf"_s})
        files += sortedFiles(temp, {pattern}, false);
    // A copy left by an interrupted change is not data of its own.
    files.removeIf([](const QString& f) { return f.endsWith(kNewSuffix); });
    // A queued copy that went out leaves an empty mark, which holds nothing to re-encrypt.
    files.removeIf([](const QString& f) { return f.endsWith(u".sent"_s); });
    return files;
}

bool reencryptFiles(app::Context& ctx, const QStringList& files, const QString& oldPassword,
                    const QString& newPassword) {
    const QString marker = ctx.configPath() + kMarkerFile;
    const QString relative = ctx.configPath();
    QStringList record;
    for (const QString& f : files)
        record.append(f.startsWith(relative) ? f.mid(relative.size()) : f);
    if (!platform::writeFileAtomically(
            marker, platform::joinLinesUtf16(QStringList{kStateCopying} + record)))
        return false;

    platform::Prompter& prompter = ctx.prompter();
    prompter.beginProgress({int(std::max<qsizetype>(files.size() - 1, 0)),
                            loadMessage(resources::MsgPasswordChangeCaption), false, false, false});
    bool ok = true;
    for (qsizetype i = 0; i < files.size() && ok; ++i) {
        prompter.stepProgress(int(i), loadMessage(resources::MsgPasswordChangeWait));
        auto plain = crypto::readEncryptedFile(files[i], oldPassword);
        ok = plain && crypto::writeEncryptedFile(files[i] + kNewSuffix, *plain, newPassword);
        if (plain)
            crypto::wipe(*plain);
        ctx.crashPoint("password.copied");
    }
    // Every copy is on disk: from here on the change is completed, after a crash too.
    ok = ok && platform::writeFileAtomically(
                   marker, platform::joinLinesUtf16(QStringList{kStateCommitted} + record));
    if (!ok) {
        prompter.endProgress();
        discardCopies(files);
        QFile::remove(marker);
        return false;
    }
    ctx.crashPoint("password.committed");
    for (const QString& f : files) {
        replaceFile(f + kNewSuffix, f);
        ctx.crashPoint("password.replaced");
    }
    QFile::remove(marker);
    prompter.endProgress();
    return true;
}

void FinishPendingPasswordChange(const app::Context& ctx) {
    const QString marker = ctx.configPath() + kMarkerFile;
    const auto bytes = platform::readWholeFile(marker);
    if (!bytes)
        return;
    QStringList lines = platform::splitLines(platform::decodeText(*bytes));
    if (lines.isEmpty()) {
        QFile::remove(marker);
        return;
    }
    const bool committed = lines.takeFirst() == kStateCommitted;
    for (const QString& name : lines) {
        // Only names inside the data folder; the marker is not trusted to point elsewhere.
        if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(u".."_s))
            continue;
        const QString path = ctx.configPath() + name;
        if (!QFileInfo::exists(path + kNewSuffix))
            continue;
        if (committed)
            replaceFile(path + kNewSuffix, path);
        else
            QFile::remove(path + kNewSuffix);
    }
    QFile::remove(marker);
}

bool changeMainPassword(app::Context& ctx) {
    platform::Prompter& prompter = ctx.prompter();
    if (ctx.mainPassword() != ctx.fixedKey()) {
        QString current = prompter.askPassword(1);
        if (current.isEmpty())
            return false;
        const bool matches = current == ctx.mainPassword();
        crypto::wipe(current);
        if (!matches) {
            prompter.warning(loadMessage(resources::MsgPasswordInvalid));
            return false;
        }
    }
    QString newPassword = prompter.askPassword(2);
    if (newPassword == ctx.mainPassword()) {
        prompter.warning(loadMessage(resources::MsgPasswordSameAsBefore));
        crypto::wipe(newPassword);
        return false;
    }
    if (newPassword.isEmpty())
        return false;
    if (newPassword == ctx.fixedKey() && !prompter.confirmYesNo(defaultPasswordQuestion())) {
        crypto::wipe(newPassword);
        return false;
    }
    if (!prompter.confirmYesCancel(loadMessage(resources::MsgConfirmPasswordChange))) {
        crypto::wipe(newPassword);
        return false;
    }
    const QString oldPassword = ctx.mainPassword();
    if (!reencryptFiles(ctx, filesToReencrypt(ctx), oldPassword, newPassword)) {
        prompter.error(loadMessage(resources::MsgPasswordChangeFailed));
        crypto::wipe(newPassword);
        return false;
    }
    ctx.setMainPassword(newPassword);
    crypto::wipe(newPassword);
    config::saveAccounts(ctx);
    // Cached images were encrypted, and named, under the old password: nothing finds them now.
    const QDir cache(store::imageCacheFolderPath(ctx));
    for (const QFileInfo& f : cache.entryInfoList(
             {u"*"_s + QString::fromUtf16(store::kImageCacheSuffix)}, QDir::Files | QDir::Hidden))
        platform::secureRemoveFile(f.absoluteFilePath());
    return true;
}

bool clearAllData(app::Context& ctx) {
    platform::Prompter& prompter = ctx.prompter();
    if (!prompter.confirmYesNo(loadMessage(resources::MsgConfirmClearAllData)) ||
        !prompter.confirmYesNo(loadMessage(resources::MsgConfirmClearAllDataAgain)))
        return false;
    const QString config = ctx.configPath();
    // The options survive, and with them the key they are encrypted under.
    const QStringList kept = {QString::fromUtf16(config::kOptionsFile),
                              QString::fromUtf16(crypto::kCodecSettingsFile)};
    QList<std::pair<QString, QByteArray>> saved;
    for (const QString& name : kept) {
        if (auto bytes = platform::readWholeFile(config + name))
            saved.append({name, *bytes});
    }
    QDir(config).removeRecursively();
    QDir().mkpath(config);
    for (const auto& [name, bytes] : saved)
        platform::writeFileAtomically(config + name, bytes);
    ctx.dataCleared = true;
    return true;
}

} // namespace qp::app
