// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/pop3/Pop3Reply.h"

namespace qp::transport::pop3 {

// Cuts the received bytes into POP3 replies and turns each into fields. Pop3Framer is called with
// the unread bytes until it gives a length; that many bytes then go to parsePop3Reply() with the
// same multi-line flag, and parsePop3Listing() reads the data of a LIST reply. The scan position
// counts from the start of the view, so the view must begin at the same byte until a length is
// returned.
qsizetype Pop3Framer::operator()(QByteArrayView data) {
    const qsizetype first = data.indexOf('\n');
    if (first < 0)
        return 0;
    if (!multiLine_ || !data.startsWith("+OK")) {
        scan_ = 0;
        return first + 1;
    }
    // For "+OK\r\n.\r\n" the status line ends at index 4, the scan starts at 5, finds "." and
    // returns 8.
    qsizetype lineStart = std::max(scan_, first + 1);
    for (;;) {
        const qsizetype nl = data.indexOf('\n', lineStart);
        if (nl < 0) {
            scan_ = lineStart; // the unfinished line is scanned again when it is complete
            return 0;
        }
        QByteArrayView line = data.sliced(lineStart, nl - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == ".") {
            scan_ = 0;
            return nl + 1;
        }
        lineStart = nl + 1;
    }
}

Pop3Reply parsePop3Reply(QByteArrayView unit, bool multiLine) {
    Pop3Reply reply;
    qsizetype nl = unit.indexOf('\n');
    const qsizetype statusEnd = nl < 0 ? unit.size() : nl;
    QByteArrayView status = unit.first(statusEnd);
    if (status.endsWith('\r'))
        status.chop(1);
    if (status.startsWith("+OK")) {
        reply.valid = reply.ok = true;
        reply.text = status.sliced(3).trimmed().toByteArray();
    } else if (status.startsWith("-ERR")) {
        reply.valid = true;
        reply.text = status.sliced(4).trimmed().toByteArray();
    } else {
        reply.text = status.toByteArray();
    }
    if (reply.valid && reply.text.startsWith('[')) {
        const qsizetype close = reply.text.indexOf(']');
        // "[in-use] busy" gives "IN-USE". Empty brackets, or a space before the closing one, give
        // no code, and the text keeps its brackets in each case.
        if (close > 1 && !reply.text.left(close).contains(' '))
            reply.code = reply.text.mid(1, close - 1).toUpper();
    }
    if (!multiLine || !reply.ok || nl < 0)
        return reply;
    reply.data.reserve(unit.size() - nl);
    qsizetype pos = nl + 1;
    while (pos < unit.size()) {
        qsizetype end = unit.indexOf('\n', pos);
        const bool last = end < 0;
        if (last)
            end = unit.size();
        QByteArrayView line = unit.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        if (line == ".")
            break;
        if (line.startsWith('.'))
            line = line.sliced(1); // byte-stuffing (RFC 1939 section 3)
        reply.data.append(line.data(), line.size());
        reply.data.append("\r\n", 2);
    }
    return reply;
}

QList<qint64> parsePop3Listing(QByteArrayView data) {
    // A number far beyond the lines given is a broken listing, not a reason to allocate.
    const qsizetype maxNumber = data.count('\n') + 1;
    QList<qint64> sizes;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const QList<QByteArray> fields =
            data.sliced(pos, end - pos).toByteArray().simplified().split(' ');
        pos = end + 1;
        bool okNumber = false, okSize = false;
        const qsizetype number = fields.value(0).toLongLong(&okNumber);
        const qint64 size = fields.value(1).toLongLong(&okSize);
        if (!okNumber || !okSize || number < 1 || number > maxNumber || size < 0)
            continue;
        // Lines "1 120" and "3 300", each with its line end, give 120, -1, 300. If a number comes
        // twice, the later size stays.
        if (sizes.size() < number)
            sizes.resize(number, -1);
        sizes[number - 1] = size;
    }
    return sizes;
}

} // namespace qp::transport::pop3
