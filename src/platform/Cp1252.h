// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace qp::platform {

// The settings and INI-form files are written in the single-byte code page of the
// Windows client (Windows-1252) so that files move between installations unchanged.
QString fromCp1252(QByteArrayView bytes);

// Characters outside Windows-1252 become '?', as the Windows conversion does.
QByteArray toCp1252(QStringView text);

} // namespace qp::platform
