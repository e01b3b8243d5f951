// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"

namespace qp::platform {

// A prompter for programs without a user (benchmarks, fuzz targets): it shows nothing and
// answers every question "no".
class QuietPrompter : public Prompter {
public:
    // Also silences showText(), whose inherited version passes its text here.
    void information(const QString&) override {}
    void warning(const QString&) override {}
    void error(const QString&) override {}
    bool confirmYesNo(const QString&) override { return false; }
    bool confirmYesCancel(const QString&) override { return false; }
    // Cancel rather than No, in line with the null and empty results below, which Prompter defines
    // as the user cancelling.
    Answer confirmYesNoCancel(const QString&) override { return Answer::Cancel; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QStringList chooseOpenFiles(const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    void openExternally(const QString&) override {}
    QString askPassword(int) override { return {}; }
    // Keeps an unattended run from choosing clearAllData; a caller that then asks again gets the
    // empty, cancelled answer of askPassword().
    WrongPasswordChoice showWrongPassword() override { return WrongPasswordChoice::TryAgain; }
    void beginProgress(const ProgressSpec&) override {}
    // True means not cancelled, so long work runs to its end; false would tell the caller to stop
    // at its first step.
    bool stepProgress(int, const QString&) override { return true; }
    void endProgress() override {}
};

} // namespace qp::platform
