// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/OptionsFile.h"

#include "crypto/EncryptedFiles.h"
#include "platform/TextLines.h"
#include "support/TestContext.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// Writes an options file under the fixed key from the given lines.
void writeOptions(test::TestContext& t, const QStringList& lines,
                  const QString& name = u"b4.ini"_s) {
    // A failed ASSERT returns from this helper only. The calling test carries on and meets the
    // missing file in its own checks.
    ASSERT_TRUE(
        crypto::writeEncryptedFile(t.path(name), platform::joinLinesCp1252(lines), t->fixedKey()));
}

// Decrypts and decodes the file directly, so the layout tests see the stored lines and do not
// depend on loadOptions.
QStringList readOptionsLines(test::TestContext& t, const QString& name = u"b4.ini"_s) {
    auto plain = crypto::readEncryptedFile(t.path(name), t->fixedKey());
    EXPECT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->startsWith("\xFF\xFE")) << "single-byte text without a mark";
    return platform::splitLines(platform::decodeText(*plain));
}

} // namespace

TEST(Options, MissingFileGivesNewInstallationDefaults) {
    test::TestContext t;
    // The opposite of the default, so the check below proves that loadOptions resets the options
    // even when it returns false.
    t->options.minimizeInsteadClosing = true;
    EXPECT_FALSE(config::loadOptions(*t));
    EXPECT_FALSE(t->options.minimizeInsteadClosing);
    EXPECT_EQ(t->options.fakeSubject, u"Latest News"_s);
    EXPECT_EQ(t->options.timeout, 5000);
    EXPECT_FALSE(t->options.fakeSender.isEmpty());
}

// Checks the text that saveOptions writes, first with BadPas at its default and then with BadPas
// set, since that decides whether the BadTime line exists.
TEST(Options, FileLayoutOrderAndSpecialValues) {
    test::TestContext t;
    config::setDefaultOptions(*t);
    // An empty value in the file reads as the default, so an empty subject has to be stored as "-"
    // to stay empty.
    t->options.fakeSubject.clear();
    // Stored as SOPLW=200 below, so a panel width that is too small is raised on the way to the
    // file. Loading does the same with SOPLW=150.
    t->options.screen.PanelLeftWidth = 150;
    ASSERT_TRUE(config::saveOptions(*t));
    const QStringList lines = readOptionsLines(t);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], u"[Options]"_s);
    // Booleans are written as -1 and 0. The reader also takes True, as the hand-written file
    // further down shows.
    EXPECT_EQ(lines[1], u"sihelp=-1"_s);
    EXPECT_EQ(lines[2], u"NewFile=0"_s);
    EXPECT_EQ(lines[3], u"CheckSPAM=-1"_s);
    EXPECT_TRUE(lines.contains(u"FakeSubject=-"_s));
    EXPECT_TRUE(lines.contains(u"minimizeInsteadClosing=0"_s));
    EXPECT_TRUE(lines.contains(u"SOPLW=200"_s));
    EXPECT_FALSE(lines.filter(u"BadTime="_s).size()) << "BadTime only while BadPas > 0";
    EXPECT_EQ(lines.last(), u"DefaultAccount="_s);
    EXPECT_EQ(lines.size(), 1 + 53); // 54 keys, BadTime left out

    t->options.BadPas = 2;
    t->options.BadTime = u"13/12/2026 10:00"_s;
    ASSERT_TRUE(config::saveOptions(*t));
    const QStringList withTime = readOptionsLines(t);
    const qsizetype badPas = withTime.indexOf(u"BadPas=2"_s);
    // indexOf gives -1 for a missing line, so the test stops here before using the position as an
    // index.
    ASSERT_GE(badPas, 0);
    EXPECT_EQ(withTime[badPas + 1], u"BadTime=13/12/2026 10:00"_s);
}

