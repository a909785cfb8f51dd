#pragma once
#include <QWidget>

// A lowered line along the top edge of its area, to set groups of controls apart.
class TsBevel : public QWidget {
    Q_OBJECT
public:
    explicit TsBevel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
