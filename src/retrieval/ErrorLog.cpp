// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ErrorLog.h"

#include "keys/KeysContext.h"

#include <QDateTime>
#include <QLocale>

namespace qp::retrieval {

namespace {
// Appends HTML entries to the error log held in the shared context; both overloads begin with the
// same head, and the one with a reason falls back to the shorter form when cleaning leaves no
// text.
QString entryHead(const char16_t* failure, const QString& email) {
    return QString::fromUtf16(failure) + QStringLiteral(": ") + email + u' ' +
           QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}
} // namespace

void addErrorLogEntry(keys::KeysContext& ctx, const char16_t* failure, const QString& email) {
    ctx.errorLog.append(entryHead(failure, email) + QStringLiteral("<br>"));
}

void addErrorLogEntry(keys::KeysContext& ctx, const char16_t* failure, const QString& email,
                      const QString& reason, const QString& secret) {
    QString text = reason;
    // An empty search text would match at every position and fill the reason with asterisks.
    if (!secret.isEmpty()) {
        text.replace(secret, QStringLiteral("***"));
        text.replace(QString::fromLatin1(secret.toUtf8().toBase64()), QStringLiteral("***"));
    }
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    text = text.simplified();
    // Cutting comes before escaping so that it cannot split an HTML entity.
    if (text.size() > 500)
        text = text.left(500) + QStringLiteral("...");
    if (text.isEmpty()) {
        addErrorLogEntry(ctx, failure, email);
        return;
    }
    ctx.errorLog.append(entryHead(failure, email) + QStringLiteral(" (") + text.toHtmlEscaped() +
                        QStringLiteral(")<br>"));
}

} // namespace qp::retrieval
