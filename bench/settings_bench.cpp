// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the settings windows: "Account Settings" with 20 accounts and "Preferences", from
// the command to the painted window (goal: under 100 ms each): the first opening, then the
// median of nine more. Then, against the test harness's servers on loopback, the window's
// "Check" of an incoming server (IMAPS, POP3S: connect, TLS, log-in, log-out) and of the
// outgoing one (SMTP, STARTTLS, AUTH, QUIT) (goal: under 300 ms), and the look-up of a
// domain's published settings (local DNS, autoconfig over HTTPS).
#include "BenchHarness.h"
#include "BenchSupport.h"
#include "app/Context.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/PreferencesDialog.h"
#include "retrieval/MailTransport.h"
#include "transport/net/DomainSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>
#include <vector>

using namespace qp;
using namespace qp::bench;
using namespace Qt::Literals::StringLiterals;

// Times two dialogs and then the network work behind one of them, all through the helper timed,
// which runs an action ten times and keeps the first figure apart. The windows come first and need
// no server. The harness is started after their figures are printed, and the shared transport and
// context are then pointed at it. A single Account Settings window stays open for the checks and
// the look-up, so its opening is not part of their times. The checks share its fields, so their
// order and what each one changes beforehand matter.
int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform already chosen in the environment is kept, so the windows can also be measured on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SilentPrompter quiet;
    app::Context ctx(dir.path() + u"/Config"_s, quiet, dir.path());
    ctx.setMainPassword(u"bench password"_s);
    // Even numbers become IMAP accounts and odd ones POP3, ten of each.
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
        // The first run is removed before the median, so the second figure is the middle one of
        // nine sorted times, the fifth.
        const double first = runs.front();
        runs.erase(runs.begin());
        return std::pair{first, median(runs)};
    };
    // Building and destroying the window count too, as the dialog lives inside the timed action.
    // repaint() paints at once, whereas show() alone would leave the painting to an event loop
    // that is not running here.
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

    bench::Harness harness;
    if (!harness.start()) {
        std::printf("the test harness's servers did not start (as root, with the test packages "
                    "installed): no server checks\n");
        // Ends with success, since the window figures above are already complete without servers.
        return 0;
    }
    const bench::Servers& s = *harness.servers;
    const auto authorities = QSslCertificate::fromPath(s.caCertificate);
    // The reference is good for all the checks, because the certificates live until main ends.
    transport.adjustSettings = [&](transport::net::ServerSettings& settings) {
        settings.extraAuthorities = authorities;
    };
    ctx.domainSettingsNameserver = s.dnsServer;
    app::ui::AccountSettingsDialog d(ctx, transport);
    d.show();
    d.addAccount(u"benchuser@example.test"_s);
    d.POPServer->setText(u"localhost"_s);
    d.Account->setText(u"benchuser"_s);
    d.Password->setText(s.password);
    d.security->setCurrentIndex(2);
    d.SMTPServer->setText(u"localhost"_s);
    d.SMTPPort->setText(QString::number(s.smtp));
    d.smtpSSL->setCurrentIndex(3);
    d.cboAuthType->setCurrentIndex(1);
    d.edtAccount->setText(u"benchuser"_s);
    d.edtPassword->setText(s.password);
    bool allPassed = true;
    // Applies prepare once, outside the clock, and times test ten times. test() stands to the left
    // of && so that it runs even after an earlier failure. The other way round, the remaining runs
    // would skip the connection and time nothing.
    const auto check = [&](const char* what, auto prepare, auto test) {
        prepare();
        const auto result = timed([&] { allPassed = test() && allPassed; });
        std::printf("%-40s first %6.1f ms, then %6.1f ms  (goal 300 ms)\n", what, result.first,
                    result.second);
    };
    check(
        "Check: IMAP, implicit TLS",
        [&] {
            // The port is written after the protocol is chosen, so whatever the change of index
            // sets off, the harness's port is the one that stands.
            d.IMAPPOP->setCurrentIndex(1);
            d.POPPort->setText(QString::number(s.imaps));
        },
        [&] { return d.checkIncoming(); });
    check(
        "Check: POP3, implicit TLS",
        [&] {
            // Only protocol and port change from the IMAP check. Server, user, password and
            // security stay as entered above.
            d.IMAPPOP->setCurrentIndex(0);
            d.POPPort->setText(QString::number(s.pop3s));
        },
        [&] { return d.checkIncoming(); });
    // Nothing to prepare: the outgoing fields were filled in before the first check.
    check(
        "Check: SMTP, STARTTLS and AUTH", [] {}, [&] { return d.checkOutgoing(); });
    // A refused connection or log-in can end early and look fast, hence the warning beside the
    // figures.
    if (!allPassed)
        std::printf("  (a check failed: the figures above are not those of a log-in)\n");

    const auto lookup = timed([&] {
        d.lookUpPublishedSettings(u"benchuser@example.test"_s);
        // The look-up works asynchronously, so the loop waits for its finished signal to time all
        // of it. One that has already ended is not waited for, as its signal would not come again
        // and the loop would never quit.
        if (d.settingsLookup() && d.settingsLookup()->isRunning()) {
            QEventLoop loop;
            QObject::connect(d.settingsLookup(), &transport::net::SettingsLookup::finished, &loop,
                             &QEventLoop::quit);
            loop.exec();
        }
    });
    // "found" or "NOT FOUND" tells the outcome of the last of the ten look-ups.
    std::printf("%-40s first %6.1f ms, then %6.1f ms  (%s)\n", "Published settings (DNS, HTTPS)",
                lookup.first, lookup.second,
                d.settingsLookup() && d.settingsLookup()->result() ? "found" : "NOT FOUND");
    d.reject();
    return 0;
}
