// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/ImportExport.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>

namespace qp::test {

// Imports the first `count` (1 to 3) of three corpus messages — spam, ham, spam — into the
// folder; returns how many arrived.
inline int importCorpusMessages(store::StoreContext& ctx, const QString& folder, int count) {
    const QString fixtures = QStringLiteral(QP_TEST_FIXTURES) + QStringLiteral("/corpus/");
    const QStringList names{QStringLiteral("spam-2-00615.eml"),
                            QStringLiteral("easy-ham-1-02026.eml"),
                            QStringLiteral("spam-1-00244.eml")};
    QStringList files;
    for (const QString& name : names.mid(0, count))
        files << fixtures + name;
    return store::importMessageFiles(ctx, files, folder).imported;
}

// A red square of `side` pixels as PNG bytes.
inline QByteArray redPng(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace qp::test
