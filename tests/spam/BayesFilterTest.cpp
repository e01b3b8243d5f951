// SPDX-License-Identifier: GPL-3.0-or-later
// The Bayesian corpus filter: text extraction, tokens, probabilities, scores and the corpora.
#include "spam/BayesFilter.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace qp;
using namespace qp::spam;
using namespace Qt::Literals::StringLiterals;

namespace {

// Follows the spam filter from the bytes of a message to its score, and then the word lists it
// learns from. Text is extracted as lines and the lines are split into tokens; load() takes the
// ham and spam lines, probability() rates one token, and score() combines the ratings for a whole
// text. The later tests keep those lines in encrypted files within a TestContext, whose main
// password they set first. They cover the import of default lists, additions by the user, the size
// limit and damaged files.
mime::MailMessage message(const QByteArray& bytes) {
    mime::MailMessage m;
    EXPECT_TRUE(m.loadFromBytes(bytes));
    return m;
}

// A token is an ASCII letter, at least one more word character, and the punctuation that follows,
// without the white space at its end. So "call-me" gives "call-" and "me", "9lives" starts only at
// its first letter, and "_under" loses the underscore.
TEST(BayesFilter, Tokens) {
    const struct {
        QString line;
        QStringList tokens;
    } cases[] = {
        {u"Free viagra, now!!"_s, {u"Free"_s, u"viagra,"_s, u"now!!"_s}},
        {u"a b c"_s, {}}, // one letter is no token
        {u"x1 9lives _under call-me"_s, {u"x1"_s, u"lives"_s, u"under"_s, u"call-"_s, u"me"_s}},
        {u"  tab\tend\x01"_s, {u"tab"_s, u"end"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokensOf(c.line), c.tokens) << c.line.toStdString();
}

// The scanner against the pattern itself, read by the regular expression engine, over lines of
// the characters that matter at token edges (non-ASCII letters are not word characters).
TEST(BayesFilter, TokensMatchThePattern) {
    // The \W* takes everything up to the next word character, spaces included, which is why the
    // matches are trimmed below.
    const QRegularExpression pattern(u"([a-zA-Z]\\w+)\\W*"_s,
                                     QRegularExpression::CaseInsensitiveOption);
    const auto reference = [&](const QString& line) {
        QStringList tokens;
        auto it = pattern.globalMatch(line);
        while (it.hasNext()) {
            QString t = it.next().captured(0);
            // Only the end is trimmed. From "ab - cd" the first match is "ab - ", which becomes
            // "ab -" and keeps its inner space.
            while (!t.isEmpty() &&
                   (t.back().isSpace() || t.back().unicode() < 0x20 || t.back().unicode() == 0x7f))
                t.chop(1);
            tokens.append(t);
        }
        return tokens;
    };
    const QString alphabet = u"aZq9_ -!.,\t\x01\x7f\u00e9\u00a0\u2028\u4e2d<>"_s;
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 3000; ++i) {
        QString line;
        // Lengths run from 0 to 23, so empty lines are tried too.
        const int length = int(random() % 24);
        for (int j = 0; j < length; ++j)
            line += alphabet[qsizetype(random() % alphabet.size())];
        ASSERT_EQ(tokensOf(line), reference(line)) << line.toStdString();
    }
}

TEST(BayesFilter, TextExtraction) {
    const struct {
        const char* what;
        QByteArray bytes;
        // Lines come out trimmed, and blank ones are left out, as are a lone &nbsp; and a long row
        // of dashes; the "--" above a signature stays. The title in the HTML head goes, and so
        // does a link in angle brackets, even in plain text. A script loses its tags but keeps its
        // content.
        QStringList lines;
    } cases[] = {
        {"plain only",
         "Subject: s\r\nContent-Type: text/plain\r\n\r\nHello there\r\n\r\n   \r\n",
         {u"Hello there"_s}},
        {"html with head and tags",
         "Subject: s\r\nContent-Type: text/html\r\n\r\n<html><head><title>T</title></head>\r\n"
         "<body><p>Buy "
         "<b>now</b></p>\r\n&nbsp;\r\n<p>--------------------</p>\r\ntail</body></html>\r\n",
         {u"Buy now"_s, u"tail"_s}},
        // A ">" that opens no tag is text: a quoted reply keeps what it quotes.
        {"a lone > before the first <",
         "Subject: s\r\nContent-Type: text/html\r\n\r\nkept > kept <i>x</i>\r\n",
         {u"kept > kept x"_s}},
        {"a quoted plain reply",
         "Subject: s\r\nContent-Type: text/plain\r\n\r\nYes, Friday works.\r\n\r\n"
         "> Can we meet on Friday?\r\n>> See the agenda <http://x.example/a>\r\n-- \r\nAnn\r\n",
         {u"Yes, Friday works."_s, u"> Can we meet on Friday?"_s, u">> See the agenda"_s, u"--"_s,
          u"Ann"_s}},
        {"a script with >> keeps the text around it",
         "Subject: s\r\nContent-Type: text/html\r\n\r\n<p>News</p><script>a = b >> 2;</script>"
         "<p>More news</p>\r\n",
         {u"Newsa = b >> 2;More news"_s}},
        {"one-line HTML keeps the longer plain body",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; "
         "boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\none\r\ntwo\r\nthree\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
         {u"one"_s, u"two"_s, u"three"_s, u"html"_s}},
        {"empty body", "Subject: s\r\n\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractMessageText(message(c.bytes)).lines, c.lines) << c.what;

    // An attachment is reported by its file extension, in capitals and without the dot.
    const auto withAttachment = extractMessageText(message(
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n--m\r\nContent-Type: application/x\r\n"
        "Content-Disposition: attachment; filename=run.exe\r\n\r\nMZ\r\n--m--\r\n"));
    EXPECT_EQ(withAttachment.extensions, QStringList{u"EXE"_s});
}

TEST(BayesFilter, ProbabilitiesWeighSightingsAndCorpusSize) {
    // The spam corpus is a quarter of the ham corpus: "even" is as frequent in both.
    QStringList good = {u"even even even even"_s, u"twice twice"_s, u"once"_s};
    // These words occur in ham only and serve to make that corpus larger.
    for (int i = 0; i < 3; ++i)
        good.append(u"filler words here and more"_s);
    const QStringList bad = {u"even"_s, u"rare"_s, u"three three three"_s,
                             u"many many many many many many many many many many"_s};
    BayesFilter f;
    f.load(good, bad);
    EXPECT_TRUE(f.isLoaded());
    EXPECT_FALSE(f.probability(u"even"_s).has_value()); // as frequent in both: says nothing
    EXPECT_FALSE(f.probability(u"rare"_s).has_value()); // one sighting is too weak
    EXPECT_FALSE(f.probability(u"once"_s).has_value());
    // "three" is seen three times and "many" ten times, both only in spam, so they must rate high.
    // "twice" is seen two times, only in ham, and must rate low; two sightings are enough for a
    // rating where one is not.
    const auto three = f.probability(u"three"_s);
    const auto many = f.probability(u"many"_s);
    const auto twice = f.probability(u"twice"_s);
    // Has to stop the test on failure, since reading an empty optional below would be undefined.
    ASSERT_TRUE(three && many && twice);
    // More sightings, more certainty, never certainty itself.
    EXPECT_GT(*three, 0.8);
    EXPECT_GT(*many, *three);
    EXPECT_LT(*many, 1.0);
    EXPECT_LT(*twice, 0.2);
    EXPECT_GT(*twice, 0.0);
}

TEST(BayesFilter, Scores) {
    BayesFilter f;
    QStringList bad, good;
    // Ten copies give each word ten sightings on one side and none on the other, far more than the
    // single one that is too weak to count.
    for (int i = 0; i < 10; ++i) {
        bad.append(u"viagra pills cheap offer"_s);
        good.append(u"meeting agenda tomorrow project notes minutes budget review"_s);
    }
    f.load(good, bad);
    const struct {
        const char* what;
        QStringList lines;
        // Both bounds are included, so 0.5 to 0.5 asks for exactly the neutral score, the answer
        // when there is no evidence.
        double low, high;
    } cases[] = {
        {"no lines", {}, 0.5, 0.5},
        {"no telling token", {u"nothing known here"_s}, 0.5, 0.5},
        {"spammy", {u"cheap viagra"_s}, 0.98, 1.0},
        {"hammy", {u"meeting tomorrow"_s}, 0.0, 0.02},
        // "viagra," with its comma is another token, unknown.
        {"punctuation makes other tokens", {u"viagra, pills,"_s}, 0.5, 0.5},
        // A long ham with one spammy word is not spam: the evidence meets in the middle.
        {"long ham, one spammy word",
         {u"meeting agenda tomorrow project notes minutes budget review offer"_s},
         0.0,
         0.5},
        {"evidence both ways", {u"cheap viagra offer meeting agenda project budget"_s}, 0.02, 0.98},
    };
    for (const auto& c : cases) {
        const double s = f.score(c.lines);
        EXPECT_GE(s, c.low) << c.what;
        EXPECT_LE(s, c.high) << c.what;
    }
    // A word repeated twenty times is one piece of evidence.
    QString twenty;
    for (int i = 0; i < 20; ++i)
        twenty += u"viagra "_s;
    // Each distinct token counts once for a text; otherwise a sender's repetition, or a long ham
    // repeating one word, would drive the score.
    EXPECT_DOUBLE_EQ(f.score({twenty}), f.score({u"viagra"_s}));
    int telling = -1;
    // The second argument receives the number of tokens that have a rating: "viagra" and "meeting"
    // count, "unknown" does not. The start value of -1 cannot be mistaken for a result.
    f.score({u"viagra unknown meeting"_s}, &telling);
    EXPECT_EQ(telling, 2);
}

TEST(BayesFilter, CorporaFilesAndDefaults) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString good = t->configPath() + QString::fromUtf16(kGoodCorpusFile);
    const QString bad = t->configPath() + QString::fromUtf16(kBadCorpusFile);
    BayesFilter f;
    // Neither file has been written yet at this point.
    EXPECT_FALSE(f.loadFiles(*t, good, bad)); // missing: not loaded, nothing said
    EXPECT_FALSE(f.isLoaded());

    // The default corpora beside the program are imported where the data folder has none.
    QTemporaryDir exe;
    const QStringList hamLines = {u"meeting agenda"_s, u"Grüße aus Zürich"_s};
    const QStringList spamLines = {u"cheap pills"_s};
    for (const auto& [name, lines] : {std::pair{kDefaultGoodCorpusFile, hamLines},
                                      std::pair{kDefaultBadCorpusFile, spamLines}}) {
        QFile out(exe.path() + u'/' + QString::fromUtf16(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Packed with the context's own fixed key, because the import can only open lists made
        // with that key, as the last checks show.
        out.write(packDefaultCorpus(lines, t->fixedKey()));
    }
    // The ham list now exists before the import, so only the spam list is left to bring in.
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"kept"_s}, good));
    // The result is the number of lists imported, not a yes or no.
    EXPECT_EQ(importDefaultCorpora(*t, exe.path()), 1); // b8.ini exists and is left alone
    QStringList read;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, good));
    EXPECT_EQ(read, QStringList{u"kept"_s});
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, bad));
    EXPECT_EQ(read, spamLines);
    QFile::remove(good);
    // Again 1 and not 2: the ham list was just removed, but the spam list from the first import is
    // still there.
    EXPECT_EQ(importDefaultCorpora(*t, exe.path()), 1);
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, good));
    EXPECT_EQ(read, hamLines);
    EXPECT_TRUE(f.loadFiles(*t, good, bad));

    // A default corpus under another key, or damaged, is not taken.
    EXPECT_FALSE(unpackDefaultCorpus(packDefaultCorpus(hamLines, u"other"_s), t->fixedKey()));
    EXPECT_FALSE(unpackDefaultCorpus("not a corpus", t->fixedKey()));
}

} // namespace

