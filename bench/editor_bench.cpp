// SPDX-License-Identifier: GPL-3.0-or-later
// The message editor: opening a new one (goal under 100 ms: the first time, then the median of
// nine more), and typing into a message of 1 MB of text (goal under 16 ms per key: each key
// goes through the editor and the window is painted), plain and formatted.
#include "BenchSupport.h"
#include "app/Context.h"
#include "app/ui/MessageEditor.h"
#include "retrieval/MailTransport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

// Times the message editor at two jobs on one Context with a single account: being built, signed
// and painted, and taking keys inside a large text. The first job makes ten editors one after
// another. The second fills a new editor, once plain and once formatted, puts the cursor in the
// middle and sends keys one at a time. Every editor is closed and deleted before the next is made,
// so they don't pile up.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SilentPrompter quiet;
    app::Context ctx(dir.path() + u"/Config"_s, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    config::Account a;
    a.UserName = u"Ann"_s;
    a.UserEmail = u"ann@example.org"_s;
    a.signature = u"Ann\nExample"_s;
    ctx.accounts = {a};
    retrieval::MailTransport transport(ctx);

    std::vector<double> opens;
    for (int r = 0; r < 10; ++r) {
        const auto t0 = Clock::now();
        auto* e = new app::ui::MessageEditor(ctx, transport);
        e->insertSignature();
        e->show();
        e->repaint();
        opens.push_back(ms(t0));
        e->notsaved = false;
        e->close();
        delete e;
    }
    // The first opening bears the one-time costs, so it is reported alone and taken out; the
    // median then covers the other nine.
    const double first = opens.front();
    opens.erase(opens.begin());
    std::printf("%-40s first %6.1f ms, then %6.1f ms  (goal 100 ms)\n", "Open a new editor", first,
                median(opens));

    // About 1 MB of text in paragraphs of prose.
    QString text;
    // This sentence is 62 characters long. A newline is added when the length so far, modulo 4096,
    // is below 62, which happens about once per 4096 characters, so 1 MB becomes some 256
    // paragraphs.
    const QString line = u"The quick brown fox jumps over the lazy dog, again and again. "_s;
    while (text.size() < 1024 * 1024)
        text += line + (text.size() % 4096 < line.size() ? u"\n"_s : QString());
    for (const bool plain : {true, false}) {
        auto* e = new app::ui::MessageEditor(ctx, transport);
        e->resize(900, 700);
        e->show();
        if (plain) {
            e->setPlainMode(true);
            e->editorRTF->setPlainText(text);
        } else {
            // The text is escaped before the newlines become paragraph tags; the other way round,
            // the tags would be escaped as well. The bold x gives each later paragraph a change of
            // format.
            e->editorRTF->setHtml(u"<p>"_s +
                                  text.toHtmlEscaped().replace(u"\n"_s, u"</p><p><b>x</b> "_s) +
                                  u"</p>"_s);
        }
        // Handles the events left by filling the editor before the keys are timed.
        QApplication::processEvents();
        QTextCursor c = e->editorRTF->textCursor();
        // Typing in the middle leaves half the document after the cursor, so the cost of moving
        // what follows is measured, which typing at the end would miss.
        c.setPosition(e->editorRTF->document()->characterCount() / 2);
        e->editorRTF->setTextCursor(c);
        e->editorRTF->setFocus();
        std::vector<double> keys;
        // 12 characters ten times over make 120 timed keys.
        const QString typed = u"hello world "_s.repeated(10);
        for (const QChar ch : typed) {
            const auto t0 = Clock::now();
            // keyClick() delivers the press and release before it returns, and the repaint follows
            // at once, so one time covers both handling and painting.
            QTest::keyClick(e->editorRTF, ch.toLatin1());
            e->editorRTF->viewport()->repaint();
            keys.push_back(ms(t0));
        }
        // Sorted so that the last entry is the slowest key.
        std::vector<double> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-40s median %5.2f ms, worst %5.2f ms per key  (goal 16 ms)\n",
                    plain ? "Typing in 1 MB, plain" : "Typing in 1 MB, formatted", median(keys),
                    sorted.back());
        e->notsaved = false;
        e->close();
        delete e;
    }
    return 0;
}
