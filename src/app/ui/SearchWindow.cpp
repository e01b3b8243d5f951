// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/SearchWindow.h"

#include "app/Context.h"
#include "app/FolderTree.h"
#include "display/ui/MessageWindow.h"
#include "resources/MessageStrings.h"
#include "store/LocalFolders.h"
#include "store/SavedSearches.h"
#include "store/StorePaths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;
using store::SearchField;

namespace {

// Searches the locally stored messages by rows of criteria and lists the hits in a grid that can
// be sorted, opened from and saved. The search runs on a worker thread that touches no widget: it
// leaves hits, progress and the outcome in members guarded by mutex_, and a timer on the window's
// thread moves them into the grid. Stopping raises cancel_, and searchEnded does the tidying up
// whether the search was stopped or ran to its end. Grid rows, results_ and hits_ share one index,
// so they must be filled, sorted and cleared together.
constexpr int kColumns = 7;

// The condition items of each field, in the field list's order.
const QStringList& conditionsOf(int field) {
    // The order inside each list matters: readRows passes on the position, not the text, so "is
    // after" travels as condition 2.
    static const QStringList text = {u"contains"_s, u"doesn't contain"_s};
    static const QStringList date = {u"is"_s, u"is before"_s, u"is after"_s};
    static const QStringList size = {u"less than"_s, u"more than"_s};
    static const QStringList attachments = {u"has attachments"_s, u"no attachments"_s};
    switch (SearchField(field)) {
    case SearchField::Date:
        return date;
    case SearchField::Size:
        return size;
    case SearchField::Attachments:
        return attachments;
    default:
        return text;
    }
}

bool isTextField(int field) {
    // Relies on Subject, From, To, CC and Body coming before the other fields, as they do in the
    // combo box.
    return field <= int(SearchField::Body);
}

QString dateCell(const QDateTime& d) {
    // Year first and zero-padded, so sorting the cells as text also sorts them by time:
    // "2024/03/09 08:05" comes before "2024/11/01 07:00".
    return d.toString(u"yyyy/MM/dd hh:mm"_s);
}

QString sizeCell(double kb) {
    // The text follows the user's locale, for example "1,234.50" in US English, so it is for
    // showing and not for comparing; sortByColumn uses the number itself.
    return QLocale().toString(kb, 'f', 2);
}

QString cellOf(const store::SearchHit& h, int column) {
    // The column numbers must agree with the header labels set in the constructor and with column
    // 6, which appendHit and sortByColumn treat as the size.
    switch (column) {
    case 0:
        return h.folder;
    case 1:
        return h.subject;
    case 2:
        return dateCell(h.date);
    case 3:
        return h.from;
    case 4:
        return h.to;
    case 5:
        return h.cc;
    default:
        return sizeCell(h.sizeKb);
    }
}

} // namespace

