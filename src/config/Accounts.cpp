/*
 * Loads, saves, adds and deletes mail accounts, which live in ctx.accounts during a run and in one
 * encrypted INI-form file between runs. Loading decrypts the file under the main password and
 * replaces the list only after its checks have passed; saving writes the list in the layout the
 * loader expects. Adding and deleting change only the list in memory, so SaveAccounts() has to
 * follow for the change to last. Each path that changes the list also sets ctx.options.nCuentas,
 * which must stay equal to its size.
 */
#include "config/Accounts.h"

#include "app/Context.h"
#include "config/IniReader.h"
#include "crypto/AddressBooks.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"
#include "store/NameDigest.h"
#include "store/SecureRemove.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>

namespace qp::config {

using namespace Qt::Literals::StringLiterals;

namespace {

QString defaultPath(const app::Context& ctx, const QString& path) {
    return path.isEmpty() ? ctx.configPath() + QString::fromUtf16(kAccountsFile) : path;
}

// Offline copies are named UID digits, address digest, location digest. Digests are one
// letter and digits, so the address digest runs from the first letter to the next one;
// comparing it whole keeps one account's digest from matching inside another's.
QString addressDigestOfCacheFile(const QString& name) {
    // For "12a345b678.msg" start stops at 2, on the "a", and end runs from 3 to 6, where the "b"
    // is, so the result is "a345". A name of digits alone leaves start at its size, and mid() then
    // gives an empty string.
    qsizetype start = 0;
    while (start < name.size() && name[start].isDigit())
        ++start;
    qsizetype end = start + 1;
    while (end < name.size() && name[end].isDigit())
        ++end;
    return name.mid(start, end - start);
}

} // namespace

// The file holds one value per line, so a line break inside a signature would end its value early.
// Each break is swapped for one control character that decodeSignature() turns back.
QString encodeSignature(QString text) {
    return text.replace(u'\r', QChar(0x0C)).replace(u'\n', QChar(0x06));
}

QString decodeSignature(QString text) {
    return text.replace(QChar(0x0C), u'\r').replace(QChar(0x06), u'\n');
}

// Fills a local list first, so a false return leaves ctx as it was. A missing file is no failure:
// lines stays empty, the count falls back to 0 and the result is true with no accounts.
bool LoadAccounts(app::Context& ctx, const QString& path) {
    const QString file = defaultPath(ctx, path);
    QStringList lines;
    if (QFileInfo::exists(file)) {
        auto plain = crypto::readEncryptedFile(file, ctx.mainPassword());
        if (!plain)
            return false;
        lines = platform::splitLines(platform::decodeText(*plain));
        crypto::wipe(*plain);
        // The default is true, so text without a NewFile entry is refused just as a file marked
        // new is. SaveAccounts() writes NewFile=0 to pass this test.
        if (ReadIniBool(lines, u"Options"_s, u"NewFile"_s, true))
            return false;
    }
    const int count = std::max(0, ReadIniInteger(lines, u"Options"_s, u"AccNumber"_s, 0));
    Tcuentas accounts(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        Tcuenta& a = accounts[size_t(n - 1)];
        const QString s = QString::number(n);
        const auto pop = [&](const QString& key) { return key + s; };
        a.Pop3ServerName = ReadIniText(lines, u"Pop3"_s, pop(u"ServerName"_s), {});
        a.Pop3ServerPort = ReadIniInteger(lines, u"Pop3"_s, pop(u"ServerPort"_s), 110);
        a.Id_Login_UserName = ReadIniText(lines, u"Pop3"_s, pop(u"ServerUser"_s), {});
        a.Pop3ServerPassword = ReadIniText(lines, u"Pop3"_s, pop(u"ServerPassword"_s), {});
        a.POPActive = ReadIniBool(lines, u"Pop3"_s, pop(u"Active"_s), false);
        a.dormant = ReadIniBool(lines, u"Pop3"_s, pop(u"Dormant"_s), false);
        a.Pop3ServerSSL = ReadIniInteger(lines, u"Pop3"_s, pop(u"SSL"_s), 0);
        a.SSLMethod = ReadIniInteger(lines, u"Pop3"_s, pop(u"SSLMethod"_s), 2);
        a.Pop3ServerIMAP = ReadIniBool(lines, u"Pop3"_s, pop(u"IMAP"_s), false);
        a.SmtpServerName = ReadIniText(lines, u"SMTP"_s, pop(u"ServerName"_s), {});
        a.SmtpServerPort = ReadIniInteger(lines, u"SMTP"_s, pop(u"ServerPort"_s), 25);
        a.SmtpServerUser = ReadIniText(lines, u"SMTP"_s, pop(u"ServerUser"_s), {});
        a.SmtpServerPassword = ReadIniText(lines, u"SMTP"_s, pop(u"ServerPassword"_s), {});
        a.SmtpAuthenticate = ReadIniBool(lines, u"SMTP"_s, pop(u"SMTPAuthenticate"_s), false);
        a.SmtpSecurity = ReadIniInteger(lines, u"SMTP"_s, pop(u"SSL"_s), 0);
        a.UserName = ReadIniText(lines, u"Email"_s, pop(u"UserName"_s), {});
        a.UserEmail = ReadIniText(lines, u"Email"_s, pop(u"PersonalEmail"_s), {});
        a.helo = ReadIniText(lines, u"Email"_s, pop(u"Helo"_s), {});
        a.signature = decodeSignature(ReadIniText(lines, u"Email"_s, pop(u"Signature"_s), {}));
    }
    for (QString& line : lines)
        crypto::wipe(line);
    ctx.accounts = std::move(accounts);
    ctx.options.nCuentas = count;
    // Comes last, so that ctx already carries the new accounts and their count when it is handed
    // over.
    crypto::LoadAddressBooks(ctx, 0);
    return true;
}

// Goes through the accounts once per section, because the loader looks up a server name under
// [Pop3] and another under [SMTP] with the same key, such as ServerName1.
bool SaveAccounts(app::Context& ctx, const QString& path) {
    const auto& accounts = ctx.accounts;
    QStringList lines{u"[Options]"_s, u"NewFile=0"_s,
                      u"AccNumber="_s + QString::number(accounts.size())};
    if (!accounts.empty()) {
        lines.append(u"[Pop3]"_s);
        for (size_t i = 0; i < accounts.size(); ++i) {
            const Tcuenta& a = accounts[i];
            const QString n = QString::number(i + 1);
            lines << u"ServerName"_s + n + u'=' + a.Pop3ServerName
                  << u"ServerPort"_s + n + u'=' + QString::number(a.Pop3ServerPort)
                  << u"ServerUser"_s + n + u'=' + a.Id_Login_UserName
                  << u"ServerPassword"_s + n + u'=' + a.Pop3ServerPassword
                  << u"Active"_s + n + u'=' + iniBool(a.POPActive)
                  << u"Dormant"_s + n + u'=' + iniBool(a.dormant)
                  << u"SSL"_s + n + u'=' + QString::number(a.Pop3ServerSSL)
                  << u"SSLMethod"_s + n + u'=' + QString::number(a.SSLMethod)
                  << u"IMAP"_s + n + u'=' + iniBool(a.Pop3ServerIMAP);
        }
        lines.append(u"[SMTP]"_s);
        for (size_t i = 0; i < accounts.size(); ++i) {
            const Tcuenta& a = accounts[i];
            const QString n = QString::number(i + 1);
            lines << u"ServerName"_s + n + u'=' + a.SmtpServerName
                  << u"ServerPort"_s + n + u'=' + QString::number(a.SmtpServerPort)
                  << u"ServerUser"_s + n + u'=' + a.SmtpServerUser
                  << u"ServerPassword"_s + n + u'=' + a.SmtpServerPassword
                  << u"SMTPAuthenticate"_s + n + u'=' + iniBool(a.SmtpAuthenticate)
                  << u"SSL"_s + n + u'=' + QString::number(a.SmtpSecurity);
        }
        lines.append(u"[Email]"_s);
        for (size_t i = 0; i < accounts.size(); ++i) {
            const Tcuenta& a = accounts[i];
            const QString n = QString::number(i + 1);
            lines << u"UserName"_s + n + u'=' + a.UserName
                  << u"PersonalEmail"_s + n + u'=' + a.UserEmail
                  << u"Helo"_s + n + u'=' + a.helo
                  << u"Signature"_s + n + u'=' + encodeSignature(a.signature);
        }
    }
    QByteArray plain = platform::joinLinesCp1252(lines);
    for (QString& line : lines)
        crypto::wipe(line);
    // The result is held back so that the plain text, passwords included, is wiped whether or not
    // the write succeeded.
    const bool ok = crypto::writeEncryptedFile(defaultPath(ctx, path), plain, ctx.mainPassword());
    crypto::wipe(plain);
    return ok;
}

// Addresses are compared ignoring case. The new account goes to the end of the list, so the
// indexes of the others stay valid, and cloned is set on every path, so the caller need not
// initialise it.
bool AddAccount(app::Context& ctx, const QString& email, int shownIndex, bool& cloned) {
    cloned = false;
    for (const Tcuenta& a : ctx.accounts) {
        if (a.UserEmail.compare(email, Qt::CaseInsensitive) == 0) {
            ctx.prompter().warning(resources::LoadMessage(resources::MsgEmailAlreadyUsedStart) +
                                   email +
                                   resources::LoadMessage(resources::MsgEmailAlreadyUsedEnd));
            return false;
        }
    }
    Tcuenta account;
    // The test for a negative index comes first because -1 cast to size_t would be a huge number.
    // The question is asked last, so the user sees it only when there is an account to clone.
    if (shownIndex >= 0 && size_t(shownIndex) < ctx.accounts.size() &&
        ctx.prompter().confirmYesNo(resources::LoadMessage(resources::MsgCloneCurrentAccount))) {
        // The whole record is copied, servers, ports and signature included; then the logins, the
        // passwords and the state of the source account are reset.
        account = ctx.accounts[size_t(shownIndex)];
        account.Id_Login_UserName.clear();
        account.SmtpServerUser.clear();
        account.Pop3ServerPassword.clear();
        account.SmtpServerPassword.clear();
        account.dormant = false;
        account.nError = 0;
        cloned = true;
    }
    account.UserEmail = email;
    ctx.accounts.push_back(account);
    ctx.options.nCuentas = int(ctx.accounts.size());
    return true;
}

void DeleteAccount(app::Context& ctx, int index) {
    if (index < 0 || size_t(index) >= ctx.accounts.size())
        return;
    // This reference points into the vector, so the files that depend on it are removed before
    // erase() shifts the later accounts down.
    const Tcuenta& account = ctx.accounts[size_t(index)];
    if (account.Pop3ServerIMAP) {
        const QString list = store::GetOnlineFolderListFile(ctx, account);
        if (QFileInfo::exists(list))
            store::SecureRemoveFile(list);
        // Offline copies carry the digest of the upper-cased address in their names.
        const QString digest = store::NameDigest(account.UserEmail.toUpper());
        const QDir temp(store::GetTempFolder(ctx));
        for (const QFileInfo& info : temp.entryInfoList(QDir::Files)) {
            const QString suffix = info.suffix().toLower();
            // The digest picks the account and the suffix the kind of file; other files in the
            // temporary folder stay, even under a matching digest.
            if (addressDigestOfCacheFile(info.fileName()) == digest &&
                (suffix == u"msg"_s || suffix == u"inf"_s))
                store::SecureRemoveFile(info.absoluteFilePath());
        }
    }
    // Later accounts move down by one, so an index above this one that a caller still holds must
    // be adjusted.
    ctx.accounts.erase(ctx.accounts.begin() + index);
    ctx.options.nCuentas = int(ctx.accounts.size());
}

// Gives the index in ctx.accounts for the current folder, or -1 when the folder is not active or
// no address matches. An online folder is resolved by its location, any other by a caption equal
// to an account's address, letter case included.
int getactiveemailaccount(const app::Context& ctx) {
    const store::TActualFolder& folder = ctx.currentFolder;
    if (!folder.Active)
        return -1;
    if (folder.Status & store::ofOnline)
        return store::GetAccountOfLocation(ctx, folder.Location);
    if (folder.Caption.contains(u'@')) {
        for (size_t i = 0; i < ctx.accounts.size(); ++i) {
            if (ctx.accounts[i].UserEmail == folder.Caption)
                return int(i);
        }
    }
    return -1;
}

} // namespace qp::config
