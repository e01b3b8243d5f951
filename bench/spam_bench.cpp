// SPDX-License-Identifier: GPL-3.0-or-later
// The Bayesian filter on the SpamAssassin corpus, beside bogofilter trained on the same
// messages: the default corpora built from four fifths of easy-ham-1 and spam-1, the corpus
// load at log-on (as built, and with both corpora filled to CorpusLimit; goal under 150 ms),
// then the held-out fifth scored by both filters (spam caught, ham lost, messages per second,
// each reading and parsing the message files itself). Last, each group judged as arrival judges
// (the lists, the rules and the Bayesian score, default settings): the held-out fifth, and
// easy-ham-2, hard-ham-1 and spam-2, which the corpora never see; ours and bogofilter's spam
// and unsure shares, and what decided each message judged spam.
//
//   QP_CORPUS_DIR=$(./scripts/fetch-corpus.sh) ./build/bench/spam_bench
#include "BenchSupport.h"
#include "app/Context.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include <QDir>
#include <QMap>

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

// Raw counts, turned into percentages only by printVerdicts. Only a clear spam verdict raises
// either one: an unsure message counts as spam not caught or as ham not lost.
struct Verdicts {
    int spamCaught = 0;
    int hamLost = 0;
    double messagesPerSecond = 0;
};

// The sizes of the two groups are the denominators, so 95 caught of 100 spam prints 95.0 %. They
// are converted to double first, which makes an empty group print as nan instead of dividing
// integers by zero.
void printVerdicts(const char* who, const Verdicts& v, size_t spam, size_t ham) {
    std::printf("%-40s spam caught %5.1f %% of %zu, ham lost %4.1f %% of %zu, %6.0f messages/s\n",
                who, 100.0 * v.spamCaught / double(spam), spam, 100.0 * v.hamLost / double(ham),
                ham, v.messagesPerSecond);
}

// The corpora written where the client keeps them, as a log-on reads them.
void writeCorpora(app::Context& ctx, const QStringList& ham, const QStringList& spam) {
    for (const auto& [name, lines] :
         {std::pair{spam::kGoodCorpusFile, ham}, std::pair{spam::kBadCorpusFile, spam}}) {
        // main calls this function three times on one configuration, so what the previous call
        // stored is removed before the next import.
        QFile::remove(ctx.configPath() + QString::fromUtf16(name));
    }
    // This folder exists only until the function returns, so the import has to happen in here,
    // while the packed files are still on the disk.
    QTemporaryDir exe;
    for (const auto& [name, lines] : {std::pair{spam::kDefaultGoodCorpusFile, ham},
                                      std::pair{spam::kDefaultBadCorpusFile, spam}}) {
        // The file is local to one pass of the loop: its destructor flushes and closes it, so both
        // packed files are complete when importDefaultCorpora reads them.
        QFile out(exe.path() + u'/' + QString::fromUtf16(name));
        out.open(QIODevice::WriteOnly);
        out.write(spam::packDefaultCorpus(lines, ctx.fixedKey()));
    }
    spam::importDefaultCorpora(ctx, exe.path());
}

// Times five loads and returns the middle one, so a single slow read does not decide the figure.
// It also has a lasting effect: the filter stays loaded from the files on disk at that moment, and
// main scores with whatever the last call loaded.
double medianLoad(app::Context& ctx, spam::BayesFilter& filter) {
    std::vector<double> loads;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        filter.loadFiles(ctx, ctx.configPath() + u"b8.ini"_s, ctx.configPath() + u"b9.ini"_s);
        loads.push_back(ms(t0));
    }
    return median(loads);
}

// Lines repeated until the corpus holds `limit` characters (as a corpus grows by training).
QStringList filledTo(const QStringList& lines, qsizetype limit) {
    QStringList out;
    qsizetype total = 0;
    // Cycles through the lines, counting two characters per line on top of its text. Lines of 3
    // and 5 characters with a limit of 12 give 5, then 12, and stop; with a limit of 13 the first
    // line is added again and the total reaches 17, an excess left to trimmedCorpus. Empty input
    // never enters the loop, so the remainder by size() is not computed on zero, and empty lines
    // still advance the total.
    for (qsizetype i = 0; !lines.isEmpty() && total < limit; i = (i + 1) % lines.size()) {
        out.append(lines[i]);
        total += lines[i].size() + 2;
    }
    return spam::trimmedCorpus(out, limit);
}

