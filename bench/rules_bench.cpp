// SPDX-License-Identifier: GPL-3.0-or-later
// Forwarding rules benchmark: what 100 rules add to each arriving message when none of them
// matches, over 10,000 messages (generated, of several shapes; with QP_CORPUS_DIR set, the
// corpus's messages repeated). Runs the arrival step as the retrieval calls it.
#include "BenchSupport.h"
#include "app/Context.h"
#include "mime/MailMessage.h"
#include "retrieval/ArrivalSteps.h"
#include "retrieval/ForwardingRules.h"
#include "retrieval/MailTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using namespace qp::bench;

namespace {

constexpr int kRules = 100;
constexpr int kMessages = 10000;

// Rules of every kind (domain, address, recipient pattern) that the messages never meet.
QStringList rules() {
    // Each line has three parts split by "###": sender, recipient and destination, with "*" for a
    // part left open. The four kinds take turns, so 100 rules hold 25 of each.
    QStringList lines;
    for (int i = 0; i < kRules; ++i) {
        const QString n = QString::number(i);
        switch (i % 4) {
        case 0:
            lines.append(u"@domain"_s + n + u".invalid###*###dest"_s + n + u"@example.org"_s);
            break;
        case 1:
            lines.append(u"Someone <someone"_s + n + u"@nowhere.invalid>###*###dest"_s + n +
                         u"@example.org"_s);
            break;
        case 2:
            lines.append(u"*###list"_s + n + u"@lists.invalid###dest"_s + n + u"@example.org"_s);
            break;
        default:
            lines.append(u"@example.com###group"_s + n + u"@example.com###dest"_s + n +
                         u"@example.org"_s);
            break;
        }
    }
    return lines;
}

QByteArray generated(int i) {
    const QString n = QString::number(i);
    const QString from = u"\"Writer "_s + n + u"\" <writer"_s + n + u"@sender"_s +
                         QString::number(i % 50) + u".example.net>"_s;
    QString to = u"Me <me@example.test>"_s;
    for (int k = 0; k < i % 5; ++k)
        to += u", other"_s + QString::number(k) + u"@example.test"_s;
    QString text = u"From: "_s + from + u"\r\nTo: "_s + to + u"\r\nSubject: Message "_s + n +
                   u"\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\nMessage-ID: <"_s + n +
                   u"@bench.test>\r\nMIME-Version: 1.0\r\n"_s;
    // Every third message has a text and an HTML part; the others carry 40 lines of plain text.
    if (i % 3 == 0) {
        text += u"Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
                "Content-Type: text/plain\r\n\r\nHello "_s +
                n + u"\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>Hello "_s + n +
                u"</p>\r\n--b--\r\n"_s;
    } else {
        text += u"Content-Type: text/plain; charset=utf-8\r\n\r\n"_s;
        for (int line = 0; line < 40; ++line)
            text += u"Line "_s + QString::number(line) + u" of message "_s + n + u"\r\n"_s;
    }
    return text.toUtf8();
}

// Parses all messages before any timing starts, so the figures hold the rule step and not the
// parsing. Generated messages fill in when no corpus is set or no file in it could be read.
std::vector<mime::MailMessage> messages() {
    QList<QByteArray> sources;
    const QString corpus = qEnvironmentVariable("QP_CORPUS_DIR");
    if (!corpus.isEmpty()) {
        QDirIterator it(corpus, {u"*.txt"_s, u"*.eml"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        // At most 2,000 files are taken. The list then repeats them in order, so 2,000 sources
        // appear five times each among 10,000 messages.
        while (it.hasNext() && sources.size() < 2000) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QByteArray raw = f.readAll();
            // Without a newline indexOf gives -1, and mid(0) then leaves the bytes as they are.
            if (raw.startsWith("From ")) // an mbox separator line
                raw = raw.mid(raw.indexOf('\n') + 1);
            sources.append(raw);
        }
    }
    std::vector<mime::MailMessage> out(kMessages);
    for (int i = 0; i < kMessages; ++i)
        out[size_t(i)].loadFromBytes(sources.isEmpty() ? generated(i)
                                                       : sources[i % sources.size()]);
    return out;
}

} // namespace

// Runs the same messages through the step three times: without rules as a baseline, then twice
// with the rules. The difference between the first and the last figure is what the rules cost.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SilentPrompter prompter;
    app::Context ctx(dir.path() + u"/Config"_s, prompter, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    config::Account a;
    // The same address as in the To line of the generated messages, so they arrive as mail for
    // this account.
    a.UserEmail = u"me@example.test"_s;
    ctx.accounts.push_back(a);
    retrieval::MailTransport transport(ctx);
    retrieval::installForwardingRules(ctx, transport);
    // A reference into transport, taken after the rules step was installed there; transport has to
    // outlive every call of run.
    auto& step = transport.steps.applyForwardingRules;

    std::vector<mime::MailMessage> list = messages();
    // Returns the mean time per message in milliseconds and prints the spread, since one slow
    // message would hardly show in a mean over 10,000.
    const auto run = [&] {
        std::vector<double> each;
        // Reserved ahead so that the timed loop doesn't stop to grow the vector.
        each.reserve(list.size());
        const auto start = Clock::now();
        for (mime::MailMessage& m : list) {
            const auto one = Clock::now();
            step(m, 0);
            each.push_back(ms(one));
        }
        const double total = ms(start);
        // Sorted after the total was taken, so the sort isn't counted. The 99th percentile is then
        // index 10000 * 99 / 100 = 9900, with 99 slower messages above it.
        std::sort(each.begin(), each.end());
        std::printf("  %d messages: %.1f ms in all, %.4f ms per message (median %.4f, "
                    "99th percentile %.4f, max %.4f)\n",
                    int(list.size()), total, total / double(list.size()), each[each.size() / 2],
                    each[each.size() * 99 / 100], each.back());
        return total / double(list.size());
    };

    std::printf("rules: %s\n", qEnvironmentVariableIsEmpty("QP_CORPUS_DIR")
                                   ? "generated messages"
                                   : "corpus messages, repeated");
    std::printf("no rule:\n");
    run();
    // Set after the baseline run. The installed step is the same one as before; what changes is
    // the list in the context.
    ctx.lists.forwardRules = rules();
    std::printf("%d rules, none matching:\n", kRules);
    run(); // the first message also parses the rules
    // This run decides the goal and the exit code, because the one before it includes parsing the
    // rules.
    const double perMessage = run();
    const bool ok = perMessage < 1.0;
    std::printf("goal under 1 ms per message: %s\n", ok ? "met" : "NOT met");
    // An entry in the error log or the file of forwarded messages is taken as a sign that a rule
    // matched, in which case the times don't describe the case without a match.
    if (!ctx.errorLog.isEmpty() || QFileInfo::exists(ctx.configPath() + u"b13-forwarded.ini"_s))
        std::printf("unexpected: a rule matched\n");
    return ok ? 0 : 1;
}
