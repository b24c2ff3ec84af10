/*
 * Runs the open-file dialog for TOpenDialog and turns its filter text into Qt's form. Execute lets
 * the test hook answer first. Otherwise it needs a widget application to show Qt's dialog, and it
 * writes the chosen path back to FileName only when one was picked.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/UiQt.h"

std::function<bool(TOpenDialog&)> TOpenDialog::ExecuteHook;

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

std::string TOpenDialog::QtFilter(const std::string& Filter)
{
    // An empty filter yields an empty Qt filter rather than one entry with no name.
    if (Filter.empty())
        return {};
    std::vector<std::string> parts;
    size_t b = 0;
    for (;;) {
        const size_t e = Filter.find('|', b);
        parts.push_back(Filter.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos)
            break;
        b = e + 1;
    }
    std::string out;
    // Parts pair up as description then masks, and an unpaired last description is dropped.
    // Example: "Text|*.txt;*.doc|All|*.*" gives "Text (*.txt *.doc);;All (*)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // Masks are separated by blanks; "*.*" means every file here, names without a dot too.
        std::string masks;
        const std::string& src = parts[i + 1];
        for (size_t k = 0; k < src.size(); ++k) {
            if (src.compare(k, 3, "*.*") == 0) {
                masks += '*';
                k += 2;
            } else {
                masks += src[k] == ';' ? ' ' : src[k];
            }
        }
        if (!out.empty())
            out += ";;";
        out += parts[i] + " (" + masks + ")";
    }
    return out;
}

bool TOpenDialog::Execute()
{
    if (ExecuteHook)
        return ExecuteHook(*this);
    // Without a QApplication, such as in a core-only program, no dialog can be shown, so the
    // answer is no file.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QString dir = ToQ(FInitialDir);
    // With no initial directory, the dialog opens in the folder of the current file name.
    if (dir.isEmpty() && !FFileName.empty())
        dir = QFileInfo(ToQ(FFileName)).absolutePath();
    const QString name = QFileDialog::getOpenFileName(QApplication::activeWindow(), ToQ(FTitle), dir, ToQ(QtFilter(FFilter)));
    if (name.isEmpty())
        return false;
    FFileName = FromQ(name);
    return true;
}
