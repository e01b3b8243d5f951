// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::app {
class Context;
}

namespace qp::app {

// How a new password measures up to the access dialog's own advice (at least 20 characters,
// upper and lower case letters, numbers and symbols): what it lacks, or that it meets it.
// The dialog warns with this text; it never refuses a password.
struct PasswordAdvice {
    bool meetsAdvice = false;
    QString text;
};
PasswordAdvice measurePassword(const QString& password);

// Reads the options, then asks for the main password until the accounts file opens with it.
// Four wrong answers in a row (one after a run that ended that way) record the lock-out in
// the options file and give false; so does "Cancel". True leaves the password current.
bool logOn(app::Context& ctx);

// At the first show after a run that ended in a lock-out: tells the user and resets the
// counter.
void showLockOutWarning(app::Context& ctx);

// "Change Main Password...": asks for the old and the new password and re-encrypts every
// stored file. All or nothing: the new copies are written beside the files first and only put
// in place when every one succeeded, so a failure leaves everything under the old password.
bool changeMainPassword(app::Context& ctx);

// The files that a password change re-encrypts, in the order they are processed.
QStringList filesToReencrypt(const app::Context& ctx);
bool reencryptFiles(app::Context& ctx, const QStringList& files, const QString& oldPassword,
                    const QString& newPassword);

// Completes (or discards) a password change that a crash interrupted. Called before log-on.
void FinishPendingPasswordChange(const app::Context& ctx);

// "Clear All Data...": after two confirmations removes the data folder, keeping the options
// file's bytes (and the codec settings), and marks the run so nothing is written at shutdown.
bool clearAllData(app::Context& ctx);

} // namespace qp::app
