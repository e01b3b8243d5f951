// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestContext.h"

#include <QDirIterator>
#include <QFile>

namespace qp::test {

TestContext::TestContext() {
    restart();
}

void TestContext::restart() {
    ctx.reset();
    ctx = std::make_unique<app::Context>(dir.path() + QStringLiteral("/Config"), prompter,
                                         dir.path());
    // No test looks anything up on the network unless it asks for its own servers.
    ctx->domainSettingsLookups = false;
}

QString TestContext::path(const QString& relative) const {
    return ctx->configPath() + relative;
}

QMap<QString, QByteArray> snapshotFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(path.mid(folder.size()), f.readAll());
    }
    return files;
}

} // namespace qp::test
