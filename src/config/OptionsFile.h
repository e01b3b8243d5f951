// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::config {
class ConfigContext;
}

namespace qp::config {

inline constexpr char16_t kOptionsFile[] = u"b4.ini";
inline constexpr char16_t kOptionsBackupFile[] = u"b14.ini";

// Resets every option to the value of a new installation.
void setDefaultOptions(config::ConfigContext& ctx);

// Reads b4.ini (or the file named), falling back to the backup b14.ini and then to the
// defaults. The file is under the fixed key. True when a valid file was read.
bool loadOptions(config::ConfigContext& ctx,
                 const QString& fileName = QString::fromUtf16(kOptionsFile));

// Writes the options under the fixed key by atomic replace. True when the file was written.
bool saveOptions(config::ConfigContext& ctx,
                 const QString& fileName = QString::fromUtf16(kOptionsFile));

// The options file's lines, in the order the file keeps them.
QStringList optionLines(const config::ConfigContext& ctx);

} // namespace qp::config
