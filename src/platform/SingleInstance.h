// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace qp::platform {

// One running client per data folder: a lock file in the runtime folder, named by the client's
// fixed GUID and a digest of the data folder, so that two users or two portable copies run side
// by side while a second start on the same data stays out. The lock is released when the process
// ends, also after a crash. The first instance
// also listens on a local socket beside the lock (this user only), so that a second start can
// ask it to come to the front instead of leaving the user with a message alone.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    // The lock's name for `dataFolder`: the same for every spelling of one folder (relative,
    // "..", symbolic links), also before the folder exists.
    static QString nameFor(const QString& guid, const QString& dataFolder);
    ~SingleInstance();
    bool isFirst() const { return first_; }

    // First instance: calls `onActivate` (on the event loop) whenever another start asks.
    bool listen(std::function<void()> onActivate);
    // Another instance: asks the first one to come to the front; false when it did not answer.
    bool activateFirst() const;

private:
    QString socketPath() const;

    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool first_ = false;
};

} // namespace qp::platform
