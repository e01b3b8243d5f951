// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/FixedKey.h"
#include "crypto/Scrambler.h"
#include "platform/Cp1252.h"
#include "platform/DataFolder.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

// Tests the text conversion, the choice of the data folder, the fixed key with its unscrambling,
// and the guard that allows one running instance. The tests share no state: files go to temporary
// folders, and instance names contain the process id so that two test runs at once do not meet.
// The last test also needs an application object and a running event loop, and makes the object
// itself if there is none.
TEST(Cp1252, EveryByteRoundTripsAndUnmappableBecomesQuestionMark) {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = platform::fromCp1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    // Windows-1252 assigns no character to five bytes, 0x81 among them, yet these must survive the
    // way there and back as well.
    EXPECT_EQ(platform::toCp1252(text), all);
    // The euro sign has a byte of its own, 0x80. The Cyrillic letter gives one question mark and
    // the emoji two, because it takes two UTF-16 units.
    EXPECT_EQ(platform::toCp1252(u"a€ж😀"_s), "a\x80???"_ba);
}

TEST(DataFolder, PortableWhenBesideTheProgramIsPossible) {
    QTemporaryDir exe;
    EXPECT_EQ(platform::locateDataFolder(exe.path()), exe.path() + u"/Config"_s);
    // A missing, unwritable program folder falls back to the user's data folder.
    const QString fallback = platform::locateDataFolder(u"/nonexistent/bin"_s);
    EXPECT_TRUE(fallback.endsWith(u"vextral-quillpost/Config"_s)) << fallback.toStdString();
}

TEST(FixedKey, BuiltInValueUnlessTheSettingOverridesIt) {
    QTemporaryDir dir;
    // The slash belongs to the value, since file names are appended to it directly.
    const QString config = dir.path() + u"/"_s;
    const QString builtIn = crypto::loadFixedKey(config);
    EXPECT_EQ(builtIn.size(), 26);
    EXPECT_EQ(builtIn, crypto::unscrambleText(crypto::ScrambledText::FixedKey));
    EXPECT_EQ(crypto::productDisplayName(), u"Vextral Quillpost"_s);

    QFile f(config + u"quillpost.ini"_s);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Codec]\nFixedKey=my own fixed key\n");
    f.close();
    EXPECT_EQ(crypto::loadFixedKey(config), u"my own fixed key"_s);
}

TEST(unscrambleText, WrapsBelowOneBy255) {
    // Stored 1 with any draw r >= 1 gives 1 - r + 255; a stored value far above 255 never wraps.
    const char16_t stored[] = {1, 0x2000};
    const QString plain = crypto::unscrambleText(stored, 2);
    ASSERT_EQ(plain.size(), 2);
    // Draws run up to 98, so the first character lies between 158 (1 - 98 + 255) and 255 (1 - 1 +
    // 255).
    EXPECT_GE(plain[0].unicode(), 1 + 255 - 98);
    EXPECT_LE(plain[0].unicode(), 255);
    EXPECT_GE(plain[1].unicode(), 0x2000 - 98);
}

TEST(SingleInstance, SecondInstanceIsRefusedUntilTheFirstEnds) {
    const QString name = u"quillpost-test-%1"_s.arg(QCoreApplication::applicationPid());
    {
        platform::SingleInstance first(name);
        EXPECT_TRUE(first.isFirst());
        platform::SingleInstance second(name);
        EXPECT_FALSE(second.isFirst());
    }
    // Both objects ended with the block above, so the name must be free again.
    platform::SingleInstance again(name);
    EXPECT_TRUE(again.isFirst());
}

TEST(SingleInstance, ASecondStartBringsTheFirstToTheFront) {
    // The listening socket needs an event loop.
    int argc = 1;
    char arg0[] = "platform_tests";
    char* argv[] = {arg0, nullptr};
    // Declared after argc and argv because QCoreApplication keeps references to them: they must
    // outlive it.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QString name = u"quillpost-front-%1"_s.arg(QCoreApplication::applicationPid());
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.isFirst());
    int asked = 0;
    ASSERT_TRUE(first.listen([&] { ++asked; }));
    platform::SingleInstance second(name);
    EXPECT_FALSE(second.listen([] {})); // only the first listens
    // The second start runs in another process; here a thread stands in for it.
    bool answered = false;
    std::unique_ptr<QThread> other(QThread::create([&] { answered = second.activateFirst(); }));
    other->start();
    QElapsedTimer waited;
    waited.start();
    // The time limit turns a request that never arrives into a failed check instead of a test that
    // hangs.
    while (asked == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The thread writes answered, so it must have ended before the value is read.
    other->wait();
    EXPECT_TRUE(answered);
    EXPECT_EQ(asked, 1);
}
