// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/ui/QtEncryptionDialogs.h"

#include "compose/ui/FakeHeadersDialog.h"
#include "compose/ui/UnencryptedBodyDialog.h"
#include "keys/KeysContext.h"
#include "keys/ui/NoticeDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace qp::compose::ui {

// Answers the questions of the encryption code with real windows, each made for one call and
// placed over the owner. The two text dialogs return no value when they are not accepted, which a
// caller can tell from an empty text. The context is held by reference and must outlive this
// object. The owner is a guarded pointer, so once that window is destroyed, later dialogs simply
// have no parent.
QtEncryptionDialogs::QtEncryptionDialogs(const keys::KeysContext& ctx, QWidget* owner)
    : ctx_(ctx), owner_(owner) {}

std::optional<EncryptionDialogs::Fakes>
QtEncryptionDialogs::askFakes(const QString& subject, const QStringList& subjectChoices,
                              const QString& sender, const QStringList& senderChoices) {
    FakeHeadersDialog dialog(owner_);
    dialog.setValues(subject, subjectChoices, sender, senderChoices);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Fakes{dialog.subject(), dialog.sender()};
}

std::optional<QString> QtEncryptionDialogs::askUnencryptedBodyText(const QString& text,
                                                                   const QString& defaultText,
                                                                   bool sending, bool& alwaysAsk) {
    // The font is read from the options at each call, so a changed setting shows in the next
    // dialog.
    QFont font(ctx_.options.DTextFName);
    font.setPointSize(ctx_.options.DTextFSize);
    UnencryptedBodyDialog dialog(text, defaultText, sending, font, owner_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Written only after OK; on Cancel the caller's value stays as it was.
    alwaysAsk = dialog.alwaysAsk();
    return dialog.text();
}

bool QtEncryptionDialogs::showNotice(const QString& caption, const QString& html) {
    keys::ui::NoticeDialog window(owner_);
    // Has to be set before showMessage, which runs the window.
    window.openHelp = openHelp;
    return window.showMessage(caption, html);
}

bool QtEncryptionDialogs::confirmKeyReplacement(const QString& caption, const QString& text) {
    using namespace Qt::Literals::StringLiterals;
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, owner_);
    // The names and addresses come from mail: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* keep = box.addButton(u"Keep the current key"_s, QMessageBox::RejectRole);
    QPushButton* replace = box.addButton(u"Replace it with the new key"_s, QMessageBox::AcceptRole);
    box.setDefaultButton(keep);
    // Escape counts as keeping the key, so true needs a click on the replace button.
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == replace;
}

} // namespace qp::compose::ui
