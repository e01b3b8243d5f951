#include "app/ui/TQMainVextralQuillpost.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(MainWindow, CaptionIsProductNameAndVersion) {
    qp::app::ui::TQMainVextralQuillpost window;
    window.show();
    EXPECT_EQ(window.windowTitle().toStdString(), "Vextral Quillpost 1.05");
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
