// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/MailTransport.h"
#include "retrieval/ui/NewMailWindow.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

namespace qp::retrieval::ui {

// The automatic mail check while the main window sits in the notification area: the timer
// `AutoCheckEmail`, and the announcement of what a check found (balloon, sound, the
// notification window).
class NewMailNotifier : public QObject {
    Q_OBJECT
public:
    explicit NewMailNotifier(retrieval::MailTransport& transport, QObject* parent = nullptr);
    ~NewMailNotifier() override;

    // The icon whose balloons announce (the main window's; none: no balloons).
    void setTrayIcon(QSystemTrayIcon* tray) { tray_ = tray; }
    // Minimising to the notification area: the interval is `minutes` x 60000 ms and the timer
    // runs exactly when `enabled` (ACEmailTime, ACWhileinSTray).
    void startAutoCheck(int minutes, bool enabled);
    // Restoring the window stops it.
    void stopAutoCheck();
    // What RetrievalView::autoCheckTimerEnabled reports.
    bool autoCheckEnabled() const { return AutoCheckEmail.isActive(); }

    // One tick: the check of the active accounts, then its announcement. A tick that comes
    // while a retrieval still runs is skipped.
    retrieval::AutoCheckNotice autoCheckTick();
    // The balloon, the sound and the window a notice asks for.
    void announce(const retrieval::AutoCheckNotice& notice);

    NewMailWindow& notifyWindow() { return window_; }
    QTimer AutoCheckEmail;

    // Replaceable for tests; by default the tray icon's balloon and playNotificationSound.
    std::function<void(const QString& title, const QString& text)> showBalloon;
    std::function<bool(const QString& wavFile)> playSound;

Q_SIGNALS:
    // A row or "Restore" of the notification window was clicked.
    void restoreRequested();

private:
    retrieval::MailTransport& transport_;
    NewMailWindow window_;
    QPointer<QSystemTrayIcon> tray_;
    bool checking_ = false;
};

} // namespace qp::retrieval::ui
