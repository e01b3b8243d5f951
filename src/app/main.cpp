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

    qp::platform::SingleInstance instance(QStringLiteral("5AFBD8BD-F4C2-67C1-73E8-28325A2F6E1C"));
    if (!instance.isFirst()) {
        instance.activateFirst();
        QMessageBox::information(nullptr, name,
                                 QStringLiteral("Only a single instance of ") + name +
                                     QStringLiteral(" can run!"));
        return 0;
    }

    const QString exeDir = QCoreApplication::applicationDirPath();
    qp::app::ui::QtPrompter prompter;
    qp::app::Context ctx(qp::platform::locateDataFolder(exeDir), prompter, exeDir);
    prompter.setContext(&ctx);

    qp::app::ui::MainWindow window(ctx);
    prompter.setOwner(&window);
    instance.listen([&window] { window.bringToFront(); });
    if (!window.startUp())
        return 0;
    window.show();
    return app.exec();
}
