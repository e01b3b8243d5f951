// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace qp::app {
class Context;
}
namespace qp::retrieval {
class MailTransport;
}
namespace qp::display::ui {
class MessagePane;
}

namespace qp::app::ui {

class MessageEditor;

// ReplyBtnClick: the editor filled with the answer to the message the pane shows. The folder
// is the shown message's local folder (empty for an online message); a reply sent is filed
// there when the options say so.
MessageEditor* replyToShownMessage(Context& ctx, retrieval::MailTransport& transport,
                                   display::ui::MessagePane& pane, const QString& folder,
                                   QWidget* parent);

// ForwardBtnClick: asks for the account and the destination, builds the forward (encrypted for
// a contact who takes encrypted mail) and sends it at once. checkEncrypted: the main window's
// refusal of a message whose encrypted body is still attached. True when it was sent.
bool forwardShownMessage(Context& ctx, retrieval::MailTransport& transport,
                         display::ui::MessagePane& pane, bool checkEncrypted, QWidget* parent,
                         const QString& givenDestination = {}, int givenAccount = -1);

} // namespace qp::app::ui
