// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace qp::test {

using namespace Qt::Literals::StringLiterals;

// Callers record their question first and pass log.last() here, so a failure names the exact
// question that had no fitting answer.
template <typename T> T ScriptedPrompter::next(const QString& what, T fallback) {
    // ADD_FAILURE marks the test failed without stopping it, so a fallback is needed for the code
    // under test to go on with.
    if (script.empty()) {
        ADD_FAILURE() << "no scripted answer for " << what.toStdString();
        return fallback;
    }
    auto a = std::move(script.front());
    // Removed before its kind is checked: an answer of the wrong kind is used up as well, and the
    // next question gets the entry after it.
    script.pop_front();
    if (!std::holds_alternative<T>(a)) {
        ADD_FAILURE() << "scripted answer of the wrong kind for " << what.toStdString();
        return fallback;
    }
    return std::get<T>(a);
}

void ScriptedPrompter::information(const QString& text) {
    log.append(u"information: "_s + text);
}
void ScriptedPrompter::warning(const QString& text) {
    log.append(u"warning: "_s + text);
}
void ScriptedPrompter::error(const QString& text) {
    log.append(u"error: "_s + text);
}

bool ScriptedPrompter::confirmYesNo(const QString& text) {
    log.append(u"yesno: "_s + text);
    return next<bool>(log.last(), false);
}

bool ScriptedPrompter::confirmYesCancel(const QString& text) {
    log.append(u"yescancel: "_s + text);
    return next<bool>(log.last(), false);
}

platform::Prompter::Answer ScriptedPrompter::confirmYesNoCancel(const QString& text) {
    log.append(u"yesnocancel: "_s + text);
    return next<Answer>(log.last(), Answer::Cancel);
}

std::optional<QString> ScriptedPrompter::inputText(const QString& title, const QString& label,
                                                   const QString&) {
    log.append(u"input: "_s + title + u" / "_s + label);
    QString a = next<QString>(log.last(), {});
    // A null string stands for a cancelled dialog, while an empty but non-null one counts as
    // entered text. The fallback is null too, so a missing answer also ends as nullopt.
    if (a.isNull())
        return std::nullopt;
    return a;
}

QStringList ScriptedPrompter::chooseOpenFiles(const QString& title, const QString&) {
    log.append(u"open: "_s + title);
    return next<QStringList>(log.last(), {});
}

QString ScriptedPrompter::chooseSaveFile(const QString& title, const QString&, const QString&) {
    log.append(u"save: "_s + title);
    return next<QString>(log.last(), {});
}

QString ScriptedPrompter::chooseFolder(const QString& title) {
    log.append(u"folder: "_s + title);
    return next<QString>(log.last(), {});
}

void ScriptedPrompter::showText(const QString& title, const QString& text) {
    log.append(u"text: "_s + title + u'\n' + text);
}

void ScriptedPrompter::openExternally(const QString& path) {
    log.append(u"open externally: "_s + path);
}

QString ScriptedPrompter::askPassword(int mode) {
    log.append(u"password: "_s + QString::number(mode));
    return next<QString>(log.last(), {});
}

platform::Prompter::WrongPasswordChoice ScriptedPrompter::showWrongPassword() {
    log.append(u"wrong password page"_s);
    // Scripting this page is optional: with an empty script or another kind of answer in front,
    // the script is left alone, nothing fails and TryAgain is returned.
    if (!script.empty() && std::holds_alternative<WrongPasswordChoice>(script.front()))
        return next<WrongPasswordChoice>(log.last(), WrongPasswordChoice::TryAgain);
    return WrongPasswordChoice::TryAgain;
}

void ScriptedPrompter::beginProgress(const ProgressSpec& spec) {
    log.append(u"progress: "_s + spec.title);
    progressSteps = spec.steps;
    // The count starts again here, so it covers only the progress begun last.
    progressCalls = 0;
}

bool ScriptedPrompter::stepProgress(int, const QString&) {
    ++progressCalls;
    // The position is ignored: while the flag is set, every step returns false, from the first one
    // on.
    return !cancelProgressAt;
}

void ScriptedPrompter::endProgress() {}

} // namespace qp::test
