// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MessageNames.h"

#include "platform/TickCount.h"

#include <QFileInfo>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// The tick count as text, padded to six digits so a young system still yields five digits.
QString tickText() {
    return QString::number(platform::tickCount()).rightJustified(6, u'0');
}

} // namespace

QString makeMessageBaseName(const QDateTime& when) {
    const QString tick = tickText();
    // The last digit of the count is dropped and the five before it are kept: 12345678 gives
    // "34567", and 4321, padded to "004321", gives "00432".
    return when.toLocalTime().toString(u"yyyyMMddhhmmss"_s) + tick.mid(tick.size() - 6, 5);
}

QString newMessageBaseName(const QString& folder) {
    QDateTime when = QDateTime::currentDateTime();
    QString name = makeMessageBaseName(when);
    while (QFileInfo::exists(folder + name + u".msg"_s)) {
        when = when.addSecs(1);
        name = makeMessageBaseName(when);
    }
    return folder + name;
}

QDateTime dateOfDateFormedName(const QString& fileName) {
    // Longer names pass, so a name stays date-formed after uniqueBaseName has added digits to it.
    if (fileName.size() < 18)
        return {};
    for (qsizetype i = 0; i < 18; ++i) {
        // Only ASCII digits count; QChar::isDigit would also accept those of other scripts.
        if (fileName[i] < u'0' || fileName[i] > u'9')
            return {};
    }
    return QDateTime::fromString(fileName.left(14), u"yyyyMMddhhmmss"_s);
}

bool isDateFormedName(const QString& fileName) {
    return dateOfDateFormedName(fileName).isValid();
}

QString leadingTickDigits() {
    return tickText().left(5);
}

QString uniqueBaseName(const QString& folder, const QString& base) {
    if (!QFileInfo::exists(folder + base + u".msg"_s))
        return base;
    // If "X" is taken and the count is 12345678, the next tries are "X12345", "X123451" and
    // "X123452".
    const QString ticked = base + leadingTickDigits();
    QString name = ticked;
    for (int n = 1; QFileInfo::exists(folder + name + u".msg"_s); ++n)
        name = ticked + QString::number(n);
    return name;
}

QString recordDate(const QDateTime& when) {
    // Seconds are dropped, so a date read back is exact only to the minute.
    return when.toString(u"yyyy/MM/dd hh:mm"_s);
}

QDateTime parseRecordDate(const QString& text) {
    QDateTime d = QDateTime::fromString(text.trimmed(), u"yyyy/MM/dd hh:mm"_s);
    // The second form accepts single digits, such as "2024/3/5 9:7". If it fails too, the result
    // is invalid and the caller has to check.
    if (!d.isValid())
        d = QDateTime::fromString(text.trimmed(), u"yyyy/M/d h:m"_s);
    return d;
}

} // namespace qp::store
