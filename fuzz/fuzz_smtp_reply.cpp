// SPDX-License-Identifier: GPL-3.0-or-later
// SMTP server bytes through the framer, the reply parser and the EHLO keyword reader.
#include "transport/smtp/SmtpReply.h"

#include <cstddef>
#include <cstdint>

using namespace qp::transport::smtp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SmtpFramer framer;
    const qsizetype len = framer(bytes);
    if (len > bytes.size())
        __builtin_trap();
    const SmtpReply r = parseSmtpReply(QByteArrayView(bytes).first(len ? len : bytes.size()));
    (void)ehloKeywords(r);
    (void)r.text();
    SmtpFramer split;
    const qsizetype a = split(QByteArrayView(bytes).first(bytes.size() / 2));
    if ((a ? a : split(bytes)) != len)
        __builtin_trap();
    return 0;
}
