// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qp::keys {
class KeysContext;
}

namespace qp::keys {

inline constexpr char16_t kPersonalBookFile[] = u"b7.ini";
inline constexpr char16_t kCollectedBookFile[] = u"b6.ini";

// One contact line: name U+000F addresses TAB organization U+0007 option-digit key-name.
// Record TEmailUser.
struct Contact {
    QString name;
    QString email;
    QString organization;
    std::uint8_t options = 0; // 0 never encrypt, 1 ask, 2 always
    QString RSA;              // name of the linked contact key
};

std::optional<Contact> parseContact(const QString& line);

// Orders a book as it is listed: the contacts by their lines, ignoring case, then the lines
// that do not read as a contact, in the order they had. Such a line (damage, or a line written
// by something else) is kept as it is and written back unchanged; it never hides the contacts
// from the window, which lists up to the first one.
void sortBook(QStringList& lines);

// which: 0 both, 1 the personal book, 2 the collected book. Loading stops at the first
// missing file; a book that cannot be read stays unloaded, so that no save writes over it.
// Saving skips a book never loaded.
bool loadAddressBooks(keys::KeysContext& ctx, int which);
bool saveAddressBooks(keys::KeysContext& ctx, int which);

// The accounts file and then both address books; false (nothing read) when the accounts file
// does not decrypt under the main password.
bool loadAccountsAndBooks(keys::KeysContext& ctx);
// The options file under the fixed key, then both books under the main password. True when
// all of them were written.
bool saveOptionsAndBooks(keys::KeysContext& ctx, const QString& optionsFile);
bool saveOptionsAndBooks(keys::KeysContext& ctx);

} // namespace qp::keys
