// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppFixtures.h"
#include "app/Session.h"
#include "app/ui/MainWindow.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessagePrinting.h"
#include "display/ui/MessageViewer.h"
#include "display/ui/MessageWindow.h"
#include "store/ImportExport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::display;
using namespace Qt::Literals::StringLiterals;
using display::ui::MessagePane;

namespace {

QByteArray redPng() {
    return test::redPng(40);
}

bool showsRed(QWidget* w) {
    const QImage shot = w->grab().toImage();
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (shot.pixelColor(x, y) == QColor(Qt::red))
                return true;
    return false;
}

// An HTML message from "Ann <ann@example.org>" with the given body and attachments
// (name, content type, content ID, bytes).
MailMessage
htmlMessage(const QByteArray& html,
            const QList<std::tuple<QByteArray, QByteArray, QByteArray, QByteArray>>& parts = {}) {
    QByteArray text = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Pictures\r\n"
                      "Date: Tue, 10 Dec 2024 15:45:00 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
                      "--B\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" +
                      html + "\r\n";
    for (const auto& [name, type, cid, data] : parts) {
        text += "--B\r\nContent-Type: " + type +
                "\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n";
        if (!cid.isEmpty())
            text += "Content-ID: <" + cid + ">\r\n";
        text += "Content-Transfer-Encoding: base64\r\n\r\n" + data.toBase64() + "\r\n";
    }
    text += "--B--\r\n";
    MailMessage m;
    EXPECT_TRUE(m.loadFromBytes(text));
    return m;
}

struct Shown {
    test::TestContext t;
    MessagePane pane{*t, false};
    MailMessage message;
    explicit Shown(MailMessage m, const QString& file = u"/mail/ABCDEF.msg"_s)
        : message(std::move(m)) {
        t->setMainPassword(u"pw"_s); // as after log-on: the image cache encrypts under it
        pane.resize(700, 500);
        pane.show();
        pane.showMessage(message, fillBodyLists(message, 2), file, {}, u"Not Encrypted"_s);
    }
};

// A tiny HTTP/1.0 server that serves one PNG for every path and counts requests.
class ImageServer : public QTcpServer {
public:
    QStringList paths;
    QStringList agents;
    QStringList cookies;        // "Cookie" headers received
    QStringList authorizations; // "Authorization" headers received
    ImageServer() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QList<QByteArray> lines = request.split('\n');
                    paths.append(QString::fromLatin1(lines.value(0).split(' ').value(1)));
                    for (const QByteArray& l : lines)
                        if (l.toLower().startsWith("user-agent:"))
                            agents.append(QString::fromLatin1(l.mid(11).trimmed()));
                        else if (l.toLower().startsWith("cookie:"))
                            cookies.append(QString::fromLatin1(l.mid(7).trimmed()));
                        else if (l.toLower().startsWith("authorization:"))
                            authorizations.append(QString::fromLatin1(l.mid(14).trimmed()));
                    const QByteArray png = redPng();
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n"
                             "Set-Cookie: tracker=" +
                             QByteArray::number(paths.size()) +
                             "; Path=/\r\nContent-Length: " + QByteArray::number(png.size()) +
                             "\r\nConnection: close\r\n\r\n" + png);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QByteArray url(const char* path) const {
        return "http://127.0.0.1:" + QByteArray::number(serverPort()) + path;
    }
};

} // namespace

TEST(Display, InlineImageShowsOnlyWhenImagesAreAllowed) {
    Shown s(htmlMessage("<p>Logo</p><img src=\"cid:logo.PNG@example.com\" width=40 height=40>",
                        {{"LOGO.png", "image/png", "other@example.com", redPng()}}));
    EXPECT_EQ(s.pane.viewCombo()->currentText(), u"HTML Text"_s);
    EXPECT_FALSE(s.pane.viewer()->imagesOn());
    EXPECT_FALSE(showsRed(s.pane.viewer()));
    s.pane.imageCommand(1); // "Temporarily show images in this message"
    EXPECT_EQ(s.t->lists.imageAllowList.lines, QStringList{u"abcdef.msg"_s});
    EXPECT_TRUE(showsRed(s.pane.viewer())) << "the part is found by its file name in another case";
    s.pane.imageCommand(0);
    EXPECT_TRUE(s.t->lists.imageAllowList.lines.isEmpty());
}

