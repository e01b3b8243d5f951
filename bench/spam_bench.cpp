// SPDX-License-Identifier: GPL-3.0-or-later
// The Bayesian filter on the SpamAssassin corpus: the default corpora built from four fifths of
// easy-ham-1 and spam-1, then the corpus load at log-on (goal under 150 ms) and the held-out
// fifth scored (spam caught, ham lost, messages per second).
//
//   QP_CORPUS_DIR=$(./scripts/fetch-corpus.sh) ./build/bench/spam_bench
#include "BenchSupport.h"
#include "app/Context.h"
#include "spam/BayesFilter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString data = qEnvironmentVariable("QP_CORPUS_DIR");
    if (data.isEmpty()) {
        std::printf("set QP_CORPUS_DIR (./scripts/fetch-corpus.sh prints it)\n");
        return 1;
    }
    QTemporaryDir dir;
    SilentPrompter quiet;
    app::Context ctx(dir.path() + u"/Config"_s, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    const spam::CorpusSplit ham = spam::splitCorpusGroup(data + u"/easy-ham-1"_s);
    const spam::CorpusSplit spamGroup = spam::splitCorpusGroup(data + u"/spam-1"_s);
    QStringList hamLines, spamLines;
    for (const QString& f : ham.training)
        hamLines += spam::rawMessageLines(f);
    for (const QString& f : spamGroup.training)
        spamLines += spam::rawMessageLines(f);
    const qsizetype limit = qsizetype(ctx.options.CorpusLimit) * 1000;
    hamLines = spam::trimmedCorpus(hamLines, limit);
    spamLines = spam::trimmedCorpus(spamLines, limit);
    for (const auto& [name, lines] : {std::pair{spam::kDefaultGoodCorpusFile, hamLines},
                                      std::pair{spam::kDefaultBadCorpusFile, spamLines}}) {
        QFile out(dir.path() + u'/' + QString::fromUtf16(name));
        out.open(QIODevice::WriteOnly);
        out.write(spam::packDefaultCorpus(lines, ctx.fixedKey()));
    }
    spam::importDefaultCorpora(ctx, dir.path());
    spam::BayesFilter filter;
    std::vector<double> loads;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        filter.loadFiles(ctx, ctx.configPath() + u"b8.ini"_s, ctx.configPath() + u"b9.ini"_s);
        loads.push_back(ms(t0));
    }
    std::printf("%-40s %8.1f ms  (%lld + %lld characters, %lld tokens; goal 150 ms)\n",
                "Corpus load at log-on", median(loads), qint64(spam::corpusText(hamLines).size()),
                qint64(spam::corpusText(spamLines).size()), qint64(filter.size()));

    int spamCaught = 0, hamLost = 0;
    std::vector<QStringList> hamTexts, spamTexts;
    for (const QString& f : ham.heldOut)
        hamTexts.push_back(spam::rawMessageLines(f));
    for (const QString& f : spamGroup.heldOut)
        spamTexts.push_back(spam::rawMessageLines(f));
    const auto t0 = Clock::now();
    for (const QStringList& t : hamTexts)
        hamLost += filter.score(t) > 0.5 ? 1 : 0;
    for (const QStringList& t : spamTexts)
        spamCaught += filter.score(t) > 0.5 ? 1 : 0;
    const double elapsed = ms(t0);
    const double n = double(hamTexts.size() + spamTexts.size());
    std::printf("%-40s spam caught %5.1f %% of %zu, ham lost %5.1f %% of %zu, %.0f messages/s\n",
                "Held-out fifth", 100.0 * spamCaught / double(spamTexts.size()), spamTexts.size(),
                100.0 * hamLost / double(hamTexts.size()), hamTexts.size(), n / (elapsed / 1000.0));
    return 0;
}
