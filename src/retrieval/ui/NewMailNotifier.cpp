// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ui/NewMailNotifier.h"

#include "retrieval/ui/NotificationSound.h"

#include <QSystemTrayIcon>

namespace qp::retrieval::ui {

// Turns a timer into mail checks and their results into a sound, a balloon and a window. Each
// timeout reaches autoCheckTick, which has the transport check the accounts and hands the returned
// notice to announce. The sound and the balloon go through the two callbacks filled in here, so
// either can be swapped later. The window's restore request is passed on as this object's own
// signal.
NewMailNotifier::NewMailNotifier(retrieval::MailTransport& transport, QObject* parent)
    : QObject(parent), transport_(transport) {
    AutoCheckEmail.setObjectName(QStringLiteral("AutoCheckEmail"));
    connect(&AutoCheckEmail, &QTimer::timeout, this, [this] { autoCheckTick(); });
    connect(&window_, &NewMailWindow::restoreRequested, this, &NewMailNotifier::restoreRequested);
    showBalloon = [this](const QString& title, const QString& text) {
        if (tray_ && tray_->isVisible())
            tray_->showMessage(title, text, QSystemTrayIcon::Information);
    };
    playSound = [](const QString& file) { return playNotificationSound(file); };
}

NewMailNotifier::~NewMailNotifier() = default;

void NewMailNotifier::startAutoCheck(int minutes, bool enabled) {
    // At least one minute, because an interval of 0 would fire whenever the event loop is idle: 0
    // minutes gives 60000 ms, 5 give 300000.
    AutoCheckEmail.setInterval(std::max(1, minutes) * 60000);
    if (enabled)
        AutoCheckEmail.start();
    else
        AutoCheckEmail.stop();
}

void NewMailNotifier::stopAutoCheck() {
    AutoCheckEmail.stop();
}

retrieval::AutoCheckNotice NewMailNotifier::autoCheckTick() {
    // The check pumps the event loop while it waits for servers; a tick arriving meanwhile
    // must not start a second retrieval on the same connection.
    if (checking_ || transport_.retrievalRunning)
        return {};
    checking_ = true;
    const retrieval::AutoCheckNotice notice = transport_.autoCheckTick();
    checking_ = false;
    announce(notice);
    return notice;
}

void NewMailNotifier::announce(const retrieval::AutoCheckNotice& notice) {
    // An empty file name or title leaves that part out, and so does an emptied callback, since
    // calling an empty std::function throws.
    if (!notice.soundFile.isEmpty() && playSound)
        playSound(notice.soundFile);
    if (!notice.balloonTitle.isEmpty() && showBalloon)
        showBalloon(notice.balloonTitle, notice.balloonText);
    if (notice.showNotifyWindow)
        window_.showNotice(notice, transport_.loadNotifyInbox());
}

} // namespace qp::retrieval::ui
