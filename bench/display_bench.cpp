// SPDX-License-Identifier: GPL-3.0-or-later
// Message display benchmark: from a chosen message to a painted view (the stored file read and
// decrypted, parsed, the body lists made, the page built and laid out, the viewer painted), for
// a 5 KB text message, a 300 KB HTML message with inline images, and the "Info" view with its
// database lookup. Goals: 50 ms, 200 ms and 100 ms. Median of 9 runs each.
// The IP databases are taken from $QP_IPDB_DIR, else build/src/Config (built by the setup).
#include "BenchSupport.h"
#include "app/Context.h"
#include "app/ui/MessageEditor.h"
#include "app/ui/ReplyCommands.h"
#include "display/MessageBody.h"
#include "display/MessageReading.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "retrieval/MailTransport.h"
#include "store/ImportExport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using namespace qp::bench;

namespace {

// Builds sample messages in memory, imports them into a temporary mail store and times how long a
// MessagePane takes to show them. Two ordinary messages go through a synchronous load, show and
// repaint; then come a reply in the editor, three heavy messages read in the background, and last
// the Info view. The parts share one Context and one pane, so each timed step first shows another
// message or clears the view. The heavy part also tracks the longest stall of the event loop and
// the growth of resident memory.
const QByteArray kHeaders =
    "Received: from mail.example.org (mail.example.org [81.2.69.160]) by mx.example.net\r\n"
    "Received: from localhost (localhost [127.0.0.1]) by mail.example.org\r\n"
    "From: Ann <ann@example.org>\r\nTo: bob@example.net\r\nSubject: Benchmark\r\n"
    "Date: Tue, 10 Dec 2024 15:45:00 +0000\r\nMIME-Version: 1.0\r\n";

// Adds numbered lines until the body reaches 5000 bytes, so it ends with a whole line slightly
// past that size. Each line holds a link, which gives the display some link text to handle.
QByteArray textMessage() {
    QByteArray body;
    for (int i = 0; body.size() < 5000; ++i)
        body += "Line " + QByteArray::number(i) +
                " of a plain message, see http://example.org/page" + QByteArray::number(i) +
                " for more.\r\n";
    return kHeaders + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body;
}

// A multipart/related message: the HTML part refers to cid:pic0 to cid:pic3, and the four PNG
// parts that follow carry the matching Content-ID headers. The two loops must use the same
// numbers, or the images would not be found.
QByteArray htmlMessage() {
    QByteArray html = "<html><body><h1>Newsletter</h1>";
    for (int i = 0; i < 4; ++i)
        html += "<p><img src=\"cid:pic" + QByteArray::number(i) + "@example.org\"></p>";
    for (int i = 0; html.size() < 60000; ++i)
        html +=
            "<p>Paragraph <b>" + QByteArray::number(i) +
            "</b> with <a href=\"http://example.org/\">a link</a> and some text to fill it up.</p>";
    html += "</body></html>";
    QByteArray text = kHeaders +
                      "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
                      "--B\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" +
                      html + "\r\n";
    for (int i = 0; i < 4; ++i) {
        // The i * 40 term makes the four pictures differ, and the varied pixels keep PNG from
        // shrinking them to almost nothing.
        QImage image(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y,
                               qRgb((x * 7 + i * 40) & 255, (y * 3 * x) & 255, (x ^ y) & 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        text += "--B\r\nContent-Type: image/png\r\nContent-ID: <pic" + QByteArray::number(i) +
                "@example.org>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + png.toBase64() +
                "\r\n";
    }
    return text + "--B--\r\n";
}

// Heavy messages: what a hostile or careless sender can make the display do.
QByteArray dataImageMessage() {
    // BMP is not compressed here, so the size follows from the dimensions: 2600 x 2600 pixels at 3
    // bytes are about 20.3 MB, and base64 adds a third.
    QImage image(2600, 2600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 31 + y * 17) & 255, (x * y) & 255, (x ^ (y * 3)) & 255));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP"); // 20 MB, 27 MB as base64
    return kHeaders +
           "Content-Type: text/html; charset=us-ascii\r\n\r\n<p>Big picture</p>"
           "<img src=\"data:image/bmp;base64," +
           bmp.toBase64() + "\"><p>end</p>\r\n";
}

// One line of 5 MB without a line break. The spaces between the words still let the view wrap it,
// so the cost lies in laying out a single huge paragraph.
QByteArray longLineMessage() {
    QByteArray line;
    line.reserve(5 * 1024 * 1024);
    for (int i = 0; line.size() < 5 * 1024 * 1024; ++i)
        line += "word" + QByteArray::number(i) + ' ';
    return kHeaders + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + line + "\r\n";
}

// Opens 10,000 div elements inside each other around one word and closes them all, so the markup
// is balanced and only its depth is unusual.
QByteArray nestedMessage() {
    QByteArray html = "<html><body>";
    for (int i = 0; i < 10000; ++i)
        html += "<div>";
    html += "deep";
    for (int i = 0; i < 10000; ++i)
        html += "</div>";
    return kHeaders + "Content-Type: text/html; charset=us-ascii\r\n\r\n" + html +
           "</body></html>\r\n";
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks the platform when it is built. A platform set by
    // the user is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString config = dir.path() + u"/Config"_s;
    SilentPrompter quiet;
    app::Context ctx(config, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    ctx.options.verImages = true; // the inline images are drawn

    QString ipdb = qEnvironmentVariable("QP_IPDB_DIR");
    if (ipdb.isEmpty())
        ipdb = QCoreApplication::applicationDirPath() + u"/../src/Config"_s;
    bool haveDatabases = true;
    // The copy stands left of &&, so the second file is tried even when the first failed; one
    // failure is enough to leave the flag false and skip the Info view at the end.
    for (const QString& name : {u"ipv4.ini"_s, u"ipv6.ini"_s})
        haveDatabases = QFile::copy(ipdb + u'/' + name, ctx.configPath() + name) && haveDatabases;

    const QString folder = store::getLocalSpecialFolder(ctx, u"Archive"_s);
    QDir().mkpath(folder);
    const QByteArray sources[] = {textMessage(), htmlMessage()};
    QStringList stored;
    for (int i = 0; i < 2; ++i) {
        const QString eml = dir.path() + u"/m%1.eml"_s.arg(i);
        QFile f(eml);
        f.open(QIODevice::WriteOnly);
        f.write(sources[i]);
        // Closed before the import, so that the buffered bytes are on file when it reads them.
        f.close();
        store::importMessageFiles(ctx, {eml}, folder);
    }
    for (const QString& name : QDir(folder).entryList({u"*.msg"_s}, QDir::Files, QDir::Name))
        stored.append(folder + name);
    // The code below indexes stored[0] and stored[1], so anything but two messages stops the run.
    if (stored.size() != 2) {
        std::printf("import failed\n");
        return 1;
    }
    // Import order is not name order; tell the two apart by size.
    std::sort(stored.begin(), stored.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).size() < QFileInfo(b).size();
    });

