// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qp::transport::pop3 {

// One POP3 reply (RFC 1939 section 3): the status line and, for multi-line replies, the data
// with the byte-stuffing removed and the terminating "." line dropped.
struct Pop3Reply {
    bool valid = false; // the status line starts with "+OK" or "-ERR"
    bool ok = false;
    QByteArray text; // the status line after "+OK " / "-ERR "
    // The extended response code at the start of the text, upper case without its brackets
    // ("IN-USE", "SYS/TEMP"; RFC 2449 section 8), or empty.
    QByteArray code;
    QByteArray data; // multi-line data, lines ending in CR LF
};

// Finds where the first complete reply ends (a single line, or for multi-line replies the line
// "." after the data; an error status is always one line). Returns the length, or 0 while
// incomplete. Keeps its scan position between calls; starts afresh after a reply.
class Pop3Framer {
public:
    explicit Pop3Framer(bool multiLine = false) : multiLine_(multiLine) {}
    void setMultiLine(bool multiLine) {
        multiLine_ = multiLine;
        scan_ = 0;
    }
    qsizetype operator()(QByteArrayView data);

private:
    bool multiLine_;
    qsizetype scan_ = 0;
};

// Never fails: a reply that is neither +OK nor -ERR is returned with valid false.
Pop3Reply parsePop3Reply(QByteArrayView unit, bool multiLine);

// The sizes in octets of a LIST reply's data ("number size" lines, RFC 1939 section 5),
// indexed by message number - 1. Lines that do not read are skipped; a number the listing
// leaves out gets -1.
QList<qint64> parsePop3Listing(QByteArrayView data);

} // namespace qp::transport::pop3
