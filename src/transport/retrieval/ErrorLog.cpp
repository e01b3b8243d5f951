/*
 * Adds one entry to the context's HTML error log.
 */
#include "transport/retrieval/ErrorLog.h"

#include "app/Context.h"

#include <QDateTime>
#include <QLocale>

namespace qp::transport::retrieval {

void addErrorLogEntry(app::Context& ctx, const char16_t* failure, const QString& email) {
    // An entry is failure, colon, address and local time; the closing break tag keeps the next one
    // on its own line.
    ctx.errorLog.append(QString::fromUtf16(failure) + QStringLiteral(": ") + email + u' ' +
                        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                        QStringLiteral("<br>"));
}

} // namespace qp::transport::retrieval