SearchWindow::SearchWindow(Context& ctx, const FolderTree& tree, const FolderNode* selected,
                           QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setWindowTitle(loadMessage(resources::MsgSearchMessagesLocalFolders));
    setObjectName(u"TFSearchMessages"_s);

    // Left: where to search and how.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* whereLabel = new QLabel(u"Search for messages &in:"_s);
    folders_ = new QTreeWidget;
    folders_->setHeaderHidden(true);
    folders_->setRootIsDecorated(true);
    folders_->setSelectionBehavior(QAbstractItemView::SelectRows);
    whereLabel->setBuddy(folders_);
    subfolders_ = new QCheckBox(u"Search Su&bfolders"_s);
    subfolders_->setChecked(true);
    excludeTrash_ = new QCheckBox(u"Exclude &Trash"_s);
    caseSensitive_ = new QCheckBox(u"Case &Sensitive"_s);
    wholeWords_ = new QCheckBox(u"&Whole Words"_s);
    leftLayout->addWidget(whereLabel);
    leftLayout->addWidget(folders_, 1);
    leftLayout->addWidget(subfolders_);
    leftLayout->addWidget(excludeTrash_);
    leftLayout->addWidget(caseSensitive_);
    leftLayout->addWidget(wholeWords_);

    // Right: the criteria.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    matchAll_ = new QRadioButton(u"Match &all of the Following (AND)"_s);
    matchAny_ = new QRadioButton(u"Match an&y of the Following (OR)"_s);
    matchAll_->setChecked(true);
    auto* matchRow = new QHBoxLayout;
    matchRow->addWidget(matchAll_);
    matchRow->addWidget(matchAny_);
    matchRow->addStretch();
    rightLayout->addLayout(matchRow);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* rowsHost = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(4, 4, 4, 4);
    rowsLayout->setSpacing(2);
    QStringList fields = {u"Subject"_s, u"From"_s, u"To"_s,        u"CC"_s,
                          u"Body"_s,    u"Date"_s, u"Size (KB)"_s, u"Attachment Status"_s};
    // All rows are made up front and only the first is shown; adding and removing criteria later
    // just shows, hides and refills these widgets.
    for (int i = 0; i < store::kMaxSearchRows; ++i) {
        Row& r = rows_[size_t(i)];
        r.widget = new QWidget;
        auto* h = new QHBoxLayout(r.widget);
        h->setContentsMargins(0, 0, 0, 0);
        r.field = new QComboBox;
        r.field->addItems(fields);
        r.field->setMinimumWidth(120);
        r.condition = new QComboBox;
        r.condition->setMinimumWidth(130);
        r.text = new QLineEdit;
        r.text->setMinimumWidth(200);
        r.date = new QDateEdit(QDate::currentDate());
        r.date->setDisplayFormat(u"yyyy/MM/dd"_s);
        r.date->setCalendarPopup(true);
        r.date->setToolTip(u"Date Format is yyyy/mm/dd"_s);
        r.size = new QSpinBox;
        r.size->setRange(0, 99999999);
        r.size->setMinimumWidth(100);
        r.kb = new QLabel(u"KB"_s);
        r.add = new QPushButton(u"+"_s);
        r.remove = new QPushButton(u"-"_s);
        for (QPushButton* b : {r.add, r.remove}) {
            b->setFixedWidth(r.field->sizeHint().height() + 4);
            // An auto-default button would take Enter for itself in a dialog, and Enter is meant
            // to start the search.
            b->setAutoDefault(false);
        }
        r.add->setToolTip(u"Add a criterion"_s);
        r.remove->setToolTip(u"Remove this criterion"_s);
        h->addWidget(r.field);
        h->addWidget(r.condition);
        h->addWidget(r.text, 1);
        h->addWidget(r.date, 1);
        h->addWidget(r.size);
        h->addWidget(r.kb);
        h->addStretch(0);
        h->addWidget(r.add);
        h->addWidget(r.remove);
        rowsLayout->addWidget(r.widget);
        // activated fires for the user's choice and not for setCurrentIndex, so chooseField can
        // set the combo box without calling itself again.
        connect(r.field, &QComboBox::activated, this, [this, i](int f) { chooseField(i, f); });
        connect(r.add, &QPushButton::clicked, this, &SearchWindow::addRow);
        connect(r.remove, &QPushButton::clicked, this, [this, i] { removeRow(i); });
        // Runs while the later rows have no widgets yet, which is why visibleRows and
        // updateRowButtons test their pointers.
        initRow(i, i == 0);
    }
    rowsLayout->addStretch();
    scroll->setWidget(rowsHost);
    rightLayout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    progress_ = new QLabel;
    progress_->setTextFormat(Qt::PlainText);
    progress_->setMinimumWidth(200);
    // Not the dialog's default button: Enter starts a search (keyPressEvent) and never stops one,
    // and Enter on a hit only opens it.
    searchButton_ = new QPushButton(u"&Search"_s);
    saveButton_ = new QPushButton(u"Sa&ve Search"_s);
    saveButton_->setEnabled(false);
    saveButton_->setAutoDefault(false);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(searchButton_);
    buttons->addWidget(saveButton_);
    rightLayout->addLayout(buttons);
    // One button does both jobs; its caption is switched by startSearch and searchEnded, while the
    // action depends on whether a search is running at the moment of the click.
    connect(searchButton_, &QPushButton::clicked, this, [this] {
        if (searching())
            stopSearch();
        else
            startSearch();
    });
    connect(saveButton_, &QPushButton::clicked, this, &SearchWindow::saveSearch);

    // Bottom: the hits.
    grid_ = new QTableWidget(0, kColumns);
    grid_->setHorizontalHeaderLabels(
        {loadMessage(resources::MsgFolderColumn), loadMessage(resources::MsgSubjectColon).trimmed(),
         loadMessage(resources::MsgDateYyyyMmDd), loadMessage(resources::MsgFrom),
         loadMessage(resources::MsgTo), loadMessage(resources::MsgCc),
         loadMessage(resources::MsgSizeKb)});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->horizontalHeader()->setSectionsClickable(true);
    grid_->setWordWrap(false);
    grid_->setToolTip(u"Click any column header to sort the grid. Double click on any grid row to "
                      "open the message."_s);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SearchWindow::sortByColumn);
    // The signal also comes when layoutColumns sets widths; the flag keeps those changes from
    // being taken for the user's own, which would freeze the columns.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c) {
        if (!adjustingColumns_ && c >= 0 && c < kColumns)
            userSized_[size_t(c)] = true;
    });
    // Activation is the double click (or the single click where the desktop says so) and Enter:
    // one window per activation.
    connect(grid_, &QTableWidget::cellActivated, this, [this](int row, int) { openHit(row); });

    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(left);
    top->addWidget(right);
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);
    top->setSizes({220, 640});
    auto* vertical = new QSplitter(Qt::Vertical);
    vertical->addWidget(top);
    vertical->addWidget(grid_);
    vertical->setSizes({300, 242});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(vertical);
    resize(860, 542);

    drainTimer_ = new QTimer(this);
    // Hits reach the grid in batches ten times a second, so a search with many hits does not flood
    // the window with single updates.
    drainTimer_->setInterval(100);
    connect(drainTimer_, &QTimer::timeout, this, &SearchWindow::drainHits);
    connect(subfolders_, &QCheckBox::toggled, this,
            [this](bool on) { excludeTrash_->setEnabled(on); });
    // Connected before the tree is filled, so choosing the starting folder there already passes
    // through folderChosen.
    connect(folders_, &QTreeWidget::currentItemChanged, this, &SearchWindow::folderChosen);
    buildFolderList(tree, selected);
    rows_[0].text->setFocus();
}

