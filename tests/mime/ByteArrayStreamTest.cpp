// SPDX-License-Identifier: GPL-3.0-or-later
// The message class's own GMime stream over a QByteArray, against GMime's memory stream doing
// the same, and the boundary check that reads a part as it is written, against the check of
// the whole text.

// GLib's headers name a field "signals", which Qt's keywords would take.
#define QT_NO_KEYWORDS
#include "mime/ByteArrayStream.h"
#include "mime/GMimeHelpers.h"
#include "mime/MimeInit.h"

#include <gtest/gtest.h>

using namespace qp::mime::detail;

namespace {

QByteArray readAll(GMimeStream* stream) {
    QByteArray out;
    char buffer[7];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, qsizetype(n));
    }
    return out;
}

// One step on both streams, with what each answered.
struct Steps {
    GMimeStream* ours;
    GMimeStream* theirs;
    QStringList differences;

    void compare(const char* what, const QByteArray& a, const QByteArray& b) {
        if (a != b)
            differences.append(QString::fromLatin1(what + (": " + a + " != " + b)));
    }
    void number(const char* what, gint64 a, gint64 b) {
        compare(what, QByteArray::number(a), QByteArray::number(b));
    }
    void read(size_t n) {
        QByteArray a(qsizetype(n), '\0'), b(qsizetype(n), '\0');
        const ssize_t na = g_mime_stream_read(ours, a.data(), n);
        const ssize_t nb = g_mime_stream_read(theirs, b.data(), n);
        number("read count", na, nb);
        compare("read", a.left(std::max<ssize_t>(na, 0)), b.left(std::max<ssize_t>(nb, 0)));
    }
    void seek(gint64 offset, GMimeSeekWhence whence) {
        number("seek", g_mime_stream_seek(ours, offset, whence),
               g_mime_stream_seek(theirs, offset, whence));
    }
    void state() {
        number("tell", g_mime_stream_tell(ours), g_mime_stream_tell(theirs));
        number("length", g_mime_stream_length(ours), g_mime_stream_length(theirs));
        number("eos", g_mime_stream_eos(ours), g_mime_stream_eos(theirs));
    }
};

} // namespace

TEST(ByteArrayStream, ReadsSeeksAndCutsAsGMimesMemoryStream) {
    qp::mime::ensureMimeInitialised();
    const QByteArray text = "0123456789abcdefghijklmnopqrstuvwxyz";
    GMimeStream* ours = newByteArrayStream(text);
    GMimeStream* theirs = g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size()));
    Steps s{ours, theirs, {}};
    s.state();
    s.read(5);
    s.state();
    s.seek(3, GMIME_STREAM_SEEK_CUR);
    s.read(4);
    s.seek(-2, GMIME_STREAM_SEEK_END);
    s.read(10);
    s.state();
    s.read(1);
    s.seek(-100, GMIME_STREAM_SEEK_CUR);
    s.state();
    // Pieces of the stream, read whole and then in part, reset to their start.
    for (const auto& [start, end] : {std::pair<gint64, gint64>{4, 20}, {0, -1}, {30, 36}}) {
        GMimeStream* a = g_mime_stream_substream(ours, start, end);
        GMimeStream* b = g_mime_stream_substream(theirs, start, end);
        Steps sub{a, b, {}};
        sub.state();
        sub.compare("whole piece", readAll(a), readAll(b));
        sub.state();
        EXPECT_EQ(g_mime_stream_reset(a), g_mime_stream_reset(b));
        sub.read(3);
        sub.seek(2, GMIME_STREAM_SEEK_SET);
        sub.state();
        sub.seek(0, GMIME_STREAM_SEEK_END);
        sub.state();
        sub.seek(-1, GMIME_STREAM_SEEK_SET);
        sub.seek(end + 1, GMIME_STREAM_SEEK_SET);
        sub.state();
        s.differences += sub.differences;
        g_object_unref(a);
        g_object_unref(b);
    }
    // Writing: over the end, then in the middle.
    for (GMimeStream* stream : {ours, theirs}) {
        g_mime_stream_seek(stream, 0, GMIME_STREAM_SEEK_END);
        g_mime_stream_write(stream, "+tail", 5);
        g_mime_stream_seek(stream, 2, GMIME_STREAM_SEEK_SET);
        g_mime_stream_write(stream, "##", 2);
        g_mime_stream_reset(stream);
    }
    s.state();
    s.compare("written", readAll(ours), readAll(theirs));
    EXPECT_TRUE(s.differences.isEmpty()) << s.differences.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(byteArrayStreamBytes(ours), "01##456789abcdefghijklmnopqrstuvwxyz+tail");
    // The array the stream was made from is the caller's still.
    EXPECT_EQ(text, "0123456789abcdefghijklmnopqrstuvwxyz");
    g_object_unref(ours);
    g_object_unref(theirs);
    // Memory that the array does not own is copied: the stream may outlive it.
    char buffer[] = "raw bytes";
    GMimeStream* raw = newByteArrayStream(QByteArray::fromRawData(buffer, 9));
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(readAll(raw), "raw bytes");
    g_object_unref(raw);
}

TEST(ByteArrayStream, TheDelimiterIsFoundInPiecesAsInTheWholeText) {
    const QByteArray delimiter = "--b1";
    const QByteArray texts[] = {
        "--b1",
        "x\n--b1 inside",
        "x\r--b1",
        "x--b1\n",
        "x\n-\n--b\n--b2",
        "line\r\n--b0\r\n--b",
        "\n\n\n",
        "",
        "a\n--b1",
        "--b--b1\n-- b1\n",
        "ends with --",
    };
    for (const QByteArray& text : texts) {
        const bool whole = hasDelimiterLine(text, delimiter);
        // Cut at every two places: pieces of every length, empty ones too.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            for (qsizetype j = i; j <= text.size(); ++j) {
                DelimiterScan scan(delimiter);
                scan.feed(QByteArrayView(text).first(i));
                scan.feed(QByteArrayView(text).sliced(i, j - i));
                scan.feed(QByteArrayView(text).sliced(j));
                ASSERT_EQ(scan.found(), whole)
                    << text.toStdString() << " cut at " << i << ", " << j;
            }
        }
    }
}
