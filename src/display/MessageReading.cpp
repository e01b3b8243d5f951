// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageReading.h"

#include "store/MessageStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <memory>

namespace qp::display {

// Loads a stored message and prepares its display content, on the calling thread for small files
// and on a pool thread for large ones. Either way the same function does the reading, and the
// result reaches the caller through a callback.
ReadMessage readMessageForDisplay(const QString& path, const QString& mainPassword,
                                  int plainOrHTML) {
    ReadMessage read;
    read.ok = store::loadMessageFile(path, mainPassword, read.message);
    if (read.ok)
        read.content = fillBodyLists(read.message, plainOrHTML);
    return read;
}

bool readMessageInBackground(QObject* receiver, const QString& path, const QString& mainPassword,
                             int plainOrHTML, std::function<void(ReadMessage&&)> done) {
    // A missing file has size 0 here, so its failure is reported at once through `done`.
    if (QFileInfo(path).size() < kReadInBackgroundFrom) {
        done(readMessageForDisplay(path, mainPassword, plainOrHTML));
        return false;
    }
    QPointer<QObject> target(receiver);
    // Everything is captured by value because the caller's references may be gone when the worker
    // runs. Several reads can overlap, so their results may arrive in a different order.
    QThreadPool::globalInstance()->start([target, path, mainPassword, plainOrHTML,
                                          done = std::move(done)]() mutable {
        auto read =
            std::make_shared<ReadMessage>(readMessageForDisplay(path, mainPassword, plainOrHTML));
        // Back on the application's thread, where alone the receiver may be looked at.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, read, done = std::move(done)] {
                // A null receiver also ends here without a call, whereas the direct path above
                // never looks at the receiver.
                if (target)
                    done(std::move(*read));
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace qp::display
