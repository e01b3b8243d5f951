// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"
#include "support/QtPrinters.h"

#include <QStringList>
#include <deque>
#include <variant>

namespace qp::test {

// A prompter for tests: answers come from a script in order and every question or message
// is recorded as "kind: text", so a test can check the exact texts the user would see.
// A question asked with no scripted answer left fails the test.
class ScriptedPrompter : public platform::Prompter {
public:
    using ScriptedAnswer = std::variant<bool, QString, Answer, WrongPasswordChoice, QStringList>;

    ScriptedPrompter& answer(ScriptedAnswer a) {
        script.push_back(std::move(a));
        return *this;
    }
    bool scriptUsedUp() const { return script.empty(); }

    QStringList log;
    std::deque<ScriptedAnswer> script;
    int progressSteps = 0;
    int progressCalls = 0;
    bool cancelProgressAt = false;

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
    void beginProgress(const ProgressSpec& spec) override;
    bool stepProgress(int position, const QString& text) override;
    void endProgress() override;

private:
    template <typename T> T next(const QString& what, T fallback);
};

} // namespace qp::test
