// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace qp::display {
struct MessageListRow;
}
namespace qp::mime {
class MailMessage;
}
namespace qp::retrieval {
class MailTransport;
}

namespace qp::app {

class Context;

// Loads the message of a list row for display, without a window: a local message file (its
// record marked read), or an online message from its offline copy or from the server, which
// is then kept as an offline copy. An online message that becomes read is marked so in its
// offline record and in the folder's header cache; the server is told when the user reads it
// there, not here.
class MessageLoader {
public:
    enum class Outcome {
        Loaded,
        Unreadable,        // the file is missing or does not decrypt
        GoneFromServer,    // an online message the server no longer has
        ServerUnreachable, // an online message without an offline copy, and no connection
    };
    struct Result {
        Outcome outcome = Outcome::Unreadable;
        QString path;            // the message file (an online message's offline copy)
        bool becameRead = false; // the row was unread and is read now
        QString accountEmail;    // an online message's account
        // An online message fetched just now: in hand, whether or not keeping its copy worked.
        std::shared_ptr<mime::MailMessage> fetched;
    };

    MessageLoader(Context& ctx, retrieval::MailTransport& transport);

    // All but reading the message file, which for a big message is left to a worker thread:
    // the row marked read, an online message without an offline copy fetched and kept.
    // Outcome Loaded then means the file at path is there to be read.
    Result locate(const display::MessageListRow& row);
    // locate, then the file read into message.
    Result load(const display::MessageListRow& row, mime::MailMessage& message);

private:
    Result locateOnline(const display::MessageListRow& row);

    Context& ctx_;
    retrieval::MailTransport& transport_;
};

} // namespace qp::app
