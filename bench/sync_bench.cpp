// SPDX-License-Identifier: GPL-3.0-or-later
// IMAP synchronisation and POP3 download against Dovecot on loopback, beside mbsync.
//
//   QP_CORPUS_DIR=$(./scripts/fetch-corpus.sh) ./build/bench/sync_bench
//
// The harness of the tests (tests/harness/mailservers.sh) starts a private Dovecot. An INBOX
// of 10,000 messages (the SpamAssassin corpus, repeated) is written straight into its maildir,
// and a second user gets 2,000 for POP3. Then, in this order:
//  - mbsync pulls the INBOX into a maildir once untimed (Dovecot builds its indexes and the
//    files reach the page cache, so neither side pays that);
//  - QP_SYNC_ROUNDS times (3), in turn: mbsync into a fresh maildir, and our first
//    synchronisation with a fresh data folder: selecting the online INBOX (showOnlineMessages
//    -> the folder synchronisation), every envelope, and every message fetched into the offline
//    cache; the medians are compared; mbsync runs once more with nothing new;
//  - our second synchronisation with nothing new: the folder selected again, then Get
//    Messages (new connection and log-in), then "Download Messages" (envelopes again);
//  - POP3 download of 2,000 messages, deleted on the server after QUIT, QP_SYNC_ROUNDS times
//    in turn: mpop into a fresh maildir (its own default, PIPELINING where the server offers
//    it; TLS off as ours is on loopback), then ours (retrievePOP3Email) with a fresh data
//    folder; the mailbox is written again before each run; the medians are compared.
// QP_SYNC_MESSAGES and QP_POP3_MESSAGES change the counts.
#include "BenchHarness.h"
#include "BenchSupport.h"

#include "app/Context.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using bench::Clock;
using bench::Harness;
using bench::run;
using bench::Servers;

namespace {

// The corpus messages, without the mbox "From " line of each file.
QList<QByteArray> readCorpus(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    QList<QByteArray> messages;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray m = f.readAll();
        if (m.startsWith("From ")) {
            const qsizetype eol = m.indexOf('\n');
            m = eol < 0 ? QByteArray() : m.mid(eol + 1);
        }
        if (!m.isEmpty())
            messages.append(m);
    }
    return messages;
}

void ownByMailUser(const QString& path) {
    // Dovecot's mail processes run as nobody; they index and move these files.
    if (geteuid() == 0) {
        if (chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            std::fprintf(stderr, "chown %s failed\n", qPrintable(path));
    }
}

// A maildir INBOX written directly: `count` messages, the corpus repeated; returns its bytes.
qint64 fillMaildir(const QString& home, const QList<QByteArray>& corpus, int count) {
    for (const QString& dir : {home, home + u"/cur"_s, home + u"/new"_s, home + u"/tmp"_s}) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
        ownByMailUser(dir);
    }
    qint64 bytes = 0;
    for (int n = 0; n < count; ++n) {
        const QByteArray& m = corpus[n % corpus.size()];
        const QString name = home + u"/cur/"_s + QString::number(1700000000 + n) + u".M"_s +
                             QString::number(n) + u"P1.bench:2,"_s;
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
            return -1;
        f.close();
        ownByMailUser(name);
        bytes += m.size();
    }
    return bytes;
}

