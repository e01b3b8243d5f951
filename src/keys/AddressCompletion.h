// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace qp::keys {

class KeysContext;

// One entry of the editor's address completion: one or more addresses separated by "," and
// the display name.
struct CompletionEntry {
    QString email;
    QString name;
};

// "Last, First" becomes "First Last"; other names are kept.
QString reorderedName(const QString& name);

// loadlistas: the personal book, then the collected book, each sorted first. A line that is
// not a contact ends that book's list.
std::vector<CompletionEntry> loadCompletionList(KeysContext& ctx);

// The suggestions for the whole text of an address field (ProcessKeyPunch): every address of
// an entry whose name, or a word of it, starts with the text; else each address that starts
// with it. Shown as "Name <address>", or the address alone without a name.
QStringList completionSuggestions(const std::vector<CompletionEntry>& entries,
                                  const QString& typed);

// How a chosen address enters an address field: "Name <address>" or the address alone.
QString addressFieldText(const QString& name, const QString& address);

} // namespace qp::keys
