// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// "Backup/Restore...": backs the data folder up into one file and restores it, with progress
// and Cancel. The work runs on a thread of its own; the window stays responsive.
class BackupDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupDialog(app::Context& ctx, QWidget* parent = nullptr);

    // True while mail is being fetched or sent: a backup waits for it to end, so that it
    // never holds half of a retrieval.
    std::function<bool()> retrievalBusy;
    // Automatic checks are off while the backup runs.
    std::function<void(bool paused)> pauseRetrieval;

    // The commands without their file and password questions (also for tests).
    bool backUpTo(const QString& file);
    bool restoreFrom(const QString& file, const QString& password);
    bool undoLastRestore();
    // After a restore or an undo the data on disk is not the data this run loaded: the client
    // must close without writing its settings.
    bool dataReplaced() const { return dataReplaced_; }

    QPushButton* BackupBtn = nullptr;
    QPushButton* RestoreBtn = nullptr;
    QPushButton* UndoBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;

private:
    void backUp();
    void restore();
    void setWorking(bool working);
    void refreshUndo();
    void reject() override;

    app::Context& ctx_;
    bool working_ = false;
    bool cancelRequested_ = false;
    bool dataReplaced_ = false;
};

} // namespace qp::app::ui