SearchWindow::~SearchWindow() {
    // The worker works through this object's members, so it has to be over before they are
    // destroyed; the wait blocks until it returns.
    if (thread_) {
        cancel_ = true;
        thread_->wait();
    }
}

void SearchWindow::buildFolderList(const FolderTree& tree, const FolderNode* selected) {
    const QString localRoot = store::getLocalFoldersRoot(ctx_);
    QTreeWidgetItem* chosen = nullptr;
    // A std::function and not a plain lambda, because it calls itself by name for the children.
    const std::function<void(QTreeWidgetItem*, const FolderNode*, const QString&)> add =
        [&](QTreeWidgetItem* parent, const FolderNode* node, const QString& path) {
            // Online accounts, the saved searches and the Global Inbox are not searched.
            if (node->image == imgAccount || node->image == imgAccountOpen ||
                node->image == imgSearches || node->image == imgGlobalInbox)
                return;
            // The caption becomes part of a directory path below, so an unread count left in it
            // would point to a folder that does not exist.
            const QString name = stripUnreadCount(node->folderName());
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(folders_);
            item->setText(0, name);
            item->setData(0, Qt::UserRole, node->image);
            // "Local Folders" is the whole store; below it each caption is a directory.
            const QString dir = parent ? path + name + u'/' : localRoot;
            folderPaths_.insert(item, dir);
            if (node == selected)
                chosen = item;
            for (const auto& child : node->children)
                add(item, child.get(), dir);
        };
    for (const auto& root : tree.roots())
        add(nullptr, root.get(), QString());
    folders_->expandAll();
    // The selected node may be null or lie in a skipped branch; the first top-level item then
    // takes its place.
    if (!chosen && folders_->topLevelItemCount() > 0)
        chosen = folders_->topLevelItem(0);
    if (chosen)
        folders_->setCurrentItem(chosen);
    // Called once more directly because no signal comes when the tree stays empty, and root_ must
    // still be set; it is then the whole local store.
    folderChosen();
}

void SearchWindow::folderChosen() {
    QTreeWidgetItem* item = folders_->currentItem();
    root_ = item ? folderPaths_.value(item) : store::getLocalFoldersRoot(ctx_);
    const bool trash = item && item->data(0, Qt::UserRole).toInt() == imgTrash;
    // Leaving out Trash means nothing without subfolders or when Trash itself is searched. The
    // tick is kept while the box is disabled, so startSearch tests both states.
    excludeTrash_->setEnabled(subfolders_->isChecked() && !trash);
}

