#pragma once
#include <QString>

#include <QStringList>

#include <functional>

// The application object the window is written against: the title that captions the
// program's boxes, the event-loop turn, the modal message dialog and the error box for a
// failure that left a handler. There is one, reached through `Application`; it works on the
// QApplication that main() or a test program made.
class TApplication {
public:
    enum class Box { Message, Error };
    // While set, a box is handed here instead of being shown, so that a test can run a
    // handler that ends in a box without a modal loop waiting for a click.
    using BoxHook = std::function<void(Box kind, const QString& caption, const QString& text)>;
    // The same for a question: the index of the button a test's user chooses.
    using AskHook =
        std::function<int(const QString& caption, const QString& text, const QStringList& buttons)>;

    // Qt's own dialogs speak the program's language; call once the QApplication exists.
    void Initialize();

    QString Title() const { return m_title; }
    void setTitle(const QString& title);

    // One event-loop turn: every pending event is handled, without waiting for more.
    void ProcessMessages();

    // The modal message for a refused input: the title as caption, the text (plain, never
    // markup), one "OK", no icon, centred on the screen. Returns when it has been closed.
    void ShowMessage(const QString& text);
    // The error box for a failure that left a handler: the text as the caller made it of the
    // failure (plain, never markup), the title as caption, the stop icon, one "OK".
    void ShowException(const QString& text);

    // A question with its answers as buttons, the first the default, the last the answer of
    // Esc and of closing the box; the title as caption, the question icon. Returns the index
    // of the button chosen, once the box has been closed.
    int Ask(const QString& text, const QStringList& buttons);

    void setBoxHook(BoxHook hook) { m_hook = std::move(hook); }
    void setAskHook(AskHook hook) { m_askHook = std::move(hook); }

private:
    void showBox(Box kind, const QString& text);

    QString m_title;
    BoxHook m_hook;
    AskHook m_askHook;
    bool m_translated = false;
};

extern TApplication* const Application;
