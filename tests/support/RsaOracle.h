// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs tests/tools/rsa_oracle.py, the independent Python reading of the RSA formats, and the
// openssl command. Header-only so that every suite can use it.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace qp::test {

inline QString rsaOraclePath() {
    return QStringLiteral(QP_TEST_FIXTURES "/../tools/rsa_oracle.py");
}

inline QJsonObject rsaOracle(const QJsonObject& request) {
    QProcess p;
    p.start(QStringLiteral("python3"), {rsaOraclePath()});
    p.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}
inline QByteArray unhex(const QJsonValue& value) {
    return QByteArray::fromHex(value.toString().toLatin1());
}

// Runs a command with input on stdin and returns its stdout; fails the test on error.
inline QByteArray runTool(const QString& program, const QStringList& args,
                          const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace qp::test