void SearchWindow::initRow(int i, bool visible) {
    Row& r = rows_[size_t(i)];
    // Setting the index by code does not run chooseField, so the conditions and the visible inputs
    // are set by hand to fit field 0.
    r.field->setCurrentIndex(0);
    r.condition->clear();
    r.condition->addItems(conditionsOf(0));
    r.condition->setCurrentIndex(0);
    r.text->clear();
    r.size->setValue(0);
    r.text->setVisible(true);
    r.date->setVisible(false);
    r.size->setVisible(false);
    r.kb->setVisible(false);
    r.widget->setVisible(visible);
    // Has to follow the change of visibility, because the buttons depend on how many rows are
    // shown.
    updateRowButtons();
}

int SearchWindow::visibleRows() const {
    int n = 0;
    for (const Row& r : rows_)
        n += r.widget && r.widget->isVisibleTo(this) ? 1 : 0;
    return n;
}

void SearchWindow::updateRowButtons() {
    const int shown = visibleRows();
    for (Row& r : rows_) {
        if (!r.remove)
            continue;
        // Keeps the number of criteria between one and kMaxSearchRows: the last row cannot be
        // removed, and a full set cannot grow.
        r.remove->setEnabled(shown > 1);
        r.add->setEnabled(shown < store::kMaxSearchRows);
    }
}

void SearchWindow::chooseField(int i, int field) {
    Row& r = rows_[size_t(i)];
    // Read before the visibility changes below, as it tells which kind of input the row had until
    // now.
    const bool hadText = r.text->isVisibleTo(r.widget);
    r.field->setCurrentIndex(field);
    r.condition->clear();
    r.condition->addItems(conditionsOf(field));
    r.condition->setCurrentIndex(0);
    const bool text = isTextField(field);
    // Typed text survives a change from one text field to another, say Subject to Body, but is
    // dropped when the row goes to or from a date, size or attachment field.
    if (text != hadText)
        r.text->clear();
    r.text->setVisible(text);
    r.date->setVisible(field == int(SearchField::Date));
    r.size->setVisible(field == int(SearchField::Size));
    r.kb->setVisible(field == int(SearchField::Size));
    r.size->setValue(0);
}

void SearchWindow::addRow() {
    for (int i = 0; i < store::kMaxSearchRows; ++i) {
        // The shown rows are always the first ones, because removeRow hides the last; the first
        // hidden row therefore appears right below them. With all rows shown nothing happens.
        if (!rows_[size_t(i)].widget->isVisibleTo(this)) {
            initRow(i, true);
            rows_[size_t(i)].text->setFocus();
            return;
        }
    }
}

void SearchWindow::removeRow(int clicked) {
    const int shown = visibleRows();
    if (shown <= 1)
        return;
    // Every row below moves up by one, with its choices and contents.
    for (int i = clicked; i + 1 < shown; ++i) {
        Row& to = rows_[size_t(i)];
        const Row& from = rows_[size_t(i + 1)];
        const int field = from.field->currentIndex();
        // Comes before the other copies, because it refills the conditions and resets the size and
        // would wipe out values set earlier.
        chooseField(i, field);
        to.condition->setCurrentIndex(from.condition->currentIndex());
        to.text->setText(from.text->text());
        to.date->setDate(from.date->date());
        to.size->setValue(from.size->value());
    }
    // The last shown row has been copied up or was the one clicked, so its old contents must go
    // before addRow shows it again.
    initRow(shown - 1, false);
}

std::vector<store::SearchCriterion> SearchWindow::readRows(bool* complete) const {
    std::vector<store::SearchCriterion> out;
    *complete = true;
    for (const Row& r : rows_) {
        if (!r.widget->isVisibleTo(this))
            continue;
        store::SearchCriterion c;
        c.field = SearchField(r.field->currentIndex());
        // The meaning of this position depends on the field, so 1 is "doesn't contain" for Subject
        // but "is before" for Date.
        c.condition = r.condition->currentIndex();
        if (isTextField(int(c.field)))
            c.text = r.text->text().trimmed();
        else if (c.field == SearchField::Date)
            c.date = r.date->date();
        else if (c.field == SearchField::Size)
            c.sizeKb = r.size->value();
        out.push_back(c);
        // Each row is judged alone, and reading stops at the first incomplete one: if row 2 of 3
        // fails, the result holds just the first, and callers must look at complete before using
        // it.
        if (!store::criteriaComplete({c})) {
            *complete = false;
            out.pop_back();
            break;
        }
    }
    return out;
}

