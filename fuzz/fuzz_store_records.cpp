// SPDX-License-Identifier: GPL-3.0-or-later
// Decrypted record and folder-cache bytes of any shape: parsing never crashes, and a cache
// line that parses is written back to a line that parses to the same record.
#include "platform/TextLines.h"
#include "store/FolderCache.h"
#include "store/MessageStore.h"

#include <cstdlib>

using namespace qp::store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = qp::platform::splitLines(qp::platform::decodeText(bytes));
    (void)recordFromLines(lines, lines.value(0));
    for (const QString& line : lines) {
        const auto parsed = FolderCache::parseLine(line);
        if (!parsed)
            continue;
        const auto again = FolderCache::parseLine(FolderCache::lineOf(parsed->filename, *parsed));
        if (!again || again->subject != parsed->subject || again->atacount != parsed->atacount ||
            again->size != parsed->size || again->encrypted != parsed->encrypted)
            std::abort();
    }
    return 0;
}
