#include "app/MainForm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "app/Art.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "ui/Filer.h"
#include "ui/MessageDialogs.h"
#include "ui/UiQt.h"

extern const char TMAINFORM[];

// ---- the window

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    RegisterMainForm();
    ReadComponentText(this, TMAINFORM);
    UseDesktopFont();
    FProgressTimer = new QTimer(Widget());
    FProgressTimer->setInterval(ProgressIntervalMs);
    QObject::connect(FProgressTimer, &QTimer::timeout, [this] { ShowProgress(); });
}

TMainForm::~TMainForm() = default;

void TMainForm::UseDesktopFont()
{
    if (QFontDatabase::hasFamily(ToQ(Font()->Name())))
        return;
    // Same size, the desktop's face: its fallback chain covers the Chinese texts.
    Font()->SetName(FromQ(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()));
}

void TMainForm::FormCreate(TObject*)
{
    FHexquill = new TtsHexquill;
    FHexquill->SetOnToTexProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
    FHexquill->SetOnToFileProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
}

void TMainForm::FormDestroy(TObject*)
{
    // A command still at work uses the converter: let it come back and finish first.
    while (FCommandRunning)
        CheckSynchronize(10);
    TtsHexquill* converter = FHexquill;
    FHexquill = nullptr;
    delete converter;
}

std::string TMainForm::AboutText()
{
    return "软件: Hexquill\r\n"
           "版本: 1.0.0.2\r\n"
           "作者: 青羽工作室 (示例)\r\n"
           "邮箱: hexquill@example.com\r\n"
           "主页: https://www.example.org/hexquill";
}

void TMainForm::tsGroupBoxButtons0Click(TObject*)
{
    tsMessageBox->InformationDlg(AboutText());
}

void TMainForm::tsGroupBoxButtons1Click(TObject*)
{
    OpenDialog->SetFileName("");
    if (OpenDialog->Execute())
        tsFileDragDrop->SetFilename(OpenDialog->FileName());
}

void TMainForm::tsFileDragDropReceiveFile(const std::string&)
{
    ProgressBar->SetPartsComplete(0);
}

// ---- the commands

void TMainForm::Btn_ToTextFileClick(TObject*)
{
    // The converter is shared; a command already at work keeps it.
    if (FCommandRunning)
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(SFileNotFound);
        return;
    }
    ProgressBar->SetPartsComplete(0);
    const int32_t lineLength = Sp_LineLength->Value();
    FHexquill->SetLineLength(lineLength);
    if (FileSizeOf(fileName) > MaxConvertFileSize) {
        tsMessageBox->WarningDlg(SFileTooLarge);
        tsFileDragDrop->SetFilename("");
        return;
    }
    if (TEventFiber::RerunInFiber(this, TNotifyEvent::Of<&TMainForm::Btn_ToTextFileClick>(this)))
        return;

    // The name and the line length were read here, on the main thread; the worker uses these.
    RunOnWorker([this, fileName, lineLength] {
        TConvertRequest request;
        request.Source = fileName;
        request.LineLength = lineLength;
        ConvertToText(request, {}, FHexquill);
    });
}

void TMainForm::Btn_ToFileClick(TObject*)
{
    if (FCommandRunning)
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(SFileNotFound);
        return;
    }
    if (TEventFiber::RerunInFiber(this, TNotifyEvent::Of<&TMainForm::Btn_ToFileClick>(this)))
        return;

    RunOnWorker([this, fileName] {
        TRestoreRequest request;
        request.TextFile = fileName;
        TCommandProgress progress;
        progress.OnWriting = [this] { ResetProgressPosition(); };
        RestoreToFile(request, progress, FHexquill);
    });
}

template <class F>
void TMainForm::RunOnWorker(F&& Work)
{
    BeginCommand();
    std::exception_ptr error;
    try {
        TFiber::Current()->SwitchToWorkerThread();
        Work();
    } catch (...) {
        error = std::current_exception();
    }
    // Nothing thread-bound is kept across the hops: the fiber is looked up afresh each time.
    TFiber::Current()->SwitchToMainThread();
    EndCommand();
    if (error)
        std::rethrow_exception(error);
}

void TMainForm::BeginCommand()
{
    FCommandRunning = true;
    Btn_ToTextFile->SetEnabled(false);
    Btn_ToFile->SetEnabled(false);
    FProgressMax.store(ProgressBar->TotalParts(), std::memory_order_relaxed);
    FProgressPosition.store(ProgressBar->PartsComplete(), std::memory_order_relaxed);
    FProgressChanged.store(false, std::memory_order_relaxed);
    FProgressTimer->start();
}

