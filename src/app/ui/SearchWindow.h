// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/MessageSearch.h"

#include <QDialog>
#include <QMutex>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QThread;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qp::app {
class Context;
class FolderTree;
struct FolderNode;
} // namespace qp::app

namespace qp::app::ui {

// The offline search over the local folders: up to ten criteria, the folder to search, the
// hits in a grid that opens and sorts them, and saving them as a saved search. The search runs
// on a worker thread; hits appear as they are found, with progress and a Stop button.
// Form TFSearchMessages.
class SearchWindow : public QDialog {
    Q_OBJECT
public:
    // The folder tree is copied without the online accounts, the saved searches and the Global
    // Inbox; `selected` (the main tree's node) is chosen when it is in the copy.
    SearchWindow(Context& ctx, const FolderTree& tree, const FolderNode* selected,
                 QWidget* parent = nullptr);
    ~SearchWindow() override;

    // For the tests: the controls and what the last search found.
    struct Row {
        QComboBox* field = nullptr;
        QComboBox* condition = nullptr;
        QLineEdit* text = nullptr;
        QDateEdit* date = nullptr;
        QSpinBox* size = nullptr;
        QLabel* kb = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QWidget* widget = nullptr;
    };
    const std::array<Row, store::kMaxSearchRows>& rows() const { return rows_; }
    int visibleRows() const;
    QTreeWidget* folderList() const { return folders_; }
    QTableWidget* grid() const { return grid_; }
    QCheckBox* subfoldersBox() const { return subfolders_; }
    QCheckBox* excludeTrashBox() const { return excludeTrash_; }
    QCheckBox* caseSensitiveBox() const { return caseSensitive_; }
    QCheckBox* wholeWordsBox() const { return wholeWords_; }
    QRadioButton* matchAnyButton() const { return matchAny_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QLabel* progressLabel() const { return progress_; }
    const QStringList& results() const { return results_; }
    bool searching() const { return thread_ != nullptr; }
    // The directory the chosen folder stands for.
    QString searchRoot() const { return root_; }

    // SearchBtnClick: starts a search (false when the rows are incomplete); Stop while one runs.
    bool startSearch();
    void stopSearch();
    // Sortgrid: by a column, ascending first, then alternating.
    void sortByColumn(int column);
    // SRDblClick on a row.
    void openHit(int row);
    // saveSearchBtnClick.
    void saveSearch();
    void addRow();
    void removeRow(int row);
    void chooseField(int row, int field);

Q_SIGNALS:
    // A saved search was written: the main tree lists the saved searches again.
    void savedSearchesChanged();
    // Every search ended (finished or stopped).
    void searchFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFolderList(const FolderTree& tree, const FolderNode* selected);
    void folderChosen();
    void initRow(int row, bool visible);
    void updateRowButtons();
    std::vector<store::SearchCriterion> readRows(bool* complete) const;
    void drainHits();
    void searchEnded();
    void appendHit(const store::SearchHit& hit);
    void layoutColumns();
    void showSortIndicator();

    Context& ctx_;
    QTreeWidget* folders_ = nullptr;
    QHash<QTreeWidgetItem*, QString> folderPaths_;
    QString root_;
    QCheckBox* subfolders_ = nullptr;
    QCheckBox* excludeTrash_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* wholeWords_ = nullptr;
    QRadioButton* matchAll_ = nullptr;
    QRadioButton* matchAny_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* progress_ = nullptr;
    QTableWidget* grid_ = nullptr;
    std::array<Row, store::kMaxSearchRows> rows_;

    // The hits, in the grid's order.
    QStringList results_;
    std::vector<store::SearchHit> hits_;
    std::array<int, 7> sortState_{};
    std::array<bool, 7> userSized_{};
    bool adjustingColumns_ = false;

    // The running search: the worker fills `pending_` and the progress; a timer moves them
    // into the grid.
    QThread* thread_ = nullptr;
    std::atomic<bool> cancel_ = false;
    QMutex mutex_;
    std::vector<store::SearchHit> pending_;
    store::SearchProgress lastProgress_;
    store::SearchOutcome outcome_;
    QTimer* drainTimer_ = nullptr;
};

} // namespace qp::app::ui
