// SPDX-License-Identifier: GPL-3.0-or-later
// The offline search over 10,000 and 100,000 stored messages (the public corpus repeated, ten
// folders), cold (page cache dropped, as root) and warm: a header search and a body search,
// beside `grep -r -l -F` over the same messages in plain text and `notmuch search` over them as
// a maildir (its indexing time printed apart); then the quick filter, one key at a time, on a
// list of 100,000 rows.
//
//   QP_CORPUS_DIR=$(./scripts/fetch-corpus.sh) ./build/bench/search_bench [--sizes 10000,100000]
//       [--no-notmuch] [--filter-only] [--profile-body RUNS]
// (--profile-body: only the warm body search, RUNS times, for a profiler.)
// (notmuch takes minutes to index 100,000 messages.)
#include "BenchSupport.h"
#include "app/Context.h"
#include "crypto/SymmetricCodec.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "platform/TextLines.h"
#include "store/LocalFolders.h"
#include "store/MessageSearch.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

// One message in the forms the tools need: raw goes to the plain files that grep and notmuch read,
// while saved and record go encrypted into the store.
struct CorpusMessage {
    QByteArray raw;   // as the corpus has it (without an mbox "From " line)
    QByteArray saved; // as the store keeps it before encryption
    // The lines of the .inf file, in the order in which store::recordFromLines reads them back for
    // the quick filter.
    QStringList record;
};

