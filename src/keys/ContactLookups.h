// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keys/AddressBooks.h"

#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}

namespace qp::keys {

// The address of a text: between "<" and the following ">" when it has a "<", else the whole
// text; trimmed. The display name: the text before "<", trimmed, without one pair of
// surrounding quotation marks or apostrophes; empty without "<".
QString addressPartOf(const QString& text);
// An address as a person types it: a local part, one "@" and a domain with a dot, with no
// spaces and none of the characters that cannot stand in a plain address.
bool isWellFormedAddress(QStringView address);
// The domain part alone ("example.org").
bool isWellFormedDomain(QStringView domain);
QString displayNameOf(const QString& text);

// Whether a contact's address list holds this address (lower case, trimmed). The key lookups
// use whole addresses, not substrings: "ob@example.com" must not find the key of
// "bob@example.com", or anyone could borrow another contact's key and its trust.
bool contactHasAddress(const Contact& contact, const QString& lowerAddress);

// The encryption choice for a recipient text: the first personal contact with the address
// gives its option and key name; lines that do not parse are skipped; none gives 0.
int contactOptionOf(const keys::KeysContext& ctx, const QString& recipient, QString& keyName);
// The key name linked to an address (trimmed; empty when none).
QString linkedKeyName(const keys::KeysContext& ctx, const QString& address);
// The contact key file of an address: the first personal contact with the address whose key
// name is valid and names an existing ".puorsa" file; empty otherwise.
QString contactKeyFileOf(const keys::KeysContext& ctx, const QString& address);
// Links a key to the address: the matching personal contact gets the key (and option 1 when
// it had 0), or a new personal contact with option 1 is added. Saves the personal book. A key
// name the book's code page cannot hold is not linked (false).
bool linkKeyToAddress(keys::KeysContext& ctx, const QString& keyName, const QString& addressText);
// "name <addresses>" of the first personal contact with this key name, or message 362.
QString keyOwnerOf(const keys::KeysContext& ctx, const QString& keyName);

// Adds a recipient address to the collected book unless a line of either book already
// contains it; saves the collected book when something was added.
bool collectAddress(keys::KeysContext& ctx, const QString& addressText);
// The To text of a message being sent, collected unless a contact holds it (saved later).
void collectRecipient(keys::KeysContext& ctx, const QString& toText);

// The first line containing the address (letter case counts): personal book first, then the
// collected book. book is 1 or 2, or 0 when nothing was found.
struct ContactLine {
    int book = 0;
    int index = -1;
};
ContactLine findContactLine(const keys::KeysContext& ctx, const QString& address);

// Makes sure a book is in memory before it is changed, so that a change never writes an
// unloaded (empty) list over the file.
QStringList& bookForChange(keys::KeysContext& ctx, int book);

} // namespace qp::keys
