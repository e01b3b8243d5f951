// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeInit.h"

#include <gmime/gmime.h>

#include <mutex>

namespace qp::mime {

void ensureMimeInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace qp::mime
