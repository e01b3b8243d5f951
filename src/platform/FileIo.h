#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qp::platform {

// Whole-file read; nullopt when the file is missing or cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

// Replaces the file atomically: the new bytes are written to a temporary file in the same
// folder and renamed over the old one, so a crash or a full disk never leaves a half-written
// file. Returns false (and leaves the old file as it was) on any failure.
bool writeFileAtomically(const QString& path, QByteArrayView data);

} // namespace qp::platform
