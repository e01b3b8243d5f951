// SPDX-License-Identifier: GPL-3.0-or-later
// The transport's windows offscreen: the new-mail notification window with the automatic
// check's announcement, and the certificate question.
#include "display/ui/MessageListDelegate.h"
#include "mime/MailMessage.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "retrieval/ui/NewMailWindow.h"
#include "retrieval/ui/NotificationSound.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"
#include "transport/ui/CertificateDialog.h"
#include "transport/ui/QtCertificateQuestion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp;
using namespace qp::transport::ui;
using namespace qp::retrieval::ui;
using retrieval::AutoCheckNotice;

// Tests the windows shown around a mail check, using real widgets and no server. A notice goes to
// NewMailNotifier, which plays a sound, shows a balloon or fills NewMailWindow with rows, and a
// restore request from that window travels back out through the notifier. CertificateDialog is
// opened by QtCertificateQuestion, whose answer CertificateTrust remembers for the account. That
// dialog blocks its caller, so whenModal must queue the click before the call that opens it. The
// small builders supply fixed rows, notices and certificate data.
display::MessageListRow row(const QString& subject, QChar state) {
    display::MessageListRow r;
    r.info.subject = subject;
    r.info.from = u"Ann <ann@example.test>"_s;
    r.info.date = u"2024/12/10 10:20"_s;
    r.info.size = 2048;
    r.info.recipient = u"me@example.test"_s;
    r.info.unseen = state;
    r.info.result = true;
    r.address = u"/nowhere/"_s + subject + u".msg"_s;
    return r;
}

// A notice that asks for the window and nothing else: the sound file and balloon texts keep their
// defaults, so a test adds just what it wants on top.
AutoCheckNotice windowNotice(const QString& caption) {
    AutoCheckNotice n;
    n.newMessages = 2;
    n.showNotifyWindow = true;
    n.notifyCaption = caption;
    return n;
}

// Queues an action for the modal dialog that the next call will open. It must run before that
// call, which does not return until the dialog closes; the zero timer then fires inside the
// dialog's own event loop.
template <typename T> void whenModal(std::function<void(T*)> action) {
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A missing or different dialog fails the test. Any other modal window is closed as well,
        // because the blocked caller would otherwise wait forever for an answer.
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected type";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        action(dialog);
    });
}

