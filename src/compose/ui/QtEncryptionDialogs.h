// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include "compose/EncryptionDialogs.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose::ui {

// The encryption dialogs of the running client: FakeHeadersDialog, UnencryptedBodyDialog and
// NoticeDialog, modal over the owner window.
class QtEncryptionDialogs : public EncryptionDialogs {
public:
    QtEncryptionDialogs(const keys::KeysContext& ctx, QWidget* owner);

    std::optional<Fakes> askFakes(const QString& subject, const QStringList& subjectChoices,
                                  const QString& sender, const QStringList& senderChoices) override;
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString& defaultText,
                                                  bool sending, bool& alwaysAsk) override;
    bool showNotice(const QString& caption, const QString& html) override;
    // "Keep the current key" (the default and Escape) or "Replace it with the new key".
    bool confirmKeyReplacement(const QString& caption, const QString& text) override;

    std::function<void(const QString&)> openHelp = resources::helpOpener();

private:
    const keys::KeysContext& ctx_;
    QPointer<QWidget> owner_;
};

} // namespace qp::compose::ui
