// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ui/NotificationSound.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qp::retrieval::ui {

using namespace Qt::Literals::StringLiterals;

// Finds an installed command-line player for a WAV file and starts it. soundPlayerCommand returns
// the program's path followed by its arguments, or an empty list when nothing can be played, and
// playNotificationSound splits that list to launch it.
QStringList soundPlayerCommand(const QString& wavFile) {
    if (wavFile.isEmpty() || !QFileInfo(wavFile).isFile())
        return {};
    // The order is the preference: aplay is taken only when paplay is not found.
    for (const QString& player : {u"paplay"_s, u"aplay"_s}) {
        const QString program = QStandardPaths::findExecutable(player);
        if (program.isEmpty())
            continue;
        if (player == u"aplay"_s)
            return {program, u"-q"_s, wavFile};
        return {program, wavFile};
    }
    return {};
}

bool playNotificationSound(const QString& wavFile) {
    QStringList command = soundPlayerCommand(wavFile);
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    // Detached: the announcement never waits for the sound to end.
    return QProcess::startDetached(program, command);
}

} // namespace qp::retrieval::ui
