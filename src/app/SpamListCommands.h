// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::config {
class ConfigContext;
}
namespace qp::store {
class StoreContext;
}

namespace qp::app {

class Context;

// The four lists of the list editor, numbered as the Edit menu's items select them.
enum class SpamList { White = 1, Black = 2, SpamWords = 3, NotSpamWords = 4 };

// The sender address of a From text: encoded words decoded, lower case, the part between "<"
// and ">" when there is one, trimmed.
QString senderAddressOf(const QString& from);
// The domain entry of an address: from its "@" to the end; empty without "@".
QString domainEntryOf(const QString& address);
// The sender address of a stored message from the From line of its record; empty when the
// message file is missing.
QString senderAddressOfFile(store::StoreContext& ctx, const QString& messageFile);

// AddToBlackList (black) and AddToWhiteList: adds the sender address (fullEmail) or its domain
// entry of each message to the list and removes it from the other list. Three or more files
// are confirmed first; the result is reported. Files are handled in the order given (the
// caller passes the last selected first); missing files and messages without a sender address
// are skipped. Returns how many values were added.
int addSendersToList(Context& ctx, const QStringList& messageFiles, bool black, bool fullEmail);

// The list editor's entries of one list, and the file it is kept in.
QStringList spamListLines(const config::ConfigContext& ctx, SpamList list);
QString spamListFile(const config::ConfigContext& ctx, SpamList list);
bool isAddressList(SpamList list);
// Writes the list to its file (an empty list removes the file) and, when that worked, makes
// it the list in memory. False when the file could not be written.
bool saveSpamList(config::ConfigContext& ctx, SpamList list, const QStringList& lines);
// Why a trimmed value cannot be an entry of the list (the text to show), or empty when it
// can. Addresses must be well formed ("local@domain.tld") or a domain entry ("@domain.tld");
// words and phrases must stay on one line.
QString spamListEntryProblem(SpamList list, const QString& value);

// Texts the editor and the sender commands show.
inline constexpr char16_t kWrongAddressText[] =
    u"The email address is wrong. Please correct it or Cancel.";
inline constexpr char16_t kEmptyWordText[] = u"A word or phrase cannot be empty.";
inline constexpr char16_t kWordOnOneLineText[] =
    u"A word or phrase must be on one line. Please correct it or Cancel.";

} // namespace qp::app
