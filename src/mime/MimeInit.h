// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::mime {

// Sets GMime up once for the process; safe to call from any thread, any number of times.
// GMime is never shut down: objects may outlive any owner that could decide when.
void ensureMimeInitialised();

// The version of the GMime library in use ("3.2.13"), for the About window.
QString mimeLibraryVersion();

} // namespace qp::mime