namespace {

TEST(BayesFilter, CorpusWriter) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    QTemporaryDir dir;
    // The file closes when the lambda returns, so its content is on disk before anyone uses the
    // path.
    const auto eml = [&](const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Subject: s\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n");
        return path;
    };
    const QString one = eml(u"one.eml"_s, "first words");
    const QString two = eml(u"two.eml"_s, "second words");
    const QString empty = eml(u"empty.eml"_s, "");
    const QString corpus = t->configPath() + QString::fromUtf16(kBadCorpusFile);
    // Passed to every call below and kept between them: once it is true, the warning about a full
    // list is not shown again.
    bool warned = false;
    EXPECT_FALSE(addToCorpus(*t, corpus, {empty}, false, warned)); // no text: nothing written
    EXPECT_FALSE(QFile::exists(corpus));
    ASSERT_TRUE(addToCorpus(*t, corpus, {one}, false, warned));
    ASSERT_TRUE(addToCorpus(*t, corpus, {two}, false, warned)); // appended
    QStringList read;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, corpus));
    // New text goes to the end, so the order of the lines is also their age. The trimming further
    // down relies on this.
    EXPECT_EQ(read, (QStringList{u"first words"_s, u"second words"_s}));

    // Asking: Cancel writes nothing, No replaces.
    t.prompter.answer(platform::Prompter::Answer::Cancel);
    // The true asks the user what to do with the list that is already there; the calls with false
    // simply append.
    EXPECT_FALSE(addToCorpus(*t, corpus, {one}, true, warned));
    t.prompter.answer(platform::Prompter::Answer::No);
    ASSERT_TRUE(addToCorpus(*t, corpus, {one}, true, warned));
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, corpus));
    // One line instead of three shows that the answer No dropped the old content.
    EXPECT_EQ(read, QStringList{u"first words"_s});

    // Over the limit: the newest text stays, one warning per run.
    t->options.CorpusLimit = 1; // 1,000 characters
    QStringList many;
    // Each text has 22 or 23 characters, such as "word10 filler text here". Sixty of them make
    // 1,370 characters, well over the limit of 1,000.
    for (int i = 0; i < 60; ++i)
        many.append(eml(u"m%1.eml"_s.arg(i), "word" + QByteArray::number(i) + " filler text here"));
    ASSERT_TRUE(addToCorpus(*t, corpus, many, false, warned));
    EXPECT_TRUE(warned);
    const qsizetype warnings = t.prompter.log.filter(u"dictionary is full"_s).size();
    EXPECT_EQ(warnings, 1);
    // This addition goes to a list that is already near its limit, but warned is still true, so
    // the log must keep its single message.
    ASSERT_TRUE(addToCorpus(*t, corpus, {two}, false, warned));
    EXPECT_EQ(t.prompter.log.filter(u"dictionary is full"_s).size(), 1);
    ASSERT_TRUE(crypto::loadEncryptedList(*t, read, corpus));
    // The limit applies to the text as corpusText() joins it, not to the number of lines.
    EXPECT_LE(corpusText(read).size(), 1000);
    EXPECT_EQ(read.last(), u"second words"_s);
    EXPECT_FALSE(read.contains(u"first words"_s)); // the oldest went first

    // A corpus that cannot be read is not written over by an addition.
    QFile damaged(corpus);
    // Opening for writing empties the file, so the encrypted list is replaced by bytes that cannot
    // be read as one.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not an encrypted list");
    damaged.close();
    EXPECT_FALSE(addToCorpus(*t, corpus, {one}, false, warned));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // The bytes must be exactly as they were: the failed addition may not have touched them.
    EXPECT_EQ(damaged.readAll(), QByteArray("not an encrypted list"));
    // Nor is it loaded: the filter stays off and says why.
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"good words"_s},
                                          t->configPath() + QString::fromUtf16(kGoodCorpusFile)));
    BayesFilter f;
    // The ham list is sound here, so the failure can only come from the damaged spam list; one bad
    // file is enough to keep the filter off.
    EXPECT_FALSE(f.loadFiles(*t, t->configPath() + QString::fromUtf16(kGoodCorpusFile), corpus));
    EXPECT_FALSE(f.isLoaded());
    EXPECT_TRUE(f.corpusDamaged());
}

} // namespace
