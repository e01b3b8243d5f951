// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/AddressBooks.h"

#include "config/AccountsFile.h"
#include "config/OptionsFile.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "keys/KeysContext.h"
#include "platform/TextLines.h"

#include <QFileInfo>
#include <algorithm>

namespace qp::keys {

// Reads and writes the two address books, which are kept in the context as optional lists of raw
// text lines. Loading decrypts a file, splits it into lines and sorts them with the help of
// parseContact(); saving joins the lines and encrypts them again. An empty optional marks a book
// that is not loaded, and saving passes over it.
std::optional<Contact> parseContact(const QString& line) {
    const qsizetype sep1 = line.indexOf(QChar(0x0F));
    if (sep1 < 0)
        return std::nullopt;
    const qsizetype tab = line.indexOf(u'\t', sep1 + 1);
    if (tab < 0)
        return std::nullopt;
    // Each separator is looked for only after the one before it, so a U+0007 inside the name or
    // addresses does not end the organization.
    const qsizetype bell = line.indexOf(QChar(0x07), tab + 1);
    if (bell < 0)
        return std::nullopt;
    Contact user;
    user.name = line.left(sep1);
    user.email = line.mid(sep1 + 1, tab - sep1 - 1);
    user.organization = line.mid(tab + 1, bell - tab - 1);
    QString option = line.mid(bell + 1, 999);
    if (option.isEmpty())
        option = QStringLiteral("0");
    // A tail without a leading option digit is taken as a bare key name: "alice" reads as option 0
    // with key "alice", "2alice" as option 2. isDigit() also accepts digits of other scripts,
    // which the second test rules out before the subtraction below.
    if (!option[0].isDigit() || option[0].unicode() > u'9')
        option.prepend(u'0');
    user.options = std::uint8_t(option[0].unicode() - u'0');
    user.RSA = option.mid(1);
    return user;
}

void sortBook(QStringList& lines) {
    const auto unreadable =
        std::stable_partition(lines.begin(), lines.end(),
                              [](const QString& line) { return parseContact(line).has_value(); });
    // Only the part before the boundary is sorted, so unreadable lines keep their place at the
    // end.
    std::sort(lines.begin(), unreadable, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

namespace {

std::optional<QStringList>& bookOf(keys::KeysContext& ctx, int which) {
    return which == 1 ? ctx.personalBook : ctx.collectedBook;
}

QString fileOf(const keys::KeysContext& ctx, int which) {
    return ctx.configPath() +
           QString::fromUtf16(which == 1 ? kPersonalBookFile : kCollectedBookFile);
}

} // namespace

bool loadAddressBooks(keys::KeysContext& ctx, int which) {
    for (int book : {1, 2}) {
        if (which != 0 && which != book)
            continue;
        // The list is created before the file is looked for, so a missing file leaves an empty
        // book that counts as loaded and can be saved.
        auto& list = bookOf(ctx, book);
        if (!list)
            list.emplace();
        const QString path = fileOf(ctx, book);
        if (!QFileInfo::exists(path))
            return true; // a book after a missing file is not read either
        auto plain = crypto::readEncryptedFile(path, ctx.mainPassword());
        if (!plain) {
            // Back to unloaded, even if the book held lines before, so that saveAddressBooks()
            // leaves the unreadable file alone.
            list.reset();
            continue;
        }
        QStringList lines = platform::splitLines(platform::decodeText(*plain));
        crypto::wipe(*plain);
        // One bad line costs that line its listing, never the contacts, their encryption
        // choices and key links.
        sortBook(lines);
        *list = lines;
    }
    return true;
}

bool saveAddressBooks(keys::KeysContext& ctx, int which) {
    bool ok = true;
    for (int book : {1, 2}) {
        if (which != 0 && which != book)
            continue;
        const auto& list = bookOf(ctx, book);
        if (!list)
            continue;
        QByteArray plain = platform::joinLinesCp1252(*list);
        // The write stands before "&& ok" so that the second book is still written after the first
        // has failed.
        ok = crypto::writeEncryptedFile(fileOf(ctx, book), plain, ctx.mainPassword()) && ok;
        crypto::wipe(plain);
    }
    return ok;
}

bool loadAccountsAndBooks(KeysContext& ctx) {
    if (!config::loadAccounts(ctx))
        return false;
    loadAddressBooks(ctx, 0);
    return true;
}

bool saveOptionsAndBooks(KeysContext& ctx, const QString& optionsFile) {
    // Both saves run before their results are combined, so failed options do not keep the books
    // from being written.
    const bool written = config::saveOptions(ctx, optionsFile);
    const bool books = saveAddressBooks(ctx, 0);
    return written && books;
}

bool saveOptionsAndBooks(KeysContext& ctx) {
    return saveOptionsAndBooks(ctx, QString::fromUtf16(config::kOptionsFile));
}

} // namespace qp::keys
