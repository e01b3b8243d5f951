// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qp::platform {

// Everything an algorithm needs to ask or tell the user in the middle of its work. The
// windows implement it with Qt dialogs; tests implement it with a scripted fake. Core code
// never opens a dialog itself.
class Prompter {
public:
    enum class Answer { Yes, No, Cancel };
    enum class WrongPasswordChoice { TryAgain, clearAllData };

    struct ProgressSpec {
        int steps = 0;
        QString title;
        bool messageOnly = false;
        bool automatic = false;
        bool cancelEnabled = true;
    };

    virtual ~Prompter() = default;

    virtual void information(const QString& text) = 0;
    virtual void warning(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
    virtual bool confirmYesNo(const QString& text) = 0;
    virtual bool confirmYesCancel(const QString& text) = 0;
    virtual Answer confirmYesNoCancel(const QString& text) = 0;
    // nullopt when the user cancels.
    virtual std::optional<QString> inputText(const QString& title, const QString& label,
                                             const QString& initial) = 0;
    // Empty results mean the user cancelled.
    virtual QStringList chooseOpenFiles(const QString& title, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& title, const QString& filter,
                                   const QString& proposedName) = 0;
    virtual QString chooseFolder(const QString& title) = 0;
    // Opens a file with the program the desktop associates with it.
    virtual void openExternally(const QString& path) = 0;
    // A text shown in the client's own window (read only, can be copied): lists and reports
    // that need no program of the desktop.
    virtual void showText(const QString& title, const QString& text) {
        information(title + QStringLiteral("\n\n") + text);
    }

    // The access dialog: mode 1 asks for the password, mode 2 for a new one, mode 3 for the
    // first main password (no data yet). A new password is typed twice. Returns the typed
    // text, the fixed key for "&Default", or an empty text for "Cancel".
    virtual QString askPassword(int mode) = 0;
    // The page shown after a wrong password; its link leads to Clear All Data.
    virtual WrongPasswordChoice showWrongPassword() = 0;

    // Progress with a cancel button. stepProgress returns false once the user has cancelled.
    virtual void beginProgress(const ProgressSpec& spec) = 0;
    virtual bool stepProgress(int position, const QString& text = {}) = 0;
    virtual void endProgress() = 0;
};

} // namespace qp::platform
