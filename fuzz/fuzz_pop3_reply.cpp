// SPDX-License-Identifier: GPL-3.0-or-later
// POP3 server bytes through the framer (single and multi-line) and the reply parser.
#include "transport/pop3/Pop3Reply.h"

#include <cstddef>
#include <cstdint>

using namespace qp::transport::pop3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool multi : {false, true}) {
        Pop3Framer framer(multi);
        const qsizetype len = framer(bytes);
        if (len > bytes.size())
            __builtin_trap();
        // When the framer returns 0 the parser gets the whole input instead, so it is also tried
        // on replies without a proper end.
        const Pop3Reply r =
            parsePop3Reply(QByteArrayView(bytes).first(len ? len : bytes.size()), multi);
        if (r.ok && !r.valid)
            __builtin_trap();
        Pop3Framer split(multi);
        // The second call gets the full buffer, not just the rest. A length found in the first
        // half already must equal the one found in a single pass.
        const qsizetype a = split(QByteArrayView(bytes).first(bytes.size() / 2));
        if ((a ? a : split(bytes)) != len)
            __builtin_trap();
    }
    return 0;
}
