// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecureRemove.h"

#include <QFile>
#include <array>
#include <openssl/rand.h>

namespace qp::platform {

bool secureRemoveFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return false;
    {
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const qint64 blocks = file.size() / 1024;
        if (blocks > 0) {
            std::array<char, 1024> fill{};
            for (int pass = 0; pass < 35; ++pass) {
                // Alternate zeros, ones and random bytes so no pass repeats the last one.
                if (pass % 3 == 0)
                    fill.fill(0);
                else if (pass % 3 == 1)
                    fill.fill(char(0xFF));
                else
                    RAND_bytes(reinterpret_cast<unsigned char*>(fill.data()), int(fill.size()));
                if (!file.seek(0))
                    return false;
                for (qint64 b = 0; b < blocks; ++b) {
                    if (file.write(fill.data(), qint64(fill.size())) != qint64(fill.size()))
                        return false;
                }
                if (!file.flush())
                    return false;
            }
        }
        file.close();
    }
    return file.remove();
}

} // namespace qp::platform
