// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with 100,000 stored messages in a POP3 inbox: from launch to the password prompt,
// and from the typed password to the Global Inbox shown (listed and sorted).
#include "BenchSupport.h"
#include "app/Context.h"
#include "app/ui/MainWindow.h"
#include "config/AccountsFile.h"
#include "store/LocalFolders.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

// Answers the password prompt and notes when it was asked.
class TimedPrompter : public SilentPrompter {
public:
    QString askPassword(int) override {
        askedAt = Clock::now();
        return u"bench password"_s;
    }
    bool confirmYesNo(const QString&) override { return true; }
    Clock::time_point askedAt;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString config = dir.path() + u"/Config"_s;
    {
        SilentPrompter quiet;
        app::Context ctx(config, quiet, dir.path());
        ctx.setMainPassword(u"bench password"_s);
        config::Account pop;
        pop.UserEmail = u"me@pop.example.org"_s;
        ctx.accounts = {pop};
        config::saveAccounts(ctx);
        store::ensureSpecialFolders(ctx);
        const QString inbox = store::getLocalFoldersRoot(ctx) + pop.UserEmail + u'/';
        QDir().mkpath(inbox);
        fillFolder(inbox, 100000, ctx.mainPassword());
        ctx.folderCache.rebuild(ctx, inbox);
    }
    TimedPrompter prompter;
    const auto launched = Clock::now();
    app::Context ctx(config, prompter, dir.path());
    app::ui::MainWindow window(ctx);
    if (!window.startUp())
        return 1;
    const double toPrompt =
        std::chrono::duration<double, std::milli>(prompter.askedAt - launched).count();
    window.show(); // the first show lists the Global Inbox
    QApplication::processEvents();
    const double toInbox = ms(prompter.askedAt);
    std::printf("start-up to the password prompt: %.1f ms\n", toPrompt);
    std::printf("password to the Global Inbox shown (%d messages): %.1f ms\n",
                window.listModel().rowCount(), toInbox);
    window.close();
    return 0;
}
