#include "app/MainForm.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "app/AccessibleControls.h"
#include "app/Art.h"
#include "app/ClipboardActions.h"
#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"
#include "app/FileManager.h"
#include "app/Language.h"
#include "app/Shortcuts.h"
#include "engine/OutputNaming.h"
#include "shell/DropFiles.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "ui/Filer.h"
#include "ui/MessageDialogs.h"
#include "ui/UiQt.h"

extern const char TMAINFORM[];

// ---- the window

std::function<std::string(const std::string&, const std::string&)> TMainForm::SaveDialogHook;

namespace {

// "File: text", as the command line names the file a message is about.
std::string AboutFile(const std::string& File, const std::string& Text)
{
    return File.empty() ? Text : ShownPath(File) + ": " + Text;
}

std::string Arg(const std::string& Format, const std::string& Value)
{
    return FromQ(ToQ(Format).arg(ToQ(Value)));
}

std::string KeyName(const QKeySequence& Keys)
{
    return FromQ(Keys.toString(QKeySequence::NativeText));
}

const QKeySequence KeyOpen(Qt::CTRL | Qt::Key_O);
const QKeySequence KeyToText(Qt::CTRL | Qt::Key_T);
const QKeySequence KeyToFile(Qt::CTRL | Qt::Key_R);
const QKeySequence KeyAbout(Qt::Key_F1);
const QKeySequence KeyCancel(Qt::Key_Escape);
const QKeySequence KeyCopy(Qt::CTRL | Qt::Key_C);
const QKeySequence KeyPaste(Qt::CTRL | Qt::Key_V);

void Describe(TControl* Control, const std::string& Name, const std::string& Description)
{
    Control->Widget()->setAccessibleName(ToQ(Name));
    Control->Widget()->setAccessibleDescription(ToQ(Description));
}

} // namespace

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    RegisterMainForm();
    ReadComponentText(this, TMAINFORM);
    UseDesktopFont();
    FProgressTimer = new QTimer(Widget());
    FProgressTimer->setInterval(ProgressIntervalMs);
    QObject::connect(FProgressTimer, &QTimer::timeout, [this] { ShowProgress(); });
    SetUpWindowAids();
}

TMainForm::~TMainForm() = default;

void TMainForm::UseDesktopFont()
{
    if (QFontDatabase::hasFamily(ToQ(Font()->Name())))
        return;
    // Same size, the desktop's face: its fallback chain covers the Chinese texts.
    Font()->SetName(FromQ(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()));
}

