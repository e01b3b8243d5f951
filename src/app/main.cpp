#include "app/ui/TQMainVextralQuillpost.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qp::app::ui::TQMainVextralQuillpost window;
    window.show();
    return app.exec();
}