TEST(Display, RemoteImagesLoadOnlyWhenAllowedAndComeFromTheCacheAfterwards) {
    ImageServer server;
    ASSERT_TRUE(server.isListening());
    Shown s(htmlMessage("<link rel=\"stylesheet\" href=\"" + server.url("/style.css") +
                        "\"><p>News</p>"
                        "<img src=\"" +
                        server.url("/pic.png") + "\" width=40 height=40>"));
    EXPECT_TRUE(s.pane.viewer()->toPlainText().contains(u"News"_s));
    EXPECT_FALSE(showsRed(s.pane.viewer())); // painting lays the page out and asks for its images
    QTest::qWait(300);
    EXPECT_TRUE(server.paths.isEmpty()) << "nothing is fetched before the user allows it";
    // Meanwhile the picture is a small marker, not an empty area of the page's size.
    const auto imageSizes = [&] {
        QList<QSizeF> sizes;
        const QTextDocument* doc = s.pane.viewer()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat()) {
                    const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                    sizes.append(QSizeF(f.width(), f.height()));
                }
            }
        }
        return sizes;
    };
    EXPECT_EQ(imageSizes(), QList<QSizeF>{QSizeF(16, 16)});

    QSignalSpy inserted(s.pane.viewer(), &display::ui::MessageViewer::imageInserted);
    s.pane.imageCommand(2); // "Always show images in messages from ann@example.org"
    s.pane.viewer()->grab();
    EXPECT_EQ(s.t->lists.imageAllowList.lines, QStringList{u"ann@example.org"_s});
    const bool arrived = inserted.wait(3000);
    ASSERT_TRUE(arrived) << server.paths.join(u' ').toStdString() << " in flight "
                         << s.pane.viewer()->downloadsInFlight();
    EXPECT_EQ(server.paths, QStringList{u"/pic.png"_s}) << "style sheets are never fetched";
    EXPECT_EQ(server.agents, QStringList{display::ui::MessageViewer::userAgent()});
    QTRY_VERIFY_WITH_TIMEOUT(showsRed(s.pane.viewer()), 10000);
    EXPECT_EQ(imageSizes(), QList<QSizeF>{QSizeF(40, 40)}); // the page's own size once shown
    EXPECT_EQ(QDir(store::getImageCacheFolder(*s.t)).entryList(QDir::Files).size(), 1);

    // Showing it again takes the image from this window's cache.
    s.pane.toggleImages();
    QTest::qWait(300);
    s.pane.viewer()->grab();
    EXPECT_EQ(server.paths.size(), 1);
    EXPECT_TRUE(showsRed(s.pane.viewer()));
}

namespace {

// Every file of a folder holding the bytes, or a name holding the text.
QStringList filesRevealing(const QString& folder, const QByteArray& bytes, const QString& text) {
    QStringList found;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(f.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly) || file.readAll().contains(bytes) ||
            f.fileName().contains(text))
            found.append(f.fileName());
    }
    return found;
}

} // namespace

