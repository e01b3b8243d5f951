// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/EditorDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Builds four small input dialogs for writing a message; none of them changes the message itself.
// The inputs are public widgets that the caller reads once the dialog is accepted. Table, link and
// emoticon dialogs end through accept or reject, while the find dialog stays open and emits
// findNext for each press. Widgets are created without a parent because the layouts hand them to
// the dialog.
TableDialog::TableDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Insert Table"_s);
    auto* form = new QFormLayout(this);
    columns = new QSpinBox;
    rows = new QSpinBox;
    for (QSpinBox* s : {columns, rows}) {
        s->setRange(1, 99);
        s->setValue(2);
    }
    border = new QComboBox;
    // The first item added becomes the current one, so a border is on unless the user changes it.
    border->addItems({u"Yes"_s, u"No"_s});
    form->addRow(u"Number of &Columns"_s, columns);
    form->addRow(u"Number of &Rows"_s, rows);
    form->addRow(u"&Border"_s, border);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

LinkDialog::LinkDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Insert Link"_s);
    auto* form = new QFormLayout(this);
    url = new QLineEdit;
    // A placeholder is not content: url->text() stays empty until something is typed.
    url->setPlaceholderText(u"https://"_s);
    url->setMinimumWidth(320);
    text = new QLineEdit;
    form->addRow(u"&URL"_s, url);
    form->addRow(u"&Text"_s, text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

EmoticonsDialog::EmoticonsDialog(const QString& folder, QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Emoticons"_s);
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setGridSize(QSize(96, 64));
    list->setResizeMode(QListView::Adjust);
    const QDir dir(folder);
    // A folder that does not exist gives an empty list, not an error. completeBaseName drops just
    // the last suffix, so "big.smile.png" is shown as "big.smile"; the full path travels in
    // UserRole for chosenFile.
    for (const QFileInfo& file : dir.entryInfoList({u"*.png"_s}, QDir::Files, QDir::Name)) {
        auto* item = new QListWidgetItem(QIcon(file.absoluteFilePath()), file.completeBaseName());
        item->setData(Qt::UserRole, file.absoluteFilePath());
        list->addItem(item);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox;
    QPushButton* insert = buttons->addButton(u"&Insert"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // With no pictures there is nothing to insert; otherwise the first one is selected below, so
    // Insert has a choice from the start.
    insert->setEnabled(list->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(buttons);
    resize(420, 320);
}

// Reads the current row whether the dialog was accepted or cancelled, so test the dialog's result
// first. Empty when no row is current.
QString EmoticonsDialog::chosenFile() const {
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

EditorFindDialog::EditorFindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Find"_s);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    text = new QLineEdit;
    text->setMinimumWidth(240);
    auto* next = new QPushButton(u"&Find Next"_s);
    // Makes Enter in the text field search.
    next->setDefault(true);
    row->addWidget(text, 1);
    row->addWidget(next);
    layout->addLayout(row);
    matchCase = new QCheckBox(u"Match &case"_s);
    wholeWords = new QCheckBox(u"&Whole words only"_s);
    layout->addWidget(matchCase);
    layout->addWidget(wholeWords);
    // Signal to signal: whoever listens to findNext reads the text and both boxes at that moment.
    connect(next, &QPushButton::clicked, this, &EditorFindDialog::findNext);
}

} // namespace qp::app::ui
