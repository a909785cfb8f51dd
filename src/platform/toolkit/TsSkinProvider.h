#pragma once
#include <QObject>
#include <QWidget>

// Skins a form: marks it with its skin section so the skin's form rule draws its
// background. The frame and title bar stay the window system's.
class TsSkinProvider : public QObject {
    Q_OBJECT
public:
    explicit TsSkinProvider(QWidget* form) : QObject(form) {
        form->setProperty("skinSection", QStringLiteral("FORM"));
        form->setAttribute(Qt::WA_StyledBackground, true);
    }
};