TEST(Display, CachedPicturesAreEncryptedAndServedAgainAfterARestartWithTheSamePassword) {
    ImageServer server;
    ASSERT_TRUE(server.isListening());
    const MailMessage m =
        htmlMessage("<img src=\"" + server.url("/cached.png") + "\" width=40 height=40>");
    test::TestContext t;
    const QString cache = store::getImageCacheFolder(*t);
    // What an older version left in the clear: removed, never served.
    QDir().mkpath(cache);
    {
        QFile old(cache + u"m12345.png"_s);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(redPng());
    }
    const auto showWithImages = [&] {
        auto pane = std::make_unique<MessagePane>(*t, false);
        pane->resize(700, 500);
        pane->show();
        pane->showMessage(m, fillBodyLists(m, 2), u"/mail/ABCDEF.msg"_s, {}, u"Not Encrypted"_s);
        pane->imageCommand(1); // "Temporarily show images in this message"
        pane->viewer()->grab();
        return pane;
    };
    const auto restart = [&](const QString& password) {
        app::FolderTree tree;
        app::shutDown(*t, tree);
        t.restart();
        t->setMainPassword(password);
    };

    t->setMainPassword(u"pw"_s);
    {
        auto pane = showWithImages();
        QSignalSpy inserted(pane->viewer(), &display::ui::MessageViewer::imageInserted);
        ASSERT_TRUE(inserted.wait(3000));
        QTRY_VERIFY_WITH_TIMEOUT(showsRed(pane->viewer()), 10000);
    }
    EXPECT_EQ(server.paths.size(), 1);
    const QByteArray pngHeader = redPng().mid(8, 25); // the IHDR chunk: size and colour type
    // The entry is on the disk, but neither the picture nor its address can be read there.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(filesRevealing(cache, pngHeader, u"cached"_s), QStringList{u"m12345.png"_s});

    restart(u"pw"_s);
    EXPECT_FALSE(QFile::exists(cache + u"m12345.png"_s));
    EXPECT_TRUE(filesRevealing(cache, pngHeader, u"cached"_s).isEmpty());
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 1);
    {
        auto pane = showWithImages();
        EXPECT_TRUE(showsRed(pane->viewer()));
        EXPECT_EQ(server.paths.size(), 1) << "served from the cache";
    }

    // Under another password the entry is nothing: the picture is fetched again.
    restart(u"another"_s);
    {
        auto pane = showWithImages();
        QSignalSpy inserted(pane->viewer(), &display::ui::MessageViewer::imageInserted);
        ASSERT_TRUE(inserted.wait(3000));
        EXPECT_EQ(server.paths.size(), 2);
    }
}

TEST(Display, WholeTextsAreForTheOwnerAndGoWithTheNextAtShutdownAndAfterAKilledRun) {
    MailMessage m;
    ASSERT_TRUE(
        m.loadFromBytes("From: a@example.org\r\nTo: b@example.org\r\nSubject: long\r\n\r\n" +
                        QByteArray(300 * 1024, 'w') + "\r\n"));
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const auto showWhole = [&](const QString& which) {
        MessagePane pane(*t, false);
        pane.showMessage(m, fillBodyLists(m, 2), u"/mail/LONG.msg"_s, {}, u"Not Encrypted"_s);
        t.prompter.log.clear();
        pane.linkClicked(QUrl(u"quillpost-whole-text:"_s + which));
        EXPECT_EQ(t.prompter.log.size(), 1);
        return t.prompter.log.value(0).mid(QStringLiteral("open externally: ").size());
    };
    const QString plain = showWhole(u"plain"_s);
    ASSERT_TRUE(QFile::exists(plain)) << plain.toStdString();
    EXPECT_EQ(QFile(plain).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // The next one replaces it.
    const QString source = showWhole(u"source"_s);
    ASSERT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(plain));

    app::FolderTree tree;
    app::shutDown(*t, tree);
    EXPECT_FALSE(QFile::exists(source));

    // A run that was killed leaves its copy; the next start removes it before asking anything.
    const QString left = showWhole(u"plain"_s);
    ASSERT_TRUE(QFile::exists(left));
    t.restart();
    t.prompter.answer(QString()); // "Cancel" at log-on
    EXPECT_FALSE(app::startUp(*t, tree));
    EXPECT_FALSE(QFile::exists(left));
}

