// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Context.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtPrompter.h"
#include "crypto/Scrambler.h"
#include "platform/DataFolder.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString name = qp::crypto::productDisplayName();
    QApplication::setApplicationDisplayName(name);

    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString dataFolder = qp::platform::locateDataFolder(exeDir);
    // One running copy per data folder: another folder (another user, another portable copy)
    // runs beside it; the same folder brings the running window to the front.
    qp::platform::SingleInstance instance(qp::platform::SingleInstance::nameFor(
        QStringLiteral("5AFBD8BD-F4C2-67C1-73E8-28325A2F6E1C"), dataFolder));
    if (!instance.isFirst()) {
        instance.activateFirst();
        QMessageBox::information(nullptr, name,
                                 QStringLiteral("Only a single instance of ") + name +
                                     QStringLiteral(" can run!"));
        return 0;
    }

    qp::app::ui::QtPrompter prompter;
    qp::app::Context ctx(dataFolder, prompter, exeDir);
    prompter.setContext(&ctx);

    qp::app::ui::MainWindow window(ctx);
    prompter.setOwner(&window);
    instance.listen([&window] { window.bringToFront(); });
    if (!window.startUp())
        return 0;
    window.show();
    return app.exec();
}