TEST(Options, RoundTripKeepsEveryValue) {
    test::TestContext t;
    config::setDefaultOptions(*t);
    auto& o = t->options;
    o.sihelp = false;
    o.CorpusLimit = 1234;
    o.AvoidExtList = u".exe.scr"_s;
    o.notifyMethod = 1;
    // The ö is outside ASCII but has a single byte in Windows-1252, so it must survive the
    // single-byte file.
    o.fakeSender = u"Jöhn <j@x.org>"_s;
    o.VCStyle = u"Sapphire Kamri"_s;
    o.BadPas = 1;
    o.BadTime = u"yesterday"_s;
    // Needed for the two geometry values below: with Maximized=-1 the reader ignores the stored
    // geometry, and width would come back as 800.
    o.screen.maximized = false;
    o.screen.width = 1024;
    o.screen.left = 33;
    o.DefaultAccount = u"me@example.org"_s;
    // o refers to the live options, so the expected values need a copy of their own before
    // anything is loaded.
    const config::Options saved = o;
    ASSERT_TRUE(config::saveOptions(*t));

    t.restart();
    ASSERT_TRUE(config::loadOptions(*t));
    const auto& r = t->options;
    EXPECT_EQ(r.sihelp, saved.sihelp);
    EXPECT_EQ(r.CorpusLimit, 1234);
    EXPECT_EQ(r.AvoidExtList, saved.AvoidExtList);
    EXPECT_EQ(r.notifyMethod, 1);
    EXPECT_EQ(r.fakeSender, saved.fakeSender);
    EXPECT_EQ(r.VCStyle, saved.VCStyle);
    EXPECT_EQ(r.BadPas, 1);
    EXPECT_EQ(r.BadTime, u"yesterday"_s);
    EXPECT_FALSE(r.screen.maximized);
    EXPECT_EQ(r.screen.width, 1024);
    EXPECT_EQ(r.screen.left, 33);
    EXPECT_EQ(r.DefaultAccount, saved.DefaultAccount);
    EXPECT_FALSE(r.minimizeInsteadClosing);
}

TEST(Options, ReaderRulesOnAHandWrittenFile) {
    test::TestContext t;
    // NewFile=0 makes this count as an options file. FAKESUBJECT is in capitals because keys match
    // whatever their case, and sihelp stands twice with different values to show which line is
    // used.
    writeOptions(t, {u"[Options]"_s, u"NewFile=0"_s, u"FAKESUBJECT="_s, u"HideSubject=True"_s,
                     u"FakeSender=-"_s, u"SOPLW=150"_s, u"Maximized=-1"_s, u"SW=333"_s,
                     u"ActiveKey=gone"_s, u"sihelp=0"_s, u"sihelp=-1"_s});
    ASSERT_TRUE(config::loadOptions(*t));
    const auto& o = t->options;
    EXPECT_EQ(o.fakeSubject, u"Latest News"_s); // empty value keeps the default
    EXPECT_TRUE(o.hideSubject);
    EXPECT_TRUE(o.fakeSender.isEmpty()); // "-" reads as empty
    EXPECT_EQ(o.screen.PanelLeftWidth, 200);
    EXPECT_EQ(o.screen.width, 800);        // geometry ignored while maximised
    EXPECT_TRUE(o.ActiveKey.isEmpty());    // no gone.pubrsa
    EXPECT_FALSE(o.sihelp);                // the first of two lines wins
    EXPECT_TRUE(o.minimizeInsteadClosing); // an older file without the key

    // An empty file is enough: ActiveKey=kept survives because kept.pubrsa exists, while
    // ActiveKey=gone had no such file and was cleared.
    QFile key(t.path(u"kept.pubrsa"_s));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.close();
    writeOptions(t, {u"[Options]"_s, u"NewFile=0"_s, u"ActiveKey=kept"_s});
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.ActiveKey, u"kept"_s);
}

TEST(Options, DamagedOrMissingFileFallsBackToBackupThenDefaults) {
    test::TestContext t;
    config::setDefaultOptions(*t);
    t->options.CorpusLimit = 777;
    // The backup holds 777, the damaged file 1 and the defaults 3000, so CorpusLimit alone tells
    // which source was loaded.
    ASSERT_TRUE(config::saveOptions(*t, u"b14.ini"_s));

    // No NewFile=0 line: not an options file.
    writeOptions(t, {u"[Options]"_s, u"CorpusLimit=1"_s});
    // Loading from the backup still counts as success. The result turns false only at the end,
    // when both files are gone.
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.CorpusLimit, 777);

    // Garbage (as from a wrong key) and a deleted file behave alike.
    QFile f(t.path(u"b4.ini"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300, 'z'));
    f.close();
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.CorpusLimit, 777);
    QFile::remove(t.path(u"b4.ini"_s));
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(t->options.CorpusLimit, 777);

    QFile::remove(t.path(u"b14.ini"_s));
    EXPECT_FALSE(config::loadOptions(*t));
    EXPECT_EQ(t->options.CorpusLimit, 3000);
}

TEST(Options, VanishedDataFolderMakesSavingFailWithoutWriting) {
    test::TestContext t;
    // Fetched once, before the removal. configPath() can create the folder, so the last check uses
    // the stored string instead of asking again.
    const QString folder = t->configPath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(config::saveOptions(*t));
    EXPECT_FALSE(QDir(folder).exists());
}