    display::ui::MessagePane pane(ctx, false);
    pane.resize(900, 700);
    pane.show();
    // Delivers the events of the first show now, so they don't fall into the first timed run.
    QApplication::processEvents();
    // The whole path on the calling thread: load the file, clear the pane, make the body lists,
    // show. repaint() paints at once, where update() would only queue it, so the painting is
    // inside the measured time.
    const auto show = [&](const QString& path) {
        display::MailMessage message;
        store::loadMessageFile(ctx, path, message);
        pane.clearMessageView();
        pane.showMessage(message, display::fillBodyLists(message, ctx.options.plainOrHTML), path,
                         {}, u"Not Encrypted"_s);
        pane.viewer()->viewport()->repaint();
    };
    const char* labels[] = {"5 KB text message", "300 KB HTML message, 4 inline images"};
    const double goals[] = {50, 200};
    for (int m = 0; m < 2; ++m) {
        std::vector<double> runs;
        for (int r = 0; r < 9; ++r) {
            show(stored[1 - m]); // another message first, so every run loads anew
            const auto t0 = Clock::now();
            show(stored[m]);
            runs.push_back(ms(t0));
        }
        std::printf("%-40s %8.1f ms  (file %lld bytes; goal %.0f ms)\n", labels[m], median(runs),
                    QFileInfo(stored[m]).size(), goals[m]);
    }

