// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace qp::platform {

// One running client per user: a lock file named by the client's fixed GUID in the runtime
// folder. The lock is released when the process ends, also after a crash.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    bool isFirst() const { return first_; }

private:
    std::unique_ptr<QLockFile> lock_;
    bool first_ = false;
};

} // namespace qp::platform