TEST(Display, HostileImagesNeverReachLocalFilesAndCarryNothingThatTracks) {
    // A red picture on the disk: drawn only if mail could make the viewer read local files.
    QTemporaryDir dir;
    const QString local = dir.path() + u"/red.png"_s;
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(redPng());
    }
    QFile::copy(local, u"red-relative.png"_s); // the working folder
    const QByteArray sources[] = {
        "file:///dev/zero",
        "file:///dev/urandom",
        "file://" + local.toUtf8(),
        local.toUtf8(),
        "red-relative.png",
        "./red-relative.png",
        "//localhost" + local.toUtf8(),
        "file:/" + local.toUtf8(),
        "FILE://" + local.toUtf8(),
        "qrc:/red.png",
    };
    for (const QByteArray& source : sources) {
        Shown s(htmlMessage("<p>x</p><img src=\"" + source + "\" width=40 height=40>"));
        s.pane.imageCommand(1); // images allowed for this message
        s.pane.viewer()->grab();
        EXPECT_FALSE(showsRed(s.pane.viewer())) << source.constData();
    }
    QFile::remove(u"red-relative.png"_s);

    ImageServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray url = server.url("/a.png");
    // One message after another in the same pane, as the reader goes down the list.
    Shown s(htmlMessage("<p>first</p>"));
    s.pane.imageCommand(1); // images allowed for this message file
    for (const QByteArray& image :
         {url, "http://user:secret@127.0.0.1:" + QByteArray::number(server.serverPort()) +
                   "/b.png?u=https://" + url.mid(7)}) {
        const MailMessage m = htmlMessage("<img src=\"" + image + "\" width=40 height=40>");
        QSignalSpy inserted(s.pane.viewer(), &display::ui::MessageViewer::imageInserted);
        s.pane.clearMessageView();
        s.pane.showMessage(m, fillBodyLists(m, 2), u"/mail/ABCDEF.msg"_s, {}, u"Not Encrypted"_s);
        s.pane.viewer()->grab();
        ASSERT_TRUE(inserted.wait(3000)) << image.constData();
        QTRY_VERIFY_WITH_TIMEOUT(showsRed(s.pane.viewer()), 10000);
    }
    // The second address only mentions the first in its query: another image, fetched.
    EXPECT_EQ(server.paths,
              (QStringList{u"/a.png"_s, u"/b.png?u=https://"_s + QString::fromLatin1(url.mid(7))}));
    EXPECT_TRUE(server.cookies.isEmpty()) << server.cookies.join(u' ').toStdString();
    EXPECT_TRUE(server.authorizations.isEmpty());
}

