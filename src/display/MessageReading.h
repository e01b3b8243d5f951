// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageBody.h"

#include <QString>
#include <functional>

class QObject;

namespace qp::display {

// A stored message read for display: decrypted, parsed and its body lists made. For a message
// of megabytes this takes a second or more, so it is the part done away from the window.
struct ReadMessage {
    bool ok = false; // false: the file is missing or does not decrypt
    MailMessage message;
    DisplayContent content;
};

ReadMessage readMessageForDisplay(const QString& path, const QString& mainPassword,
                                  int plainOrHTML);

// Message files from this size on are read on a worker thread; smaller ones take a few
// milliseconds and are read at once, so the pane never flickers through a waiting state.
inline constexpr qint64 kReadInBackgroundFrom = 512 * 1024;

// Reads the message and hands it to `done`: at once for a small file (before this returns),
// else on the application's thread once a worker has read it. Nothing is called when the
// receiver is gone by then. True when the reading went to the background.
bool readMessageInBackground(QObject* receiver, const QString& path, const QString& mainPassword,
                             int plainOrHTML, std::function<void(ReadMessage&&)> done);

} // namespace qp::display
