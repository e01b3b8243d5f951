// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::retrieval::ui {

// The command that plays a WAV file on this desktop: paplay (PulseAudio, PipeWire) or aplay
// (ALSA), whichever is installed first, followed by the file. Empty when the file is missing
// or neither player is installed.
QStringList soundPlayerCommand(const QString& wavFile);
// Starts the player without waiting for it; false (and silence) when there is none.
bool playNotificationSound(const QString& wavFile);

} // namespace qp::retrieval::ui
