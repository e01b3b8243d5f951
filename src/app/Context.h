#pragma once

#include "app/Prompter.h"
#include "config/SharedLists.h"
#include "config/TSOptions.h"
#include "config/Tcuenta.h"
#include "store/FolderCache.h"
#include "store/TActualFolder.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qp::app {

// The process-wide records of the client, passed by reference to windows and core functions
// instead of living in globals. Tests make one on a temporary folder.
class Context {
public:
    // configPath: the data folder ("Config"); exeDir: the folder of the executable, where the
    // default corpora, sound and help files live.
    Context(QString configPath, Prompter& prompter, QString exeDir = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The data folder with a trailing '/'. It is created, with missing parents, the first time
    // it is asked for; if it vanishes later, writes fail instead of silently recreating it.
    const QString& configPath() const;
    bool configFolderExists() const;
    const QString& exeDir() const { return exeDir_; }
    Prompter& prompter() const { return prompter_; }

    // The current main password (empty before log-on) and the built-in fixed key.
    const QString& mainPassword() const { return mainPassword_; }
    void setMainPassword(const QString& password);
    const QString& fixedKey() const { return fixedKey_; }

    config::TSOptions options;
    config::Tcuentas accounts;
    store::TActualFolder currentFolder;
    // The records of the folder listed last (at most one folder at a time).
    store::FolderCache folderCache;
    config::SharedLists lists;
    // The two address books; nullopt until loaded (a book that was never loaded is never
    // written back, so a failed log-on cannot overwrite it).
    std::optional<QStringList> personalBook;  // b7.ini
    std::optional<QStringList> collectedBook; // b6.ini
    QStringList errorLog;
    // Folders that received new mail in the last retrieval; their tree nodes are drawn bold.
    QStringList newMailFolders;

    bool abortRequested = false;
    bool dataCleared = false;
    bool optionsReadOk = false; // b4.ini (or its backup) was read at start
    bool meddler = false;       // the previous run ended in a log-on lock-out

private:
    QString configPath_;
    QString exeDir_;
    Prompter& prompter_;
    QString mainPassword_;
    QString fixedKey_;
    mutable bool configEnsured_ = false;
};

} // namespace qp::app
