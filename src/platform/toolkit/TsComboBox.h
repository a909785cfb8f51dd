#pragma once
#include <QComboBox>
#include <QStringList>

// An editable drop-down box whose items are a history: typing completes from the items
// (letter case ignored), Enter adds nothing to them (the program keeps the history itself),
// and the text shown is separate from the items, so replacing the items leaves it as it
// was. The letters the user typed are never changed: not at Enter, not when the focus
// leaves, not when an item that differs only in letter case matches them.
class TsComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TsComboBox(QWidget* parent = nullptr);

    QStringList Items() const;
    void setItems(const QStringList& items);  // the shown text stays

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