TEST(Display, HeavyMessagesShowInPartAndInlineImagesStillDraw) {
    // A data: image long enough to be set aside while the page is parsed.
    QImage big(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(255, 0, 0));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "BMP");
    ASSERT_GT(bmp.size(), 64 * 1024);
    Shown s(htmlMessage("<p>x</p><img src=\"data:image/bmp;base64," + bmp.toBase64() +
                        "\" width=40 height=40><img src='data:image/png;base64," +
                        redPng().toBase64() + "' width=40 height=40>"));
    EXPECT_FALSE(showsRed(s.pane.viewer())) << "inline images wait for the image policy too";
    s.pane.imageCommand(1);
    s.pane.viewer()->grab();
    EXPECT_TRUE(showsRed(s.pane.viewer()));
    EXPECT_LT(s.pane.lastPageHtml().size(), 10 * 1024 * 1024);

    // One too large to draw stands as a visible notice, not as an empty place.
    const MailMessage huge =
        htmlMessage("<img src=\"data:image/png;base64," + QByteArray(6 * 1024 * 1024, 'A') + "\">");
    s.pane.clearMessageView();
    s.pane.showMessage(huge, fillBodyLists(huge, 2), u"/mail/ABCDEF.msg"_s, {}, u"Not Encrypted"_s);
    s.pane.viewer()->grab();
    const QImage notice =
        s.pane.viewer()
            ->document()
            ->resource(QTextDocument::ImageResource, QUrl(u"quillpost-inline:0"_s))
            .value<QImage>();
    EXPECT_GT(notice.width(), 100);

    // A long text: part of it, and the whole in the user's text viewer, for the user alone.
    MailMessage m;
    QByteArray text = "From: a@example.org\r\nTo: b@example.org\r\nSubject: long\r\n\r\n";
    text += QByteArray(2 * 1024 * 1024, 'w') + "\r\n";
    ASSERT_TRUE(m.loadFromBytes(text));
    s.pane.clearMessageView();
    s.pane.showMessage(m, fillBodyLists(m, 2), u"/mail/LONG.msg"_s, {}, u"Not Encrypted"_s);
    EXPECT_TRUE(s.pane.viewer()->toPlainText().contains(u"Show all of it in a text viewer"_s));
    EXPECT_LT(s.pane.viewer()->toPlainText().size(), 1024 * 1024);
    s.t.prompter.log.clear();
    s.pane.linkClicked(QUrl(u"quillpost-whole-text:plain"_s));
    ASSERT_EQ(s.t.prompter.log.size(), 1);
    const QString opened = s.t.prompter.log[0].mid(QStringLiteral("open externally: ").size());
    QFile whole(opened);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly)) << opened.toStdString();
    EXPECT_EQ(whole.size(), 2 * 1024 * 1024);
    EXPECT_EQ(whole.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(Display, ImagePolicyFollowsTheParsedSenderNotItsDisplayName) {
    ImageServer server;
    ASSERT_TRUE(server.isListening());
    MailMessage m = htmlMessage("<img src=\"" + server.url("/pic.png") + "\" width=40 height=40>");
    m.setFrom(u"\"<ann@example.org>\" <mallory@evil.example>"_s);
    test::TestContext t;
    display::allowImages(*t, u"ann@example.org"_s);
    MessagePane pane(*t, false);
    pane.resize(700, 500);
    pane.show();
    pane.showMessage(m, fillBodyLists(m, 2), u"/mail/X.msg"_s, {}, u"Not Encrypted"_s);
    pane.viewer()->grab();
    QTest::qWait(300);
    EXPECT_FALSE(pane.viewer()->imagesOn());
    EXPECT_TRUE(server.paths.isEmpty());
}

TEST(Display, AttachmentsOpenSafelyAndExecutablesAreOnlySaved) {
    Shown s(htmlMessage("<p>Files</p>", {{"setup.exe", "application/octet-stream", "", "MZ"},
                                         {"../../notes.txt", "text/plain", "", "hello"}}));
    ASSERT_EQ(s.pane.content().attachments.size(), 2);
    EXPECT_EQ(s.pane.attachmentCombo()->itemText(0), u"Save All..."_s);
    const int exe = s.pane.content().ata[0];
    const int txt = s.pane.content().ata[1];

    s.t.prompter.answer(QString()); // the save dialog is cancelled
    s.pane.openAttachment(exe);
    EXPECT_EQ(
        s.t.prompter.log.mid(0, 2),
        (QStringList{
            u"warning: The selected attachment is an executable file. To prevent running it by "
            u"mistake, you will be able to save but not to open it!"_s,
            u"save: Save As"_s}));
    s.t.prompter.log.clear();
    s.pane.openAttachment(txt);
    const QString target = store::getTempFolder(*s.t) + u"notes.txt"_s;
    EXPECT_EQ(s.t.prompter.log, QStringList{u"open externally: "_s + target});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello");
    // A plain copy in the temporary folder is for its owner's eyes only.
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(Display, EveryFixtureMessageShowsInEveryView) {
    test::TestContext t;
    MessagePane pane(*t, false);
    pane.resize(700, 500);
    pane.show();
    const QString root = QStringLiteral(QP_TEST_FIXTURES);
    int shown = 0;
    for (const QString& folder : {u"/corpus/"_s, u"/mime/"_s}) {
        for (const QString& name : QDir(root + folder).entryList({u"*.eml"_s}, QDir::Files)) {
            const QString file = root + folder + name;
            MailMessage m;
            ASSERT_TRUE(m.loadFromFile(file)) << name.toStdString();
            pane.clearMessageView();
            pane.showMessage(m, fillBodyLists(m, 2), file, {}, u"Not Encrypted"_s);
            QComboBox* views = pane.viewCombo();
            ASSERT_GE(views->count(), 3) << name.toStdString();
            EXPECT_EQ(views->itemText(views->count() - 1), u"Info"_s);
            for (int i = 0; i < views->count(); ++i) {
                views->setCurrentIndex(i);
                pane.reshowBody();
                // A page may hold no text (an HTML body of one frame); the page itself is never
                // empty.
                if (views->currentText() == u"Info"_s) {
                    EXPECT_TRUE(pane.viewer()->toPlainText().contains(u"Country:"_s))
                        << name.toStdString();
                } else {
                    EXPECT_FALSE(
                        pane.viewer()->toPlainText().trimmed().isEmpty() &&
                        (views->currentText() != u"HTML Text"_s || pane.lastPageHtml().isEmpty()))
                        << name.toStdString() << " " << views->currentText().toStdString();
                }
            }
            ++shown;
        }
    }
    EXPECT_GE(shown, 20);
}

TEST(Display, HeaderBarsAndZoomLevels) {
    MailMessage m = htmlMessage("<p>x</p>");
    Shown s(m);
    EXPECT_EQ(s.pane.valuePanel(0)->text(), u"Ann <ann@example.org>"_s);
    EXPECT_EQ(s.pane.valuePanel(3)->text(), u"None"_s);
    EXPECT_FALSE(s.pane.copyAllHeaders().contains(u"CC"_s));
    EXPECT_TRUE(s.pane.copyAllHeaders().startsWith(
        u"From: Ann <ann@example.org>\r\nSubject: Pictures\r\nTo: bob@example.org\r\nDate: 2024/12/10"_s));
    s.pane.setZoom(250);
    s.pane.zoomIn(); // at the top: nothing changes
    EXPECT_EQ(s.t->options.FontZoom, 250);
    s.pane.zoomOut();
    EXPECT_EQ(s.t->options.FontZoom, 200);
    s.pane.setZoom(100);
    s.pane.zoomOut();
    EXPECT_EQ(s.t->options.FontZoom, 100);
}

TEST(Display, HeaderBarsShowNamesAndTheSourceViewShowsTheBytes) {
    MailMessage m;
    const QByteArray source =
        "From: Ann <ann@example.org>\r\nTo: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>,\r\n"
        "\tbob@example.org\r\nCc: \"=?UTF-8?B?w4Rsdmlu?=\" <al@example.org>\r\n"
        "Subject: folded\r\n\tsubject\r\nContent-Type: text/html\r\n\r\n"
        "<p>a &lt;b&gt; &amp;&nbsp;c</p>\r\n";
    ASSERT_TRUE(m.loadFromBytes(source));
    Shown s(m);
    EXPECT_EQ(s.pane.valuePanel(2)->text(), u"Jörg <j@example.org>, bob@example.org"_s);
    EXPECT_EQ(s.pane.valuePanel(3)->text(), u"Älvin <al@example.org>"_s);
    EXPECT_EQ(s.pane.valuePanel(1)->text(), u"folded subject"_s); // one line
    QComboBox* views = s.pane.viewCombo();
    views->setCurrentIndex(views->findText(u"Source Code"_s));
    s.pane.reshowBody();
    QString expected = QString::fromUtf8(source);
    expected.remove(u'\r');
    EXPECT_EQ(s.pane.viewer()->toPlainText().trimmed(), expected.trimmed());
}

// The message window that openMessageInNewWindow opened.
display::ui::MessageWindow* openedMessageWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<display::ui::MessageWindow*>(top))
            return m;
    return nullptr;
}

