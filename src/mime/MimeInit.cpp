// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeInit.h"

#include <gmime/gmime.h>

#include <mutex>

namespace qp::mime {

// Runs GMime's setup once, with concurrent callers waiting until it has finished, and builds the
// version string from the library's own numbers.
void ensureMimeInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString mimeLibraryVersion() {
    return QStringLiteral("%1.%2.%3")
        .arg(gmime_major_version)
        .arg(gmime_minor_version)
        .arg(gmime_micro_version);
}

} // namespace qp::mime
