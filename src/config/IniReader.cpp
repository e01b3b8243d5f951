// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/IniReader.h"

#include <optional>

namespace qp::config {
namespace {

constexpr qsizetype kMaxValue = 999;

// nullopt when the key is missing or its value is empty.
std::optional<QString> findValue(const QStringList& lines, const QString& section,
                                 const QString& key) {
    const QString header = u'[' + section + u']';
    qsizetype i = 0;
    // Only the first section of this name is read; a second [Pop3] further down is not searched.
    while (i < lines.size() && lines[i].compare(header, Qt::CaseInsensitive) != 0)
        ++i;
    if (i == lines.size())
        return std::nullopt;
    const QString prefix = key.toUpper() + u'=';
    for (++i; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(u'['))
            break;
        // For the key "ServerPort1" the prefix is 12 characters long, so the line
        // "serverport1=995" gives "995".
        if (line.size() >= prefix.size() && line.left(prefix.size()).toUpper() == prefix) {
            QString value = line.mid(prefix.size(), kMaxValue);
            // Ends the search at once, so an empty first entry hides a later one with the same key
            // and the caller's default applies.
            if (value.isEmpty())
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

QString readIniText(const QStringList& lines, const QString& section, const QString& key,
                    const QString& defaultValue) {
    return findValue(lines, section, key).value_or(defaultValue);
}

int readIniInteger(const QStringList& lines, const QString& section, const QString& key,
                   int defaultValue) {
    const auto value = findValue(lines, section, key);
    if (!value)
        return defaultValue;
    bool ok = false;
    // Text such as "12x", or a number beyond the range of int, clears ok and gives the default, as
    // a missing key does.
    const int n = value->toInt(&ok, 10);
    return ok ? n : defaultValue;
}

bool readIniBool(const QStringList& lines, const QString& section, const QString& key,
                 bool defaultValue) {
    const auto value = findValue(lines, section, key);
    if (!value)
        return defaultValue;
    // The comparison is exact, so "00" and "0 " both count as true.
    return *value != u'0';
}

} // namespace qp::config
