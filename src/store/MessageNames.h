// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

namespace qp::store {

// 14 digits of local date and time (yyyyMMddhhmmss) followed by five digits of the tick count.
QString makeMessageBaseName(const QDateTime& when);
// folder + a base name from now, one second later while a message file of that name exists.
QString newMessageBaseName(const QString& folder);
// At least 18 characters, the first 18 digits, the first 14 a valid date and time.
bool isDateFormedName(const QString& fileName);
// The date and time of a date-formed name (invalid otherwise).
QDateTime dateOfDateFormedName(const QString& fileName);
// The first five digits of the tick count.
QString leadingTickDigits();
// A base name for `base` that no file `folder + name + ".msg"` has yet: `base` itself when free,
// else `base` followed by tick digits (and a counter while that is taken too).
QString uniqueBaseName(const QString& folder, const QString& base);

// Dates in records: always "yyyy/MM/dd hh:mm", whatever the locale.
QString recordDate(const QDateTime& when);
QDateTime parseRecordDate(const QString& text);

} // namespace qp::store
