// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Environment.h"

#include <QDir>

namespace qp::platform {

namespace {
// Normalises the data folder's path once, at construction, and puts off creating the folder until
// configPath() is first called.
QString withSlash(QString path) {
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}
} // namespace

Environment::Environment(QString configPath, Prompter& prompter, QString exeDir)
    : configPath_(withSlash(QDir::cleanPath(configPath))), exeDir_(std::move(exeDir)),
      prompter_(prompter) {}

const QString& Environment::configPath() const {
    if (!configEnsured_) {
        QDir().mkpath(configPath_);
        // Set whatever mkpath returned, so creation is tried once per Environment and not repeated
        // on later calls.
        configEnsured_ = true;
    }
    return configPath_;
}

bool Environment::configFolderExists() const {
    return QDir(configPath_).exists();
}

} // namespace qp::platform
