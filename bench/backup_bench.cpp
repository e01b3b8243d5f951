// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore of a data folder holding 100,000 stored messages (a message file and its
// record each, encrypted-looking bytes of the corpus's sizes, ten folders), beside `tar` on
// the same folder in the same run: `tar -cf` for the backup, `tar -xf` for the restore. Warm
// page cache for both, and no write of an earlier step still pending (each timed step starts
// after a sync); the goal is at least 80 % of tar's speed. The backup syncs its file before it
// replaces an older one and tar does not, so tar is also timed with its archive synced.
//
//   ./build/bench/backup_bench [--messages N] [--profile-backup]
// --profile-backup runs only the backup, three times, for a profiler.
#include "BenchSupport.h"
#include "store/DataBackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

double runTar(const QStringList& args, const QString& in) {
    ::sync();
    QProcess p;
    p.setWorkingDirectory(in);
    const auto t0 = Clock::now();
    p.start(QStandardPaths::findExecutable(u"tar"_s), args);
    p.waitForFinished(-1);
    const double elapsed = ms(t0);
    if (p.exitCode() != 0)
        std::printf("tar failed: %s\n", p.readAllStandardError().constData());
    return elapsed;
}

// fdatasync of a file, in milliseconds.
double syncFile(const QString& path) {
    const auto t0 = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    return ms(t0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int messages = 100000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--messages"_s); at >= 0 && at + 1 < args.size())
        messages = args[at + 1].toInt();

    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    QRandomGenerator random(20261214); // the same folder every run
    const auto t0 = Clock::now();
    std::int64_t bytes = 0;
    for (int f = 0; f < 10; ++f)
        QDir().mkpath(data + u"/Mail/Archive/F%1"_s.arg(f));
    QDir().mkpath(data + u"/Config"_s);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (int n = 0; n < messages; ++n) {
        const QString base =
            data +
            u"/Mail/Archive/F%1/%2"_s.arg(n % 10).arg(20240101000000LL + n, 14, 10, QChar(u'0')) +
            u"12345"_s;
        // Sizes like the corpus's: most a few kilobytes, some tens.
        const int size = 1500 + int(random.bounded(6000)) + (n % 20 == 0 ? 30000 : 0);
        for (int i = 0; i < size; i += 4)
            *reinterpret_cast<quint32*>(buffer.data() + i) = random.generate();
        QFile msg(base + u".msg"_s);
        msg.open(QIODevice::WriteOnly);
        msg.write(buffer.constData(), size);
        QFile inf(base + u".inf"_s);
        inf.open(QIODevice::WriteOnly);
        inf.write(buffer.constData() + 1000, 400);
        bytes += size + 400;
    }
    std::printf("%d messages, %.0f MB in %d files (filled in %.1f s)\n", messages,
                double(bytes) / 1e6, messages * 2, ms(t0) / 1000.0);

    const QString ours = dir.filePath(u"ours.backup"_s);
    if (args.contains(u"--profile-backup"_s)) {
        for (int round = 0; round < 4; ++round) {
            ::sync();
            const auto t = Clock::now();
            store::writeBackup(data, ours);
            std::printf("backup %.0f ms\n", ms(t));
        }
        return 0;
    }
    const QString theirs = dir.filePath(u"tar.tar"_s);
    // Warm: each reads the folder once before it is timed.
    runTar({u"-cf"_s, theirs, u"data"_s}, dir.path());
    store::writeBackup(data, ours);
    std::vector<double> backup, tarCreate, tarCreateSynced, restore, tarExtract;
    for (int round = 0; round < 3; ++round) {
        ::sync();
        auto t = Clock::now();
        const store::BackupOutcome o = store::writeBackup(data, ours);
        backup.push_back(ms(t));
        if (!o.ok)
            std::printf("backup failed: %s\n", qPrintable(o.error));
        tarCreate.push_back(runTar({u"-cf"_s, theirs, u"data"_s}, dir.path()));
        tarCreateSynced.push_back(tarCreate.back() + syncFile(theirs));

        const QString restored = dir.filePath(u"restored"_s);
        QDir(restored).removeRecursively();
        QDir(store::previousDataFolder(restored)).removeRecursively();
        ::sync();
        t = Clock::now();
        const store::BackupOutcome r = store::restoreBackup(ours, restored, u"unused"_s);
        restore.push_back(ms(t));
        if (!r.ok)
            std::printf("restore failed: %s\n", qPrintable(r.error));
        const QString extracted = dir.filePath(u"extracted"_s);
        QDir(extracted).removeRecursively();
        QDir().mkpath(extracted);
        tarExtract.push_back(runTar({u"-xf"_s, theirs}, extracted));
    }
    const auto best = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    std::printf("backup:  Quillpost %7.0f ms   tar -cf %7.0f ms   speed %.0f %% of tar's\n",
                best(backup), best(tarCreate), 100.0 * best(tarCreate) / best(backup));
    std::printf("         (tar -cf with its archive synced as the backup's file is: %.0f ms, "
                "speed %.0f %% of that)\n",
                best(tarCreateSynced), 100.0 * best(tarCreateSynced) / best(backup));
    std::printf("restore: Quillpost %7.0f ms   tar -xf %7.0f ms   speed %.0f %% of tar's "
                "(the restore also checks every digest and the manifest)\n",
                best(restore), best(tarExtract), 100.0 * best(tarExtract) / best(restore));
    std::printf("(best of three rounds; goal at least 80 %% of tar's speed)\n");
    return 0;
}
