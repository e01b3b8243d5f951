// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/imap/MailboxName.h"

namespace qp::transport::imap {

// Converts mailbox names between QString and the ASCII form in which characters outside 0x20 to
// 0x7e travel as Base64 between '&' and '-'. Decoding walks the bytes and either copies one as it
// is or handles a whole shift sequence; encoding gathers each run of such characters into one
// sequence. Both sides write UTF-16 with the high byte first and use ',' in place of '/' in the
// Base64, so a change to one needs the same change in the other.
QString decodeMailboxName(QByteArrayView name) {
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (c != '&') {
            out += QChar(char16_t(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        const qsizetype end = name.indexOf('-', i + 1);
        if (end < 0) {
            out += QString::fromLatin1(name.sliced(i));
            break;
        }
        // Nothing between '&' and '-' stands for a literal '&'.
        if (end == i + 1) {
            out += u'&';
            i = end + 1;
            continue;
        }
        QByteArray b64 = name.sliced(i + 1, end - i - 1).toByteArray();
        b64.replace(',', '/');
        const auto decoded =
            QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        // An odd byte count cannot be split into 16-bit units, so it is treated like bad Base64
        // and the text from '&' through '-' is kept.
        if (!decoded || decoded.decoded.size() % 2 != 0) {
            out += QString::fromLatin1(name.sliced(i, end - i + 1));
        } else {
            const QByteArray& bytes = decoded.decoded;
            // For example "&AOk-" holds the bytes 00 E9, which give U+00E9.
            for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
                out += QChar(char16_t((uchar(bytes[k]) << 8) | uchar(bytes[k + 1])));
        }
        i = end + 1;
    }
    return out;
}

QByteArray encodeMailboxName(const QString& name) {
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        if (c >= 0x20 && c <= 0x7e) {
            out.append(char(c));
            if (c == u'&')
                out.append('-');
            ++i;
            continue;
        }
        QByteArray utf16;
        // Taking the whole run keeps both halves of a surrogate pair in one sequence.
        while (i < name.size() && !(name[i].unicode() >= 0x20 && name[i].unicode() <= 0x7e)) {
            utf16.append(char(name[i].unicode() >> 8));
            utf16.append(char(name[i].unicode() & 0xff));
            ++i;
        }
        QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
        b64.replace('/', ',');
        out.append('&');
        out.append(b64);
        out.append('-');
    }
    return out;
}

} // namespace qp::transport::imap
