// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SavedSearches.h"

#include "crypto/EncryptedFiles.h"
#include "store/StoreContext.h"

#include <QDir>
#include <QFileInfo>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// Names, writes and reads the encrypted lists of message paths that make up saved searches.
// Writing strips the parent of the data folder from each path and reading puts the current parent
// back, so a list survives the data folder being moved along with its parent. Reading then drops
// what falls outside the data folder.
constexpr qsizetype kMaxStoredPath = 9999;

// The folder that holds the data folder: saved paths are relative to it.
QString baseOf(const store::StoreContext& ctx) {
    // For a data folder /home/u/QM/ this gives /home/u/, so a stored line starts with QM/.
    QDir config(ctx.configPath());
    config.cdUp();
    return QDir::cleanPath(config.absolutePath()) + u'/';
}

} // namespace

std::optional<QString> savedSearchFileName(const QString& typed, QString* reason) {
    QString name = typed.trimmed();
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(cut + 1);
    // "work.old" becomes "work.search": the last extension goes.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 is no extension: ".old" becomes ".old.search". ".." is cut to "." here
    // and refused below.
    if (dot > 0)
        name.truncate(dot);
    const auto refuse = [&](const QString& why) -> std::optional<QString> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (name.isEmpty() || name == u"."_s)
        return refuse(QString());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || u":*?\"<>|"_s.contains(c))
            return refuse(u"A search name cannot contain control characters or any of "
                          "\\ / : * ? \" < > |."_s);
    }
    const QString file = name + QString::fromUtf16(kSavedSearchExtension);
    // The limit counts UTF-8 bytes, not characters, and includes the extension, which leaves 248
    // bytes for the name.
    if (file.toUtf8().size() > 255)
        return refuse(u"The search name is too long."_s);
    return file;
}

bool writeSavedSearch(const store::StoreContext& ctx, const QString& file,
                      const QStringList& hits) {
    const QString base = baseOf(ctx);
    QStringList lines;
    lines.reserve(hits.size());
    for (const QString& hit : hits) {
        QString path = QDir::cleanPath(hit);
        if (path.startsWith(base))
            path.remove(0, base.size());
        lines.append(path.left(kMaxStoredPath));
    }
    return crypto::saveEncryptedList(ctx, lines, file);
}

std::optional<QStringList> readSavedSearch(const store::StoreContext& ctx, const QString& file) {
    const auto lines = crypto::loadWrittenList(file, ctx.mainPassword());
    if (!lines)
        return std::nullopt;
    const QString base = baseOf(ctx);
    const QString data = QDir::cleanPath(ctx.configPath()) + u'/';
    QStringList paths;
    for (const QString& line : *lines) {
        if (line.isEmpty())
            continue;
        // cleanPath resolves ".." before the prefix test, so QM/../x is seen as outside. The slash
        // at the end of data keeps a sibling such as QM2 from matching.
        const QString path = QDir::cleanPath(base + line);
        if (path.startsWith(data))
            paths.append(path);
    }
    return paths;
}

} // namespace qp::store