TEST(Display, OpenMessageInItsOwnWindowAndDeleteItThere) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    ASSERT_EQ(test::importCorpusMessages(*t, store::getLocalSpecialFolder(*t, u"Archive"_s), 2), 2);
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    w.list()->selectRow(0);
    ASSERT_TRUE(w.pane()->hasMessage());
    const QString path = w.pane()->messageFile();

    w.openMessageInNewWindow();
    display::ui::MessageWindow* window = openedMessageWindow();
    ASSERT_TRUE(window);
    // The subject and the folder's name, without its unread count.
    EXPECT_TRUE(window->windowTitle().endsWith(u" - Archive"_s))
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->pane()->viewCombo()->findText(u"Info"_s), -1);
    EXPECT_EQ(window->filename, path);

    t.prompter.answer(true); // "Are you sure you want to delete the current message?"
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == u"Delete"_s)
            a->trigger();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(w.listModel().rowCount(), 1);
    EXPECT_FALSE(w.pane()->hasMessage());
    t.prompter.answer(true);
    w.close();
}

TEST(Display, BigMessageIsReadInTheBackgroundAndOnlyTheLatestChoiceIsShown) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    // Half a megabyte of inline picture: big enough to be read on a worker thread.
    MailMessage big = htmlMessage("<p>big</p><img src=\"data:image/png;base64," +
                                  QByteArray(700 * 1024, 'A') + "\">");
    big.setSubject(u"Big one"_s);
    MailMessage small = htmlMessage("<p>small</p>");
    small.setSubject(u"Small one"_s);
    for (MailMessage* m : {&big, &small})
        ASSERT_EQ(store::storeMessage(*t, archive, *m), store::StoreResult::Stored);
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    int bigRow = -1;
    int smallRow = -1;
    for (int r = 0; r < w.listModel().rowCount(); ++r)
        (w.listModel().rowAt(r).info.subject == u"Big one"_s ? bigRow : smallRow) = r;
    ASSERT_GE(bigRow, 0);
    ASSERT_GE(smallRow, 0);
    const auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };

    // Chosen: the window goes on while it is read, then the message shows.
    w.list()->selectRow(bigRow);
    EXPECT_FALSE(w.pane()->hasMessage());
    EXPECT_TRUE(QApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(w.pane()->hasMessage(), 20000);
    EXPECT_EQ(w.pane()->valuePanel(1)->text(), u"Big one"_s);
    EXPECT_EQ(w.pane()->content().inlineData.size(), 1);
    EXPECT_FALSE(QApplication::overrideCursor());

    // Another message chosen while the big one is read: the late reading is dropped.
    w.list()->clearSelection();
    w.list()->selectRow(bigRow);
    w.list()->selectRow(smallRow);
    settle();
    EXPECT_EQ(w.pane()->valuePanel(1)->text(), u"Small one"_s);

    // Another folder chosen meanwhile: nothing is shown for the old one, and the wait ends.
    w.list()->selectRow(bigRow);
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    settle();
    EXPECT_FALSE(w.pane()->hasMessage());
    EXPECT_FALSE(QApplication::overrideCursor());

    // In a window of its own: it opens at once and fills in when read.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    w.list()->selectRow(bigRow);
    QTRY_VERIFY_WITH_TIMEOUT(w.pane()->hasMessage(), 20000);
    w.openMessageInNewWindow();
    display::ui::MessageWindow* window = openedMessageWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->pane()->hasMessage());
    QTRY_VERIFY_WITH_TIMEOUT(window->pane()->hasMessage(), 20000);
    EXPECT_TRUE(window->windowTitle().startsWith(u"Big one - Archive"_s))
        << window->windowTitle().toStdString();
    window->close();
    t.prompter.answer(true);
    w.close();
}

