// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ContactLookups.h"

#include <algorithm>

#include "crypto/KeyFiles.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::keys {

using namespace Qt::Literals::StringLiterals;

namespace {

// Finds, adds and changes contacts in two address books, which the context holds as optional lists
// of text lines: book 1 is the personal one, any other number the collected one. The key lookups
// reduce the given text to a bare lower-case address and parse the lines one by one until a
// contact fits. A book that is not loaded reads as empty here, so code that changes a book goes
// through bookForChange, which loads it first. The last functions check the form of typed
// addresses and domains and touch no book.
const QStringList& bookLines(const keys::KeysContext& ctx, int book) {
    static const QStringList empty;
    const auto& list = book == 1 ? ctx.personalBook : ctx.collectedBook;
    return list ? *list : empty;
}

// Puts a contact into the stored form of a line. The option part is the option number directly
// followed by the key name, such as "1bob", or empty for a contact that is only collected.
QString contactLine(const QString& name, const QString& email, const QString& organization,
                    const QString& optionPart) {
    return name + QChar(0x0F) + email + u'\t' + organization + QChar(0x07) + optionPart;
}

// The first personal contact holding the address, skipping lines that do not parse.
int findPersonal(const keys::KeysContext& ctx, const QString& lowerAddress) {
    const QStringList& lines = bookLines(ctx, 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto contact = parseContact(lines[i]);
        if (contact && contactHasAddress(*contact, lowerAddress))
            return int(i);
    }
    return -1;
}

} // namespace

QString addressPartOf(const QString& text) {
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return text.trimmed();
    const qsizetype close = text.indexOf(u'>', open + 1);
    return text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
}

QString displayNameOf(const QString& text) {
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return {};
    QString name = text.left(open).trimmed();
    // Each end loses at most one mark. A name that is a single quotation mark becomes empty here,
    // and the check of the other end then finds nothing to remove.
    if (name.startsWith(u'"') || name.startsWith(u'\''))
        name.remove(0, 1);
    if (name.endsWith(u'"') || name.endsWith(u'\''))
        name.chop(1);
    return name;
}

bool contactHasAddress(const Contact& contact, const QString& lowerAddress) {
    // An empty email field splits into one empty piece, so without this check an empty address
    // would match every contact that has no address.
    if (lowerAddress.isEmpty())
        return false;
    const QStringList addresses = contact.email.split(u',');
    for (const QString& address : addresses) {
        if (addressPartOf(address).toLower() == lowerAddress)
            return true;
    }
    return false;
}

int contactOptionOf(const keys::KeysContext& ctx, const QString& recipient, QString& keyName) {
    // Cleared first, so that a name left from an earlier call is not taken for this recipient's
    // key when no contact matches.
    keyName.clear();
    const QString address = addressPartOf(recipient).toLower();
    for (const QString& line : bookLines(ctx, 1)) {
        // A line that does not read is skipped: ending the search there would drop the
        // "always encrypt" of every contact after it.
        const auto contact = parseContact(line);
        if (contact && contactHasAddress(*contact, address)) {
            keyName = contact->RSA;
            return contact->options;
        }
    }
    return 0;
}

QString linkedKeyName(const keys::KeysContext& ctx, const QString& address) {
    const int index = findPersonal(ctx, addressPartOf(address).toLower());
    if (index < 0)
        return {};
    // The parse result can be used without a check: findPersonal only returns the index of a line
    // that parsed, and the book has not changed since.
    return parseContact(bookLines(ctx, 1)[index])->RSA.trimmed();
}

