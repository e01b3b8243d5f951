// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace qp::app {
class Context;
}

namespace qp::app::ui {

class PasswordChangeDialog;

class ProgressDialog;

// The prompter of the running client: Qt message boxes, input and file dialogs, the access
// dialog, the wrong-password page and the progress windows.
class QtPrompter : public platform::Prompter {
public:
    explicit QtPrompter(QWidget* owner = nullptr);
    ~QtPrompter() override;

    // The window that dialogs are centred over and modal to.
    void setOwner(QWidget* owner) { owner_ = owner; }
    // The context gives the fixed key for "&Default" and the abort flag that Cancel raises.
    // It is set after construction because the context itself takes the prompter.
    void setContext(Context* ctx) { ctx_ = ctx; }

    void information(const QString& text) override;
    void warning(const QString& text) override;
    void error(const QString& text) override;
    bool confirmYesNo(const QString& text) override;
    bool confirmYesCancel(const QString& text) override;
    Answer confirmYesNoCancel(const QString& text) override;
    std::optional<QString> inputText(const QString& title, const QString& label,
                                     const QString& initial) override;
    QStringList chooseOpenFiles(const QString& title, const QString& filter) override;
    QString chooseSaveFile(const QString& title, const QString& filter,
                           const QString& proposedName) override;
    QString chooseFolder(const QString& title) override;
    void openExternally(const QString& path) override;
    void showText(const QString& title, const QString& text) override;
    QString askPassword(int mode) override;
    WrongPasswordChoice showWrongPassword() override;
    void beginProgress(const ProgressSpec& progress) override;
    bool stepProgress(int position, const QString& text = {}) override;
    void endProgress() override;

    // The client's filters are "description|pattern" pairs joined by "|"; Qt wants
    // "description (pattern)" entries joined by ";;".
    static QString toQtFilter(const QString& filter);

    // The progress window while one is open (the re-encryption window for a password change).
    ProgressDialog* progressWindow() const { return avance_.get(); }
    app::ui::PasswordChangeDialog* passwordChangeWindow() const { return passwordChange_.get(); }

private:
    QPointer<QWidget> owner_;
    Context* ctx_ = nullptr;
    std::unique_ptr<ProgressDialog> avance_;
    std::unique_ptr<app::ui::PasswordChangeDialog> passwordChange_;
};

} // namespace qp::app::ui
