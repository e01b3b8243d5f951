// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace qp::crypto {
class CryptoContext;
}

namespace qp::store {

inline constexpr char16_t kPossibleSpamFile[] = u"possiblespam.ini";

// The messages the spam filter was unsure of: they stay in their folder, marked for the user to
// confirm either way. Kept by message file name (the name goes with a message moved to another
// folder, and an online message's offline copy has one whatever lists it), encrypted in the
// data folder like the other lists.
class PossibleSpamMarks {
public:
    // The marks of the data folder; none when the file is missing or cannot be read.
    void load(const crypto::CryptoContext& ctx);
    // Written at once: a mark is small and a crash must not forget it.
    bool save(const crypto::CryptoContext& ctx) const;

    // Paths or bare file names.
    void add(const QString& messageFile);
    // True when a mark was removed.
    bool remove(const QString& messageFile);
    bool contains(const QString& messageFile) const;
    bool containsName(const QString& fileName) const { return names_.contains(fileName); }
    bool isEmpty() const { return names_.isEmpty(); }
    qsizetype size() const { return names_.size(); }

    static QString nameOf(const QString& messageFile);

private:
    QSet<QString> names_;
};

} // namespace qp::store