TEST(Display, ImageAttachmentIsShownFromMemoryAndALongSourceLineStaysWhole) {
    const QByteArray line(10000, 'x');
    Shown s(htmlMessage("<p>" + line + "</p>", {{"red.png", "image/png", {}, redPng()}}));
    const int part = s.pane.content().ata.value(0);
    ASSERT_GE(part, 0);
    s.pane.showImageAttachment(part);
    const QImage shown =
        s.pane.viewer()
            ->document()
            ->resource(QTextDocument::ImageResource, QUrl(u"quillpost-attachment:"_s))
            .value<QImage>();
    EXPECT_EQ(shown.size(), QSize(40, 40));
    // The decrypted picture never lands in a file.
    EXPECT_TRUE(QDir(store::getTempFolder(*s.t)).entryList(QDir::Files).isEmpty());

    // The source view lays a long line out in pieces; its text is all there, in order.
    QComboBox* views = s.pane.viewCombo();
    views->setCurrentIndex(views->findText(u"Source Code"_s));
    s.pane.reshowBody();
    EXPECT_TRUE(s.pane.viewer()->toPlainText().remove(u'\n').contains(
        u"<p>"_s + QString::fromLatin1(line) + u"</p>"_s));
}

namespace {

// The text of a PDF file as pdftotext reads it (pages end with a form feed).
std::optional<QString> pdfText(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (tool.isEmpty())
        return std::nullopt;
    QProcess run;
    run.start(tool, {u"-layout"_s, pdf, u"-"_s});
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        return QString();
    return QString::fromUtf8(run.readAllStandardOutput());
}

} // namespace

