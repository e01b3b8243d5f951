// SPDX-License-Identifier: GPL-3.0-or-later
// Message list benchmark: from choosing a local folder to a filled list sorted by date, for
// folders of 10,000 and 100,000 messages whose cache file exists (each run a fresh context, so
// the cache file is read and decrypted again). Also times a sort by each of the other keys.
#include "BenchSupport.h"
#include "app/Context.h"
#include "crypto/SymmetricCodec.h"
#include "display/MessageListModel.h"
#include "platform/TextLines.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using namespace qp::bench;

namespace {

void benchList(int count) {
    QTemporaryDir dir;
    SilentPrompter prompter;
    const QString config = dir.path() + u"/Config"_s;
    app::Context ctx(config, prompter, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    store::ensureSpecialFolders(ctx);
    const QString folder = store::getLocalSpecialFolder(ctx, u"Archive"_s) + u"Big/"_s;
    QDir().mkpath(folder);
    fillFolder(folder, count, ctx.mainPassword(), 37);
    ctx.folderCache.rebuild(ctx, folder); // the cache file, once

    std::vector<double> fill, sort, total;
    int rows = 0;
    for (int run = 0; run < 5; ++run) {
        app::Context fresh(config, prompter, dir.path());
        fresh.setMainPassword(u"bench password"_s);
        display::MessageListModel model;
        const auto start = Clock::now();
        rows = model.showOfflineMessages(fresh, folder).total;
        const auto filled = Clock::now();
        model.sortBy(2, 2);
        sort.push_back(ms(filled));
        fill.push_back(std::chrono::duration<double, std::milli>(filled - start).count());
        total.push_back(ms(start));
    }
    std::printf("list %6d messages: choose folder -> filled, sorted by date %8.1f ms "
                "(fill %.1f + sort %.1f; median of 5, %d rows)\n",
                count, median(total), median(fill), median(sort), rows);

    display::MessageListModel model;
    model.showOfflineMessages(ctx, folder);
    const char* names[] = {"subject", "from", "date", "size", "to", "conversation"};
    std::printf("                     sort by");
    for (int key = 0; key <= 5; ++key) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            model.sortBy(key, run % 2 ? 1 : 2);
            const auto t = Clock::now();
            model.sortBy(key, run % 2 ? 2 : 1);
            times.push_back(ms(t));
        }
        std::printf(" %s %.1f ms%s", names[key], median(times), key < 5 ? "," : "\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchList(10000);
    benchList(100000);
    return 0;
}
