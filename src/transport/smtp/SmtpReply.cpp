// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/smtp/SmtpReply.h"

namespace qp::transport::smtp {

namespace {
// The length is tested first so that a short line is not read past its end. The uchar casts keep
// isdigit defined for bytes above 127.
bool hasCode(QByteArrayView line) {
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2]));
}
} // namespace

QByteArray SmtpReply::text() const {
    return lines.join(' ');
}

// Returns the reply's length with its last LF. Until then scan_ keeps the start of the first
// unfinished line, so each call must get the same bytes from the same start, with more appended.
qsizetype SmtpFramer::operator()(QByteArrayView data) {
    qsizetype lineStart = scan_;
    for (;;) {
        const qsizetype nl = data.indexOf('\n', lineStart);
        if (nl < 0) {
            scan_ = lineStart;
            return 0;
        }
        QByteArrayView line = data.sliced(lineStart, nl - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        // A bare "250" ends the reply too. For "250-A" and "250 B", each closed by CR LF, the
        // first line moves the scan to 7 and the second returns 14.
        if (!hasCode(line) || line.size() == 3 || line[3] != '-') {
            scan_ = 0;
            return nl + 1;
        }
        lineStart = nl + 1;
    }
}

SmtpReply parseSmtpReply(QByteArrayView unit) {
    SmtpReply reply;
    reply.valid = true;
    qsizetype pos = 0;
    while (pos < unit.size()) {
        qsizetype end = unit.indexOf('\n', pos);
        if (end < 0)
            end = unit.size();
        QByteArrayView line = unit.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        if (!hasCode(line)) {
            // The raw line is kept, so that text() can show what the server really said when
            // exchange() rejects the reply.
            reply.valid = false;
            reply.lines.append(line.toByteArray());
            continue;
        }
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // Code 0 means that no coded line came before; later lines must repeat the first code, so
        // 250 followed by 550 is invalid.
        if (reply.code == 0)
            reply.code = code;
        else if (code != reply.code)
            reply.valid = false;
        if (line.size() > 3 && line[3] != '-' && line[3] != ' ')
            reply.valid = false;
        // A line with no text still adds an empty entry, because ehloKeywords() skips the greeting
        // by its index.
        reply.lines.append(line.size() > 4 ? line.sliced(4).toByteArray() : QByteArray());
    }
    if (reply.lines.isEmpty())
        reply.valid = false;
    return reply;
}

QList<std::pair<QByteArray, QByteArray>> ehloKeywords(const SmtpReply& reply) {
    QList<std::pair<QByteArray, QByteArray>> out;
    // The first line is the server's greeting name, not a keyword.
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        const QByteArray line = reply.lines[i].trimmed();
        const qsizetype space = line.indexOf(' ');
        const qsizetype eq = line.indexOf('='); // old servers wrote "AUTH=LOGIN"
        qsizetype cut = space;
        // The earlier separator wins: "AUTH=LOGIN PLAIN" has "=" at 4 and the space at 10, giving
        // AUTH with "LOGIN PLAIN".
        if (eq >= 0 && (space < 0 || eq < space))
            cut = eq;
        if (cut < 0)
            out.append({line.toUpper(), QByteArray()});
        else
            out.append({line.left(cut).toUpper(), line.mid(cut + 1).trimmed().toUpper()});
    }
    return out;
}

} // namespace qp::transport::smtp