// bogofilter with a word list of its own, trained on the same files and scoring the held-out
// ones in bulk mode (one process, as a mail filter would run it over a retrieval).
std::optional<Verdicts> runBogofilter(const QString& bogofilter, const spam::CorpusSplit& ham,
                                      const spam::CorpusSplit& spamGroup, double* trainMs) {
    // Removed with everything in it on return, so training starts from an empty word list on every
    // call.
    QTemporaryDir words;
    const QStringList common = {u"-C"_s, u"-d"_s, words.path()};
    // Runs one bogofilter process to its end and reports whether it succeeded. A program that does
    // not start, or runs longer than ten minutes, makes waitForFinished return false.
    const auto run = [&](QStringList args, QByteArray* out) {
        QProcess p;
        p.start(bogofilter, common + args);
        if (!p.waitForFinished(600000))
            return false;
        if (out)
            *out = p.readAllStandardOutput();
        // Exit codes: 0 spam, 1 ham, 2 unsure; 3 is an error.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() != 3;
    };
    const auto t0 = Clock::now();
    // Both runs write to the same word list, first the ham (-n), then the spam (-s). If the ham
    // run fails, the spam run is not started, and trainMs keeps the caller's value.
    if (!run(QStringList{u"-n"_s, u"-B"_s} + ham.training, nullptr) ||
        !run(QStringList{u"-s"_s, u"-B"_s} + spamGroup.training, nullptr))
        return std::nullopt;
    *trainMs = ms(t0);
    QByteArray out;
    const QStringList heldOut = ham.heldOut + spamGroup.heldOut;
    const auto t1 = Clock::now();
    if (!run(QStringList{u"-T"_s, u"-B"_s} + heldOut, &out))
        return std::nullopt;
    const double elapsed = ms(t1);
    Verdicts v;
    // The output mixes both groups, so the true class of each result is looked up by its path,
    // which must come back exactly as it was passed in.
    const QSet<QString> spamFiles(spamGroup.heldOut.cbegin(), spamGroup.heldOut.cend());
    int lines = 0;
    for (const QByteArray& line : out.split('\n')) {
        // "<file> <S|H|U> <score>"
        const QList<QByteArray> fields = line.split(' ');
        // The newline at the end of the output leaves an empty last piece after the split; it is
        // dropped here and not counted as a result.
        if (fields.size() < 3)
            continue;
        ++lines;
        // The verdict is the field before the score, counted from the end: "a.txt S 0.99" splits
        // into three fields, and index 1 holds S.
        const bool saysSpam = fields[fields.size() - 2] == "S";
        if (spamFiles.contains(QString::fromUtf8(fields[0])))
            v.spamCaught += saysSpam ? 1 : 0;
        else
            v.hamLost += saysSpam ? 1 : 0;
    }
    // The shares are divided by the full group sizes, so a result line too few or too many would
    // distort them. The whole run is then given up.
    if (lines != heldOut.size())
        return std::nullopt;
    // The time is in milliseconds: 1000 messages in 500 ms make 2000 per second.
    v.messagesPerSecond = double(heldOut.size()) / (elapsed / 1000.0);
    return v;
}

// What decided a message judged as arrival judges it: the rule's name, or "Bayes".
struct Judgement {
    // These defaults are what an unreadable file returns. The rule stays empty unless the verdict
    // is Spam.
    spam::SpamVerdict verdict = spam::SpamVerdict::NotSpam;
    QString rule;
};

