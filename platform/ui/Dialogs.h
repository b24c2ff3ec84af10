#pragma once
// The open-file dialog.

#include <functional>
#include <string>

#include "ui/Components.h"

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);

    // Shows the dialog; true when the user picked a file (then in FileName).
    bool Execute();

    const std::string& FileName() const noexcept { return FFileName; }
    void SetFileName(const std::string& V) { FFileName = V; }
    // "Text files|*.txt|All files|*"
    const std::string& Filter() const noexcept { return FFilter; }
    void SetFilter(const std::string& V) { FFilter = V; }
    const std::string& Title() const noexcept { return FTitle; }
    void SetTitle(const std::string& V) { FTitle = V; }
    const std::string& InitialDir() const noexcept { return FInitialDir; }
    void SetInitialDir(const std::string& V) { FInitialDir = V; }

    // Replaces the dialog (tests): answers what Execute answers and may set FileName.
    static std::function<bool(TOpenDialog& Dialog)> ExecuteHook;

    // The Qt filter string for a filter of the class library's form.
    static std::string QtFilter(const std::string& Filter);

private:
    std::string FFileName;
    std::string FFilter;
    std::string FTitle;
    std::string FInitialDir;
};