bool SearchWindow::startSearch() {
    if (searching())
        return false;
    bool complete = false;
    std::vector<store::SearchCriterion> rows = readRows(&complete);
    // Checked before anything is cleared, so the hits of the last search stay in the grid when the
    // criteria are incomplete.
    if (!complete) {
        ctx_.prompter().warning(loadMessage(resources::MsgCheckSearchCriteria));
        return false;
    }
    results_.clear();
    hits_.clear();
    sortState_.fill(0);
    showSortIndicator();
    grid_->setRowCount(0);
    saveButton_->setEnabled(false);
    setWindowTitle(loadMessage(resources::MsgSearchMessagesLocalFolders));

    store::SearchRequest request;
    request.root = root_;
    request.subfolders = subfolders_->isChecked();
    // The disabled state counts as not ticked; excludedFolder is then left as the request was
    // made.
    if (excludeTrash_->isChecked() && excludeTrash_->isEnabled())
        request.excludedFolder = store::getLocalSpecialFolder(ctx_, u"Trash"_s);
    request.rows = std::move(rows);
    request.options.caseSensitive = caseSensitive_->isChecked();
    request.options.wholeWords = wholeWords_->isChecked();
    request.options.matchAll = matchAll_->isChecked();
    request.mainPassword = ctx_.mainPassword();

    // Must be lowered before the thread starts, or a search stopped earlier would cancel the new
    // one too.
    cancel_ = false;
    {
        QMutexLocker lock(&mutex_);
        pending_.clear();
        lastProgress_ = {};
        outcome_ = {};
    }
    // The request is captured by value, so changes made in the window during the search do not
    // affect it. Both callbacks run on the worker and do no more than store under the lock.
    thread_ = QThread::create([this, request] {
        const store::SearchOutcome outcome = store::runSearch(
            request, cancel_,
            [this](const store::SearchHit& hit) {
                QMutexLocker lock(&mutex_);
                pending_.push_back(hit);
            },
            [this](const store::SearchProgress& p) {
                QMutexLocker lock(&mutex_);
                lastProgress_ = p;
            });
        QMutexLocker lock(&mutex_);
        // Stored before the thread function ends, so the outcome is complete by the time
        // searchEnded reads it.
        outcome_ = outcome;
    });
    // The window lives on another thread than the emitter, so the slot is queued and runs where
    // widgets may be touched.
    connect(thread_, &QThread::finished, this, &SearchWindow::searchEnded);
    searchButton_->setText(u"&Stop"_s);
    progress_->setText(u"Searching…"_s);
    drainTimer_->start();
    thread_->start();
    return true;
}

void SearchWindow::stopSearch() {
    // Only asks for the stop and does not wait; the button, title and save state change once
    // searchEnded runs, and hits found so far are kept.
    cancel_ = true;
}

void SearchWindow::drainHits() {
    std::vector<store::SearchHit> batch;
    store::SearchProgress p;
    {
        QMutexLocker lock(&mutex_);
        // Swapping empties pending_ in one short step, so the worker is not held up while the grid
        // is filled outside the lock.
        batch.swap(pending_);
        p = lastProgress_;
    }
    if (!batch.empty()) {
        grid_->setUpdatesEnabled(false);
        for (const store::SearchHit& h : batch)
            appendHit(h);
        grid_->setUpdatesEnabled(true);
    }
    // In the last call, from searchEnded, thread_ is already null and the final text is left to
    // that method.
    if (thread_) {
        QString folder = QDir(p.folder).dirName();
        progress_->setText(u"Searching %1: %2 messages looked at, %3 found"_s.arg(folder)
                               .arg(p.examined)
                               .arg(results_.size()));
    }
}

void SearchWindow::appendHit(const store::SearchHit& hit) {
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    for (int c = 0; c < kColumns; ++c) {
        auto* item = new QTableWidgetItem(cellOf(hit, c));
        if (c == 6)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(row, c, item);
    }
    // The path and the hit are added along with the row, so grid row n stays entry n of both
    // lists; openHit depends on it.
    results_.append(hit.path);
    hits_.push_back(hit);
}

