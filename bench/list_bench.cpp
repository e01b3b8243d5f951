// Message list benchmark: from choosing a local folder to a filled list sorted by date, for
// folders of 10,000 and 100,000 messages whose cache file exists (each run a fresh context, so
// the cache file is read and decrypted again). Also times a sort by each of the other keys.
#include "app/Context.h"
#include "app/MessageListModel.h"
#include "crypto/SymmetricCodec.h"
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
using Clock = std::chrono::steady_clock;

namespace {

// Benchmarks ask nothing; every question is answered "no".
class SilentPrompter : public app::Prompter {
public:
    void information(const QString&) override {}
    void warning(const QString&) override {}
    void error(const QString&) override {}
    bool confirmYesNo(const QString&) override { return false; }
    bool confirmYesCancel(const QString&) override { return false; }
    Answer confirmYesNoCancel(const QString&) override { return Answer::Cancel; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QStringList chooseOpenFiles(const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    void openExternally(const QString&) override {}
    QString askPassword(int) override { return {}; }
    WrongPasswordChoice showWrongPassword() override { return WrongPasswordChoice::TryAgain; }
    void beginProgress(const ProgressSpec&) override {}
    bool stepProgress(int, const QString&) override { return true; }
    void endProgress() override {}
};

double ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes N message pairs quickly (no fsync: this measures listing, not writing). Names run in
// date order but the directory hands them out in its own order, so the sort has work to do.
void fillFolder(const QString& folder, int count, const QString& password) {
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int n = 0; n < count; ++n) {
        const QDateTime when = base.addSecs(qint64(n) * 37);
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

void benchList(int count) {
    QTemporaryDir dir;
    SilentPrompter prompter;
    const QString config = dir.path() + u"/Config"_s;
    app::Context ctx(config, prompter, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    store::EnsureSpecialFolders(ctx);
    const QString folder = store::GetLocalSpecialFolder(ctx, u"Archive"_s) + u"Big/"_s;
    QDir().mkpath(folder);
    fillFolder(folder, count, ctx.mainPassword());
    ctx.folderCache.rebuild(ctx, folder); // the cache file, once

    std::vector<double> fill, sort, total;
    int rows = 0;
    for (int run = 0; run < 5; ++run) {
        app::Context fresh(config, prompter, dir.path());
        fresh.setMainPassword(u"bench password"_s);
        app::MessageListModel model;
        const auto start = Clock::now();
        rows = model.ShowOfflineMessages(fresh, folder).total;
        const auto filled = Clock::now();
        model.sortBy(2, 2);
        sort.push_back(ms(filled));
        fill.push_back(std::chrono::duration<double, std::milli>(filled - start).count());
        total.push_back(ms(start));
    }
    std::printf("list %6d messages: choose folder -> filled, sorted by date %8.1f ms "
                "(fill %.1f + sort %.1f; median of 5, %d rows)\n",
                count, median(total), median(fill), median(sort), rows);

    app::MessageListModel model;
    model.ShowOfflineMessages(ctx, folder);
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
