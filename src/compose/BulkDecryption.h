// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

struct BulkDecryptionResult {
    bool started = false; // false when the user said No to the first question
    int decrypted = 0;
    int lastState = 0; // s of the last message: 0..4 as the command counts them
};

// "Decrypt RSA encripted message/s" on the selected rows, given as message file paths (for
// rows of an online folder, their offline copies) from the last row to the first. Each
// encrypted message is checked; one that fails the check is decrypted without verification
// when the user agrees. Decrypted messages replace their files, as unread. `statusLine` gets
// the progress and final texts; the warnings go through the prompter. The caller holds the
// display while this runs and shows the selection afterwards.
BulkDecryptionResult decryptSelected(keys::KeysContext& ctx, const QStringList& messagePaths,
                                     const std::function<void(const QString&)>& statusLine);

} // namespace qp::compose
