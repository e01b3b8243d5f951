// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>

namespace qp::test {

// A loopback server that plays a script, for what real servers will not do on demand:
// dropped connections, silence, malformed replies. Each step waits for one line from the
// client (checked against a prefix), then answers; "{tag}" in an answer becomes the first word
// of the client's line (IMAP tags). Every connection starts the script from the greeting.
class ScriptedServer : public QObject {
public:
    enum class After { Continue, Drop, Silence };
    struct Step {
        QByteArray expect; // prefix of the client's line ("" for the greeting)
        QByteArray reply;
        After after = After::Continue;
    };

    explicit ScriptedServer(std::vector<Step> script);
    int port() const { return int(server_.serverPort()); }
    // The client's lines, in order, over every connection.
    QList<QByteArray> received;
    // Lines that did not match the script's expectation.
    QStringList mismatches;
    int connections = 0;

private:
    void onConnection();
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    std::vector<Step> script_;
};

} // namespace qp::test