int filesIn(const QString& folder, const QString& pattern = u"*"_s) {
    int n = 0;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// mbsync's own default flushes every message to the disk (FSync yes); without it, it
// flushes nothing, where our synchronisation flushes once at its end.
QString mbsyncConfig(const QString& dir, const Servers& s, const QString& maildir, bool fsync) {
    const QString path = dir + u"/mbsyncrc"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    if (!fsync)
        f.write("FSync no\n\n");
    f.write(QStringLiteral(
                "IMAPAccount bench\nHost 127.0.0.1\nPort %1\nUser bench\nPass %2\nSSLType None\n"
                "AuthMechs LOGIN\n\nIMAPStore remote\nAccount bench\n\n"
                "MaildirStore local\nPath %3/\nInbox %3/INBOX\n\n"
                "Channel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nSync Pull\n"
                "Create Near\nExpunge None\nSyncState *\n")
                .arg(s.imap)
                .arg(s.password, maildir)
                .toUtf8());
    return path;
}

// mpop, set up as our POP3 account is: USER and PASS without TLS, every message fetched and
// deleted; a fresh maildir and UIDL file per run.
QString mpopConfig(const QString& dir, const Servers& s, const QString& maildir) {
    const QString path = dir + u"/mpoprc"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("account bench\nhost 127.0.0.1\nport %1\nuser benchpop\npassword %2\n"
                           "tls off\nauth user\nkeep off\nonly_new off\nuidls_file %3/uidls\n"
                           "delivery maildir %4\n")
                .arg(s.pop3)
                .arg(s.password, dir, maildir)
                .toUtf8());
    f.close();
    // mpop refuses a configuration file that others may read.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// Counts what the transport would show.
struct CountingView : retrieval::RetrievalView {
    int rows = 0;
    void clearMessageList() override { rows = 0; }
    void addMessageRow(const display::MessageListRow&) override { ++rows; }
    void setMessageRows(std::vector<display::MessageListRow> r) override { rows = int(r.size()); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString corpusDir = qEnvironmentVariable("QP_CORPUS_DIR");
    if (corpusDir.isEmpty()) {
        std::printf("sync_bench: set QP_CORPUS_DIR (QP_CORPUS_DIR=$(./scripts/fetch-corpus.sh))\n");
        return 1;
    }
    const int count = qEnvironmentVariableIsSet("QP_SYNC_MESSAGES")
                          ? qEnvironmentVariableIntValue("QP_SYNC_MESSAGES")
                          : 10000;
    const int popCount = qEnvironmentVariableIsSet("QP_POP3_MESSAGES")
                             ? qEnvironmentVariableIntValue("QP_POP3_MESSAGES")
                             : 2000;
    const QList<QByteArray> corpus = readCorpus(corpusDir);
    if (corpus.isEmpty()) {
        std::printf("sync_bench: no messages under %s\n", qPrintable(corpusDir));
        return 1;
    }
    Harness harness;
    if (!harness.start()) {
        std::printf("sync_bench: the mail servers did not start\n");
        return 1;
    }
    const Servers& s = *harness.servers;

    auto t = Clock::now();
    const qint64 bytes = fillMaildir(s.mailDir + u"/bench"_s, corpus, count);
    const QString popHome = s.mailDir + u"/benchpop"_s;
    const qint64 popBytes = fillMaildir(popHome, corpus, popCount);
    if (bytes < 0 || popBytes < 0) {
        std::printf("sync_bench: could not write the maildirs\n");
        return 1;
    }
    std::printf("INBOX: %d messages (%lld corpus files repeated), %.1f MB, written in %.2f s; "
                "POP3: %d messages\n",
                count, qint64(corpus.size()), double(bytes) / 1e6, bench::ms(t) / 1000.0, popCount);

    // The disk and the processors are shared: each first synchronisation runs several times,
    // mbsync's and ours in turn, and the medians are compared.
    const int rounds = std::max(1, qEnvironmentVariableIsSet("QP_SYNC_ROUNDS")
                                       ? qEnvironmentVariableIntValue("QP_SYNC_ROUNDS")
                                       : 3);
    QTemporaryDir work;
    const QString mbsync = QStandardPaths::findExecutable(u"mbsync"_s);
    const auto runMbsync = [&](const QString& name, bool fsync, double* secondMs) -> double {
        const QString dir = work.path() + u"/mbsync-"_s + name;
        QDir().mkpath(dir + u"/mail"_s);
        const QString config = mbsyncConfig(dir, s, dir + u"/mail"_s, fsync);
        auto start = Clock::now();
        if (!run(mbsync, {u"-q"_s, u"-c"_s, config, u"bench"_s}))
            return -1;
        const double first = bench::ms(start);
        if (filesIn(dir + u"/mail/INBOX"_s) != count)
            std::printf("mbsync: %d messages instead of %d\n", filesIn(dir + u"/mail/INBOX"_s),
                        count);
        if (secondMs) {
            start = Clock::now();
            run(mbsync, {u"-q"_s, u"-c"_s, config, u"bench"_s});
            *secondMs = bench::ms(start);
        }
        QDir(dir).removeRecursively();
        return first;
    };
    if (mbsync.isEmpty()) {
        std::printf("mbsync: not installed, no comparison (apt-get install isync)\n");
    } else {
        // Untimed: Dovecot builds its indexes and the files reach the page cache.
        t = Clock::now();
        if (runMbsync(u"warm"_s, false, nullptr) < 0)
            return 1;
        std::printf("warm-up (mbsync, untimed):    %8.2f s\n", bench::ms(t) / 1000.0);
    }

    bench::SilentPrompter prompter;
    config::Account imap;
    imap.UserEmail = u"bench@example.test"_s;
    imap.Pop3ServerName = u"127.0.0.1"_s;
    imap.Pop3ServerPort = s.imap;
    imap.Id_Login_UserName = u"bench"_s;
    imap.Pop3ServerPassword = s.password;
    imap.Pop3ServerIMAP = true;
    config::Account pop = imap;
    pop.UserEmail = u"benchpop@example.test"_s;
    pop.Pop3ServerPort = s.pop3;
    pop.Id_Login_UserName = u"benchpop"_s;
    pop.Pop3ServerIMAP = false;
    pop.POPActive = false;
    const QString inbox = imap.UserEmail + u"/INBOX"_s;
    // A client of its own per round: a fresh data folder, nothing cached.
    struct Client {
        QTemporaryDir dir;
        app::Context ctx;
        CountingView view;
        retrieval::MailTransport transport;
        Client(platform::Prompter& prompter, const config::Account& a, const config::Account& b)
            : ctx(dir.path() + u"/Config"_s, prompter, dir.path()), transport(ctx, &view) {
            ctx.setMainPassword(u"benchmark main password"_s);
            ctx.options.autoCheckIMAP = true;
            ctx.options.timeout = 60000;
            ctx.accounts = {a, b};
        }
    };
    std::unique_ptr<Client> client;
    std::vector<double> ours, theirs, theirsNoFsync;
    double mbsyncSecond = -1;
    for (int round = 1; round <= rounds; ++round) {
        if (!mbsync.isEmpty()) {
            const double m =
                runMbsync(QString::number(round), true, round == rounds ? &mbsyncSecond : nullptr);
            const double n = runMbsync(QString::number(round) + u"n"_s, false, nullptr);
            if (m < 0 || n < 0)
                return 1;
            theirs.push_back(m);
            theirsNoFsync.push_back(n);
        }
        client.reset();
        client = std::make_unique<Client>(prompter, imap, pop);
        t = Clock::now();
        client->transport.showOnlineMessages(inbox, false);
        ours.push_back(bench::ms(t));
        const int cached = filesIn(store::getTempFolder(client->ctx), u"*.msg"_s);
        std::printf("round %d: first synchronisation %.2f s (%d rows, %d offline copies)", round,
                    ours.back() / 1000.0, client->view.rows, cached);
        if (!theirs.empty())
            std::printf(", mbsync %.2f s, mbsync without FSync %.2f s", theirs.back() / 1000.0,
                        theirsNoFsync.back() / 1000.0);
        std::printf("\n");
    }
    const double first = bench::median(ours);
    std::printf("first synchronisation:        %8.2f s  median of %d (%.0f messages/s)",
                first / 1000.0, rounds, count / (first / 1000.0));
    std::printf("\n");
    if (!theirs.empty()) {
        const double m = bench::median(theirs);
        const double n = bench::median(theirsNoFsync);
        std::printf("mbsync first sync:            %8.2f s  median (%.0f messages/s): ours is %.2f "
                    "x mbsync (goal 1.5 at most)\n",
                    m / 1000.0, count / (m / 1000.0), first / m);
        std::printf(
            "mbsync with FSync no:         %8.2f s  median (%.0f messages/s): ours is %.2f x\n",
            n / 1000.0, count / (n / 1000.0), first / n);
    }

    Client& c = *client;
    t = Clock::now();
    c.transport.showOnlineMessages(inbox, false);
    std::printf("second synchronisation:       %8.0f ms (folder selected again, %d rows; goal "
                "under 1000 ms)\n",
                bench::ms(t), c.view.rows);
    if (mbsyncSecond >= 0)
        std::printf("mbsync second sync:           %8.0f ms\n", mbsyncSecond);
    int total = 0, spam = 0;
    t = Clock::now();
    const int fresh = c.transport.retrieveEmailFromAllAccounts(true, total, spam);
    std::printf("Get Messages, nothing new:    %8.0f ms (%d new; new connection and log-in)\n",
                bench::ms(t), fresh);
    t = Clock::now();
    c.transport.showOnlineMessages(inbox, true);
    std::printf(
        "Download Messages, nothing new: %6.0f ms (%d rows; every envelope fetched again)\n",
        bench::ms(t), c.view.rows);
    c.transport.closeIMAP();

    client.reset();

    // POP3: the mailbox is written again before each run, since each run empties it.
    const QString mpop = QStandardPaths::findExecutable(u"mpop"_s);
    if (mpop.isEmpty())
        std::printf("mpop: not installed, no comparison (apt-get install mpop)\n");
    const auto refill = [&] {
        QDir(popHome).removeRecursively();
        return fillMaildir(popHome, corpus, popCount) >= 0;
    };
    std::vector<double> popOurs, popTheirs;
    for (int round = 1; round <= rounds; ++round) {
        if (!mpop.isEmpty()) {
            const QString dir = work.path() + u"/mpop-"_s + QString::number(round);
            const QString maildir = dir + u"/mail"_s;
            for (const QString& sub : {u"/cur"_s, u"/new"_s, u"/tmp"_s})
                QDir().mkpath(maildir + sub);
            const QString config = mpopConfig(dir, s, maildir);
            if (round > 1 && !refill())
                return 1;
            t = Clock::now();
            if (!run(mpop, {u"-q"_s, u"-C"_s, config, u"bench"_s}))
                return 1;
            popTheirs.push_back(bench::ms(t));
            if (filesIn(maildir) != popCount)
                std::printf("mpop: %d messages instead of %d\n", filesIn(maildir), popCount);
            QDir(dir).removeRecursively();
        }
        if ((round > 1 || !mpop.isEmpty()) && !refill())
            return 1;
        Client popClient(prompter, imap, pop);
        t = Clock::now();
        const int popped = popClient.transport.retrievePOP3Email(1);
        popOurs.push_back(bench::ms(t));
        const int stored =
            filesIn(store::getLocalFoldersRoot(popClient.ctx) + pop.UserEmail, u"*.msg"_s);
        std::printf("round %d: POP3 download %.2f s (%d messages, %d stored)", round,
                    popOurs.back() / 1000.0, popped, stored);
        if (!popTheirs.empty())
            std::printf(", mpop %.2f s", popTheirs.back() / 1000.0);
        std::printf("\n");
    }
    const double popMs = bench::median(popOurs);
    std::printf(
        "POP3 download:                %8.2f s  median of %d (%d messages, %.0f messages/s; "
        "goal 1000 at least)\n",
        popMs / 1000.0, rounds, popCount, popCount / (popMs / 1000.0));
    if (!popTheirs.empty()) {
        const double m = bench::median(popTheirs);
        std::printf(
            "mpop download:                %8.2f s  median (%.0f messages/s): ours is %.2f x "
            "mpop (goal 1.2 at most)\n",
            m / 1000.0, popCount / (m / 1000.0), popMs / m);
    }
    return 0;
}