TEST(NewMailWindow, LooksAsTheNewMailWindowAndSitsCentredOnTop) {
    retrieval::ui::NewMailWindow w;
    EXPECT_EQ(w.size(), QSize(754, 300));
    EXPECT_EQ(w.windowTitle(), u"You Have Got New Email"_s);
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // The title bar offers no button to close, minimise or maximise, so the tests below leave the
    // window by its own buttons, a row or a key.
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint));
    const QStringList captions{u"Subject"_s, u"From"_s, u"Date (yyyy/mm/dd)"_s, u"Size (KB)"_s,
                               u"To"_s};
    const int widths[] = {309, 125, 125, 66, 125};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(w.model().headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(w.lvHeadersN->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(w.lvHeadersN->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.lvHeadersN->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.lvHeadersN->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_NE(qobject_cast<display::ui::MessageListDelegate*>(w.lvHeadersN->itemDelegate()),
              nullptr);
    EXPECT_EQ(w.closebtn->text(), u"Close"_s);
    EXPECT_EQ(w.openbtn->text(), u"Restore"_s);
    EXPECT_EQ(w.openbtn->toolTip(), u"Restore Vextral Quillpost"_s);
    // The default button is what Enter presses, so Enter restores, as the next test checks.
    EXPECT_TRUE(w.openbtn->isDefault());

    // A notice left at its defaults does not ask for the window, so showNotice returns false and
    // stays hidden even though a row is passed.
    AutoCheckNotice quiet;
    EXPECT_FALSE(w.showNotice(quiet, {row(u"a"_s, u'U')}));
    EXPECT_FALSE(w.isVisible());
    const QString caption = u"You Have Got New Email (Some Mailbox(es) couldn't be read)"_s;
    ASSERT_TRUE(
        w.showNotice(windowNotice(caption), {row(u"first"_s, u'S'), row(u"second"_s, u'U')}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), caption);
    ASSERT_EQ(w.model().rowCount(), 2);
    EXPECT_EQ(w.model().index(1, 0).data().toString(), u"second"_s);
    // The state letter of each row decides its unread mark: the first was built with S and counts
    // as read, the second with U and counts as unread.
    EXPECT_FALSE(w.model().index(0, 0).data(display::MessageListModel::UnreadRole).toBool());
    EXPECT_TRUE(w.model().index(1, 0).data(display::MessageListModel::UnreadRole).toBool());
    // Centred in the available area, which leaves out space reserved by the desktop, such as a
    // task bar.
    EXPECT_EQ(w.frameGeometry().center(),
              QGuiApplication::primaryScreen()->availableGeometry().center());

    // The buttons stay centred on every size: "Close" ends 5 pixels left of the middle,
    // "Restore" begins 5 pixels right of it.
    for (const QSize size : {QSize(754, 300), QSize(1001, 420), QSize(420, 180)}) {
        w.resize(size);
        // Whole-number division: a width of 1001 gives a middle of 500, so "Close" must end at 495
        // and "Restore" begin at 505.
        const int middle = w.width() / 2;
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width, so
        // 1 is added to get the edge itself.
        EXPECT_EQ(w.closebtn->geometry().right() + 1, middle - 5) << size.width();
        EXPECT_EQ(w.openbtn->geometry().left(), middle + 5) << size.width();
        EXPECT_LE(w.lvHeadersN->geometry().bottom(), w.closebtn->geometry().top());
    }
}

// Each way out of the window must hide it; the number says whether it also asks for the main
// window. A row click, "Restore" and Enter ask once, "Close" and Esc not at all.
TEST(NewMailWindow, RowAndRestoreBringTheMainWindowBackCloseOnlyCloses) {
    struct Case {
        const char* name;
        std::function<void(retrieval::ui::NewMailWindow&)> act;
        int restores;
    };
    const std::vector<Case> cases{
        {"row click",
         [](NewMailWindow& w) {
             const QRect cell = w.lvHeadersN->visualRect(w.model().index(1, 2));
             // The click goes to the viewport, because that is the widget of a table view that
             // receives the mouse and whose coordinates visualRect() uses.
             QTest::mouseClick(w.lvHeadersN->viewport(), Qt::LeftButton, {}, cell.center());
         },
         1},
        {"Restore", [](NewMailWindow& w) { QTest::mouseClick(w.openbtn, Qt::LeftButton); }, 1},
        {"Enter", [](NewMailWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, 1},
        {"Close", [](NewMailWindow& w) { QTest::mouseClick(w.closebtn, Qt::LeftButton); }, 0},
        {"Esc", [](NewMailWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        // Every case needs its own window and spy, since the action hides the window and the count
        // must start at zero.
        retrieval::ui::NewMailWindow w;
        QSignalSpy restores(&w, &NewMailWindow::restoreRequested);
        ASSERT_TRUE(w.showNotice(windowNotice(u"You Have Got New Email "_s),
                                 {row(u"a"_s, u'U'), row(u"b"_s, u'S')}));
        // The window has to be on screen before the input is sent, so that its rows are laid out
        // and their rectangles are real.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        c.act(w);
        EXPECT_EQ(restores.count(), c.restores) << c.name;
        EXPECT_FALSE(w.isVisible()) << c.name;
    }
}

// Stands for a main window that is not visible; whatever else the view offers keeps its default
// behaviour.
struct HiddenWindow : retrieval::RetrievalView {
    bool windowVisible() const override { return false; }
};

// Follows one notifier through a window notice, a balloon notice, the timer settings and two
// ticks. The steps build on each other: the counts of sounds and balloons run on, and the same
// window is looked at again after later announcements.
TEST(NewMailNotifier, AnnouncesWithSoundBalloonOrTheWindowFilledFromTheGlobalInbox) {
    test::TestContext t;
    t->setMainPassword(u"notify"_s);
    config::Account pop;
    pop.UserEmail = u"pop@example.test"_s;
    pop.POPActive = false; // the automatic check below has no server to ask
    t->accounts.push_back(pop);
    // The account's folder is named after its address, and the messages must be stored there
    // before the notice is announced, because the window's rows are read from stored mail.
    const QString inbox = store::getLocalFoldersRoot(*t) + pop.UserEmail + u'/';
    QDir().mkpath(inbox);
    for (const char* subject : {"One", "Two"}) {
        mime::MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(
            QByteArray("From: a@example.test\r\nTo: pop@example.test\r\nSubject: ") + subject +
            "\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\n\r\nHi\r\n"));
        store::StoreOptions o;
        // Both messages carry the same date, so the subject is added to keep their base names
        // apart.
        o.baseName = u"20241210102030"_s + QString::fromLatin1(subject);
        ASSERT_EQ(store::storeMessage(*t, inbox, m, o), store::StoreResult::Stored);
    }
    HiddenWindow view;
    retrieval::MailTransport transport(*t, &view);
    retrieval::ui::NewMailNotifier notifier(transport);
    QStringList balloons, sounds;
    // Both outputs are replaced by recorders before the first announcement, so the test needs
    // neither a system tray nor a sound player.
    notifier.showBalloon = [&](const QString& title, const QString& text) {
        balloons << title + u'|' + text;
    };
    notifier.playSound = [&](const QString& file) {
        sounds << file;
        // True reports the sound as played.
        return true;
    };
    QSignalSpy restores(&notifier, &NewMailNotifier::restoreRequested);

    AutoCheckNotice n = windowNotice(u"You Have Got New Email "_s);
    n.soundFile = u"/snd/youHaveGotEmail.wav"_s;
    notifier.announce(n);
    EXPECT_EQ(sounds, QStringList{u"/snd/youHaveGotEmail.wav"_s});
    EXPECT_TRUE(balloons.isEmpty());
    // A reference to the notifier's own window, kept for the rest of the test to see whether later
    // notices open it again.
    retrieval::ui::NewMailWindow& w = notifier.notifyWindow();
    ASSERT_TRUE(w.isVisible());
    // The notice carries a count and a caption but no messages, so these two rows can come only
    // from the mail stored above.
    ASSERT_EQ(w.model().rowCount(), 2);
    EXPECT_TRUE(w.model().index(0, 0).data(display::MessageListModel::UnreadRole).toBool());
    // The click is on the window, but the spy listens to the notifier, so this checks that the
    // request is passed on. It also hides the window, which the balloon part relies on.
    QTest::mouseClick(w.openbtn, Qt::LeftButton);
    EXPECT_EQ(restores.count(), 1);

    // This notice has balloon texts but no sound file and no wish for the window, so the sound
    // count stays at 1 and the window stays hidden.
    AutoCheckNotice b;
    b.newMessages = 3;
    b.balloonTitle = u"You Have Got Email (3)!"_s;
    b.balloonText = u"Click the Vextral Quillpost icon in the system tray to restore it."_s;
    notifier.announce(b);
    EXPECT_EQ(balloons, QStringList{b.balloonTitle + u'|' + b.balloonText});
    EXPECT_EQ(sounds.size(), 1);
    EXPECT_FALSE(w.isVisible());

    // The timer: minutes x 60000 ms, running exactly when asked; at least a minute.
    notifier.startAutoCheck(7, true);
    EXPECT_TRUE(notifier.autoCheckEnabled());
    // Seven minutes become 420000 ms. Zero minutes are raised to one, which keeps the timer from
    // firing without pause.
    EXPECT_EQ(notifier.AutoCheckEmail.interval(), 7 * 60000);
    notifier.startAutoCheck(0, true);
    EXPECT_EQ(notifier.AutoCheckEmail.interval(), 60000);
    notifier.startAutoCheck(7, false);
    EXPECT_FALSE(notifier.autoCheckEnabled());

    // A tick while a retrieval runs does nothing; otherwise the check runs (no active
    // account here: nothing new, nothing announced).
    t->newMailFolders = {u"untouched"_s};
    transport.retrievalRunning = true;
    // Status 2 is what a tick returns when it finds a retrieval already running.
    EXPECT_EQ(notifier.autoCheckTick().status, 2);
    EXPECT_EQ(t->newMailFolders, QStringList{u"untouched"_s});
    transport.retrievalRunning = false;
    const AutoCheckNotice none = notifier.autoCheckTick();
    EXPECT_EQ(none.newMessages, 0);
    EXPECT_TRUE(t->newMailFolders.isEmpty());
    EXPECT_EQ(balloons.size(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(t.prompter.log.isEmpty());
}

// Looks for a player in a search path that the test controls, adding one player at a time to see
// which is chosen.
TEST(NotificationSound, PlaysThroughPaplayOrAplayWhenPresentElseNothing) {
    QTemporaryDir bin;
    QTemporaryDir sounds;
    const QString wav = sounds.filePath(u"youHaveGotEmail.wav"_s);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A few bytes are enough, as the file has to exist but is never really played.
    f.write("RIFF");
    f.close();
    // Puts a small script under the player's name into the private folder. It must be marked
    // executable, or it would not count as a program that can be run.
    const auto install = [&](const QString& name) {
        QFile exe(bin.filePath(name));
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\nexit 0\n");
        exe.close();
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    // The search path now holds the private folder alone, so players installed on the machine are
    // not found. This affects the whole process, hence the old value is kept and put back at the
    // end.
    qputenv("PATH", bin.path().toLocal8Bit());
    EXPECT_TRUE(retrieval::ui::soundPlayerCommand(wav).isEmpty());
    EXPECT_FALSE(retrieval::ui::playNotificationSound(wav));
    install(u"aplay"_s);
    EXPECT_EQ(retrieval::ui::soundPlayerCommand(wav),
              (QStringList{bin.filePath(u"aplay"_s), u"-q"_s, wav}));
    // With both present paplay wins. It gets just the file, while aplay is also given -q.
    install(u"paplay"_s);
    EXPECT_EQ(retrieval::ui::soundPlayerCommand(wav),
              (QStringList{bin.filePath(u"paplay"_s), wav}));
    // Both players are installed by now, so the empty command is due to the missing file or the
    // empty name alone.
    EXPECT_TRUE(retrieval::ui::soundPlayerCommand(sounds.filePath(u"missing.wav"_s)).isEmpty());
    EXPECT_TRUE(retrieval::ui::soundPlayerCommand(QString()).isEmpty());
    qputenv("PATH", path);
}

// One certificate problem with two reasons, used both for the dialog itself and for the questions
// asked through it, so the tests can compare against the same values.
transport::net::CertificateProblem problem() {
    transport::net::CertificateProblem p;
    p.account = u"ann@example.test"_s;
    p.host = u"mail.example.test"_s;
    p.port = 993;
    p.fingerprint = u"AB:CD:EF:01"_s;
    p.subject = u"CN=mail.example.test"_s;
    p.issuer = u"CN=Nobody's CA"_s;
    p.expires = QDateTime(QDate(2031, 5, 6), QTime(7, 8), Qt::UTC);
    p.reasons = {u"The certificate is self-signed, and untrusted"_s,
                 u"The host name did not match"_s};
    return p;
}

TEST(CertificateDialog, ShowsTheCertificateAndRefusesUnlessAccepted) {
    CertificateDialog w;
    w.setProblem(problem());
    EXPECT_EQ(w.windowTitle(), u"Server Certificate"_s);
    EXPECT_EQ(w.HeadingLabel->text(),
              u"The identity of the server mail.example.test:993 could not be verified."_s);
    // The reasons are joined with a line break, one to a line; the comma inside the first one does
    // not split it.
    EXPECT_EQ(w.ReasonsLabel->text(),
              u"The certificate is self-signed, and untrusted\nThe host name did not match"_s);
    EXPECT_EQ(w.FingerprintLabel->text(), u"AB:CD:EF:01"_s);
    EXPECT_EQ(w.SubjectLabel->text(), u"CN=mail.example.test"_s);
    EXPECT_EQ(w.IssuerLabel->text(), u"CN=Nobody's CA"_s);
    // The test asks for some expiry text and leaves its date format open.
    EXPECT_FALSE(w.ExpiryLabel->text().isEmpty());
    EXPECT_TRUE(w.QuestionLabel->text().endsWith(
        u"Do you want to trust this certificate for the account ann@example.test?"_s));
    EXPECT_EQ(w.AcceptBtn->text(), u"Accept for this account"_s);
    EXPECT_EQ(w.RefuseBtn->text(), u"Refuse"_s);
    // Refuse is the default button, so pressing Enter without reading does not accept the
    // certificate.
    EXPECT_TRUE(w.RefuseBtn->isDefault());
    EXPECT_FALSE(w.AcceptBtn->isDefault());

    struct Case {
        const char* name;
        std::function<void(CertificateDialog*)> act;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"Accept", [](CertificateDialog* d) { QTest::mouseClick(d->AcceptBtn, Qt::LeftButton); },
         true},
        {"Refuse", [](CertificateDialog* d) { QTest::mouseClick(d->RefuseBtn, Qt::LeftButton); },
         false},
        {"Enter", [](CertificateDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, false},
        {"Esc", [](CertificateDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
    };
    QtCertificateQuestion question;
    for (const Case& c : cases) {
        // Capturing by reference is fine here: the action runs while acceptCertificate() below is
        // still blocked, so the case it refers to is still alive.
        whenModal<CertificateDialog>([&](CertificateDialog* d) {
            EXPECT_EQ(d->FingerprintLabel->text(), u"AB:CD:EF:01"_s);
            c.act(d);
        });
        EXPECT_EQ(question.acceptCertificate(problem()), c.accepted) << c.name;
    }
}

// Asks twice about the same certificate, refusing and then accepting, and then checks from a
// second trust object what was kept.
TEST(CertificateDialog, AnAcceptedCertificateIsRememberedForTheAccountWithoutAnotherQuestion) {
    test::TestContext t;
    t->setMainPassword(u"trust"_s);
    QtCertificateQuestion question;
    transport::net::CertificateTrust trust(*t, &question);
    const auto p = problem();
    whenModal<CertificateDialog>(
        [](CertificateDialog* d) { QTest::mouseClick(d->RefuseBtn, Qt::LeftButton); });
    EXPECT_FALSE(trust.askAndRemember(p));
    // A refusal is not kept as an acceptance, and it does not settle the matter: the next call for
    // the same certificate opens the dialog again.
    EXPECT_FALSE(trust.isAccepted(p.account, p.host, p.port, p.fingerprint));
    whenModal<CertificateDialog>(
        [](CertificateDialog* d) { QTest::mouseClick(d->AcceptBtn, Qt::LeftButton); });
    EXPECT_TRUE(trust.askAndRemember(p));

    // A new object on the same session has seen neither answer, so what it knows must come from
    // what the first one saved.
    transport::net::CertificateTrust nextRun(*t, &question);
    EXPECT_TRUE(nextRun.isAccepted(p.account, p.host, p.port, p.fingerprint));
    // The acceptance holds for the account and fingerprint it was given for: another account on
    // the same server, or another fingerprint for the same account, is not covered.
    EXPECT_FALSE(nextRun.isAccepted(u"bob@example.test"_s, p.host, p.port, p.fingerprint));
    EXPECT_FALSE(nextRun.isAccepted(p.account, p.host, p.port, u"AB:CD:EF:02"_s));
    EXPECT_TRUE(t.prompter.log.isEmpty()); // the window asked, not the prompter's Yes/No
}

} // namespace
