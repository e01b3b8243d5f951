// SPDX-License-Identifier: GPL-3.0-or-later
// INI-form files of any shape: the reader never crashes and keeps its rules (values at most
// 999 characters, empty values read as the default).
#include "config/IniReader.h"
#include "platform/TextLines.h"

#include <cstdlib>

using namespace qp::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = qp::platform::splitLines(qp::platform::decodeText(bytes));
    for (const char* section : {"Options", "Pop3", "SMTP", "Email"}) {
        const QString s = QString::fromLatin1(section);
        for (const char* key : {"NewFile", "AccNumber", "ServerName1", "ServerName10", "SSL1",
                                "Signature1", "FakeSubject", "SOPLW", ""}) {
            const QString k = QString::fromLatin1(key);
            const QString text = readIniText(lines, s, k, QStringLiteral("default"));
            if (text.isEmpty() || text.size() > 999)
                std::abort();
            (void)readIniInteger(lines, s, k, 7);
            (void)readIniBool(lines, s, k, true);
        }
    }
    return 0;
}
