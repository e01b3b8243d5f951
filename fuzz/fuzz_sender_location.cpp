// SPDX-License-Identifier: GPL-3.0-or-later
// Header lines and address texts of any shape: the Received walk, the IPv6 and IPv4 readers and
// the page builder never crash; both IPv6 readers agree; a page escapes what it inserts; a
// failure leaves the lines as they were. The lookups run against two small zipped tables.
#include "app/Context.h"
#include "display/SenderLocation.h"
#include "platform/QuietPrompter.h"
#include "platform/TextLines.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <zip.h>

using namespace qp;
using namespace qp::display;

namespace {

using SilentPrompter = platform::QuietPrompter;

void writeZip(const QString& path, const QByteArray& text) {
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source =
        zip_source_buffer(archive, text.constData(), zip_uint64_t(text.size()), 0);
    zip_file_add(archive, "table.txt", source, 0);
    zip_close(archive);
}

struct Fixture {
    QTemporaryDir dir;
    SilentPrompter prompter;
    app::Context ctx{dir.path() + QStringLiteral("/Config"), prompter, dir.path()};

    Fixture() {
        QByteArray v4 = "06-2026", v6 = "06-2026\r\n::ffff:0.0.0.0,::ffff:255.255.255.255-A1";
        for (int a = 1; a <= 223; ++a)
            v4 += "\r\n" + QByteArray::number(a) + ".0.0.0," + QByteArray::number(a) +
                  ".127.255.255-" + (a % 2 ? "DE" : "JP");
        for (int k = 0; k < 400; k += 2)
            v6 += "\r\n2001:db8:" + QByteArray::number(k, 16) +
                  "::,2001:db8:" + QByteArray::number(k, 16) + ":ffff:ffff:ffff:ffff:ffff-US";
        writeZip(ctx.configPath() + QStringLiteral("ipv4.ini"), v4);
        writeZip(ctx.configPath() + QStringLiteral("ipv6.ini"), v6);
    }
};

// The text between the page's fixed fragments must hold no markup of its own.
void checkValue(const QString& line, const QString& prefix) {
    const QString suffix = QStringLiteral("</td></tr>");
    if (!line.startsWith(prefix) || !line.endsWith(suffix))
        std::abort();
    const QStringView value = QStringView(line).sliced(prefix.size()).chopped(suffix.size());
    if (value.contains(u'<') || value.contains(u'>') || value.contains(u'"'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList headers = platform::splitLines(platform::decodeText(bytes));

    for (const QString& line : headers) {
        const QString text = line.trimmed();
        if (parseIPv6Address(text) != parseIPv6Address(QByteArrayView(text.toLatin1())) &&
            text == QString::fromLatin1(text.toLatin1()))
            std::abort();
        (void)iPv4Key(text);
    }
    (void)parseIPv6Address(bytes);
    (void)iPv4Key(bytes);

    const SenderRelay relay = findSenderRelay(headers);
    if (relay.host.isEmpty())
        std::abort();

    QStringList lines = headers;
    QString error;
    if (!getSenderLocation(fixture.ctx, lines, &error)) {
        if (error.isEmpty() || lines != headers)
            std::abort();
        return 0;
    }
    if (lines.size() != 5 && lines.size() != 12)
        std::abort();
    checkValue(lines[1], QStringLiteral("<tr><td>Country:</td><td>"));
    checkValue(lines[2], QStringLiteral("<tr><td>Host:</td><td>"));
    checkValue(lines[3], QStringLiteral("<tr><td>IP Address:</td><td>"));
    return 0;
}
