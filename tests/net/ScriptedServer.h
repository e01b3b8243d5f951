// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <functional>

namespace qp::test {

// A loopback server that plays a script, for what real servers will not do on demand:
// dropped connections, silence, malformed replies. Each step waits for one line from the
// client (checked against a prefix), then answers; "{tag}" in an answer becomes the first word
// of the client's line (IMAP tags). Every connection starts the script from the greeting; with
// one script per connection, the n-th connection plays the n-th (the last one from then on).
// A POP3 "CAPA" that the script does not expect (also once it has ended) is answered "-ERR"
// without moving on, as a server without CAPA answers it (RFC 2449 section 5).
class ScriptedServer : public QObject {
public:
    enum class After { Continue, Drop, Silence };
    struct Step {
        QByteArray expect; // prefix of the client's line ("" for the greeting)
        QByteArray reply;
        After after = After::Continue;
        // When set, makes the reply at the moment the line arrives (a server with state).
        std::function<QByteArray()> answer = {};
    };

    // One script for each connection in turn.
    struct Scripts {
        std::vector<std::vector<Step>> perConnection;
    };

    explicit ScriptedServer(std::vector<Step> script);
    explicit ScriptedServer(Scripts scripts);
    int port() const { return int(server_.serverPort()); }
    // The client's lines, in order, over every connection.
    QList<QByteArray> received;
    // The client's lines of each connection.
    QList<QList<QByteArray>> sessions;
    // Lines that did not match the script's expectation.
    QStringList mismatches;
    int connections = 0;

private:
    void onConnection();
    void serve(QTcpSocket* socket, const std::vector<Step>& script, qsizetype session);

    QTcpServer server_;
    std::vector<std::vector<Step>> scripts_;
};

} // namespace qp::test
