// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qp::platform {

namespace {
// The one request there is; anything else a peer sends is ignored.
constexpr char kActivate[] = "activate\n";

// The canonical path of `path`, resolving the longest part of it that exists: a data folder
// that the first start has still to create names the same lock as it will once it exists.
QString canonicalPath(const QString& path) {
    QString rest;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty())
            return rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest);
        const qsizetype slash = at.lastIndexOf(u'/');
        if (slash < 0 || at == u"/")
            return QDir::cleanPath(path);
        rest = rest.isEmpty() ? at.mid(slash + 1) : at.mid(slash + 1) + u'/' + rest;
        at = slash == 0 ? QStringLiteral("/") : at.left(slash);
    }
}
} // namespace

QString SingleInstance::nameFor(const QString& guid, const QString& dataFolder) {
    const QByteArray digest =
        QCryptographicHash::hash(canonicalPath(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    // 128 bits tell folders apart; the socket's path must stay short.
    return guid + u'-' + QString::fromLatin1(digest.left(16).toHex());
}

SingleInstance::SingleInstance(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    base_ = dir + u'/' + name;
    lock_ = std::make_unique<QLockFile>(base_ + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);
    first_ = lock_->tryLock(0);
}

SingleInstance::~SingleInstance() {
    delete server_;
}

QString SingleInstance::socketPath() const {
    return base_ + QStringLiteral(".socket");
}

bool SingleInstance::listen(std::function<void()> onActivate) {
    if (!first_ || server_)
        return false;
    // Holding the lock, a socket file left by a crashed run is ours to remove.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this, onActivate] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, onActivate] {
                if (peer->bytesAvailable() > 64) { // not a request of ours
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() == kActivate && onActivate)
                    onActivate();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::activateFirst() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    return socket.waitForBytesWritten(1000);
}

} // namespace qp::platform