    // Reply to the 300 KB HTML message with its four inline images: the editor shown and
    // filled (HTML view, so an HTML reply).
    {
        retrieval::MailTransport transport(ctx);
        config::Account account;
        account.UserName = u"Ann"_s;
        account.UserEmail = u"ann@example.org"_s;
        account.signature = u"Ann\nExample"_s;
        ctx.accounts = {account};
        std::vector<double> runs;
        for (int r = 0; r < 9; ++r) {
            // Showing the message and switching it to the HTML view are preparation and stay
            // outside the timing; the clock starts just before the reply is made.
            show(stored[1]);
            pane.viewCombo()->setCurrentIndex(pane.viewCombo()->findText(u"HTML Text"_s));
            pane.reshowBody();
            const auto t0 = Clock::now();
            app::ui::MessageEditor* editor =
                app::ui::replyToShownMessage(ctx, transport, pane, folder, nullptr);
            // If no editor comes in the first round, runs stays empty and no result line is
            // printed.
            if (!editor)
                break;
            editor->repaint();
            runs.push_back(ms(t0));
            // Printed after the time is taken, so it doesn't count. It shows that the reply really
            // is HTML and how much text it holds.
            if (r == 0)
                std::printf("  (reply: %s, %d characters)\n",
                            editor->plainMode() ? "plain" : "HTML",
                            editor->editorRTF->document()->characterCount());
            editor->notsaved = false;
            editor->close();
            QApplication::processEvents();
        }
        if (!runs.empty())
            std::printf("%-40s %8.1f ms  (goal 200 ms)\n", "Reply to the 300 KB HTML message",
                        median(runs));
        // The remaining parts run without an account, as the first one did.
        ctx.accounts.clear();
    }

