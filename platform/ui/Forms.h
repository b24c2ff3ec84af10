#pragma once
// Forms, the application object and the screen.

#include <exception>
#include <map>
#include <string>

#include "ui/Controls.h"

class QApplication;

enum TPosition : uint8_t {
    poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
    poMainFormCenter, poOwnerFormCenter,
};
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = TClosure<void(TObject* Sender, TCloseAction& Action)>;

// A top-level window. Client size is the Qt window's size; bsDialog makes it fixed in size
// without a maximise button. A form built from a stored form reads it in its own constructor
// (ReadComponentText(this, ...)); OnCreate runs in AfterConstruction, OnDestroy in
// BeforeDestruction (free forms with TComponent::Free, as the application does).
class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    TCanvas* Canvas() const noexcept { return FCanvas.get(); }
    TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle V);
    TPosition Position() const noexcept { return FPosition; }
    void SetPosition(TPosition V) noexcept { FPosition = V; }
    bool OldCreateOrder() const noexcept { return FOldCreateOrder; }
    void SetOldCreateOrder(bool V) noexcept { FOldCreateOrder = V; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    bool Showing() const override;

    void Show();
    void Close();
    void Release();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

protected:
    void Dispatch(TMessage& Message) override;
    void PaintWidget(QPainter& Painter) override;
    virtual void DoClose(TCloseAction& Action);

private:
    friend class THostWidget;
    friend bool FormCloseQuery(TControl* Form);
    friend void FormShown(TControl* Form);
    void ApplyBorderStyle();
    void PlaceOnScreen();
    bool CloseQuery();

    std::unique_ptr<TCanvas> FCanvas;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDesigned;
    bool FOldCreateOrder = false;
    bool FPlaced = false;
    bool FCreated = false;
    bool FDestroyed = false;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Makes the Qt application (when there is none yet) and hooks the main-thread call queue
    // to the Qt event loop, so calls queued from other threads run on it.
    void Initialize();
    void Initialize(int& Argc, char** Argv);
    bool MainFormOnTaskBar() const noexcept { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool V) noexcept { FMainFormOnTaskBar = V; }
    const std::string& Title() const noexcept { return FTitle; }
    void SetTitle(const std::string& V);

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        Reference = new T(this);
        AddForm(Reference);
    }
    TCustomForm* MainForm() const noexcept { return FMainForm; }
    // Shows the main form and runs the event loop until it is closed, then frees the forms.
    void Run();
    void Terminate();
    bool Terminated() const noexcept { return FTerminated; }
    void ProcessMessages();
    // Passes the exception being handled to the program's exception hook (Threads.h).
    void HandleException(TObject* Sender);
    HWND Handle() const noexcept { return 0; }

private:
    void AddForm(TCustomForm* Form);

    TCustomForm* FMainForm = nullptr;
    QApplication* FOwnApp = nullptr;
    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    std::string FTitle;
};

struct TCursorHandle;
using HCURSOR = TCursorHandle*;
// A 32 x 32 (or W x H) monochrome cursor from AND and XOR masks (rows of bits, most significant
// bit first, each row padded to 16 bits): AND 1 XOR 0 is see-through, 0/0 black, 0/1 white.
HCURSOR CreateCursor(int HotX, int HotY, int Width, int Height, const uint8_t* AndMask, const uint8_t* XorMask);
// Frees a cursor made by CreateCursor. Null is ignored.
bool DestroyCursor(HCURSOR Cursor);

class TScreen : public TComponent {
public:
    explicit TScreen(TComponent* AOwner);
    ~TScreen() override;
    // The cursor stored under a number; unknown numbers give the arrow (crDefault too).
    HCURSOR Cursors(int Index) const;
    void SetCursors(int Index, HCURSOR Handle);
    TCursor Cursor() const noexcept { return FCursor; }
    // A cursor over the whole application (crDefault: each control's own).
    void SetCursor(TCursor V);
    TCustomForm* ActiveForm() const;
    int Width() const;
    int Height() const;

private:
    std::map<int, HCURSOR> FCursors;
    std::map<int, HCURSOR> FStandard;
    TCursor FCursor = crDefault;
};

extern TApplication* Application;
extern TScreen* Screen;
