#include "platform/toolkit/TsComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

namespace {

// The box's items. QComboBox looks up the typed text among them when editing finishes
// (Enter, focus leaving) and makes a match the current item, which replaces the text with
// the item's; with a case-insensitive completer it matches case-insensitively, so `DOG`
// would turn into the item `dog`. Here a look-up matches only the exact text, which leaves
// the text as typed.
class ExactItems : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override {
        return QStandardItemModel::match(start, role, value, hits, flags | Qt::MatchCaseSensitive);
    }
};

}  // namespace

TsComboBox::TsComboBox(QWidget* parent) : QComboBox(parent) {
    setProperty("skinSection", QStringLiteral("COMBOBOX"));
    setModel(new ExactItems(this));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    // Histories may hold the same text twice when the settings file says so.
    setDuplicatesEnabled(true);
}

void TsComboBox::keyPressEvent(QKeyEvent* event) {
    // Enter on an inline completion (the item's rest shown selected after the typed
    // letters) would make the line edit take the whole item, its letter case included.
    // Without the selection the completed rest stays after the letters as typed, and the
    // key goes on as any Enter does. The box gets the keys before its line edit.
    QLineEdit* edit = lineEdit();
    const int key = event->key();
    if (edit && (key == Qt::Key_Return || key == Qt::Key_Enter) && edit->hasSelectedText() &&
        edit->selectionEnd() == static_cast<int>(edit->text().size())) {
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
    QComboBox::keyPressEvent(event);
}

QStringList TsComboBox::Items() const {
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i) items << itemText(i);
    return items;
}

void TsComboBox::setItems(const QStringList& items) {
    const QString shown = currentText();
    const QSignalBlocker quiet(this);
    clear();
    addItems(items);
    // Filling an empty box would select its first item and show that instead.
    setCurrentIndex(-1);
    setEditText(shown);
}