void SearchWindow::searchEnded() {
    drainTimer_->stop();
    // finished is emitted just before the thread is really over, so it is waited for before the
    // object is released.
    thread_->wait();
    thread_->deleteLater();
    thread_ = nullptr;
    // Collects what arrived after the last timer tick; the count below would miss those hits if it
    // were taken first.
    drainHits();
    store::SearchOutcome o;
    {
        QMutexLocker lock(&mutex_);
        o = outcome_;
    }
    searchButton_->setText(u"&Search"_s);
    saveButton_->setEnabled(!results_.isEmpty());
    const int n = int(results_.size());
    QString caption = loadMessage(resources::MsgSearchMessagesLocalFolders);
    if (n == 1)
        caption += loadMessage(resources::MsgOnlyOneMessageFound);
    else if (n > 1)
        caption += u" - "_s + QString::number(n) + loadMessage(resources::MsgMessagesWereFound);
    else
        caption += loadMessage(resources::MsgNoMessagesWereFound);
    setWindowTitle(caption);
    QString line = u"%1 messages looked at, %2 found"_s.arg(o.examined).arg(n);
    if (o.unreadable > 0)
        line += u"; %1 could not be read and were skipped"_s.arg(o.unreadable);
    if (o.cancelled)
        line += u" (stopped)"_s;
    progress_->setText(line);
    Q_EMIT searchFinished();
}

void SearchWindow::sortByColumn(int column) {
    // Refused during a search because new hits are simply appended and would break the order.
    if (column < 0 || column >= kColumns || searching() || hits_.empty())
        return;
    // The first click on a column gives 1, ascending; the next gives 2, descending, and then 1
    // again. Clicking another column starts that one at 1.
    const int state = sortState_[size_t(column)] == 1 ? 2 : 1;
    sortState_.fill(0);
    sortState_[size_t(column)] = state;
    std::vector<size_t> order(hits_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Indexes are sorted rather than hits, and equal rows keep their order: sorting by date and
    // then by sender leaves each sender's messages in date order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c;
        // Compared as numbers, since as text "10.00" would come before "9.00".
        if (column == 6)
            c = hits_[a].sizeKb < hits_[b].sizeKb ? -1 : (hits_[a].sizeKb > hits_[b].sizeKb);
        else
            c = store::compareFoldedAZ(cellOf(hits_[a], column), cellOf(hits_[b], column));
        // Descending turns the comparison round instead of reversing the result, so ties keep
        // their order here too.
        return state == 1 ? c < 0 : c > 0;
    });
    std::vector<store::SearchHit> sorted;
    sorted.reserve(hits_.size());
    for (size_t i : order)
        sorted.push_back(std::move(hits_[i]));
    // The old entries have been moved from and are empty shells; they go before appendHit fills
    // grid, results_ and hits_ anew.
    hits_.clear();
    results_.clear();
    grid_->setUpdatesEnabled(false);
    grid_->setRowCount(0);
    for (const store::SearchHit& h : sorted)
        appendHit(h);
    grid_->setUpdatesEnabled(true);
    showSortIndicator();
}

void SearchWindow::showSortIndicator() {
    QHeaderView* header = grid_->horizontalHeader();
    for (int c = 0; c < kColumns; ++c) {
        // At most one column has a state other than zero, so the first one found settles the mark;
        // after startSearch has reset them all, the mark is hidden.
        if (sortState_[size_t(c)] != 0) {
            header->setSortIndicatorShown(true);
            header->setSortIndicator(c, sortState_[size_t(c)] == 1 ? Qt::AscendingOrder
                                                                   : Qt::DescendingOrder);
            return;
        }
    }
    header->setSortIndicatorShown(false);
}

void SearchWindow::openHit(int row) {
    if (row < 0 || row >= results_.size())
        return;
    const QString path = results_[row];
    // The path dates from the time of the search, and the message may have been moved or deleted
    // since.
    if (!QFileInfo::exists(path)) {
        ctx_.prompter().warning(loadMessage(resources::MsgTheMessage) + path +
                                loadMessage(resources::MsgCannotFoundProbablyDeleted));
        return;
    }
    // A window of the search window's own: a modal window blocks every other window of the
    // application, so a hit opened in a window of its own could not be read or closed.
    auto* window = new display::ui::MessageWindow(ctx_, this);
    // Only option value 2 is passed on as it is; every other value becomes 1.
    const int kind = ctx_.options.plainOrHTML == 2 ? 2 : 1;
    if (!window->open(path, false, kind, false, false, hits_[size_t(row)].folder)) {
        // A window that failed to open would otherwise stay as a hidden child until the search
        // window goes.
        delete window;
        return;
    }
    window->show();
}

