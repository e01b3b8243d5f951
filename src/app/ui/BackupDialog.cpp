// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/BackupDialog.h"

#include "app/Context.h"
#include "crypto/SecureWipe.h"
#include "resources/HelpPages.h"
#include "store/DataBackup.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Puts a window around writing, restoring and undoing a copy of the data folder; the store
// functions do the file work. backUp and restore ask their questions, then hand over to backUpTo
// or restoreFrom, which refuse while mail is busy, lock the buttons through setWorking and run the
// job through runInBackground. A nested event loop keeps the window alive meanwhile, so Cancel can
// set cancelRequested_, which the loop passes on to the worker. Once dataReplaced_ is set it stays
// set, and the buttons start no further backup, restore or undo.
QString sizeText(std::int64_t bytes) {
    return QLocale().formattedDataSize(bytes);
}

// Runs `work` on a thread of its own while this thread keeps the window alive, showing the
// progress it reports and handing it the Cancel button's answer.
store::BackupOutcome
runInBackground(QProgressBar* bar, const bool& cancelRequested,
                const std::function<store::BackupOutcome(const store::BackupProgress&)>& work) {
    // The worker writes the counts and reads cancel while this thread does the reverse, hence the
    // atomics. outcome needs none, being read only after wait() has returned.
    std::atomic<std::int64_t> done = 0, total = 0;
    std::atomic<bool> cancel = false;
    store::BackupOutcome outcome;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Cancelling is cooperative: the job learns of it from the false returned at its next
        // progress report.
        outcome = work([&](std::int64_t d, std::int64_t t) {
            done = d;
            total = t;
            return !cancel.load();
        });
    }));
    QEventLoop loop;
    // finished is emitted on the other thread, so quit is queued for this one: a job that ends
    // before exec() starts still ends the loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A total of zero, as before the first report, gives an empty bar instead of a division by
        // zero; 3,000,000,000 of 4,000,000,000 bytes gives 750.
        const std::int64_t t = total.load();
        // Per mille: the bar's range is an int, the byte counts are not.
        bar->setValue(t > 0 ? int(done.load() * 1000 / t) : 0);
        if (cancelRequested)
            cancel = true;
    });
    thread->start();
    poll.start();
    loop.exec();
    // finished is emitted just before the thread really ends, and destroying a QThread that still
    // runs aborts the program.
    thread->wait();
    bar->setValue(outcome.ok ? 1000 : 0);
    return outcome;
}

} // namespace

BackupDialog::BackupDialog(app::Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(u"Backup/Restore"_s);
    auto* intro = new QLabel(
        u"A backup is one file holding all your messages, settings, address books and keys "
        u"exactly as they are stored: still encrypted under your main password. Keep it on "
        u"another disk. Restoring it needs the main password that was in use when it was made."_s,
        this);
    intro->setWordWrap(true);
    BackupBtn = new QPushButton(u"&Back Up Now..."_s, this);
    RestoreBtn = new QPushButton(u"&Restore from a Backup..."_s, this);
    UndoBtn = new QPushButton(u"&Undo the Last Restore"_s, this);
    UndoBtn->setToolTip(u"Puts back the data that the last restore replaced"_s);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    CloseBtn = new QPushButton(u"Close"_s, this);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 1000);
    Progress->setTextVisible(false);
    Status = new QLabel(this);
    Status->setWordWrap(true);
    Status->setMinimumHeight(2 * Status->fontMetrics().lineSpacing());
    connect(BackupBtn, &QPushButton::clicked, this, &BackupDialog::backUp);
    connect(RestoreBtn, &QPushButton::clicked, this, &BackupDialog::restore);
    connect(UndoBtn, &QPushButton::clicked, this, &BackupDialog::undoLastRestore);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* commands = new QHBoxLayout;
    commands->addWidget(BackupBtn);
    commands->addWidget(RestoreBtn);
    commands->addWidget(UndoBtn);
    auto* bottom = new QHBoxLayout;
    auto* help = new QPushButton(u"?"_s, this);
    help->setToolTip(u"Help"_s);
    help->setFixedWidth(help->fontMetrics().horizontalAdvance(u"???"_s) + 16);
    // The click handler calls the opener without testing it, so the button stays off when there is
    // none.
    help->setEnabled(bool(resources::helpOpener()));
    connect(help, &QPushButton::clicked, this, [] { resources::helpOpener()(u"backup"_s); });
    bottom->addWidget(help);
    bottom->addStretch();
    bottom->addWidget(CancelBtn);
    bottom->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(commands);
    layout->addWidget(Progress);
    layout->addWidget(Status);
    layout->addLayout(bottom);
    setMinimumWidth(560);
    // Comes last because it touches the four command and closing buttons and the Undo button,
    // which must exist by then.
    setWorking(false);
}

// Called on both sides of a job. It also clears cancelRequested_, so a Cancel from an earlier job
// cannot stop the next one; call it before runInBackground, not after. The buttons depend on
// dataReplaced_ too, so that flag must be set before the call that ends the work.
void BackupDialog::setWorking(bool working) {
    working_ = working;
    cancelRequested_ = false;
    BackupBtn->setEnabled(!working && !dataReplaced_);
    RestoreBtn->setEnabled(!working && !dataReplaced_);
    CancelBtn->setEnabled(working);
    CloseBtn->setEnabled(!working);
    refreshUndo();
}

