#include "app/ui/TQMainVextralQuillpost.h"

#include "crypto/Scrambler.h"

namespace qp::app::ui {

TQMainVextralQuillpost::TQMainVextralQuillpost(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(crypto::productDisplayName() + QStringLiteral(" 1.05"));
    resize(800, 600);
}

} // namespace qp::app::ui
