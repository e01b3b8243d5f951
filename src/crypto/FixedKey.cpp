// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/FixedKey.h"

#include "crypto/Scrambler.h"

#include <QFileInfo>
#include <QSettings>

namespace qp::crypto {

// Looks for an override first; a missing file, missing entry or empty value falls through to the
// built-in key. The file name is appended directly, so configPath must end in a separator.
QString loadFixedKey(const QString& configPath) {
    const QString file = configPath + QString::fromUtf16(kCodecSettingsFile);
    if (QFileInfo::exists(file)) {
        QSettings settings(file, QSettings::IniFormat);
        const QString value = settings.value(QStringLiteral("Codec/FixedKey")).toString();
        if (!value.isEmpty())
            return value;
    }
    return unscrambleText(ScrambledText::FixedKey);
}

} // namespace qp::crypto