QString contactKeyFileOf(const keys::KeysContext& ctx, const QString& address) {
    const QString lower = addressPartOf(address).toLower();
    for (const QString& line : bookLines(ctx, 1)) {
        const auto contact = parseContact(line);
        if (!contact || !contactHasAddress(*contact, lower))
            continue;
        const QString name = contact->RSA.trimmed();
        // The key name comes from an editable field: it must not lead out of the data folder.
        if (!crypto::isValidKeyName(name))
            continue;
        const QString path = contactKeyPath(ctx, name);
        // A missing file does not end the search. A later contact with the same address may still
        // name a key that exists.
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QStringList& bookForChange(keys::KeysContext& ctx, int book) {
    auto& list = book == 1 ? ctx.personalBook : ctx.collectedBook;
    if (!list)
        loadAddressBooks(ctx, book);
    // The load may leave the book unset. The returned reference points into the context, so there
    // must be a list for it to refer to.
    if (!list)
        list.emplace();
    return *list;
}

bool linkKeyToAddress(keys::KeysContext& ctx, const QString& keyName, const QString& addressText) {
    // The book would keep the name with "?" in place of what it cannot hold, and the link would
    // lead nowhere.
    if (!crypto::fitsKeyNameCodePage(keyName))
        return false;
    const QString address = addressPartOf(addressText).toLower();
    // Must come before findPersonal: that search sees an unloaded book as empty, would miss the
    // existing contact and lead to a second line for the same address.
    QStringList& lines = bookForChange(ctx, 1);
    const int index = findPersonal(ctx, address);
    if (index >= 0) {
        const Contact contact = *parseContact(lines[index]);
        // Only option 0 is raised to 1; another choice of the user stays. Option 2 with the key
        // "bob" is stored as "2bob".
        const int option = contact.options == 0 ? 1 : contact.options;
        lines[index] = contactLine(contact.name, contact.email, contact.organization,
                                   QString::number(option) + keyName);
    } else {
        lines.append(contactLine(displayNameOf(addressText), address, {}, u"1"_s + keyName));
    }
    return saveAddressBooks(ctx, 1);
}

QString keyOwnerOf(const keys::KeysContext& ctx, const QString& keyName) {
    for (const QString& line : bookLines(ctx, 1)) {
        const auto contact = parseContact(line);
        if (contact && contact->RSA == keyName)
            return contact->name + u" <"_s + contact->email + u'>';
    }
    return resources::loadMessage(resources::MsgPublicKeyLinkedAny);
}

bool collectAddress(keys::KeysContext& ctx, const QString& addressText) {
    const QString address = addressPartOf(addressText).toLower();
    if (address.isEmpty())
        return false;
    for (int book : {1, 2}) {
        for (const QString& line : bookLines(ctx, book)) {
            // The whole raw line is searched, so an address also counts as present inside a longer
            // address or in a line that does not parse.
            if (line.toLower().contains(address))
                return false;
        }
    }
    bookForChange(ctx, 2).append(contactLine(displayNameOf(addressText), address, {}, {}));
    return saveAddressBooks(ctx, 2);
}

void collectRecipient(keys::KeysContext& ctx, const QString& toText) {
    const qsizetype open = toText.indexOf(u'<');
    QString address;
    QString name;
    if (open >= 0) {
        const qsizetype close = toText.indexOf(u'>', open + 1);
        address = toText.mid(open + 1, close < 0 ? -1 : close - open - 1);
        name = toText.left(open).trimmed();
    } else {
        address = toText;
    }
    address = address.trimmed().toLower();
    if (address.isEmpty())
        return;
    for (int book : {2, 1}) {
        for (const QString& line : bookLines(ctx, book)) {
            const auto contact = parseContact(line);
            // Here only the email field of lines that parse counts, unlike in collectAddress, so
            // an address that appears in a contact's name does not stop the collecting.
            if (contact && contact->email.toLower().contains(address))
                return;
        }
    }
    bookForChange(ctx, 2).append(contactLine(name, address, {}, {}));
}

ContactLine findContactLine(const keys::KeysContext& ctx, const QString& address) {
    // Every string contains the empty one, so an empty address would otherwise return the first
    // line of a book.
    if (address.isEmpty())
        return {};
    for (int book : {1, 2}) {
        const QStringList& lines = bookLines(ctx, book);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(address))
                return {book, int(i)};
        }
    }
    return {};
}

namespace {
// Refusing "@" here is what limits an address to one: isWellFormedAddress cuts at the first "@",
// so a second one lands in the domain and fails this test.
bool plainAddressCharacter(QChar c) {
    return !c.isSpace() && c.unicode() >= 0x20 && !QStringView(u"@<>,;:\"()[]\\").contains(c);
}
} // namespace

bool isWellFormedDomain(QStringView domain) {
    // Together these rules leave no empty part between dots: "example.org" passes, while
    // "example", ".org", "example." and "example..org" do not.
    if (!domain.contains(u'.') || domain.startsWith(u'.') || domain.endsWith(u'.') ||
        domain.contains(u".."))
        return false;
    return std::all_of(domain.begin(), domain.end(), plainAddressCharacter);
}

bool isWellFormedAddress(QStringView address) {
    const qsizetype at = address.indexOf(u'@');
    // Covers both a missing "@" (-1) and an empty local part (0).
    if (at <= 0)
        return false;
    const QStringView local = address.left(at);
    return std::all_of(local.begin(), local.end(), plainAddressCharacter) &&
           isWellFormedDomain(address.mid(at + 1));
}

} // namespace qp::keys
