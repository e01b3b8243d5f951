// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/QtPrompter.h"

#include "app/Context.h"
#include "app/ui/PasswordChangeDialog.h"
#include "app/ui/PasswordDialog.h"
#include "app/ui/ProgressDialog.h"
#include "app/ui/WrongPasswordDialog.h"
#include "crypto/Scrambler.h"
#include "resources/MessageStrings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::app::ui {

// Puts the program's questions, notices and progress on screen as Qt dialogs centred over one
// owner window. Questions block until answered and return the answer as a plain value. Progress
// instead spans several calls: beginProgress() opens one of two windows without blocking,
// stepProgress() updates it and reports a cancel, and endProgress() removes it. Between those
// calls the open window and the wait cursor belong together, so the work has to end with
// endProgress().
QtPrompter::QtPrompter(QWidget* owner) : owner_(owner) {}

// Defined here, where both progress window classes are complete types; the header only
// forward-declares them, and unique_ptr needs the full type to delete its object.
QtPrompter::~QtPrompter() = default;

void QtPrompter::information(const QString& text) {
    QMessageBox::information(owner_, crypto::productDisplayName(), text);
}

void QtPrompter::warning(const QString& text) {
    QMessageBox::warning(owner_, crypto::productDisplayName(), text);
}

void QtPrompter::error(const QString& text) {
    QMessageBox::critical(owner_, crypto::productDisplayName(), text);
}

// Only Yes gives true; dismissing the box counts as a refusal.
bool QtPrompter::confirmYesNo(const QString& text) {
    return QMessageBox::question(owner_, crypto::productDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtPrompter::confirmYesCancel(const QString& text) {
    return QMessageBox::question(owner_, crypto::productDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
}

platform::Prompter::Answer QtPrompter::confirmYesNoCancel(const QString& text) {
    switch (QMessageBox::question(owner_, crypto::productDisplayName(), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Dismissing the box with Escape also ends here, so it is never taken for a No.
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> QtPrompter::inputText(const QString& title, const QString& label,
                                             const QString& initial) {
    // A dialog of its own rather than QInputDialog::getText, which opens at 200 pixels wide.
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    // The dialog keeps to its layout's size: the field itself asks for the room.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMinimumWidth(380);
    // A cancelled dialog gives nullopt, while OK on an emptied field gives an empty string, so
    // callers can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

// Walks the parts two at a time, so "Text|*.txt|All (*.*)|*.*" becomes "Text (*.txt);;All (*.*)".
// A filter without "|" is taken to be in Qt's form already and is returned unchanged.
QString QtPrompter::toQtFilter(const QString& filter) {
    using namespace Qt::Literals::StringLiterals;
    if (!filter.contains(u'|'))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // The bound i + 1 leaves out a last description that has no pattern, such as the empty part
    // after a trailing "|".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        // A description that already holds "(" is kept as it is, since a second pattern in
        // brackets would show up twice in the list.
        entries.append(description.contains(u'(') ? description
                                                  : description + u" ("_s + pattern + u')');
    }
    return entries.join(u";;"_s);
}

// Cancelling gives an empty list; the two choosers below give an empty string.
QStringList QtPrompter::chooseOpenFiles(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(owner_, title, QString(), toQtFilter(filter));
}

QString QtPrompter::chooseSaveFile(const QString& title, const QString& filter,
                                   const QString& proposedName) {
    // Qt takes a file name in the directory argument as the preselected name.
    return QFileDialog::getSaveFileName(owner_, title, proposedName, toQtFilter(filter));
}

QString QtPrompter::chooseFolder(const QString& title) {
    return QFileDialog::getExistingDirectory(owner_, title);
}

void QtPrompter::showText(const QString& title, const QString& text) {
    QDialog window(owner_);
    window.setWindowTitle(title);
    auto* view = new QPlainTextEdit(&window);
    view->setReadOnly(true);
    // Set as plain text, so any markup in the text is shown literally rather than rendered.
    view->setPlainText(text);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
    // The Close button has the reject role, so it emits rejected() and not accepted().
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(buttons);
    window.resize(640, 360);
    window.exec();
}

void QtPrompter::openExternally(const QString& path) {
    // fromLocalFile() keeps characters such as "#" in a path from being read as parts of a URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString QtPrompter::askPassword(int mode) {
    return app::ui::PasswordDialog::askPassword(owner_, mode, ctx_ ? ctx_->fixedKey() : QString());
}

platform::Prompter::WrongPasswordChoice QtPrompter::showWrongPassword() {
    app::ui::WrongPasswordDialog window(owner_);
    // exec() blocks until the window closes, so choice() is read only after the user has finished.
    window.exec();
    return window.choice();
}

void QtPrompter::beginProgress(const ProgressSpec& progress) {
    // Ends a run that is still open, so that at most one progress window exists and each override
    // cursor set below is matched by one restore.
    endProgress();
    // Re-encryption under a new password gets its own window, which explains why it cannot
    // be stopped.
    if (!progress.cancelEnabled &&
        progress.title == resources::loadMessage(resources::MsgPasswordChangeCaption)) {
        passwordChange_ = std::make_unique<app::ui::PasswordChangeDialog>(owner_);
        passwordChange_->setMaximum(progress.steps);
        passwordChange_->setWorking(true);
        passwordChange_->setWindowModality(Qt::ApplicationModal);
        passwordChange_->show();
    } else {
        avance_ = std::make_unique<ProgressDialog>(owner_);
        avance_->start(progress.steps, progress.title, progress.messageOnly, progress.automatic,
                       progress.cancelEnabled);
        // Without a context, Cancel only sets the window's own flag, which stepProgress() still
        // reports.
        avance_->setCancellation(ctx_ ? &ctx_->cancel : nullptr);
        // show() returns at once, unlike exec(), so the work can go on while the modal window
        // blocks input to the others.
        avance_->setWindowModality(Qt::ApplicationModal);
        avance_->show();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the window appear before the caller starts work that may keep the event loop waiting.
    QCoreApplication::processEvents();
}

// Returns false once the user has cancelled, and the caller has to stop the work itself. A
// password change or a call with no window open gives true.
bool QtPrompter::stepProgress(int position, const QString& text) {
    if (passwordChange_)
        passwordChange_->setPosition(position);
    if (avance_) {
        avance_->setPosition(position);
        avance_->setMessage(text);
    }
    // Lets the bar paint and a click on Cancel arrive between items.
    QCoreApplication::processEvents();
    // Read after the events are handled, so a click that arrived during this step counts at once.
    return !(avance_ && avance_->cancelled());
}

void QtPrompter::endProgress() {
    // Makes a repeated call harmless: override cursors form a stack, and a restore without a
    // matching set would remove one set elsewhere.
    if (!avance_ && !passwordChange_)
        return;
    if (passwordChange_) {
        passwordChange_->setWorking(false);
        passwordChange_->close();
        passwordChange_.reset();
    }
    if (avance_) {
        // hide(), not close(): closing counts as Cancel.
        avance_->hide();
        avance_.reset();
    }
    QApplication::restoreOverrideCursor();
}

} // namespace qp::app::ui
