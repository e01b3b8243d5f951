// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeYMailIsg.h"

#include <string_view>

namespace qp::mime {

// Scans raw message bytes line by line and cuts one folded header out of them in place. A line
// containing "Received:" ends the search before the header test is made.
bool removeYMailIsgBlock(QByteArray& bytes) {
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    // Without a further newline this gives the text size, which ends both loops.
    const auto lineAfter = [&](size_t from) {
        const size_t end = text.find('\n', from);
        return end == std::string_view::npos ? text.size() : end + 1;
    };
    size_t position = 0;
    while (position < text.size()) {
        const size_t next = lineAfter(position);
        const std::string_view line = text.substr(position, next - position);
        if (line.find("Received:") != std::string_view::npos)
            return false;
        if (line.starts_with("X-YMailISG:") && next < text.size() && text[next] == ' ') {
            size_t end = next;
            while (end < text.size() && text[end] == ' ')
                end = lineAfter(end);
            // The view refers to the buffer changed here, so it must not be used afterwards.
            bytes.remove(qsizetype(position), qsizetype(end - position));
            return true;
        }
        position = next;
    }
    return false;
}

} // namespace qp::mime
