// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/OnlineMessageCommands.h"

#include <QStringList>
#include <vector>

namespace qp::store {
struct CurrentFolder;
}

namespace qp::app {

// What a drop of messages on a folder came to.
struct TransferResult {
    int arrived = 0;   // messages that reached the target
    QStringList moved; // the rows' addresses of the messages that left their folder
    bool failed = false;
};

// Copies, or with move moves, messages onto a folder of the tree, in every direction: local
// files are copied or appended (APPEND), messages of the target's own account are copied or
// moved by the server (MOVE where offered, else COPY and a delete), messages of other
// accounts are fetched where their offline copy is missing and appended. A message leaves
// its folder only once it exists in the target: moved local files go, and online messages
// are deleted from their server without a Trash copy, after their copy arrived.
TransferResult transferMessages(Context& ctx, retrieval::MailTransport& transport,
                                OnlineMessageCommands& commands,
                                const std::vector<MessageRef>& messages,
                                const store::CurrentFolder& target, bool move);

} // namespace qp::app
