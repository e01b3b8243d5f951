/*
 * Holds the configuration path, the fixed key and the main password for the rest of the client,
 * and wipes the two secrets on destruction. The folder itself is created on the first configPath()
 * call, not at construction.
 */
#include "app/Context.h"

#include "crypto/FixedKey.h"
#include "crypto/SecureWipe.h"

#include <QDir>

namespace qp::app {

namespace {
QString withSlash(QString path) {
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}
} // namespace

// cleanPath drops a trailing slash and withSlash restores one, so "/a//Config" becomes
// "/a/Config/" and file names can be appended directly.
Context::Context(QString configPath, Prompter& prompter, QString exeDir)
    : configPath_(withSlash(QDir::cleanPath(configPath))), exeDir_(std::move(exeDir)),
      prompter_(prompter), fixedKey_(crypto::loadFixedKey(configPath_)) {}

Context::~Context() {
    crypto::wipe(mainPassword_);
    crypto::wipe(fixedKey_);
}

const QString& Context::configPath() const {
    if (!configEnsured_) {
        QDir().mkpath(configPath_);
        configEnsured_ = true;
    }
    return configPath_;
}

// Reads the member directly, since configPath() would create the very folder being asked about.
bool Context::configFolderExists() const { return QDir(configPath_).exists(); }

void Context::setMainPassword(const QString& password) {
    crypto::wipe(mainPassword_);
    mainPassword_ = password;
}

} // namespace qp::app
