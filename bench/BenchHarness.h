// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The test harness's mail servers (tests/harness/mailservers.sh), started for one benchmark
// run and stopped at its end.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace qp::bench {

// Starts mail servers through a shell script and hands their ports, password and paths to the
// benchmark. Harness::start() runs the script with run(), then reads the env file found in the
// temporary directory into a Servers. The servers member is empty until start() has read that
// file, and the destructor runs the script again to stop them.
struct Servers {
    QString mailDir;
    QString caCertificate;
    QString dnsServer;
    int imap = 0, imaps = 0, pop3 = 0, pop3s = 0, smtp = 0;
    QString password;
};

// Runs a program to its end; false (with its output on stderr) when it fails.
inline bool run(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // There is no time limit, so a hanging program holds the caller. One that can't be started
    // ends here, with output left untouched.
    if (!p.waitForFinished(-1))
        return false;
    const QByteArray out = p.readAll();
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), out.constData());
        return false;
    }
    return true;
}

struct Harness {
    QString script = QStringLiteral(QP_SOURCE_DIR "/tests/harness/mailservers.sh");
    QTemporaryDir state;
    std::optional<Servers> servers;

    bool start() {
        if (!run(script, {QStringLiteral("start"), state.path()}))
            return false;
        QFile env(state.path() + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly))
            return false;
        Servers s;
        for (const QByteArray& line : env.readAll().split('\n')) {
            // Only the first '=' splits, so a value may contain more of them. The empty piece
            // after a final newline gives eq = -1 and an empty key, which matches no name.
            const qsizetype eq = line.indexOf('=');
            const QByteArray key = line.left(eq);
            const QString value = QString::fromUtf8(line.mid(eq + 1));
            if (key == "MAIL_DIR")
                s.mailDir = value;
            else if (key == "CA_CERT")
                s.caCertificate = value;
            else if (key == "DNS_SERVER")
                s.dnsServer = value;
            else if (key == "IMAP_PORT")
                s.imap = value.toInt();
            else if (key == "IMAPS_PORT")
                s.imaps = value.toInt();
            else if (key == "POP3_PORT")
                s.pop3 = value.toInt();
            else if (key == "POP3S_PORT")
                s.pop3s = value.toInt();
            else if (key == "SMTP_PORT")
                s.smtp = value.toInt();
            else if (key == "PASSWORD")
                s.password = value;
        }
        // Stored before the ports are checked, so the destructor also stops the servers when
        // start() returns false for a missing port.
        servers = s;
        return s.imap > 0 && s.pop3 > 0;
    }
    // This body runs before the members are destroyed, so the directory of state still exists for
    // the stop command.
    ~Harness() {
        if (servers)
            run(script, {QStringLiteral("stop"), state.path()});
    }
};

} // namespace qp::bench
