// SPDX-License-Identifier: GPL-3.0-or-later
// The spam filter at log-on and after "Reset" in Preferences: the default corpora beside the
// program become the user's where the user has none, and are never written over otherwise.
#include "app/Session.h"
#include "app/ui/PreferencesDialog.h"
#include "crypto/EncryptedFiles.h"
#include "spam/BayesFilter.h"
#include "support/TestContext.h"

#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

void writeDefaults(test::TestContext& t) {
    QStringList ham, spamLines;
    for (int i = 0; i < 5; ++i) {
        ham.append(u"meeting agenda tomorrow"_s);
        spamLines.append(u"cheap pills now"_s);
    }
    for (const auto& [name, lines] : {std::pair{spam::kDefaultGoodCorpusFile, ham},
                                      std::pair{spam::kDefaultBadCorpusFile, spamLines}}) {
        QFile out(t->exeDir() + u'/' + QString::fromUtf16(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(spam::packDefaultCorpus(lines, t->fixedKey()));
    }
}

TEST(SpamFilterStart, DefaultsAtLogOnAndReset) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    EXPECT_FALSE(app::initSpamFilter(*t)); // no corpus anywhere: the filter stays off
    EXPECT_FALSE(t->spamFilter.isLoaded());
    writeDefaults(t);
    ASSERT_TRUE(app::initSpamFilter(*t));
    EXPECT_GT(t->spamFilter.score({u"cheap pills"_s}), 0.9);

    // The user's own corpus (trained since) survives the next start...
    const QString good = t->configPath() + QString::fromUtf16(spam::kGoodCorpusFile);
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"my own words"_s}, good));
    ASSERT_TRUE(app::initSpamFilter(*t));
    QStringList read;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, good));
    EXPECT_EQ(read, QStringList{u"my own words"_s});

    // ...and "Reset" puts the defaults back and reloads the filter.
    app::ui::PreferencesDialog d(*t);
    d.reloadSpamFilter = [&] { app::initSpamFilter(*t); };
    t.prompter.answer(true);
    d.Reset->click();
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, good));
    EXPECT_EQ(read.size(), 5);
    EXPECT_TRUE(t->spamFilter.isLoaded());
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"information: "_s))
        << t.prompter.log.last().toStdString();
}

} // namespace
