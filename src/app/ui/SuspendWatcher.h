// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace qp::app::ui {

// Tells when the computer is about to suspend, from logind's PrepareForSleep signal on the
// system bus. Without a system bus (containers, some desktops) it stays silent.
class SuspendWatcher : public QObject {
    Q_OBJECT
public:
    explicit SuspendWatcher(QObject* parent = nullptr);
    bool enable(bool value);
    bool isEnabled() const { return enabled_; }

Q_SIGNALS:
    void suspending();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool enabled_ = false;
};

} // namespace qp::app::ui
