#include "app/ui/TQMainVextralQuillpost.h"

#include <gtest/gtest.h>

TEST(MainWindow, CaptionIsProductNameAndVersion) {
    qp::app::ui::TQMainVextralQuillpost window;
    window.show();
    EXPECT_EQ(window.windowTitle().toStdString(), "Vextral Quillpost 1.05");
}