void SearchWindow::saveSearch() {
    if (results_.isEmpty())
        return;
    QString typed;
    // Asks again after a rejected name, with the rejected text still in the box because typed
    // lives outside the loop; Cancel leaves without saving.
    while (true) {
        bool ok = false;
        typed = QInputDialog::getText(this, loadMessage(resources::MsgSaveSearchResults),
                                      loadMessage(resources::MsgFileName), QLineEdit::Normal, typed,
                                      &ok);
        if (!ok)
            return;
        QString reason;
        const auto file = store::savedSearchFileName(typed, &reason);
        if (!file) {
            if (reason.isEmpty())
                return; // nothing typed
            ctx_.prompter().warning(reason);
            continue;
        }
        const QString folder = store::getLocalSpecialFolder(ctx_, u"Searches"_s);
        // The folder may not exist before the first search is saved, so it is made before writing.
        QDir().mkpath(folder);
        if (!store::writeSavedSearch(ctx_, folder + *file, results_)) {
            ctx_.prompter().warning(u"The search results could not be saved in "_s + folder +
                                    *file + u"."_s);
            return;
        }
        Q_EMIT savedSearchesChanged();
        return;
    }
}

void SearchWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && searching()) {
        // Escape stops a running search first; a second one closes the window.
        stopSearch();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The grid opened its hit already; anywhere else Enter searches unless a search runs.
        const QWidget* focus = focusWidget();
        // focusWidget() may be null, which counts as being outside the grid.
        if (!(focus && (focus == grid_ || grid_->isAncestorOf(focus))) && !searching())
            startSearch();
        // Enter is used up even when nothing starts; QDialog would otherwise press its default
        // button.
        return;
    }
    QDialog::keyPressEvent(event);
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    // The thread is only stopped here. Its queued finished signal still brings searchEnded, which
    // releases it and sets thread_ to null.
    if (thread_) {
        cancel_ = true;
        thread_->wait();
    }
    QDialog::closeEvent(event);
}

void SearchWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutColumns();
}

void SearchWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The grid has its real size only now.
    QTimer::singleShot(0, this, &SearchWindow::layoutColumns);
}

// bottomPanelResize: the columns the user has not sized share the room equally, except that a
// header's text (with the sort mark) is never cut; those the user sized keep their widths.
void SearchWindow::layoutColumns() {
    QHeaderView* header = grid_->horizontalHeader();
    int room = grid_->viewport()->width() - 2;
    std::vector<int> automatic;
    for (int c = 0; c < kColumns; ++c) {
        // A width the user chose is taken off the room first, so the other columns divide what is
        // left.
        if (userSized_[size_t(c)])
            room -= header->sectionSize(c);
        else
            automatic.push_back(c);
    }
    if (automatic.empty())
        return;
    const QFontMetrics metrics(header->font());
    const auto least = [&](int c) {
        return metrics.horizontalAdvance(grid_->horizontalHeaderItem(c)->text()) + 32;
    };
    // Columns whose text needs more than an equal share take what they need first.
    std::vector<int> width(kColumns, 0);
    std::vector<int> sharing = automatic;
    bool changed = true;
    // Each column taken out changes the share, so the check starts over. With 700 pixels and seven
    // columns the share is 100; one needing 160 leaves 540 for six, or 90 each, and a column
    // needing 95 that fitted before now has to be taken out too.
    while (changed && !sharing.empty()) {
        changed = false;
        // The floor of 40 also covers a room that is small or negative because of wide user-sized
        // columns; the grid then scrolls sideways.
        const int share = std::max(40, room / int(sharing.size()));
        for (auto it = sharing.begin(); it != sharing.end(); ++it) {
            if (least(*it) > share) {
                width[size_t(*it)] = least(*it);
                room -= least(*it);
                sharing.erase(it);
                changed = true;
                // erase has made the iterator invalid, so the loop must be left and begun again.
                break;
            }
        }
    }
    // With no column left to share, the division would be by zero.
    const int share = sharing.empty() ? 0 : std::max(40, room / int(sharing.size()));
    for (int c : sharing)
        width[size_t(c)] = share;
    adjustingColumns_ = true;
    for (int c : automatic)
        header->resizeSection(c, width[size_t(c)]);
    adjustingColumns_ = false;
}

} // namespace qp::app::ui
