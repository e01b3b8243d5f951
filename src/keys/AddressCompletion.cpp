// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/AddressCompletion.h"

#include "keys/AddressBooks.h"
#include "keys/KeysContext.h"

namespace qp::keys {

using namespace Qt::Literals::StringLiterals;

// Turns the stored address books into suggestions for an address field. loadCompletionList reads
// both books into entries with the names put in reading order, and completionSuggestions then
// filters those entries against the typed text and formats each hit through addressFieldText. The
// entries are copies, so a caller that keeps them must load them again to see a changed book.
QString reorderedName(const QString& name) {
    const qsizetype comma = name.indexOf(u',');
    if (comma < 0)
        return name;
    return name.mid(comma + 1).trimmed() + u' ' + name.left(comma);
}

std::vector<CompletionEntry> loadCompletionList(KeysContext& ctx) {
    std::vector<CompletionEntry> entries;
    if (!ctx.personalBook || !ctx.collectedBook)
        loadAddressBooks(ctx, 0);
    for (const auto* book : {&ctx.personalBook, &ctx.collectedBook}) {
        if (!*book)
            continue;
        // Sorts a copy: the order of lines in the book itself must stay, because lookups elsewhere
        // hand out line indexes.
        QStringList lines = **book;
        lines.sort();
        for (const QString& line : lines) {
            const auto contact = parseContact(line);
            if (!contact)
                break;
            entries.push_back({contact->email, reorderedName(contact->name)});
        }
    }
    return entries;
}

QString addressFieldText(const QString& name, const QString& address) {
    return name.trimmed().isEmpty() ? address : name + u" <"_s + address + u'>';
}

QStringList completionSuggestions(const std::vector<CompletionEntry>& entries,
                                  const QString& typed) {
    QStringList out;
    for (const CompletionEntry& e : entries) {
        const QStringList addresses = e.email.split(u',');
        bool nameMatches = e.name.startsWith(typed, Qt::CaseInsensitive);
        if (!nameMatches) {
            const QStringList words = e.name.split(u' ');
            // Starts at 1 because the test above already covers the first word; "sm" finds "Ann
            // Smith" here.
            for (qsizetype i = 1; i < words.size() && !nameMatches; ++i)
                nameMatches = words[i].startsWith(typed, Qt::CaseInsensitive);
        }
        for (const QString& raw : addresses) {
            const QString address = raw.trimmed();
            if (address.isEmpty())
                continue;
            if (nameMatches || address.startsWith(typed, Qt::CaseInsensitive))
                out.append(addressFieldText(e.name, address));
        }
    }
    return out;
}

} // namespace qp::keys