void TMainForm::EndCommand()
{
    FProgressTimer->stop();
    ShowProgress();
    Btn_ToTextFile->SetEnabled(true);
    Btn_ToFile->SetEnabled(true);
    FCommandRunning = false;
}

void TMainForm::ConverterProgress(int64_t Position, int64_t Max)
{
    FProgressPosition.store(Position, std::memory_order_relaxed);
    FProgressMax.store(Max, std::memory_order_relaxed);
    FProgressChanged.store(true, std::memory_order_release);
}

void TMainForm::ResetProgressPosition()
{
    FProgressPosition.store(0, std::memory_order_relaxed);
    FProgressChanged.store(true, std::memory_order_release);
}

void TMainForm::ShowProgress()
{
    if (!FProgressChanged.exchange(false, std::memory_order_acquire))
        return;
    const int64_t max = FProgressMax.load(std::memory_order_relaxed);
    const int64_t position = FProgressPosition.load(std::memory_order_relaxed);
    if (max != static_cast<int64_t>(ProgressBar->TotalParts()))
        ProgressBar->SetTotalParts(static_cast<uint32_t>(max));
    ProgressBar->SetPartsComplete(static_cast<uint32_t>(position));
    ++FProgressUpdates;
}

// ---- the stored form's classes

void RegisterMainForm()
{
    static const bool done = [] {
        RegisterTsExtCtrls();
        RegisterTsDialogs();
        RegisterTsStdCtrls();
        using F = TMainForm;
        RegisterClass<F, TForm>("TMainForm")
            .Field("Btn_ToFile", &F::Btn_ToFile)
            .Field("Btn_ToTextFile", &F::Btn_ToTextFile)
            .Field("tsMessageBox", &F::tsMessageBox)
            .Field("tsGroupBox", &F::tsGroupBox)
            .Field("tsFileDragDrop", &F::tsFileDragDrop)
            .Field("Label1", &F::Label1)
            .Field("Sp_LineLength", &F::Sp_LineLength)
            .Field("ProgressBar", &F::ProgressBar)
            .Field("ImageList", &F::ImageList)
            .Field("OpenDialog", &F::OpenDialog)
            .Method<TNotifyEvent, &F::FormCreate>("FormCreate")
            .Method<TNotifyEvent, &F::FormDestroy>("FormDestroy")
            .Method<TNotifyEvent, &F::Btn_ToTextFileClick>("Btn_ToTextFileClick")
            .Method<TNotifyEvent, &F::Btn_ToFileClick>("Btn_ToFileClick")
            .Method<TNotifyEvent, &F::tsGroupBoxButtons0Click>("tsGroupBoxButtons0Click")
            .Method<TNotifyEvent, &F::tsGroupBoxButtons1Click>("tsGroupBoxButtons1Click")
            .Method<TOnReceiveFile, &F::tsFileDragDropReceiveFile>("tsFileDragDropReceiveFile");
        return true;
    }();
    (void)done;
}

// ---- start-up and shut-down of the unit

HCURSOR LoadCursorResource(const std::string& Name)
{
    if (Name != "CAT_DRAG_COPY")
        return nullptr;
    const TMonoCursorArt art = DragCopyCursorArt();
    return CreateCursor(0, 0, TMonoCursorArt::Size, TMonoCursorArt::Size, art.AndMask.data(), art.XorMask.data());
}

TMainUnit::TMainUnit() : FCursor(LoadCursorResource("CAT_DRAG_COPY"))
{
    Screen->SetCursors(crCatDragCopy, FCursor);
}

TMainUnit::~TMainUnit()
{
    // The table answers an arrow of its own for an empty slot; only our handle is ours to free.
    if (FCursor && Screen->Cursors(crCatDragCopy) == FCursor) {
        Screen->SetCursors(crCatDragCopy, nullptr);
        DestroyCursor(FCursor);
    }
}

void ShowApplicationException(std::exception_ptr E)
{
    const std::string message = ExceptionMessage(E);
    if (IsMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        MessageBoxW(0, message, "Hexquill", MB_OK | MB_ICONERROR) != 0)
        return;
    std::fprintf(stderr, "hexquill: %s\n", message.c_str());
}
