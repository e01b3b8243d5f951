// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/EncodedWords.h"

#include <gmime/gmime.h>
#include <mutex>

namespace qp::mime {

QString decodeEncodedWords(const QString& text) {
    if (!text.contains(QStringLiteral("=?")))
        return text;
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    const QByteArray utf8 = text.toUtf8();
    char* decoded = g_mime_utils_header_decode_text(nullptr, utf8.constData());
    if (decoded == nullptr)
        return text;
    const QString out = QString::fromUtf8(decoded);
    g_free(decoded);
    return out;
}

} // namespace qp::mime
