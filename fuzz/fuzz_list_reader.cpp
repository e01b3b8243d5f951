// SPDX-License-Identifier: GPL-3.0-or-later
// Decrypted list bytes of any shape: decoding, line splitting and contact parsing never crash,
// and a list written back reads as the same lines.
#include "keys/AddressBooks.h"
#include "platform/TextLines.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = qp::platform::splitLines(qp::platform::decodeText(bytes));
    for (const QString& line : lines)
        (void)qp::keys::parseContact(line);
    const QByteArray written = qp::platform::joinLinesUtf16(lines);
    const QStringList again = qp::platform::splitLines(qp::platform::decodeText(written));
    if (again != lines)
        std::abort();
    return 0;
}
