// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

inline constexpr char16_t kSavedSearchExtension[] = u".search";

// The file name a typed saved-search name becomes: trimmed, any folder part dropped ("/" and
// "\" both end one), its extension replaced by ".search". nullopt with the reason when nothing
// is left or the name holds a character that file systems refuse (control characters and
// \ / : * ? " < > |) or is too long.
std::optional<QString> savedSearchFileName(const QString& typed, QString* reason = nullptr);

// Writes the hits (full message paths, in order) to the saved-search file, encrypted under the
// main password: each path relative to the folder that holds the data folder, so every line
// begins with the data folder's name; at most 9999 characters of a path.
bool writeSavedSearch(const store::StoreContext& ctx, const QString& file, const QStringList& hits);

// The full paths a saved-search file lists, in file order; nullopt when it cannot be read.
// Lines that would lead out of the data folder are left out.
std::optional<QStringList> readSavedSearch(const store::StoreContext& ctx, const QString& file);

} // namespace qp::store
