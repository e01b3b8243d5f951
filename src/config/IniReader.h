// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace qp::config {

// Reader of the INI-form settings files (after decryption). The section opens at the first
// line equal to "[section]" ignoring case and runs to the next line starting with '['. A line
// matches when, upper-cased, it starts with the upper-cased key and '=' (so "Key1=" never
// matches "Key10="); the first match wins. The value is the rest of the line, untrimmed, cut
// to 999 characters. An empty value counts as missing.
QString readIniText(const QStringList& lines, const QString& section, const QString& key,
                    const QString& defaultValue);
int readIniInteger(const QStringList& lines, const QString& section, const QString& key,
                   int defaultValue);
// "0" is false, any other non-empty value true.
bool readIniBool(const QStringList& lines, const QString& section, const QString& key,
                 bool defaultValue);

// The writers' counterparts: booleans are written as -1 and 0.
inline QString iniBool(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace qp::config
