// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/SuspendWatcher.h"

#include <QDBusConnection>

namespace qp::app::ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
} // namespace

SuspendWatcher::SuspendWatcher(QObject* parent) : QObject(parent) {}

bool SuspendWatcher::enable(bool value) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (value && !enabled_) {
        // A failed attempt leaves enabled_ false, so a later call tries again.
        enabled_ = bus.isConnected() && bus.connect(kService, kPath, kInterface, kSignal, this,
                                                    SLOT(prepareForSleep(bool)));
        return enabled_;
    }
    if (!value && enabled_) {
        // The arguments must equal those given to connect(), or the subscription would stay.
        bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
        enabled_ = false;
    }
    // Also reached when the state already fits, so enabling twice does not subscribe twice.
    return true;
}

void SuspendWatcher::prepareForSleep(bool start) {
    // logind sends true before sleep and false after waking; only the first is passed on.
    if (start)
        Q_EMIT suspending();
}

} // namespace qp::app::ui
