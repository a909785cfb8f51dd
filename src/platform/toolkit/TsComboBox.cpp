#include "platform/toolkit/TsComboBox.h"

TsComboBox::TsComboBox(QWidget* parent) : QComboBox(parent) {
    setProperty("skinSection", QStringLiteral("COMBOBOX"));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    // Histories may hold the same text twice when the settings file says so.
    setDuplicatesEnabled(true);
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
