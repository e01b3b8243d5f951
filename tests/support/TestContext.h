// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Context.h"
#include "support/ScriptedPrompter.h"

#include <QByteArray>
#include <QMap>
#include <QTemporaryDir>
#include <memory>

namespace qp::test {

// A context on a private temporary data folder with a scripted prompter.
struct TestContext {
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<app::Context> ctx;

    TestContext();
    // A fresh context (a new run) on the same data folder.
    void restart();
    QString path(const QString& relative) const;
    app::Context& operator*() { return *ctx; }
    app::Context* operator->() { return ctx.get(); }
};

// Relative path -> bytes of every file under a folder, to prove that nothing was written.
QMap<QString, QByteArray> snapshotFiles(const QString& folder);

} // namespace qp::test