Judgement judgeAsArrival(const QString& path, const spam::BayesFilter& filter,
                         const spam::SpamSettings& settings) {
    Judgement j;
    auto bytes = platform::readWholeFile(path);
    if (!bytes)
        return j;
    // An mbox separator line is not a header and would disturb the parsing. A real "From:" header
    // does not match, because its colon comes before the space. If the file has no line break at
    // all, nothing remains.
    if (bytes->startsWith("From ")) {
        const qsizetype eol = bytes->indexOf('\n');
        bytes = eol < 0 ? QByteArray() : bytes->mid(eol + 1);
    }
    mime::MailMessage message;
    spam::MessageHeaders h;
    QStringList lines;
    // A message that does not parse is still judged, with empty headers and no lines.
    if (message.loadFromBytes(*bytes)) {
        const spam::ExtractedText text = spam::extractMessageText(message);
        lines = text.lines;
        h.subject = message.subject();
        h.from = message.from();
        for (const QString& ext : text.extensions) {
            // The extensions are joined into one string, so pdf and exe become ".pdf.exe". The
            // executable flag is sticky: once one attachment sets it, later ones cannot clear it.
            h.extensions += u'.' + ext;
            h.executable = h.executable || spam::isExecutableExtension(ext);
        }
    }
    const spam::SpamLists none;
    // The spambayes, badextensions and badwords flags tested below are not set in this function;
    // they are read from h only after this call.
    j.verdict = spam::judgeMessage(h, lines, settings, none, filter);
    if (j.verdict != spam::SpamVerdict::Spam)
        return j;
    // Several conditions can hold for one message. The first match names the rule, so each spam
    // message is counted under exactly one, and reordering the tests would shift the printed
    // counts. The cases after the three flags are inferred from the attachments and the number of
    // lines.
    if (h.spambayes)
        j.rule = u"Bayes"_s;
    else if (h.badextensions)
        j.rule = u"extension"_s;
    else if (h.badwords)
        j.rule = u"spam word"_s;
    else if (h.executable && settings.avoidExecutables)
        j.rule = u"program attached"_s;
    else if (lines.isEmpty())
        j.rule = u"no body"_s;
    else if (lines.size() == 1)
        j.rule = u"one line with a link"_s;
    else
        j.rule = u"other rule"_s;
    return j;
}

// bogofilter's verdicts (S, H, U) for files, with the word list trained earlier.
std::optional<QMap<QString, char>>
bogofilterVerdicts(const QString& bogofilter, const QString& words, const QStringList& files) {
    QProcess p;
    p.start(bogofilter, QStringList{u"-C"_s, u"-d"_s, words, u"-T"_s, u"-B"_s} + files);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() == 3)
        return std::nullopt;
    QMap<QString, char> verdicts;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Two spaces in a row would give an empty field, so it is checked before its first
        // character is taken.
        if (fields.size() >= 3 && !fields[fields.size() - 2].isEmpty())
            verdicts[QString::fromUtf8(fields[0])] = fields[fields.size() - 2][0];
    }
    return verdicts;
}

