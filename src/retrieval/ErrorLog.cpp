// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ErrorLog.h"

#include "keys/KeysContext.h"

#include <QDateTime>
#include <QLocale>

namespace qp::retrieval {

void addErrorLogEntry(keys::KeysContext& ctx, const char16_t* failure, const QString& email) {
    ctx.errorLog.append(QString::fromUtf16(failure) + QStringLiteral(": ") + email + u' ' +
                        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                        QStringLiteral("<br>"));
}

} // namespace qp::retrieval
