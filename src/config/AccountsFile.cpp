// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AccountsFile.h"

#include "config/ConfigContext.h"
#include "config/IniReader.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"

#include <QDir>
#include <QFileInfo>

namespace qp::config {

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty path selects the standard accounts file. Folder and file name are joined as they are,
// with no separator put between them.
QString defaultPath(const config::ConfigContext& ctx, const QString& path) {
    return path.isEmpty() ? ctx.configPath() + QString::fromUtf16(kAccountsFile) : path;
}

} // namespace

// The text "A", CR, LF, "B" becomes "A", U+000C, U+0006, "B". Both characters of a CR LF pair are
// kept apart, so decodeSignature() restores the same kind of line break.
QString encodeSignature(QString text) {
    return text.replace(u'\r', QChar(0x0C)).replace(u'\n', QChar(0x06));
}

QString decodeSignature(QString text) {
    return text.replace(QChar(0x0C), u'\r').replace(QChar(0x06), u'\n');
}

// Tests the password it is given, not the one in ctx, and changes no settings. False covers both a
// file that cannot be decrypted and decoded text in which NewFile is missing or not 0.
bool accountsFileOpensWith(const QString& file, const QString& password) {
    auto plain = crypto::readEncryptedFile(file, password);
    if (!plain)
        return false;
    const QStringList lines = platform::splitLines(platform::decodeText(*plain));
    crypto::wipe(*plain);
    return !readIniBool(lines, u"Options"_s, u"NewFile"_s, true);
}

// The accounts are built in a local list and moved into ctx at the end, after the last point where
// loading can fail.
bool loadAccounts(config::ConfigContext& ctx, const QString& path) {
    const QString file = defaultPath(ctx, path);
    QStringList lines;
    if (QFileInfo::exists(file)) {
        auto plain = crypto::readEncryptedFile(file, ctx.mainPassword());
        if (!plain)
            return false;
        lines = platform::splitLines(platform::decodeText(*plain));
        crypto::wipe(*plain);
        if (readIniBool(lines, u"Options"_s, u"NewFile"_s, true))
            return false;
    }
    // A negative count becomes 0 here; cast to size_t on the next line it would ask for a huge
    // vector.
    const int count = std::max(0, readIniInteger(lines, u"Options"_s, u"AccNumber"_s, 0));
    AccountList accounts(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        Account& a = accounts[size_t(n - 1)];
        const QString s = QString::number(n);
        // Keys are numbered from 1 and the vector from 0, so ServerName1 belongs to accounts[0].
        const auto pop = [&](const QString& key) { return key + s; };
        a.Pop3ServerName = readIniText(lines, u"Pop3"_s, pop(u"ServerName"_s), {});
        a.Pop3ServerPort = readIniInteger(lines, u"Pop3"_s, pop(u"ServerPort"_s), 110);
        a.Id_Login_UserName = readIniText(lines, u"Pop3"_s, pop(u"ServerUser"_s), {});
        a.Pop3ServerPassword = readIniText(lines, u"Pop3"_s, pop(u"ServerPassword"_s), {});
        // The defaults given here win over the initial values in Account. A file without Active1
        // gives POPActive false where a fresh Account has true, and a missing SSLMethod1 gives 2
        // where a fresh one has 3.
        a.POPActive = readIniBool(lines, u"Pop3"_s, pop(u"Active"_s), false);
        a.dormant = readIniBool(lines, u"Pop3"_s, pop(u"Dormant"_s), false);
        a.Pop3ServerSSL = readIniInteger(lines, u"Pop3"_s, pop(u"SSL"_s), 0);
        a.SSLMethod = readIniInteger(lines, u"Pop3"_s, pop(u"SSLMethod"_s), 2);
        a.Pop3ServerIMAP = readIniBool(lines, u"Pop3"_s, pop(u"IMAP"_s), false);
        a.SmtpServerName = readIniText(lines, u"SMTP"_s, pop(u"ServerName"_s), {});
        a.SmtpServerPort = readIniInteger(lines, u"SMTP"_s, pop(u"ServerPort"_s), 25);
        a.SmtpServerUser = readIniText(lines, u"SMTP"_s, pop(u"ServerUser"_s), {});
        a.SmtpServerPassword = readIniText(lines, u"SMTP"_s, pop(u"ServerPassword"_s), {});
        a.SmtpAuthenticate = readIniBool(lines, u"SMTP"_s, pop(u"SMTPAuthenticate"_s), false);
        a.SmtpSecurity = readIniInteger(lines, u"SMTP"_s, pop(u"SSL"_s), 0);
        a.UserName = readIniText(lines, u"Email"_s, pop(u"UserName"_s), {});
        a.UserEmail = readIniText(lines, u"Email"_s, pop(u"PersonalEmail"_s), {});
        a.helo = readIniText(lines, u"Email"_s, pop(u"Helo"_s), {});
        a.signature = decodeSignature(readIniText(lines, u"Email"_s, pop(u"Signature"_s), {}));
    }
    // The lines contain the passwords in clear text. They can be wiped only now, when every field
    // has been read from them.
    for (QString& line : lines)
        crypto::wipe(line);
    ctx.accounts = std::move(accounts);
    ctx.options.nCuentas = count;
    return true;
}

