// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the settings windows: "Account Settings" with 20 accounts and "Preferences", from
// the command to the painted window (goal: under 100 ms each): the first opening, then the
// median of nine more.
#include "BenchSupport.h"
#include "app/Context.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/PreferencesDialog.h"
#include "retrieval/MailTransport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>
#include <vector>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SilentPrompter quiet;
    app::Context ctx(dir.path() + u"/Config"_s, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    for (int i = 0; i < 20; ++i) {
        config::Account a;
        a.UserEmail = u"user%1@example.org"_s.arg(i);
        a.Id_Login_UserName = u"user%1"_s.arg(i);
        a.Pop3ServerName = u"mail.example.org"_s;
        a.Pop3ServerIMAP = i % 2 == 0;
        a.SmtpServerName = u"smtp.example.org"_s;
        ctx.accounts.push_back(a);
    }
    retrieval::MailTransport transport(ctx);

    // The first opening (fonts and styles still to be loaded) and the median of the others.
    const auto timed = [&](auto open) {
        std::vector<double> runs;
        for (int r = 0; r < 10; ++r) {
            const auto t0 = Clock::now();
            open();
            runs.push_back(ms(t0));
        }
        const double first = runs.front();
        runs.erase(runs.begin());
        return std::pair{first, median(runs)};
    };
    const auto accounts = timed([&] {
        app::ui::AccountSettingsDialog d(ctx, transport);
        d.show();
        d.repaint();
        d.reject();
    });
    const auto preferences = timed([&] {
        app::ui::PreferencesDialog d(ctx);
        d.show();
        d.repaint();
        d.reject();
    });
    std::printf("%-40s first %6.1f ms, then %6.1f ms  (goal 100 ms)\n",
                "Account Settings, 20 accounts", accounts.first, accounts.second);
    std::printf("%-40s first %6.1f ms, then %6.1f ms  (goal 100 ms)\n", "Preferences",
                preferences.first, preferences.second);
    return 0;
}
