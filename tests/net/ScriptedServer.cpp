// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedServer.h"

#include <memory>

namespace qp::test {

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

void ScriptedServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        serve(socket);
    }
}

void ScriptedServer::serve(QTcpSocket* socket) {
    struct State {
        size_t step = 0;
        QByteArray buffer;
        bool silent = false;
    };
    auto state = std::make_shared<State>();
    const auto play = [this, socket, state](const QByteArray& tag) {
        const Step& s = script_[state->step++];
        QByteArray reply = s.reply;
        reply.replace("{tag}", tag);
        socket->write(reply);
        socket->flush();
        if (s.after == After::Drop)
            socket->abort();
        else if (s.after == After::Silence)
            state->silent = true;
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, state, play] {
        state->buffer += socket->readAll();
        qsizetype nl;
        while ((nl = state->buffer.indexOf('\n')) >= 0) {
            QByteArray line = state->buffer.left(nl + 1);
            state->buffer.remove(0, nl + 1);
            received.append(line.trimmed());
            if (state->silent || state->step >= script_.size() ||
                socket->state() != QAbstractSocket::ConnectedState)
                continue;
            const Step& s = script_[state->step];
            const QByteArray afterTag = line.mid(line.indexOf(' ') + 1);
            if (!line.startsWith(s.expect) && !afterTag.startsWith(s.expect))
                mismatches.append(QString::fromLatin1(line.trimmed() + " != " + s.expect));
            play(line.split(' ').value(0));
        }
    });
    if (!script_.empty() && script_[0].expect.isEmpty())
        play({});
}

} // namespace qp::test