void judgeGroups(const QString& data, const spam::CorpusSplit& ham,
                 const spam::CorpusSplit& spamGroup, const spam::BayesFilter& filter,
                 const spam::SpamSettings& settings, const QString& bogofilter) {
    // Lists a group's message files in name order. A folder that does not exist gives an empty
    // list, and the loop below skips that group.
    const auto all = [&data](const QString& group) {
        QStringList files;
        for (const QString& name :
             QDir(data + u'/' + group).entryList({u"*.txt"_s, u"*.eml"_s}, QDir::Files, QDir::Name))
            files.append(data + u'/' + group + u'/' + name);
        return files;
    };
    struct Group {
        const char* name;
        QStringList files;
        bool isSpam;
    };
    // isSpam changes only the wording: the same share of spam verdicts is a success for a spam
    // group and a loss for a ham group.
    const Group groups[] = {
        {"easy-ham-1, held-out fifth", ham.heldOut, false},
        {"spam-1, held-out fifth", spamGroup.heldOut, true},
        {"easy-ham-2 (never trained on)", all(u"easy-ham-2"_s), false},
        {"hard-ham-1 (never trained on)", all(u"hard-ham-1"_s), false},
        {"spam-2 (never trained on)", all(u"spam-2"_s), true},
    };
    // bogofilter trained on the same four fifths, into a word list of its own.
    QTemporaryDir words;
    // Stays false when bogofilter is absent or either training run fails; the table is then
    // printed without its columns.
    bool trained = false;
    if (!bogofilter.isEmpty()) {
        const auto train = [&](const char* flag, const QStringList& files) {
            QProcess p;
            p.start(bogofilter, QStringList{u"-C"_s, u"-d"_s, words.path(),
                                            QString::fromLatin1(flag), u"-B"_s} +
                                    files);
            return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() != 3;
        };
        trained = train("-n", ham.training) && train("-s", spamGroup.training);
    }
    std::printf("\nJudged as arrival judges (lists empty, default rules), beside bogofilter:\n");
    for (const Group& g : groups) {
        if (g.files.isEmpty())
            continue;
        int spamCount = 0, unsureCount = 0;
        // A QMap keeps its keys sorted, so the rules are listed by name and not by count.
        QMap<QString, int> rules;
        for (const QString& f : g.files) {
            const Judgement j = judgeAsArrival(f, filter, settings);
            spamCount += j.verdict == spam::SpamVerdict::Spam ? 1 : 0;
            unsureCount += j.verdict == spam::SpamVerdict::Unsure ? 1 : 0;
            if (j.verdict == spam::SpamVerdict::Spam)
                ++rules[j.rule];
        }
        // Cannot be zero here, since empty groups were skipped above.
        const double n = double(g.files.size());
        std::printf("  %-32s %5lld messages  ours: %s %5.1f %%, unsure %5.1f %%", g.name,
                    qint64(g.files.size()), g.isSpam ? "spam caught" : "ham lost   ",
                    100.0 * spamCount / n, 100.0 * unsureCount / n);
        const auto theirs =
            trained ? bogofilterVerdicts(bogofilter, words.path(), g.files) : std::nullopt;
        if (theirs) {
            int s = 0, u = 0;
            // Iterating a QMap this way yields its values, here the verdict letters, not the
            // paths.
            for (char c : *theirs) {
                s += c == 'S' ? 1 : 0;
                u += c == 'U' ? 1 : 0;
            }
            std::printf("   bogofilter: %5.1f %%, unsure %5.1f %%", 100.0 * s / n, 100.0 * u / n);
        }
        std::printf("\n");
        for (auto it = rules.cbegin(); it != rules.cend(); ++it)
            std::printf("      %s by %-24s %d\n", g.isSpam ? "caught" : "lost",
                        qPrintable(it.key()), it.value());
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString data = qEnvironmentVariable("QP_CORPUS_DIR");
    if (data.isEmpty()) {
        std::printf("set QP_CORPUS_DIR (./scripts/fetch-corpus.sh prints it)\n");
        return 1;
    }
    // Declared before the context, so it is destroyed after it and the folder outlives everything
    // that uses it.
    QTemporaryDir dir;
    SilentPrompter quiet;
    app::Context ctx(dir.path() + u"/Config"_s, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    const spam::CorpusSplit ham = spam::splitCorpusGroup(data + u"/easy-ham-1"_s);
    const spam::CorpusSplit spamGroup = spam::splitCorpusGroup(data + u"/spam-1"_s);
    QStringList hamLines, spamLines;
    // The build time runs from here through reading, trimming and the first writeCorpora.
    const auto t0 = Clock::now();
    for (const QString& f : ham.training)
        hamLines += spam::rawMessageLines(f);
    for (const QString& f : spamGroup.training)
        spamLines += spam::rawMessageLines(f);
    // The option counts thousands of characters: a value of 500 would allow 500,000 in each
    // corpus.
    const qsizetype limit = qsizetype(ctx.options.CorpusLimit) * 1000;
    hamLines = spam::trimmedCorpus(hamLines, limit);
    spamLines = spam::trimmedCorpus(spamLines, limit);
    writeCorpora(ctx, hamLines, spamLines);
    const double buildMs = ms(t0);

    spam::BayesFilter filter;
    const QStringList fullHam = filledTo(hamLines, limit);
    const QStringList fullSpam = filledTo(spamLines, limit);
    // The filled corpora are timed first and the built ones written back afterwards. The order
    // matters: the filter must end up loaded with the built corpora, because all scoring below
    // uses it.
    writeCorpora(ctx, fullHam, fullSpam);
    const double fullLoad = medianLoad(ctx, filter);
    writeCorpora(ctx, hamLines, spamLines);
    const double load = medianLoad(ctx, filter);
    std::printf("%-40s %8.1f ms  (%lld + %lld characters, %lld tokens)\n",
                "Corpus load at log-on, as built", load, qint64(spam::corpusText(hamLines).size()),
                qint64(spam::corpusText(spamLines).size()), qint64(filter.size()));
    std::printf("%-40s %8.1f ms  (%lld + %lld characters; goal 150 ms)\n",
                "Corpus load, both at CorpusLimit", fullLoad,
                qint64(spam::corpusText(fullHam).size()),
                qint64(spam::corpusText(fullSpam).size()));

    // Each held-out message read, parsed and scored, as the check after a retrieval does.
    spam::SpamSettings settings = spam::SpamSettings::fromOptions(ctx.options);
    // For exploring the constants: QP_SPAM_TUNING="strength,minDeviation,maxTokens,unsure,spam".
    if (const QStringList t = qEnvironmentVariable("QP_SPAM_TUNING").split(u','); t.size() == 5) {
        // Needs exactly five comma-separated values, otherwise the defaults stay. The first three
        // go to the filter, which is loaded again so that scoring follows a load made with them;
        // the last two replace the cutoffs. The load times printed above were measured before
        // this.
        filter.setTuning({t[0].toDouble(), t[1].toDouble(), t[2].toInt()});
        filter.loadFiles(ctx, ctx.configPath() + u"b8.ini"_s, ctx.configPath() + u"b9.ini"_s);
        settings.unsureCutoff = t[3].toDouble();
        settings.spamCutoff = t[4].toDouble();
    }
    Verdicts ours;
    const auto t1 = Clock::now();
    // A score equal to the cutoff already counts as spam. Each file is read inside the timed loop,
    // so the rate includes the disk and the parsing.
    for (const QString& f : ham.heldOut)
        ours.hamLost += filter.score(spam::rawMessageLines(f)) >= settings.spamCutoff ? 1 : 0;
    for (const QString& f : spamGroup.heldOut)
        ours.spamCaught += filter.score(spam::rawMessageLines(f)) >= settings.spamCutoff ? 1 : 0;
    const size_t n = size_t(ham.heldOut.size() + spamGroup.heldOut.size());
    ours.messagesPerSecond = double(n) / (ms(t1) / 1000.0);
    std::printf("Held-out fifth of easy-ham-1 and spam-1 (corpora built in %.0f ms):\n", buildMs);
    printVerdicts("  Vextral Quillpost", ours, size_t(spamGroup.heldOut.size()),
                  size_t(ham.heldOut.size()));

    const QString bogofilter = QStandardPaths::findExecutable(u"bogofilter"_s);
    double trainMs = 0;
    // trainMs is filled only when training succeeds, and it is printed only if a result came back.
    const auto theirs =
        bogofilter.isEmpty() ? std::nullopt : runBogofilter(bogofilter, ham, spamGroup, &trainMs);
    if (theirs) {
        printVerdicts("  bogofilter", *theirs, size_t(spamGroup.heldOut.size()),
                      size_t(ham.heldOut.size()));
        std::printf("  (bogofilter trained in %.0f ms; its \"unsure\" counts as not spam)\n",
                    trainMs);
    } else {
        std::printf("  bogofilter: not installed or failed (./scripts/install-deps.sh --tests)\n");
    }
    // Takes the same filter and settings, including any tuning from the environment. It trains
    // bogofilter anew, because the word list of runBogofilter is gone by now.
    judgeGroups(data, ham, spamGroup, filter, settings, bogofilter);
    return 0;
}