    // The heavy messages: the time each view holds the window, beside the goal of 200 ms.
    const struct {
        const char* label;
        QByteArray source;
    } heavy[] = {{"data: image of 20 MB (HTML)", dataImageMessage()},
                 {"5 MB single-line text", longLineMessage()},
                 {"10,000 nested elements", nestedMessage()}};
    double longest = 0;
    for (const auto& h : heavy) {
        const QString eml = dir.path() + u"/heavy.eml"_s;
        QFile f(eml);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(h.source);
        f.close();
        const QString target = dir.path() + u"/Config/Mail/Local Folders/Heavy/"_s;
        // Each heavy message gets an emptied folder, so files.first() below is the one just
        // imported and not that of the round before.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        store::importMessageFiles(ctx, {eml}, target);
        const QStringList files = QDir(target).entryList({u"*.msg"_s}, QDir::Files);
        if (files.isEmpty()) {
            std::printf("%-40s import failed\n", h.label);
            continue;
        }
        // Puts the small message back in the pane, so the previous heavy one isn't on screen when
        // the baseline is read.
        show(stored[0]);
        // Gives freed heap back to the system first; otherwise memory left from the previous round
        // would raise the baseline and hide part of this one's growth.
        malloc_trim(0);
        const qint64 rssBefore = residentBytes();
        // Reset after the baseline is read and before the work starts, so the peak read later
        // belongs to this message.
        resetPeakResident();
        // Chosen as the main window does it: read on a worker thread when big, then shown. A
        // 5 ms timer ticks meanwhile; the longest gap between ticks is the time the window
        // could not answer.
        auto t0 = Clock::now();
        auto lastTick = t0;
        double blocked = 0;
        QTimer tick;
        tick.setInterval(5);
        // Each tick records the time since the one before. An idle loop gives gaps near 5 ms; a
        // 120 ms paint delays the next tick and gives a gap of at least that length.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            blocked = std::max(blocked, ms(lastTick));
            lastTick = Clock::now();
        });
        tick.start();
        bool done = false;
        const QString path = target + files.first();
        pane.clearMessageView();
        // The callback takes over the parsed message and its content by move, then paints. It sets
        // done last, so the loop below ends only after the picture is on screen. The callback
        // refers to local variables, which stay alive because that loop waits for it.
        display::readMessageInBackground(&pane, path, ctx.mainPassword(), ctx.options.plainOrHTML,
                                         [&](display::ReadMessage&& read) {
                                             pane.showMessage(std::move(read.message),
                                                              std::move(read.content), path, {},
                                                              u"Not Encrypted"_s);
                                             pane.viewer()->viewport()->repaint();
                                             done = true;
                                         });
        // Sleeps until an event arrives; the timer also wakes it, so done is checked again at
        // least at the next tick.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The loop can end right after the callback, before another tick, so the stretch since the
        // last tick is added here. Without it the final paint could go uncounted.
        blocked = std::max(blocked, ms(lastTick));
        tick.stop();
        const double shown = ms(t0);
        // t0 is reused: shown already holds its result, and the switch to Source Code is timed on
        // its own.
        t0 = Clock::now();
        pane.viewCombo()->setCurrentIndex(pane.viewCombo()->findText(u"Source Code"_s));
        pane.reshowBody();
        pane.viewer()->viewport()->repaint();
        const double source = ms(t0);
        // Held: what stays while the message is on screen, freed heap given back first.
        malloc_trim(0);
        const qint64 held = residentBytes() - rssBefore;
        // The peak covers both the first display and the Source Code view, as it isn't reset
        // between them.
        const qint64 peak = peakResidentBytes() - rssBefore;
        // The Source Code switch runs without returning to the event loop, so its whole time
        // counts as blocked; the background read counts only through its longest gap.
        longest = std::max({longest, blocked, source});
        std::printf("%-40s shown after %7.1f ms (window blocked %6.1f ms), Source Code %7.1f ms, "
                    "memory held +%lld MB, peak +%lld MB, for %lld MB (goals: 200 ms, under 4x)\n",
                    h.label, shown, blocked, source, held / (1024 * 1024), peak / (1024 * 1024),
                    qint64(h.source.size()) / (1024 * 1024));
    }
    std::printf("%-40s %8.1f ms  (goal 200 ms)\n", "longest time the window is blocked", longest);

    // Checked only here, so the other results are printed even without the databases, and the run
    // still ends with success.
    if (!haveDatabases) {
        std::printf("Info view: no ipv4.ini/ipv6.ini in %s (run ./scripts/run-client.sh or set "
                    "QP_IPDB_DIR)\n",
                    qPrintable(ipdb));
        return 0;
    }
    std::vector<double> runs;
    for (int r = 0; r < 9; ++r) {
        // Loading the text message is not timed; only the switch to Info, its lookup and the paint
        // are.
        show(stored[0]);
        const auto t0 = Clock::now();
        pane.viewCombo()->setCurrentIndex(pane.viewCombo()->findText(u"Info"_s));
        pane.reshowBody();
        pane.viewer()->viewport()->repaint();
        runs.push_back(ms(t0));
    }
    // The first 60 characters of the view are printed too, so a reader can see that the Info page
    // had real content.
    std::printf("%-40s %8.1f ms  (goal 100 ms): %s\n", "Info view (IPv4 lookup)", median(runs),
                qPrintable(pane.viewer()->toPlainText().simplified().left(60)));
    return 0;
}
