// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qp::transport::smtp {

// One SMTP reply (RFC 5321 section 4.2): a three-digit code on every line, "-" after the code
// on all lines but the last.
struct SmtpReply {
    bool valid = false;
    int code = 0;
    QList<QByteArray> lines; // the text of each line after the code and separator

    QByteArray text() const;
    bool positive() const { return code >= 200 && code < 400; }
};

// Length of the first complete reply, or 0 while incomplete. A line without a code ends the
// reply (it is then invalid) so that a confused server cannot make the client wait forever.
class SmtpFramer {
public:
    qsizetype operator()(QByteArrayView data);

private:
    qsizetype scan_ = 0;
};

SmtpReply parseSmtpReply(QByteArrayView unit);

// The EHLO keywords (upper case) with their parameters, e.g. "AUTH" -> "LOGIN PLAIN".
QList<std::pair<QByteArray, QByteArray>> ehloKeywords(const SmtpReply& reply);

} // namespace qp::transport::smtp