TEST(Display, PrintedMessageHasItsHeadersBodyAndPageNumbersAndFetchesNothing) {
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    ImageServer server;
    ASSERT_TRUE(server.isListening());
    QByteArray body = "<p>Quarterly numbers are below.</p><img src=\"" + server.url("/pic.png") +
                      "\" width=40 height=40><img src=\"cid:logo@example.com\">";
    for (int i = 0; i < 150; ++i)
        body += "<p>Line " + QByteArray::number(i) + " of the report</p>";
    body += "<p>End of the report.</p>";
    Shown s(htmlMessage(body, {{"logo.png", "image/png", "logo@example.com", redPng()}}));
    s.pane.setZoom(200); // the screen's zoom does not reach the paper
    QTemporaryDir dir;
    const QString pdf = dir.path() + u"/message.pdf"_s;
    {
        const std::unique_ptr<QTextDocument> doc = display::ui::printableMessage(s.pane);
        ASSERT_TRUE(display::ui::exportPdf(*doc, pdf, u"Pictures"_s));
        EXPECT_EQ(doc->defaultFont().pointSizeF(), s.pane.viewer()->unzoomedFont().pointSizeF());
    }
    QTest::qWait(200);
    EXPECT_TRUE(server.paths.isEmpty()) << "printing fetched a picture the screen does not show";
    const std::optional<QString> text = pdfText(pdf);
    ASSERT_TRUE(text);
    const QStringList pages = text->split(u'\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2) << text->toStdString();
    const QString first = pages[0].simplified();
    for (const QString& expected : {u"From: Ann <ann@example.org>"_s, u"Subject: Pictures"_s,
                                    u"To: bob@example.org"_s, u"Quarterly numbers are below."_s})
        EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << "\n"
                                              << first.toStdString();
    EXPECT_TRUE(text->simplified().contains(u"End of the report."_s));
    for (int p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].trimmed().endsWith(QString::number(p + 1)))
            << "page " << p + 1 << " is not numbered";

    // A picture shown on screen prints as shown.
    QSignalSpy inserted(s.pane.viewer(), &display::ui::MessageViewer::imageInserted);
    s.pane.imageCommand(1); // "Temporarily show images in this message"
    s.pane.viewer()->grab();
    ASSERT_TRUE(inserted.wait(3000));
    const std::unique_ptr<QTextDocument> doc = display::ui::printableMessage(s.pane);
    const QImage picture = doc->resource(QTextDocument::ImageResource,
                                         QUrl(QString::fromLatin1(server.url("/pic.png"))))
                               .value<QImage>();
    EXPECT_EQ(picture.size(), QSize(40, 40));
    EXPECT_EQ(server.paths.size(), 1);

    // A PDF that cannot be written is refused.
    EXPECT_FALSE(display::ui::exportPdf(*doc, dir.path() + u"/no/such/folder/x.pdf"_s, u"x"_s));
}
