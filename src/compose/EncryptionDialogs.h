// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qp::compose {

// The small windows that building and reading encrypted mail needs in the middle of its work:
// the fake subject and sender (FakeHeadersDialog), the unencrypted body text
// (UnencryptedBodyDialog) and the HTML notice (NoticeDialog). The client implements them with its
// windows, tests with a script.
class EncryptionDialogs {
public:
    virtual ~EncryptionDialogs() = default;

    struct Fakes {
        QString subject;
        QString sender;
    };
    // Both boxes editable with a drop-down of choices; nullopt for "Cancel". The window only
    // accepts two non-empty (trimmed) texts.
    virtual std::optional<Fakes> askFakes(const QString& subject, const QStringList& subjectChoices,
                                          const QString& sender,
                                          const QStringList& senderChoices) = 0;
    // The memo starts with `text`; while sending the window has the "always ask" check box,
    // whose state comes back in `alwaysAsk`. nullopt for "Cancel".
    virtual std::optional<QString> askUnencryptedBodyText(const QString& text,
                                                          const QString& defaultText, bool sending,
                                                          bool& alwaysAsk) = 0;
    // An HTML page under a caption; true when the page's "OK" form was submitted.
    virtual bool showNotice(const QString& caption, const QString& html) = 0;
    // Asked before a received key takes the place of a stored one. Keeping the current key is
    // the default (Enter, Escape, closing the window); true only when the user chooses to
    // replace it. A window that cannot ask keeps the current key.
    virtual bool confirmKeyReplacement(const QString& /*caption*/, const QString& /*text*/) {
        return false;
    }
};

} // namespace qp::compose