// Each section is written once, with the numbered keys of all accounts, since the reader uses just
// the first section of a name. With no accounts only [Options] is written, and its AccNumber=0
// loads as an empty list.
bool saveAccounts(config::ConfigContext& ctx, const QString& path) {
    const auto& accounts = ctx.accounts;
    QStringList lines{u"[Options]"_s, u"NewFile=0"_s,
                      u"AccNumber="_s + QString::number(accounts.size())};
    if (!accounts.empty()) {
        lines.append(u"[Pop3]"_s);
        for (size_t i = 0; i < accounts.size(); ++i) {
            const Account& a = accounts[i];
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
            const Account& a = accounts[i];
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
            const Account& a = accounts[i];
            const QString n = QString::number(i + 1);
            lines << u"UserName"_s + n + u'=' + a.UserName
                  << u"PersonalEmail"_s + n + u'=' + a.UserEmail << u"Helo"_s + n + u'=' + a.helo
                  << u"Signature"_s + n + u'=' + encodeSignature(a.signature);
        }
    }
    QByteArray plain = platform::joinLinesCp1252(lines);
    // The joined bytes are all that is needed from here on, so the lines with the passwords are
    // wiped before the file is written.
    for (QString& line : lines)
        crypto::wipe(line);
    // Kept in a variable so that the bytes can be wiped before returning, after a failed write
    // too.
    const bool ok = crypto::writeEncryptedFile(defaultPath(ctx, path), plain, ctx.mainPassword());
    crypto::wipe(plain);
    return ok;
}

Account newAccount(const QString& email) {
    Account account;
    account.UserEmail = email;
    account.Pop3ServerSSL = SecurityImplicit;
    account.Pop3ServerPort = proposedPort(MailService::Pop3, SecurityImplicit);
    account.SmtpSecurity = SecurityExplicit;
    // SecurityExplicit is neither SecurityImplicit nor SecurityOff, so proposedPort() passes over
    // 465 and 25 and returns 587. Asking it for both ports keeps each one in step with the
    // security value set just before.
    account.SmtpServerPort = proposedPort(MailService::Smtp, SecurityExplicit);
    return account;
}

// The duplicate check ignores case and runs before any question is asked. The list changes only in
// memory; saveAccounts() is needed to keep the new account.
bool addAccount(config::ConfigContext& ctx, const QString& email, int shownIndex, bool& cloned) {
    cloned = false;
    for (const Account& a : ctx.accounts) {
        if (a.UserEmail.compare(email, Qt::CaseInsensitive) == 0) {
            ctx.prompter().warning(resources::loadMessage(resources::MsgEmailAlreadyUsedStart) +
                                   email +
                                   resources::loadMessage(resources::MsgEmailAlreadyUsedEnd));
            return false;
        }
    }
    Account account = newAccount(email);
    if (shownIndex >= 0 && size_t(shownIndex) < ctx.accounts.size() &&
        ctx.prompter().confirmYesNo(resources::loadMessage(resources::MsgCloneCurrentAccount))) {
        // Overwrites all that newAccount() set, so a clone has the ports and security of its
        // source, not the TLS defaults. The source's address comes along too, which is why
        // UserEmail is set again below.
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

} // namespace qp::config
