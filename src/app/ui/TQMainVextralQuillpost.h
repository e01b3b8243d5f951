#pragma once

#include <QMainWindow>

namespace qp::app::ui {

// The main window: folder tree, message list and display pane.
class TQMainVextralQuillpost : public QMainWindow {
    Q_OBJECT
public:
    explicit TQMainVextralQuillpost(QWidget* parent = nullptr);
};

} // namespace qp::app::ui
