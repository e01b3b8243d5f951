// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the default spam corpora "Sb8.ini" (ham) and "Sb9.ini" (spam) from the SpamAssassin
// public corpus: the groups easy-ham-1 and spam-1 only, every fifth message of each held out
// (it is what the filter is evaluated on, so it never enters a corpus). Each corpus keeps the
// last 3,000,000 characters, the default corpus limit.
//
//   build_spam_corpora <corpus data folder> <output folder>
#include "crypto/FixedKey.h"
#include "spam/BayesFilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: build_spam_corpora <corpus data folder> <output folder>\n");
        return 2;
    }
    const QString data = args[1];
    const QString out = args[2];
    // The fixed key of the program's own data folder ("Config" beside it, where a
    // quillpost.ini may set another): the client reads the corpora with the same key.
    const QString key = crypto::loadFixedKey(out + u"/Config/"_s);
    constexpr qsizetype kLimit = 3000 * 1000;
    const struct {
        const char16_t* group;
        const char16_t* file;
    } corpora[] = {{u"easy-ham-1", spam::kDefaultGoodCorpusFile},
                   {u"spam-1", spam::kDefaultBadCorpusFile}};
    for (const auto& c : corpora) {
        const spam::CorpusSplit split =
            spam::splitCorpusGroup(data + u'/' + QString::fromUtf16(c.group));
        if (split.training.isEmpty()) {
            std::fprintf(stderr, "no messages in %s/%s\n", qPrintable(data),
                         qPrintable(QString::fromUtf16(c.group)));
            return 1;
        }
        QStringList lines;
        for (const QString& file : split.training)
            lines += spam::rawMessageLines(file);
        lines = spam::trimmedCorpus(lines, kLimit);
        const QByteArray packed = spam::packDefaultCorpus(lines, key);
        QFile f(out + u'/' + QString::fromUtf16(c.file));
        if (packed.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(packed) != packed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        std::printf("%s: %lld messages (%lld held out), %lld lines, %lld bytes\n",
                    qPrintable(f.fileName()), qint64(split.training.size()),
                    qint64(split.heldOut.size()), qint64(lines.size()), qint64(packed.size()));
    }
    return 0;
}
