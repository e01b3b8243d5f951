// SPDX-License-Identifier: GPL-3.0-or-later
// A fifth of the SpamAssassin public corpus (when QP_CORPUS_DIR points at it, as the test command
// arranges) shown in every view of the message pane: no page fails, nothing is fetched or opened,
// and nothing asks the user anything.
#include "display/MessageBody.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "support/TestContext.h"

#include <QComboBox>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(Corpus, EveryFifthMessageDisplaysInEveryView) {
    const QString corpus = qEnvironmentVariable("QP_CORPUS_DIR");
    if (corpus.isEmpty())
        GTEST_SKIP() << "QP_CORPUS_DIR is not set";
    QStringList files;
    QDirIterator it(corpus, {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    ASSERT_GT(files.size(), 6000);

    test::TestContext t;
    display::ui::MessagePane pane(*t, false);
    pane.resize(800, 600);
    pane.show();
    int shown = 0;
    for (qsizetype i = 0; i < files.size(); i += 5) {
        display::MailMessage m;
        if (!m.loadFromFile(files[i]))
            continue;
        pane.clearMessageView();
        pane.showMessage(m, display::fillBodyLists(m, 2), files[i], {}, u"Not Encrypted"_s);
        QComboBox* views = pane.viewCombo();
        for (int v = 0; v < views->count(); ++v) {
            views->setCurrentIndex(v);
            pane.reshowBody();
            pane.viewer()->grab(); // lay out and paint, which is where images would be asked for
            const QString view = views->currentText();
            if (view == u"Info"_s) {
                EXPECT_TRUE(pane.viewer()->toPlainText().contains(u"Country:"_s))
                    << files[i].toStdString();
            } else if (view == u"Source Code"_s) {
                EXPECT_TRUE(pane.viewer()->toPlainText().contains(u':')) << files[i].toStdString();
            } else {
                EXPECT_FALSE(pane.lastPageHtml().isEmpty())
                    << files[i].toStdString() << " " << view.toStdString();
            }
        }
        EXPECT_EQ(pane.viewer()->downloadsInFlight(), 0) << files[i].toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 1200);
    EXPECT_TRUE(t.prompter.log.isEmpty()) << t.prompter.log.join(u'|').toStdString();
}