// Reads the .txt files one folder level below the given path. Files that can't be opened or parsed
// are left out, so the size of the result is the number of usable messages.
std::vector<CorpusMessage> loadCorpus(const QString& data) {
    std::vector<CorpusMessage> out;
    for (const QString& group : QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = data + u'/' + group + u'/';
        for (const QString& f : QDir(dir).entryList({u"*.txt"_s}, QDir::Files, QDir::Name)) {
            QFile file(dir + f);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray raw = file.readAll();
            if (raw.startsWith("From ")) {
                const qsizetype eol = raw.indexOf('\n');
                // A file that is nothing but a separator line without an end becomes empty.
                raw = eol < 0 ? QByteArray() : raw.mid(eol + 1);
            }
            mime::MailMessage m;
            if (!m.loadFromBytes(raw))
                continue;
            const store::MessageRecord i = store::buildInfo(m);
            CorpusMessage c;
            c.saved = m.saveToBytes();
            // Moved only now, as the parsing above was the last use of raw.
            c.raw = std::move(raw);
            c.record = {i.subject, i.from, i.recipient, i.cc,      QString::number(i.atacount),
                        u"S"_s,    i.date, u"u"_s,      i.copyDate};
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Returns false when the file can't be opened for writing, which takes root. The sync comes first
// because the kernel drops clean pages only; data not yet written to disk would stay in memory and
// make a cold run partly warm.
bool dropCaches() {
    ::sync();
    QFile drop(u"/proc/sys/vm/drop_caches"_s);
    return drop.open(QIODevice::WriteOnly) && drop.write("3") == 1;
}

// Returns the time from the start of the process to its end, start-up included. When lines is
// given, the newlines of the output are counted after the clock has stopped; with one file name
// per line that is the number of hits.
double runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int* lines = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    const auto t0 = Clock::now();
    p.start(program, args);
    p.waitForFinished(-1);
    const double elapsed = ms(t0);
    if (lines)
        *lines = int(p.readAllStandardOutput().count('\n'));
    return elapsed;
}

// Members are destroyed in reverse order, so the context goes before the prompter and the folder
// it was given, and the temporary folder is removed last.
struct Store {
    QTemporaryDir dir;
    SilentPrompter quiet;
    std::unique_ptr<app::Context> ctx;
    QString plain, maildir;
};

// Writes count messages in three places: the encrypted store, plain files for grep and a maildir
// for notmuch. The corpus must not be empty, since messages are picked by the remainder of its
// size.
void fill(Store& s, const std::vector<CorpusMessage>& corpus, int count) {
    s.ctx = std::make_unique<app::Context>(s.dir.path() + u"/Config"_s, s.quiet, s.dir.path());
    s.ctx->setMainPassword(u"bench password"_s);
    store::ensureSpecialFolders(*s.ctx);
    const QString password = s.ctx->mainPassword();
    s.plain = s.dir.path() + u"/plain/"_s;
    s.maildir = s.dir.path() + u"/maildir/"_s;
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(s.maildir + QString::fromLatin1(sub));
    // Names count up from here by one second per message, so they differ and sort by number: n =
    // 3661 gives 20240101010101 followed by 12345. 100,000 messages span a little under 28 hours.
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    std::vector<QString> folders;
    for (int f = 0; f < 10; ++f) {
        folders.push_back(store::getLocalSpecialFolder(*s.ctx, u"Archive"_s) + u"F%1/"_s.arg(f));
        QDir().mkpath(folders.back());
        QDir().mkpath(s.plain + u"F%1"_s.arg(f));
    }
    for (int n = 0; n < count; ++n) {
        const CorpusMessage& c = corpus[size_t(n) % corpus.size()];
        // Messages go round the ten folders in turn, so 10,000 of them make 1,000 per folder.
        const int f = n % 10;
        const QString name =
            base.addSecs(n).toString(u"yyyyMMddhhmmss"_s) + u"12345"_s; // date-formed
        QByteArray cipher;
        // Encrypted with the context's main password, the one that search() later puts into its
        // request.
        crypto::SymmetricCodec::encrypt(c.saved, cipher, password);
        QFile msg(folders[size_t(f)] + name + u".msg"_s);
        msg.open(QIODevice::WriteOnly);
        msg.write(cipher);
        QByteArray inf;
        crypto::SymmetricCodec::encrypt(platform::joinLinesUtf16(c.record), inf, password);
        QFile rec(folders[size_t(f)] + name + u".inf"_s);
        rec.open(QIODevice::WriteOnly);
        rec.write(inf);
        QFile text(s.plain + u"F%1/"_s.arg(f) + name + u".eml"_s);
        text.open(QIODevice::WriteOnly);
        text.write(c.raw);
        // Closing writes out what is still buffered before the file gets its second name. Both
        // names lie under the same temporary folder, as a hard link can't cross file systems.
        text.close();
        // The same bytes as a maildir message (a hard link: no second copy to read).
        ::link(QFile::encodeName(text.fileName()).constData(),
               QFile::encodeName(s.maildir + u"cur/"_s + name + u":2,S"_s).constData());
    }
    // The folder cache files, as a store in use has them.
    for (const QString& folder : folders)
        s.ctx->folderCache.rebuild(*s.ctx, folder);
    s.ctx->folderCache.clear();
}

// Runs one search with a single criterion from the root of the local folders. Only runSearch is
// timed, not the building of the request; elapsed must point to a variable.
store::SearchOutcome search(Store& s, store::SearchField field, const QString& text,
                            double* elapsed) {
    store::SearchRequest r;
    r.root = store::getLocalFoldersRoot(*s.ctx);
    store::SearchCriterion c;
    c.field = field;
    c.text = text;
    r.rows = {c};
    r.mainPassword = s.ctx->mainPassword();
    // Stays false, so the search runs to its end.
    std::atomic<bool> cancel = false;
    const auto t0 = Clock::now();
    const store::SearchOutcome o = store::runSearch(r, cancel, {}, {});
    *elapsed = ms(t0);
    return o;
}

// Fills a store of its own for each size, which is removed on return. With profileRuns above zero
// it repeats the body search and returns before the other tools are looked up.
void benchSize(const std::vector<CorpusMessage>& corpus, int count, bool canDrop, bool withNotmuch,
               int profileRuns) {
    Store s;
    const auto t0 = Clock::now();
    fill(s, corpus, count);
    std::printf("\n%d messages (filled in %.1f s)\n", count, ms(t0) / 1000.0);

    if (profileRuns > 0) {
        // Only the warm body search, again and again, for a profiler to look at.
        double ours = 0;
        // CPU time of the whole process, all threads together, so the difference between two
        // readings can exceed the elapsed time: 2.4 s of user time in a 600 ms search means four
        // cores busy on average.
        const auto cpuSeconds = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            const auto sec = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
            return std::pair{sec(u.ru_utime), sec(u.ru_stime)};
        };
        for (int r = 0; r < profileRuns; ++r) {
            const auto before = cpuSeconds();
            search(s, store::SearchField::Body, u"unsubscribe"_s, &ours);
            const auto after = cpuSeconds();
            std::printf("  warm body search %.0f ms (cpu: user %.2f s, system %.2f s)\n", ours,
                        after.first - before.first, after.second - before.second);
        }
        return;
    }
    const QString grep = QStandardPaths::findExecutable(u"grep"_s);
    // The path is empty both when notmuch is switched off and when it isn't installed, so one test
    // below covers both cases.
    const QString notmuch = withNotmuch ? QStandardPaths::findExecutable(u"notmuch"_s) : QString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = s.dir.path() + u"/notmuch-config"_s;
    // Points notmuch at a config in the temporary folder, so a user's own mail index is neither
    // read nor changed.
    env.insert(u"NOTMUCH_CONFIG"_s, config);
    if (!notmuch.isEmpty()) {
        QFile cfg(config);
        cfg.open(QIODevice::WriteOnly);
        cfg.write(
            ("[database]\npath=" + s.maildir.toUtf8() +
             "\n[new]\ntags=\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n"));
        cfg.close();
        // Has to run before the searches, which read the index it builds.
        const double index = runProcess(notmuch, {u"new"_s, u"--quiet"_s}, env);
        std::printf("  notmuch new (indexing, once):            %9.0f ms\n", index);
    }

    // The text serves our search and grep, the last field is the same question in notmuch's
    // syntax. notmuch looks up indexed words rather than parts of words and grep reads whole
    // files, so the hit counts needn't agree.
    const struct {
        const char* what;
        store::SearchField field;
        QString text;
        QString notmuchQuery;
    } searches[] = {
        {"header: Subject contains \"money\"", store::SearchField::Subject, u"money"_s,
         u"subject:money"_s},
        {"body: Body contains \"unsubscribe\"", store::SearchField::Body, u"unsubscribe"_s,
         u"body:unsubscribe"_s},
    };
    for (const auto& q : searches) {
        std::printf("  %s\n", q.what);
        for (const bool cold : {true, false}) {
            // Without the right to drop the cache a "cold" figure would really be a warm one, so
            // it is left out.
            if (cold && !canDrop)
                continue;
            const char* label = cold ? "cold" : "warm";
            if (cold)
                dropCaches();
            double ours = 0;
            // Warm means warm for each tool: its own files read once just before (the cold run
            // of the next tool dropped them again).
            if (!cold)
                search(s, q.field, q.text, &ours);
            // The measured search; it overwrites the time that the warming run left in ours.
            const store::SearchOutcome o = search(s, q.field, q.text, &ours);
            std::printf("    %s  Quillpost %9.0f ms  (%d hits)\n", label, ours, o.hits);
            if (cold)
                dropCaches();
            int grepHits = 0;
            if (!cold)
                runProcess(grep, {u"-r"_s, u"-l"_s, u"-F"_s, u"-i"_s, q.text, s.plain}, env);
            const double g = runProcess(grep, {u"-r"_s, u"-l"_s, u"-F"_s, u"-i"_s, q.text, s.plain},
                                        env, &grepHits);
            std::printf("    %s  grep -r -l -F -i %6.0f ms  (%d files; the whole plain file)\n",
                        label, g, grepHits);
            if (!notmuch.isEmpty()) {
                // The maildir entries are hard links to the files grep has just read, so their
                // pages would still be in memory.
                if (cold)
                    dropCaches();
                int nmHits = 0;
                if (!cold)
                    runProcess(notmuch, {u"search"_s, u"--output=files"_s, q.notmuchQuery}, env);
                const double n = runProcess(
                    notmuch, {u"search"_s, u"--output=files"_s, q.notmuchQuery}, env, &nmHits);
                std::printf("    %s  notmuch search %8.0f ms  (%d files)\n", label, n, nmHits);
            }
        }
    }
}

// Measures what a user feels at each key press: the filter itself plus the view's reaction to it.
// The rows are built in memory from the corpus records, without a store on disk.
void benchQuickFilter(const std::vector<CorpusMessage>& corpus) {
    const int count = 100000;
    std::vector<display::MessageListRow> rows;
    rows.resize(size_t(count));
    for (int n = 0; n < count; ++n) {
        const CorpusMessage& c = corpus[size_t(n) % corpus.size()];
        display::MessageListRow& r = rows[size_t(n)];
        r.info = store::recordFromLines(c.record, QString());
        // No file stands behind this path; it gives each row an address of its own.
        r.address = u"/mail/%1.msg"_s.arg(n);
    }
    display::MessageListModel model;
    model.setRows(std::move(rows));
    model.sortBy(2, 2);
    // A view on the list, as in the main window: each key includes what the view does.
    QTableView view;
    view.setModel(&model);
    view.resize(800, 400);
    view.show();
    // Lets the view finish its first layout and painting here, so that the first key isn't charged
    // for them.
    QCoreApplication::processEvents();
    const QString typed = u"money"_s;
    std::vector<double> perKey;
    QString text;
    // Typing sets the filters "m", "mo", "mon", "mone" and "money"; erasing goes back to the empty
    // text. Together they give ten samples.
    for (const QChar c : typed) {
        text += c;
        const auto t0 = Clock::now();
        model.setFilter(text);
        QCoreApplication::processEvents();
        perKey.push_back(ms(t0));
    }
    // Read while "money" is still the filter; after the erasing the filter is empty again.
    const int shown = model.rowCount();
    for (int i = 0; i < typed.size(); ++i) {
        text.chop(1);
        const auto t0 = Clock::now();
        model.setFilter(text);
        // Handles the events the new filter has queued, so the work they cause in the view falls
        // inside the timed span.
        QCoreApplication::processEvents();
        perKey.push_back(ms(t0));
    }
    if (qEnvironmentVariableIsSet("QP_BENCH_DETAIL")) {
        for (double d : perKey)
            std::printf("key %.1f ms\n", d);
    }
    std::printf("\nQuick filter on 100,000 rows in a list view, typing \"money\" then erasing it: "
                "worst %.1f ms, "
                "median %.1f ms per key (%d rows match \"money\"; goal 50 ms)\n",
                *std::max_element(perKey.begin(), perKey.end()), median(perKey), shown);
}

} // namespace

