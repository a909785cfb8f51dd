#pragma once
#include <QLabel>

// An image area sized to its picture; without a picture it takes no room and shows nothing.
class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr) : QLabel(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
};
