#pragma once
#include <QObject>
#include <QPalette>
#include <QString>

// The skin of the whole program: one internal skin, a blue, icy look, given as a single Qt
// style sheet that skinned controls pick up by their skin section (the "skinSection"
// property each skinned class sets), over a palette of the skin's own colours. Applied to
// the application, so that every dialog the window opens carries it too. Skins kept outside
// the program are not looked for.
// The palette matters because the style sheet colours only what it names: every other text
// and field takes the palette's colours, and the desktop's palette (a dark theme's light
// text) would land on the skin's pale backgrounds. So the skin sets every colour of every
// group, for the application and for each kind of control a desktop theme gives colours of
// its own, and the window looks the same whatever the desktop's theme.
class TsSkinManager : public QObject {
    Q_OBJECT
public:
    explicit TsSkinManager(QObject* parent = nullptr) : QObject(parent) {}

    QString SkinName = QStringLiteral("BlueIce (interní)");

    bool Active() const { return m_active; }
    void setActive(bool active);

    static QString styleSheet();
    static QPalette palette();  // every role of every colour group set

private:
    bool m_active = false;
};
