// SPDX-License-Identifier: GPL-3.0-or-later
// IMAP server bytes: the framer (whole and in two pieces), the response parser and the typed
// readers on top of it must cope with anything a server sends.
#include "transport/imap/ImapReply.h"
#include "transport/imap/MailboxName.h"

#include <cstddef>
#include <cstdint>

using namespace qp::transport::imap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ImapFramer framer;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype len = framer(QByteArrayView(bytes).sliced(pos));
        if (len <= 0 || pos + len > bytes.size())
            break;
        const ImapResponse r = parseImapResponse(QByteArrayView(bytes).sliced(pos, len));
        if (auto f = parseFetch(r); f && f->envelope) {
            (void)f->envelope->decodedSubject();
            (void)f->envelope->fromText();
            (void)f->envelope->toText();
        }
        if (auto l = parseList(r))
            (void)encodeMailboxName(l->name);
        (void)parseCapabilities(r);
        // UIDPLUS codes name UID sets that a hostile server can make huge.
        (void)parseCopyUid(r.code);
        (void)parseAppendUid(r.code);
        (void)numberOfCode(r.code, "UIDVALIDITY");
        (void)parseUidSet(r.text);
        pos += len;
    }
    // The same bytes split in two: the framer must not depend on how data arrives.
    ImapFramer split;
    const qsizetype half = bytes.size() / 2;
    const qsizetype a = split(QByteArrayView(bytes).first(half));
    const qsizetype b = a ? a : split(bytes);
    ImapFramer whole;
    if (b != whole(bytes))
        __builtin_trap();
    (void)decodeMailboxName(bytes);
    return 0;
}
