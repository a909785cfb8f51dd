#pragma once
#include <QObject>
#include <QString>

// The skin of the whole program: one internal skin, a blue, icy look, given as a single Qt
// style sheet that skinned controls pick up by their skin section (the "skinSection"
// property each skinned class sets). Applied to the application, so that every dialog the
// window opens carries it too. Skins kept outside the program are not looked for.
class TsSkinManager : public QObject {
    Q_OBJECT
public:
    explicit TsSkinManager(QObject* parent = nullptr) : QObject(parent) {}

    QString SkinName = QStringLiteral("BlueIce (interní)");

    bool Active() const { return m_active; }
    void setActive(bool active);

    static QString styleSheet();

private:
    bool m_active = false;
};