int main(int argc, char** argv) {
    // The quick filter drives a list view; no screen is needed for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is read from the environment when the application object is built, so the
    // variable has to be set above. A QApplication is needed because the quick filter shows a
    // widget.
    QApplication app(argc, argv);
    const QString data = qEnvironmentVariable("QP_CORPUS_DIR");
    if (data.isEmpty()) {
        std::printf("set QP_CORPUS_DIR (./scripts/fetch-corpus.sh prints it)\n");
        return 1;
    }
    const std::vector<CorpusMessage> corpus = loadCorpus(data);
    // This first call also finds out whether the cache can be dropped at all; the answer decides
    // for every size whether cold runs take place.
    const bool canDrop = dropCaches();
    std::printf("%zu corpus messages, repeated; cold runs %s\n", corpus.size(),
                canDrop ? "drop the page cache first" : "skipped (not root)");
    const QStringList args = app.arguments();
    QList<int> sizes = {10000, 100000};
    // "--sizes 5000,20000" replaces both default sizes. The option as the last argument, without a
    // value, leaves the defaults in place.
    if (const qsizetype at = args.indexOf(u"--sizes"_s); at >= 0 && at + 1 < args.size()) {
        sizes.clear();
        for (const QString& n : args[at + 1].split(u','))
            sizes.append(n.toInt());
    }
    // Zero means no profiling. Otherwise the program ends after the body searches, so that the
    // quick filter doesn't mix into the profile.
    int profileRuns = 0;
    if (const qsizetype at = args.indexOf(u"--profile-body"_s); at >= 0 && at + 1 < args.size())
        profileRuns = args[at + 1].toInt();
    if (!args.contains(u"--filter-only"_s)) {
        for (const int count : sizes)
            benchSize(corpus, count, canDrop, !args.contains(u"--no-notmuch"_s), profileRuns);
        if (profileRuns > 0)
            return 0;
    }
    benchQuickFilter(corpus);
    return 0;
}
