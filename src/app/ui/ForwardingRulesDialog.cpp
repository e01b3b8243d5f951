// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/ForwardingRulesDialog.h"

#include "app/Context.h"
#include "app/ui/ForwardingRuleDialog.h"
#include "resources/HelpPages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isEmptyRow(const retrieval::ForwardRule& r) {
    return r.from.isEmpty() && r.to.isEmpty() && r.forwardTo.isEmpty();
}

} // namespace

ForwardingRulesDialog::ForwardingRulesDialog(Context& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName(u"FForwardMsg"_s);
    setWindowTitle(u"Message Forwarding Rules"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    ff = new QTableWidget(0, 3);
    ff->setObjectName(u"ff"_s);
    ff->setHorizontalHeaderLabels({u"From"_s, u"To"_s, u"Forward to"_s});
    for (int c = 0; c < 3; ++c)
        ff->setColumnWidth(c, 230);
    ff->horizontalHeader()->setStretchLastSection(true);
    ff->verticalHeader()->hide();
    ff->setSelectionBehavior(QAbstractItemView::SelectRows);
    ff->setSelectionMode(QAbstractItemView::SingleSelection);
    ff->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long addresses end in "..." on one line; the whole text is in the cell's tool tip.
    ff->setWordWrap(false);
    ff->setTextElideMode(Qt::ElideRight);
    connect(ff, &QTableWidget::cellDoubleClicked, this, [this] { editRule(); });

    const auto button = [this](const QString& name, const QString& text) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    addbtn = button(u"addbtn"_s, u"Add"_s);
    Button1 = button(u"Button1"_s, u"Remove"_s);
    editbtn = button(u"editbtn"_s, u"Edit"_s);
    clearallBtn = button(u"clearallBtn"_s, u"Clear All"_s);
    helpBtn = button(u"helpBtn"_s, u"?"_s);
    helpBtn->setEnabled(false);
    if (resources::helpOpener())
        setHelp([] { resources::helpOpener()(u"forwarding"_s); });
    OKbtn = button(u"OKbtn"_s, u"OK"_s);
    OKbtn->setDefault(true);
    cancelbtn = button(u"cancelbtn"_s, u"Cancel"_s);
    connect(addbtn, &QPushButton::clicked, this, &ForwardingRulesDialog::addRule);
    connect(Button1, &QPushButton::clicked, this, &ForwardingRulesDialog::removeRule);
    connect(editbtn, &QPushButton::clicked, this, &ForwardingRulesDialog::editRule);
    connect(clearallBtn, &QPushButton::clicked, this, &ForwardingRulesDialog::clearAll);
    connect(helpBtn, &QPushButton::clicked, this, [this] {
        if (help_)
            help_();
    });
    connect(OKbtn, &QPushButton::clicked, this, &ForwardingRulesDialog::save);
    connect(cancelbtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    for (QPushButton* b : {addbtn, Button1, editbtn, clearallBtn, helpBtn})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(OKbtn);
    row->addWidget(cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ff, 1);
    layout->addLayout(row);

    std::vector<retrieval::ForwardRule> rows;
    for (const QString& line : ctx_.lists.forwardRules) {
        if (const auto rule = retrieval::ForwardRule::fromLine(line)) {
            rows.push_back(*rule);
        } else {
            // A damaged line is shown as far as it goes rather than dropped unseen.
            const QStringList f = line.split(u"###"_s);
            rows.push_back({f.value(0), f.value(1), f.mid(2).join(u"###"_s)});
        }
    }
    setRows(std::move(rows));
    setMinimumSize(750, 300);
    resize(750, 300);
}

void ForwardingRulesDialog::setHelp(std::function<void()> help) {
    help_ = std::move(help);
    helpBtn->setEnabled(bool(help_));
}

void ForwardingRulesDialog::setRows(std::vector<retrieval::ForwardRule> rows) {
    rows_ = std::move(rows);
    if (rows_.empty())
        rows_.emplace_back();
    fillGrid();
    ff->selectRow(0);
}

void ForwardingRulesDialog::fillGrid() {
    const int current = selectedRow();
    ff->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const retrieval::ForwardRule& rule = rows_[size_t(r)];
        const QString cells[3] = {rule.from, rule.to, rule.forwardTo};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            ff->setItem(r, c, item);
        }
    }
    if (current >= 0)
        ff->selectRow(std::min(current, int(rows_.size()) - 1));
}

int ForwardingRulesDialog::selectedRow() const {
    const QModelIndexList rows = ff->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ForwardingRulesDialog::addRule() {
    ForwardingRuleDialog dialog(ctx_, {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A list without rules shows one empty row, which the first rule takes.
    if (rows_.front().from.isEmpty()) {
        rows_.front() = dialog.rule();
        fillGrid();
        ff->selectRow(0);
    } else {
        rows_.push_back(dialog.rule());
        fillGrid();
        ff->selectRow(int(rows_.size()) - 1);
    }
}

void ForwardingRulesDialog::editRule() {
    const int r = selectedRow();
    if (r < 0)
        return;
    ForwardingRuleDialog dialog(ctx_, rows_[size_t(r)], this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    rows_[size_t(r)] = dialog.rule();
    fillGrid();
}

void ForwardingRulesDialog::removeRule() {
    const int r = selectedRow();
    if (r < 0 || (rows_.size() == 1 && isEmptyRow(rows_.front())))
        return;
    if (!ctx_.prompter().confirmYesNo(
            u"Are you sure you want to remove the selected forwarding rule?"_s))
        return;
    if (rows_.size() == 1)
        rows_.front() = {};
    else
        rows_.erase(rows_.begin() + r);
    fillGrid();
}

void ForwardingRulesDialog::clearAll() {
    if (rows_.size() == 1 && isEmptyRow(rows_.front()))
        return;
    if (!ctx_.prompter().confirmYesNo(u"Are you sure you want to clear all Forwarding Rules?"_s))
        return;
    setRows({});
}

void ForwardingRulesDialog::save() {
    QStringList lines;
    // An empty first row stands for "no rule", whatever the rows below it hold.
    if (!rows_.front().from.isEmpty()) {
        for (const retrieval::ForwardRule& rule : rows_)
            lines.append(rule.line());
    }
    if (!retrieval::saveForwardRules(ctx_, lines)) {
        ctx_.prompter().error(u"The forwarding rules could not be saved; the rules saved "
                              "before are kept."_s);
        return;
    }
    ctx_.lists.forwardRules = lines;
    accept();
}

void editForwardingRules(Context& ctx, QWidget* parent) {
    ForwardingRulesDialog dialog(ctx, parent);
    dialog.exec();
}

} // namespace qp::app::ui