void TMainForm::SetUpWindowAids()
{
    // The stored texts are the Chinese ones; an English desktop sees them translated.
    for (TControl* c : std::initializer_list<TControl*>{Btn_ToFile, Btn_ToTextFile, Label1, tsGroupBox})
        c->SetCaption(Tr(c->Caption()));
    TtsGroupButtons* banner = tsGroupBox->Buttons();
    for (int i = 0; i < banner->Count(); ++i)
        banner->GetItem(i)->SetHint(Tr(banner->GetItem(i)->Hint()));
    if (Tr("关于.") != "关于.")
        tsMessageBox->SetMessageLanguage(MlEnglish);

    // Tooltips name the keys; the same keys work wherever the focus is.
    const auto withKey = [](const std::string& Text, const QKeySequence& Keys) {
        return Text + " (" + KeyName(Keys) + ")";
    };
    TtsToolButton* about = banner->GetItem(0)->Button();
    TtsToolButton* open = banner->GetItem(1)->Button();
    about->Widget()->setToolTip(ToQ(withKey(about->Hint(), KeyAbout)));
    open->Widget()->setToolTip(ToQ(withKey(open->Hint(), KeyOpen)));
    Btn_ToTextFile->Widget()->setToolTip(ToQ(withKey(Btn_ToTextFile->Caption(), KeyToText)));
    Btn_ToFile->Widget()->setToolTip(ToQ(withKey(Btn_ToFile->Caption(), KeyToFile)));
    ProgressBar->Widget()->setToolTip(ToQ(Arg(Tr("按 %1 取消正在运行的命令."), KeyName(KeyCancel))));

    InstallAccessibleControls();
    Widget()->setAccessibleDescription(ToQ(Tr("把任意文件转换为十六进制文本, 或从文本还原文件.")));
    Describe(Btn_ToTextFile, Btn_ToTextFile->Caption(), withKey(Tr("把所示的文件转换为文本, 写在它旁边."), KeyToText));
    Describe(Btn_ToFile, Btn_ToFile->Caption(), withKey(Tr("从所示的文本还原文件, 写在它旁边."), KeyToFile));
    Describe(about, about->Hint(), KeyName(KeyAbout));
    Describe(open, open->Hint(), KeyName(KeyOpen));
    const std::string dropHelp =
        Arg(Arg(Arg(Tr("拖放文件到此, 或按 %1 打开文件. %2 复制它的文本形式, %3 粘贴文本形式以还原."), KeyName(KeyOpen)),
                KeyName(KeyCopy)),
            KeyName(KeyPaste));
    Describe(tsGroupBox, tsGroupBox->Caption(), dropHelp);
    Describe(tsFileDragDrop, Tr("文件"), dropHelp);
    // The spinner is named by the label beside it, as it reads: a voice-control user says what
    // they see.
    std::string lineLengthName = Label1->Caption();
    while (!lineLengthName.empty() && (lineLengthName.back() == ' ' || lineLengthName.back() == ':'))
        lineLengthName.pop_back();
    const std::string lineLengthHelp = Tr("0 到 100; 0 把所有字节放在一行.");
    Describe(Label1, Label1->Caption(), lineLengthHelp);
    Describe(Sp_LineLength, lineLengthName, lineLengthHelp);
    Describe(ProgressBar, Tr("进度"), FromQ(ProgressBar->Widget()->toolTip()));

    InstallWindowKeys(Widget(), {
        {KeyOpen, [this] { tsGroupBoxButtons1Click(this); }},
        {KeyToText, [this] { Btn_ToTextFile->Click(); }},
        {KeyToFile, [this] { Btn_ToFile->Click(); }},
        {KeyAbout, [this] { tsGroupBoxButtons0Click(this); }},
        {KeyCancel, [this] { CancelCommand(); }},
        {KeyCopy, [this] { CopyTextForm(); }},
        {KeyPaste, [this] { PasteToRestore(); }},
    });
    InstallMenuKeys(Widget());

    // The whole window takes files, as the drop control does; dragged out onto a folder, the
    // shown file is converted or restored into it.
    tsFileDragDrop->TakeDropsFor(Widget());
    tsFileDragDrop->OnDropPath = TOnDropPath::Of<&TMainForm::tsFileDragDropDropPath>(this);
    QWidget* drop = tsFileDragDrop->Widget();
    drop->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(drop, &QWidget::customContextMenuRequested, drop, [this, drop](const QPoint& At) {
        QMenu* menu = CreateDropMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(drop->mapToGlobal(At));
    });

    FNotice = new TCommandNotice(Widget());
    FNotice->setFont(Font()->ToQFont());
    const TRect bar = ProgressBar->BoundsRect();
    FNotice->setGeometry(bar.Left, bar.Top - 3, bar.Right - bar.Left, bar.Bottom - bar.Top + 5);

    // Tab goes round in reading order: the strip, the banner's buttons, the line length, the
    // commands, and the notice's button while it shows.
    QWidget* chain[] = {drop, open->Widget(), about->Widget(), Sp_LineLength->Widget(), Btn_ToTextFile->Widget(),
                        Btn_ToFile->Widget(), FNotice->FolderButton()};
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QMenu* TMainForm::CreateDropMenu()
{
    auto* menu = new QMenu(Widget());
    const bool shown = FileExists(tsFileDragDrop->Filename());
    const TClipboardOffer offer = ClipboardOffer();
    QAction* copy = menu->addAction(ToQ(Tr("复制文本形式")), [this] { CopyTextForm(); });
    copy->setShortcut(KeyCopy);
    copy->setEnabled(shown && !FCommandRunning);
    QAction* paste = menu->addAction(ToQ(Tr("粘贴以还原")), [this] { PasteToRestore(); });
    paste->setShortcut(KeyPaste);
    paste->setEnabled(!FCommandRunning && (!offer.Files.empty() || !offer.Text.empty()));
    menu->addSeparator();
    QAction* folder = menu->addAction(ToQ(Tr("打开所在文件夹")), [this] { OpenContainingFolder(); });
    folder->setEnabled(shown);
    return menu;
}

void TMainForm::FormCreate(TObject*)
{
    FHexquill = new TtsHexquill;
    FHexquill->SetOnToTexProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
    FHexquill->SetOnToFileProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
}

void TMainForm::FormDestroy(TObject*)
{
    // A command still at work uses the converter and is writing: stop it, and let it come back
    // and clean up first, so nothing is written once the window is gone.
    CancelCommand();
    while (FCommandRunning)
        CheckSynchronize(10);
    TtsHexquill* converter = FHexquill;
    FHexquill = nullptr;
    delete converter;
}

void TMainForm::DoClose(TCloseAction& Action)
{
    CancelCommand();
    TForm::DoClose(Action);
}

std::string TMainForm::AboutText()
{
    return Tr("软件: Hexquill") + "\r\n" + Tr("版本: 1.0.0.2") + "\r\n" + Tr("作者: 青羽工作室 (示例)") + "\r\n" +
           Tr("邮箱: hexquill@example.com") + "\r\n" + Tr("主页: https://www.example.org/hexquill");
}

void TMainForm::tsGroupBoxButtons0Click(TObject*)
{
    tsMessageBox->InformationDlg(AboutText());
}

void TMainForm::tsGroupBoxButtons1Click(TObject*)
{
    OpenDialog->SetFileName("");
    OpenDialog->SetInitialDir(ShownFolder());
    if (OpenDialog->Execute())
        ShowFile(OpenDialog->FileName());
}

void TMainForm::ShowFile(const std::string& File)
{
    tsFileDragDrop->SetFilename(File);
    ProgressBar->SetPartsComplete(0);
    FNotice->hide();
    ShowTitle();
}

void TMainForm::ShowStartFile(const std::string& File)
{
    ShowFile(File);
    if (FileExists(File))
        return;
    // Said once the window is up, so the box has a window to stand over.
    QTimer::singleShot(0, Widget(), [this, File] {
        if (tsFileDragDrop->Filename() == File)
            tsMessageBox->WarningDlg(AboutFile(File, Tr(SFileNotFound)));
    });
}

void TMainForm::tsFileDragDropReceiveFile(const std::string& Filename)
{
    ProgressBar->SetPartsComplete(0);
    FNotice->hide();
    // The control takes a drop's files one after the other and keeps the last; once the drop
    // is through, the window says which one that is.
    FDropTaken = Filename;
    if (++FDropCount == 1)
        QTimer::singleShot(0, Widget(), [this] { ReportDrop(); });
    ShowTitle();
}

void TMainForm::ReportDrop()
{
    const int count = std::exchange(FDropCount, 0);
    if (count > 1)
        FNotice->ShowNotice(Arg(Arg(Tr("放下了 %1 个文件, 只取最后一个: %2"), std::to_string(count)),
                                ShownPath(ExtractFileName(FDropTaken))),
                            "");
}

void TMainForm::ShowTitle()
{
    const std::string name = ExtractFileName(tsFileDragDrop->Filename());
    const std::string title = name.empty() ? std::string("Hexquill") : ShownPath(name) + " - Hexquill";
    if (title == Caption())
        return;
    SetCaption(title);
    // The frame is named by its title: a screen reader hears of the new one.
    QAccessibleEvent named(Widget(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

std::string TMainForm::ShownFolder() const
{
    const std::string shown = tsFileDragDrop->Filename();
    if (!shown.empty() && DirectoryExists(ExtractFilePath(shown)))
        return ExtractFilePath(shown);
    return "";
}

void TMainForm::tsFileDragDropDropPath(const std::string& Path)
{
    const std::string file = tsFileDragDrop->Filename();
    if (file.empty() || FCommandRunning || TFiber::Current())
        return;
    // A text form with a header gives back its file; anything else gives its text form. A
    // damaged header goes the restore's way too, which says what is wrong with it.
    bool restore = false;
    try {
        const TTextHeader header = ReadTextHeader(file);
        restore = header.Decided && header.Found;
    } catch (const ECommandError&) {
        restore = true;
    } catch (const Exception&) {
        // Unreadable: the command's own check says so.
    }
    // The clicks settle their output in this folder instead of beside the file.
    FOutputFolder = Path;
    struct TReset {
        std::string& Folder;
        ~TReset() { Folder.clear(); }
    } reset{FOutputFolder};
    if (restore)
        Btn_ToFileClick(this);
    else
        Btn_ToTextFileClick(this);
}

void TMainForm::OpenContainingFolder()
{
    const std::string file = tsFileDragDrop->Filename();
    if (FileExists(file))
        ShowInFolder(file);
}

// ---- the commands
//
// Each command's click settles what to do, asking the user (a missing file, a file too large,
// replacing an output) before any fiber exists. It then re-runs itself in a fiber, which checks
// again without showing anything: a box there would run a nested event loop on the fiber's
// stack. A failed second check raises; RerunInFiber hands it back here, after the fiber left.

namespace {

// A check of a command that failed; shown by the click as an error box.
class ECommandRefused : public Exception {
public:
    using Exception::Exception;
};

} // namespace

void TMainForm::RunInFiber(TNotifyEvent Event)
{
    try {
        TEventFiber::RerunInFiber(this, Event);
    } catch (const ECommandRefused& e) {
        tsMessageBox->ErrorDlg(e.Message());
    }
}

bool TMainForm::MayWrite(const std::string& Input, const std::string& Output, bool& Overwrite)
{
    Overwrite = false;
    // An output that is the input itself is refused by the command: nothing to ask.
    if (SameFile(Input, Output))
        return true;
    const TOutputState state = OutputStateOf(Output);
    if (state == TOutputState::Absent)
        return true;
    const std::string question = state == TOutputState::WriteProtected
                                     ? Arg(Tr("%1 已存在, 而且是写保护的. 仍要替换它吗?"), ShownPath(Output))
                                     : Arg(Tr("%1 已存在. 要替换它吗?"), ShownPath(Output));
    Overwrite = MessageBoxW(Handle(), question, "Hexquill", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    return Overwrite;
}

void TMainForm::Btn_ToTextFileClick(TObject*)
{
    // The converter is shared; a command already at work keeps it.
    if (FCommandRunning)
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (TFiber::Current()) {
        // The fiber's round: the click settled the plan; only a vanished file stops it now.
        if (!FileExists(FPlan.File))
            throw ECommandRefused(AboutFile(FPlan.File, Tr(SFileNotFound)));
        const TPlan plan = FPlan;
        BeginCommand();
        const std::optional<TCommandResult> result = RunOnWorker([this, plan] {
            TConvertRequest request;
            request.Source = plan.File;
            request.LineLength = plan.LineLength;
            request.Output = plan.Output;
            request.Overwrite = plan.Overwrite;
            request.Sync = true;
            return ConvertToText(request, WorkerProgress(false), FHexquill);
        });
        if (!result)
            return;
        EndCommand();
        ShowSaved(result->OutputPath);
        return;
    }
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    ProgressBar->SetPartsComplete(0);
    const int32_t lineLength = Sp_LineLength->Value();
    FHexquill->SetLineLength(lineLength);
    if (FileSizeOf(fileName) > MaxConvertFileSize) {
        tsMessageBox->WarningDlg(AboutFile(fileName, Tr(SFileTooLarge)));
        tsFileDragDrop->SetFilename("");
        ShowTitle();
        return;
    }
    TConvertRequest request;
    request.Source = fileName;
    request.Output = FOutputFolder;
    TPlan plan;
    plan.File = fileName;
    plan.LineLength = lineLength;
    plan.Output = ConvertOutputPath(request);
    if (!MayWrite(plan.File, plan.Output, plan.Overwrite))
        return;
    FPlan = plan;
    RunInFiber(TNotifyEvent::Of<&TMainForm::Btn_ToTextFileClick>(this));
}

void TMainForm::Btn_ToFileClick(TObject*)
{
    if (FCommandRunning || TFiber::Current())
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    // The bar starts empty: a failed or cancelled restore leaves no stale 100 %.
    ProgressBar->SetPartsComplete(0);
    FPlan = TPlan{};
    FPlan.File = fileName;
    // A drag-out settled the folder; else the output goes beside the text.
    FPlan.Output = FOutputFolder;
    // A text without a header names no file: the user names it, in that folder to start with.
    FPlan.DialogFolder = FOutputFolder.empty() ? ExtractFilePath(fileName) : FOutputFolder;
    if (!FPlan.DialogFolder.empty() && FPlan.DialogFolder.back() != '/')
        FPlan.DialogFolder += '/';
    FPlan.DialogName = ExtractFileName(FileNameStem(fileName));
    StartRestore();
}

void TMainForm::CopyTextForm()
{
    if (FCommandRunning || TFiber::Current())
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    if (FileSizeOf(fileName) > MaxConvertFileSize) {
        tsMessageBox->WarningDlg(AboutFile(fileName, Tr(SFileTooLarge)));
        return;
    }
    ProgressBar->SetPartsComplete(0);
    FPlan = TPlan{};
    FPlan.File = fileName;
    FPlan.LineLength = Sp_LineLength->Value();
    RunInFiber(TNotifyEvent::Of<&TMainForm::CopyTextFormInFiber>(this));
}

void TMainForm::CopyTextFormInFiber(TObject*)
{
    const TPlan plan = FPlan;
    std::string text;
    BeginCommand();
    const std::optional<TCommandResult> result = RunOnWorker([this, plan, &text] {
        TConvertRequest request;
        request.Source = plan.File;
        request.LineLength = plan.LineLength;
        request.MaxSize = MaxConvertFileSize;
        TCommandProgress progress = WorkerProgress(false);
        // The window's converter is not used here: its events come through OnProgress.
        progress.OnProgress = TOnProgress::Of<&TMainForm::ConverterProgress>(this);
        text = TextFormOf(request, progress);
        return TCommandResult{};
    });
    if (!result)
        return;
    EndCommand();
    CopyToClipboard(text);
    FNotice->ShowNotice(Tr("文本形式已复制到剪贴板."), "");
}

void TMainForm::PasteToRestore()
{
    if (FCommandRunning || TFiber::Current())
        return;
    const TClipboardOffer offer = ClipboardOffer();
    if (!offer.Files.empty()) {
        // A file copied in a file manager: shown as if it was dropped.
        tsFileDragDrop->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList(offer.Files)), 0);
        return;
    }
    std::unique_ptr<TPastedText> pasted;
    try {
        pasted = std::make_unique<TPastedText>(offer.Text);
    } catch (const ECommandError& e) {
        tsMessageBox->ErrorDlg(Tr("剪贴板中没有文本形式.") + "\n" + DisplayText(WindowText(e.Content())));
        return;
    } catch (const Exception& e) {
        tsMessageBox->ErrorDlg(Tr("剪贴板中没有文本形式.") + "\n" + e.Message());
        return;
    }
    const std::string shown = ShownFolder();
    FPlan = TPlan{};
    FPlan.File = pasted->Path();
    FPlan.ShownName = Tr("剪贴板");
    FPlan.Pasted = true;
    FPlan.DialogFolder = shown.empty() ? FromQ(QDir::homePath()) + "/" : shown;
    ProgressBar->SetPartsComplete(0);
    FPasted = std::move(pasted);
    StartRestore();
}

namespace {

// An output that is a folder is refused, naming it: the command would write inside it, not in
// its place. The second look follows a link to a folder, which the first does not.
void RefuseFolderOutput(const std::string& Output)
{
    if (!DirectoryExists(Output))
        return;
    CheckOutputFree(Output, true, nullptr);
    CheckOutputFree(Output + "/", true, nullptr);
}

} // namespace

void TMainForm::StartRestore()
{
    BeginCommand();
    try {
        RunInFiber(TNotifyEvent::Of<&TMainForm::PlanRestoreInFiber>(this));
    } catch (...) {
        if (FCommandRunning && !TFiber::Current())
            EndCommand();
        throw;
    }
}

void TMainForm::PlanRestoreInFiber(TObject*)
{
    const TPlan asked = FPlan;
    struct TSettled {
        TPlan Plan;
        bool NotATextForm = false;             // a pasted text without a header
        std::optional<TCommandResult> Result;  // restored at once: no name to ask for
    };
    std::optional<TSettled> settled;
    try {
        // Only here, on a worker, is the text read, its header line included.
        settled = RunOnWorker([this, asked] {
            TSettled s;
            TPlan& plan = s.Plan;
            plan = asked;
            if (!plan.Pasted) {
                // The text is opened and read once, by the restore itself: a text without a
                // header stops it before anything is written, and its output is asked for.
                // An existing output is asked about once the text proved whole: the restored
                // file is held until then.
                try {
                    s.Result = RestoreOnWorker(plan);
                } catch (const ECommandError& e) {
                    if (e.Id() != TMessageId::NoHeaderName)
                        throw;
                    plan.Output.clear();
                    plan.AskOutput = true;
                }
                return s;
            }
            CheckSourceFile(plan.File);
            const TTextHeader probe = ReadTextHeader(plan.File);
            // A first line that cannot be judged from its start is longer than any header, or
            // not ASCII: no header either.
            const bool found = probe.Decided && probe.Found;
            if (found) {
                TRestoreRequest request;
                request.TextFile = plan.File;
                request.Output = plan.Output;
                plan.Output = RestoreOutputPathOf(request);
            } else {
                plan.Output.clear();
            }
            // A pasted text must name its file: other text on the clipboard is no text form.
            s.NotATextForm = !found;
            plan.AskOutput = true;
            plan.DialogName = ExtractFileName(plan.Output);
            return s;
        });
    } catch (const ECommandError& e) {
        if (!asked.Pasted)
            throw;
        throw Exception(Tr("剪贴板中没有文本形式.") + "\n" + DisplayText(WindowText(e.Content())));
    }
    if (!settled)
        return;
    if (settled->NotATextForm) {
        EndCommand();
        throw Exception(Tr("剪贴板中没有文本形式."));
    }
    FPlan = settled->Plan;
    if (settled->Result) {
        FinishRestore(*settled->Result);
        return;
    }
    // The questions run the main thread's loop, which must not run on this fiber's stack.
    TThread::Queue(nullptr, [this] { AskAndRestore(); });
}

std::string TMainForm::AskOutputPath(const std::string& Folder, const std::string& Name)
{
    if (SaveDialogHook)
        return SaveDialogHook(Folder, Name);
    // Replacing is asked by the window itself, as for every output.
    return FromQ(QFileDialog::getSaveFileName(Widget(), ToQ(Tr("还原到文件")), ToQ(Folder + Name), QString(), nullptr,
                                              QFileDialog::DontConfirmOverwrite));
}

bool TMainForm::CancelledWhileAsking()
{
    // Esc, or the window closing, while the worker was at it.
    if (!FCancel.load(std::memory_order_acquire))
        return false;
    FHeld = {};
    EndCommand();
    ProgressBar->SetPartsComplete(0);
    FNotice->ShowNotice(Tr("已取消"), "");
    return true;
}

void TMainForm::AskAndRestore()
{
    if (CancelledWhileAsking())
        return;
    try {
        FPlan.Output = AskOutputPath(FPlan.DialogFolder, FPlan.DialogName);
        if (FPlan.Output.empty()) {
            EndCommand();
            return;
        }
        RefuseFolderOutput(FPlan.Output);
    } catch (const ECommandError&) {
        EndCommand();
        ShowApplicationException(std::current_exception());
        return;
    }
    try {
        RunInFiber(TNotifyEvent::Of<&TMainForm::RestoreInFiber>(this));
    } catch (...) {
        if (FCommandRunning)
            EndCommand();
        throw;
    }
}

TCommandResult TMainForm::RestoreOnWorker(const TPlan& Plan)
{
    TRestoreRequest request;
    request.TextFile = Plan.File;
    request.Output = Plan.Output;
    request.HoldOverExisting = true;
    request.Sync = true;
    // Read and written block by block at every size; the window's converter keeps what it held.
    TCommandProgress progress = WorkerProgress(true);
    progress.OnProgress = TOnProgress::Of<&TMainForm::ConverterProgress>(this);
    return RestoreToFile(request, progress);
}

namespace {

// A pasted text's errors name the clipboard: the temporary file means nothing to the user.
template <class F>
auto NamingThePaste(const std::string& File, const std::string& ShownName, bool Pasted, F&& Step)
{
    try {
        return Step();
    } catch (const ECommandError& e) {
        if (!Pasted)
            throw;
        const std::string about = e.FileName() == File ? ShownName : e.FileName();
        throw ECommandError(about, e.Content(), e.LineNo());
    }
}

} // namespace

void TMainForm::RestoreInFiber(TObject*)
{
    const TPlan plan = FPlan;
    std::optional<TCommandResult> result = NamingThePaste(plan.File, plan.ShownName, plan.Pasted, [&] {
        return RunOnWorker([this, plan] {
            // The path the user chose, looked at again now: a folder there is not written into.
            RefuseFolderOutput(plan.Output);
            return RestoreOnWorker(plan);
        });
    });
    if (result)
        FinishRestore(*result);
}

void TMainForm::FinishRestore(TCommandResult& Result)
{
    if (!Result.Held) {
        EndCommand();
        ShowSaved(Result.OutputPath);
        return;
    }
    // Restored and checked, but its output exists: the user is asked, outside the fiber.
    FHeld = std::move(Result);
    TThread::Queue(nullptr, [this] { AskReplace(); });
}

void TMainForm::AskReplace()
{
    if (CancelledWhileAsking())
        return;
    bool overwrite = false;
    if (!MayWrite(FPlan.File, FHeld.OutputPath, overwrite)) {
        // No: the restored file goes, the output stays.
        FHeld = {};
        EndCommand();
        ProgressBar->SetPartsComplete(0);
        return;
    }
    try {
        RunInFiber(TNotifyEvent::Of<&TMainForm::PlaceInFiber>(this));
    } catch (...) {
        FHeld = {};
        if (FCommandRunning)
            EndCommand();
        throw;
    }
}

void TMainForm::PlaceInFiber(TObject*)
{
    const TPlan plan = FPlan;
    TCommandResult held = std::exchange(FHeld, TCommandResult{});
    // Putting it in place syncs it: on a worker too.
    std::optional<TCommandResult> result = NamingThePaste(plan.File, plan.ShownName, plan.Pasted, [&] {
        return RunOnWorker([&held, &plan] {
            PlaceHeldOutput(plan.File, held);
            return held;
        });
    });
    if (!result)
        return;
    EndCommand();
    ShowSaved(result->OutputPath);
}

void TMainForm::CancelCommand()
{
    if (!FCommandRunning)
        return;
    FCancel.store(true, std::memory_order_release);
    FCancel.notify_all();
}

void TMainForm::ShowSaved(const std::string& Output)
{
    if (Output.empty())
        return;
    std::string folder = ExtractFilePath(Output);
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    FNotice->ShowNotice(Arg(Arg(Tr("已保存: %1, 在 %2"), ShownPath(ExtractFileName(Output))), ShownPath(folder)),
                        Output);
}

TCommandProgress TMainForm::WorkerProgress(bool ResetOnWriting)
{
    TCommandProgress progress;
    if (ResetOnWriting)
        progress.OnWriting = [this] { ResetProgressPosition(); };
    progress.Cancel = &FCancel;
    return progress;
}

template <class F>
auto TMainForm::RunOnWorker(F&& Work) -> std::optional<decltype(Work())>
{
    FProgressMax.store(ProgressBar->TotalParts(), std::memory_order_relaxed);
    FProgressPosition.store(ProgressBar->PartsComplete(), std::memory_order_relaxed);
    FProgressChanged.store(false, std::memory_order_relaxed);
    FProgressTimer->start();
    std::exception_ptr error;
    std::optional<decltype(Work())> result;
    try {
        TFiber::Current()->SwitchToWorkerThread();
        result = Work();
    } catch (...) {
        error = std::current_exception();
    }
    // Nothing thread-bound is kept across the hops: the fiber is looked up afresh each time.
    TFiber::Current()->SwitchToMainThread();
    FProgressTimer->stop();
    ShowProgress();
    if (error) {
        EndCommand();
        // A failed command leaves no bar that looks like success (or like work still going).
        ProgressBar->SetPartsComplete(0);
        try {
            std::rethrow_exception(error);
        } catch (const ECommandError& e) {
            if (e.Kind() != TCommandErrorKind::Cancelled)
                throw;
        }
        // Cancelled by the user: nothing was left behind; a word says the stop was taken.
        FNotice->ShowNotice(Tr("已取消"), "");
        return std::nullopt;
    }
    return result;
}

void TMainForm::BeginCommand()
{
    FCommandRunning = true;
    FCancel.store(false, std::memory_order_relaxed);
    FNotice->hide();
    // Disabling the buttons moves the keyboard focus away; it comes back to the pressed one.
    QWidget* focus = QApplication::focusWidget();
    FFocusedButton = focus == Btn_ToTextFile->Widget() || focus == Btn_ToFile->Widget() ? focus : nullptr;
    Btn_ToTextFile->SetEnabled(false);
    Btn_ToFile->SetEnabled(false);
}

void TMainForm::EndCommand()
{
    FProgressTimer->stop();
    ShowProgress();
    Btn_ToTextFile->SetEnabled(true);
    Btn_ToFile->SetEnabled(true);
    FCommandRunning = false;
    if (FFocusedButton && Widget()->isActiveWindow())
        FFocusedButton->setFocus(Qt::OtherFocusReason);
    FFocusedButton = nullptr;
    FPasted.reset();
}

void TMainForm::ConverterProgress(int64_t Position, int64_t Max)
{
    FProgressPosition.store(Position, std::memory_order_relaxed);
    FProgressMax.store(Max, std::memory_order_relaxed);
    FProgressChanged.store(true, std::memory_order_release);
    if (OnWorkerProgress)
        OnWorkerProgress(Position, Max);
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

std::string WithPlainWords(std::exception_ptr E)
{
    const std::string message = ExceptionMessage(E);
    try {
        std::rethrow_exception(E);
    } catch (const ECommandError& e) {
        // The commands' messages in the window's language. A bad pair's message is the
        // conversion routine's own: a plain sentence follows it.
        const std::string own = WindowMessage(e);
        if (e.Id() == TMessageId::BadPair && !e.Content().Args.empty())
            return own + "\n" + Arg(Tr("%1 不是一对十六进制数字."), DisplayText(e.Content().Args[0]));
        return own;
    } catch (...) {
    }
    return message;
}

void ShowApplicationException(std::exception_ptr E)
{
    const std::string message = WithPlainWords(E);
    if (IsMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        MessageBoxW(0, message, "Hexquill", MB_OK | MB_ICONERROR) != 0)
        return;
    std::fprintf(stderr, "hexquill: %s\n", message.c_str());
}