void BackupDialog::refreshUndo() {
    UndoBtn->setEnabled(!working_ && !dataReplaced_ &&
                        QFileInfo(store::previousDataFolder(ctx_.configPath())).isDir());
}

// The base reject would close the dialog while the nested loop still uses its progress bar and
// cancel flag, so it is left for when no job runs.
void BackupDialog::reject() {
    // Escape or the window's close button while working means Cancel.
    if (working_)
        cancelRequested_ = true;
    else
        QDialog::reject();
}

void BackupDialog::backUp() {
    const QString proposed =
        u"Quillpost backup %1.qpbackup"_s.arg(QDate::currentDate().toString(Qt::ISODate));
    const QString file = ctx_.prompter().chooseSaveFile(
        u"Back up all data to"_s, u"Backups (*.qpbackup)|*.qpbackup"_s, proposed);
    if (!file.isEmpty())
        backUpTo(file);
}

// The busy test comes before the pause, so a refusal leaves automatic checks as they were. Past
// that point they are resumed on success, failure and cancel alike. Both hooks may be unset, and
// calling an empty std::function throws, hence the tests.
bool BackupDialog::backUpTo(const QString& file) {
    if (retrievalBusy && retrievalBusy()) {
        Status->setText(u"Mail is being fetched or sent: try again when that has finished."_s);
        return false;
    }
    if (pauseRetrieval)
        pauseRetrieval(true);
    setWorking(true);
    Status->setText(u"Backing up…"_s);
    const QString folder = ctx_.configPath();
    // The job runs on the worker thread, so it must not touch widgets. It may hold folder and file
    // by reference because runInBackground returns only after the thread has ended.
    const store::BackupOutcome o =
        runInBackground(Progress, cancelRequested_, [&](const store::BackupProgress& progress) {
            return store::writeBackup(folder, file, progress);
        });
    setWorking(false);
    if (pauseRetrieval)
        pauseRetrieval(false);
    // Size and file name go in with one arg call, so a "%1" inside the path is not taken for a
    // place marker.
    if (o.ok)
        Status->setText(u"Done: %1 files, %2, in %3."_s.arg(o.files).arg(sizeText(o.bytes), file));
    else
        Status->setText(o.cancelled ? u"Cancelled: no backup was written."_s : o.error);
    return o.ok;
}

void BackupDialog::restore() {
    const QStringList files = ctx_.prompter().chooseOpenFiles(
        u"Restore all data from"_s, u"Backups (*.qpbackup)|*.qpbackup|All files (*)|*"_s);
    if (files.isEmpty())
        return;
    if (!ctx_.prompter().confirmYesNo(
            u"Restoring replaces all the data in use (messages, settings, keys) with the "
            u"backup's. The data in use is kept aside and can be put back once with \"Undo the "
            u"Last Restore\". Vextral Quillpost closes when the restore is done. Restore now?"_s))
        return;
    QString password = ctx_.prompter().askPassword(1);
    if (password.isEmpty())
        return;
    // The password is passed by reference and wiped here once the restore has returned, whatever
    // its result.
    restoreFrom(files.first(), password);
    crypto::wipe(password);
}

bool BackupDialog::restoreFrom(const QString& file, const QString& password) {
    if (retrievalBusy && retrievalBusy()) {
        Status->setText(u"Mail is being fetched or sent: try again when that has finished."_s);
        return false;
    }
    setWorking(true);
    Status->setText(u"Checking and unpacking the backup…"_s);
    const QString folder = ctx_.configPath();
    const store::BackupOutcome o =
        runInBackground(Progress, cancelRequested_, [&](const store::BackupProgress& progress) {
            return store::restoreBackup(file, folder, password, progress);
        });
    // Set before setWorking(false), which would otherwise enable Back Up and Restore again over
    // data this run did not load.
    if (o.ok)
        dataReplaced_ = true;
    setWorking(false);
    if (o.ok)
        Status->setText(u"Restored: %1 files, %2. Vextral Quillpost closes now; start it again "
                        u"and log on with the backup's main password."_s.arg(o.files)
                            .arg(sizeText(o.bytes)));
    else
        Status->setText(o.cancelled ? u"Cancelled: nothing was changed."_s
                                    : o.error + u" Nothing was changed."_s);
    return o.ok;
}

// Runs on the calling thread, without progress or Cancel. On failure the Undo button is worked out
// again from whether the set-aside folder exists; on success setWorking(false) is called just to
// switch the commands off.
bool BackupDialog::undoLastRestore() {
    if (!store::undoRestore(ctx_.configPath())) {
        Status->setText(u"The data from before the last restore cannot be put back."_s);
        refreshUndo();
        return false;
    }
    dataReplaced_ = true;
    setWorking(false);
    Status->setText(u"The data from before the last restore is back. Vextral Quillpost closes "
                    u"now; start it again and log on with that data's main password."_s);
    return true;
}

} // namespace qp::app::ui
