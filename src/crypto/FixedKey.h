// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::crypto {

// Name of the plain settings file, in the data folder, that may override the fixed key.
inline constexpr char16_t kCodecSettingsFile[] = u"quillpost.ini";

// The key that protects what must be readable before log-on (the options file and its
// backup, the default spam corpora) and that "Default" offers as a password. It is a setting:
// [Codec] FixedKey in quillpost.ini of the data folder; without that entry the built-in value
// applies, so installations that never set it read each other's files.
QString loadFixedKey(const QString& configPath);

} // namespace qp::crypto
