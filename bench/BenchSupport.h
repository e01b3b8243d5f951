// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the benchmark programs: a prompter that asks nothing, timing, and a fast way to
// fill a folder with many stored messages.
#include "crypto/SymmetricCodec.h"
#include "platform/QuietPrompter.h"
#include "platform/TextLines.h"
#include "store/MessageNames.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <vector>

namespace qp::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Benchmarks ask nothing; every question is answered "no".
using SilentPrompter = platform::QuietPrompter;

// The process's resident memory now, from /proc (0 when unknown).
inline qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The highest resident size since the last resetPeakResident(), from the kernel's own count.
inline void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

inline qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes N message pairs quickly (no fsync: the benchmarks measure listing, not writing).
// Names run in date order, `secondsApart` apart; the directory hands them out in its own order.
inline void fillFolder(const QString& folder, int count, const QString& password,
                       int secondsApart = 1) {
    using namespace Qt::Literals::StringLiterals;
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int n = 0; n < count; ++n) {
        const QDateTime when = base.addSecs(qint64(n) * secondsApart);
        const QString name = when.toString(u"yyyyMMddhhmmss"_s) + u"12345"_s;
        const QStringList record = {u"Subject of message %1 about something"_s.arg(n),
                                    u"Sender Name <sender%1@example.org>"_s.arg(n % 97),
                                    u"me@example.org"_s,
                                    QString(),
                                    QString::number(n % 3),
                                    n % 5 ? u"S"_s : u"U"_s,
                                    store::recordDate(when),
                                    u"u"_s,
                                    store::recordDate(when)};
        QByteArray inf;
        crypto::SymmetricCodec::encrypt(platform::joinLinesUtf16(record), inf, password);
        QFile f(folder + name + u".inf"_s);
        f.open(QIODevice::WriteOnly);
        f.write(inf);
        QFile m(folder + name + u".msg"_s);
        m.open(QIODevice::WriteOnly);
        m.write(QByteArray(2048 + n % 4096, 'x'));
    }
}

} // namespace qp::bench
