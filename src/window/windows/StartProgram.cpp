// On Windows a command line is UTF-16, which every name converts to and back: Qt's own
// detached start, which quotes each argument as the C runtime splits them, keeps them whole.
#include "window/StartProgram.h"

#include <QProcess>
#include <QStringList>

namespace trawlet::window {

std::string startProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return "Program nebyl nalezen.";
    QStringList rest;
    for (std::size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
    QProcess process;
    process.setProgram(QString::fromStdString(arguments[0]));
    process.setArguments(rest);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) return {};
    return "Program nelze spustit: " + process.errorString().toStdString();
}

}  // namespace trawlet::window
