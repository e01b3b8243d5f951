// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CancellationToken.h"
#include "platform/Prompter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>

namespace qp::platform {

// Where a session runs: its data folder, the folder of the executable, the prompter through
// which algorithms ask the user, the cancellation of long work and the run's error log. The
// layers above extend it with the records they own; tests make one on a temporary folder.
class Environment {
public:
    // configPath: the data folder ("Config"); exeDir: the folder of the executable, where the
    // default corpora, sound and help files live.
    Environment(QString configPath, Prompter& prompter, QString exeDir = {});
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The data folder with a trailing '/'. It is created, with missing parents, the first time
    // it is asked for; if it vanishes later, writes fail instead of silently recreating it.
    const QString& configPath() const;
    bool configFolderExists() const;
    // The same path, without creating the folder: for reading what may already be there.
    const QString& configPathAsGiven() const { return configPath_; }
    const QString& exeDir() const { return exeDir_; }
    Prompter& prompter() const { return prompter_; }

    CancellationToken cancel;
    // Failures of this run (communication, damaged store files), one HTML line each, shown in
    // the error-log window.
    QStringList errorLog;

    // Work that writes several files one after another (a message and its record, a password
    // change) names the points in between. Tests set the hook to end the process at one of
    // them the way a crash would; it is empty in the client.
    std::function<void(std::string_view point)> crashHook;
    // Look-ups of a mail domain's published settings when an account is set up, and the DNS
    // server they ask (empty: the system's resolver). Tests turn them off, or point them at
    // their own server, so that no look-up leaves the machine.
    bool domainSettingsLookups = true;
    QString domainSettingsNameserver;
    void crashPoint(std::string_view point) const {
        if (crashHook)
            crashHook(point);
    }

private:
    QString configPath_;
    QString exeDir_;
    Prompter& prompter_;
    mutable bool configEnsured_ = false;
};

} // namespace qp::platform
