// SPDX-License-Identifier: GPL-3.0-or-later
// Sender location benchmark: the "Info" page for messages relayed over IPv4 and IPv6, each run
// reading and unzipping the real database again, as the view does. Goal: under 100 ms.
// The databases are looked for in $QP_IPDB_DIR, else in build/src/Config beside this program's
// folder (where ./scripts/run-client.sh builds them); without them the benchmark says so.
#include "BenchSupport.h"
#include "app/Context.h"
#include "display/SenderLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using namespace qp::bench;

namespace {

QStringList headersFor(const QString& address) {
    return {u"Received: from mx.example.org (mx.example.org [%1]) by mx.example.net"_s.arg(address),
            u"Received: from localhost (localhost [127.0.0.1]) by mx.example.org"_s,
            u"Subject: benchmark"_s};
}

// Times one page per address and run, so seven addresses give 35 samples. The first lookup that
// fails prints its error and ends the group without a summary line.
void benchPages(const app::Context& ctx, const char* what, const QStringList& addresses) {
    std::vector<double> times;
    QStringList countries;
    QString slowest;
    double slowestMs = 0;
    for (int run = 0; run < 5; ++run) {
        for (const QString& address : addresses) {
            // Built anew for each lookup, since the call turns these lines into the page: the
            // table cells read below come out of the same list.
            QStringList lines = headersFor(address);
            QString error;
            const auto start = Clock::now();
            const bool ok = display::getSenderLocation(ctx, lines, &error);
            times.push_back(ms(start));
            // The strict comparison keeps the earliest of equally slow pages.
            if (times.back() > slowestMs) {
                slowestMs = times.back();
                slowest = u"%1 in run %2"_s.arg(address).arg(run + 1);
            }
            if (!ok) {
                std::printf("%s: %s\n", what, qPrintable(error));
                return;
            }
            // Fields count from zero, so this takes what follows the second <td> and cuts it at
            // the next </td>: "<td>A</td><td>B</td>" gives "B". Reading it in the first run alone
            // lists each address once.
            if (run == 0)
                countries << lines.value(1).section(u"<td>"_s, 2).section(u"</td>"_s, 0, 0);
        }
    }
    std::printf("Info page, %s: %6.1f ms median, %6.1f ms max (%s) over %zu pages; %s\n", what,
                median(times), slowestMs, qPrintable(slowest), times.size(),
                qPrintable(countries.join(u", "_s)));
}

// Times the loading step by itself, to set beside the page times printed just before. Fresh
// containers in each run keep lines from adding up, so the counts printed are those of one load.
void benchLoad(const app::Context& ctx, const QString& file) {
    std::vector<double> times;
    qsizetype lines = 0, bytes = 0;
    for (int run = 0; run < 5; ++run) {
        display::IPRangeLines ranges;
        QStringList countries;
        const auto start = Clock::now();
        display::loadIPDatabase(ctx, file, ranges, countries);
        times.push_back(ms(start));
        lines = ranges.size();
        bytes = ranges.byteSize();
    }
    std::printf("  of which reading and unzipping %s: %6.1f ms (%lld lines, %lld bytes)\n",
                qPrintable(file), median(times), static_cast<long long>(lines),
                static_cast<long long>(bytes));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folder = qEnvironmentVariable("QP_IPDB_DIR");
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/Config"_s);
    // The path is made absolute and its ".." resolved, so the hint below prints a folder that
    // works from any directory: /b/bench/../src/Config becomes /b/src/Config.
    folder = QDir(folder).absolutePath();
    if (!QFileInfo::exists(folder + u"/ipv4.ini"_s) ||
        !QFileInfo::exists(folder + u"/ipv6.ini"_s)) {
        std::printf("no ipv4.ini/ipv6.ini in %s: build them with "
                    "python3 tools/ipdb/build_ipdb.py --out %s\n",
                    qPrintable(folder), qPrintable(folder));
        // Absent databases end the program with success, as there is nothing to measure.
        return 0;
    }
    SilentPrompter prompter;
    const app::Context ctx(folder, prompter, folder);

    benchPages(ctx, "IPv4",
               {u"1.0.0.1"_s, u"41.203.18.7"_s, u"88.198.4.10"_s, u"129.132.1.1"_s,
                u"185.199.108.1"_s, u"209.85.220.41"_s, u"223.255.255.1"_s});
    benchLoad(ctx, u"ipv4.ini"_s);
    benchPages(ctx, "IPv6",
               {u"2001:200::1"_s, u"2001:4860:4860::8888"_s, u"2a00:1450:4001::1"_s,
                u"2a01:111:f400::1"_s, u"2607:f8b0:4004::1"_s, u"2c0f:fb50::1"_s});
    benchLoad(ctx, u"ipv6.ini"_s);
    return 0;
}
