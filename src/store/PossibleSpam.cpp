// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/PossibleSpam.h"

#include "crypto/CryptoContext.h"
#include "crypto/EncryptedFiles.h"

#include <algorithm>

namespace qp::store {

namespace {

// Keeps a set of message file names in memory and mirrors it to one encrypted list file. Paths are
// cut to their last part before they enter or query the set, so a mark still matches after a move.
// Changes stay in memory until save is called.
QString marksPath(const crypto::CryptoContext& ctx) {
    return ctx.configPath() + QString::fromUtf16(kPossibleSpamFile);
}

} // namespace

void PossibleSpamMarks::load(const crypto::CryptoContext& ctx) {
    names_.clear();
    // Read only as written: another password's output decrypts to garbage, not to marks.
    const auto lines = crypto::loadWrittenList(marksPath(ctx), ctx.mainPassword());
    if (!lines)
        return;
    for (const QString& line : *lines) {
        if (!line.isEmpty())
            names_.insert(line);
    }
}

// A QSet has no stable order; sorting makes equal sets give equal lines.
bool PossibleSpamMarks::save(const crypto::CryptoContext& ctx) const {
    QStringList lines(names_.cbegin(), names_.cend());
    std::sort(lines.begin(), lines.end());
    return crypto::saveEncryptedList(ctx, lines, marksPath(ctx));
}

// Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
QString PossibleSpamMarks::nameOf(const QString& messageFile) {
    return messageFile.mid(messageFile.lastIndexOf(u'/') + 1);
}

void PossibleSpamMarks::add(const QString& messageFile) {
    const QString name = nameOf(messageFile);
    if (!name.isEmpty())
        names_.insert(name);
}

bool PossibleSpamMarks::remove(const QString& messageFile) {
    return names_.remove(nameOf(messageFile));
}

bool PossibleSpamMarks::contains(const QString& messageFile) const {
    return names_.contains(nameOf(messageFile));
}

} // namespace qp::store
