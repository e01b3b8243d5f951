// SPDX-License-Identifier: GPL-3.0-or-later
// Mail of any shape: loading never crashes, every accessor copes with whatever was read, a
// message nobody changed is saved back exactly as it was loaded, and an edited one is saved
// as mail that reads back.
#include "mime/MailMessage.h"
#include "mime/MimeYMailIsg.h"

#include <cstdio>
#include <cstdlib>

using namespace qp::mime;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_mime_load: %s\n", what);
    std::abort();
}

// The results are thrown away, since only a crash matters here. It runs on the loaded message,
// after the edits and on the reloaded copy, so lazy or cached state is exercised in each
// condition.
void readEverything(const MailMessage& message) {
    (void)message.subject();
    (void)message.from();
    (void)message.fromAddress();
    (void)message.to();
    (void)message.cc();
    (void)message.bcc();
    (void)message.toAddresses();
    (void)message.ccAddresses();
    (void)message.replyTo();
    (void)message.date();
    (void)message.dateText();
    (void)message.header(QStringLiteral("Content-Type"));
    (void)message.hasHeader(QStringLiteral("Received"));
    (void)message.rawHeaders();
    (void)message.contentType();
    (void)message.charset();
    (void)message.transferEncoding();
    (void)message.bodyLines();
    (void)message.parts();
    (void)message.attachments();
    (void)message.attachmentCount();
    (void)MailMessage::splitRecipients(message.header(QStringLiteral("To")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray cleaned = bytes;
    // The block is cut from cleaned in place while bytes stays untouched, leaving both possible
    // expectations for the saved text at hand.
    const bool ruleFired = removeYMailIsgBlock(cleaned);

    for (const bool raw : {false, true}) {
        MailMessage message;
        // Set before loading so that it is already in force while the bytes are parsed.
        message.noDecode = raw;
        // Refusal is accepted only if nothing is left once the block is removed, as with empty
        // input. The return then skips the raw pass as well.
        if (!message.loadFromBytes(bytes)) {
            if (!cleaned.isEmpty())
                fail("no message from non-empty input");
            return 0;
        }
        // Reading comes before saving on purpose: an accessor that altered the message would show
        // up as a difference in the saved bytes.
        readEverything(message);
        const QByteArray saved = message.saveToBytes();
        if (!ruleFired && saved != bytes)
            fail("unchanged message saved differently");
        if (ruleFired && saved != cleaned)
            fail("saved text differs from the loaded text less the X-YMailISG block");
        const MailMessage copy(message);
        if (copy.saveToBytes() != saved)
            fail("copy saved differently");
        // Only the pass with noDecode off goes on to the edits.
        if (raw)
            continue;

        message.setSubject(QStringLiteral("Fuzz \u00e9dition"));
        // The comma sits inside a quoted name, so the recipient splitter called by readEverything
        // meets a comma that does not separate two addresses.
        message.setTo({QStringLiteral("\"A, B\" <a@example.org>")});
        message.addMemoryAttachment(QStringLiteral("f.bin"), bytes.left(64));
        readEverything(message);
        MailMessage again;
        if (!again.loadFromBytes(message.saveToBytes()))
            fail("edited message does not load");
        readEverything(again);
        // The subject holds a non-ASCII letter, so it has to survive being encoded for the header
        // and decoded again.
        if (again.subject() != QStringLiteral("Fuzz \u00e9dition"))
            fail("edited subject lost");
        // At least one, not exactly one, because the fuzzed mail may bring attachments of its own.
        if (again.attachmentCount() < 1)
            fail("added attachment lost");
    }
    return 0;
}
