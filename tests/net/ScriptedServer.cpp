// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedServer.h"

#include <memory>

namespace qp::test {

// Plays scripted replies to clients on a loopback port. Each accepted connection gets one script
// and its own state, shared by the lambdas in serve: incoming bytes are cut into lines, a line is
// logged and checked, and then one step is played. A mismatch is only recorded and the step's
// answer still goes out, so a test has to look at mismatches itself.
ScriptedServer::ScriptedServer(std::vector<Step> script)
    : ScriptedServer(Scripts{{std::move(script)}}) {}

ScriptedServer::ScriptedServer(Scripts scripts) : scripts_(std::move(scripts.perConnection)) {
    // An empty list gets one empty script, because size() - 1 in onConnection would wrap round at
    // zero.
    if (scripts_.empty())
        scripts_.emplace_back();
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

void ScriptedServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // With two scripts, connections 0, 1 and 2 play scripts 0, 1 and 1.
        const size_t n = std::min(size_t(connections), scripts_.size() - 1);
        ++connections;
        sessions.append(QList<QByteArray>());
        serve(socket, scripts_[n], sessions.size() - 1);
    }
}

void ScriptedServer::serve(QTcpSocket* socket, const std::vector<Step>& script, qsizetype session) {
    struct State {
        size_t step = 0;
        QByteArray buffer;
        bool silent = false;
    };
    auto state = std::make_shared<State>();
    const auto play = [socket, state, &script](const QByteArray& tag) {
        const Step& s = script[state->step++];
        QByteArray reply = s.answer ? s.answer() : s.reply;
        reply.replace("{tag}", tag);
        socket->write(reply);
        socket->flush();
        if (s.after == After::Drop)
            socket->abort();
        else if (s.after == After::Silence)
            state->silent = true;
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(
        socket, &QTcpSocket::readyRead, this, [this, socket, state, play, &script, session] {
            state->buffer += socket->readAll();
            qsizetype nl;
            while ((nl = state->buffer.indexOf('\n')) >= 0) {
                QByteArray line = state->buffer.left(nl + 1);
                state->buffer.remove(0, nl + 1);
                received.append(line.trimmed());
                sessions[session].append(line.trimmed());
                // After a drop or a silence, lines are still logged but no longer answered.
                if (state->silent || socket->state() != QAbstractSocket::ConnectedState)
                    continue;
                if (line.trimmed() == "CAPA" && (state->step >= script.size() ||
                                                 !script[state->step].expect.startsWith("CAPA"))) {
                    socket->write("-ERR unknown command\r\n");
                    continue;
                }
                if (state->step >= script.size())
                    continue;
                const Step& s = script[state->step];
                // For "A1 LOGIN x" this is "LOGIN x", so a script can leave out the tag. Without a
                // space indexOf gives -1 and the whole line stays.
                const QByteArray afterTag = line.mid(line.indexOf(' ') + 1);
                if (!line.startsWith(s.expect) && !afterTag.startsWith(s.expect))
                    mismatches.append(QString::fromLatin1(line.trimmed() + " != " + s.expect));
                play(line.split(' ').value(0));
            }
        });
    // An empty first expectation is the greeting, which goes out before the client has said
    // anything.
    if (!script.empty() && script[0].expect.isEmpty())
        play({});
}

} // namespace qp::test
