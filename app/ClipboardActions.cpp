#include "app/ClipboardActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "app/Language.h"
#include "rtl/SysUtils.h"
#include "ui/UiQt.h"

namespace {

std::unique_ptr<QTemporaryDir> MakeTempDir(const std::string& About)
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw ECommandError(About, Tr("无法创建临时文件夹: ") + FromQ(dir->errorString()));
    return dir;
}

} // namespace

std::string TextFormOf(TConvertRequest Request, const TCommandProgress& Progress)
{
    const std::unique_ptr<QTemporaryDir> dir = MakeTempDir(Request.Source);
    Request.Output = FromQ(dir->filePath("text.txt"));
    Request.Overwrite = false;
    ConvertToText(Request, Progress);
    std::ifstream in(Request.Output, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        throw ECommandError(Request.Output, Tr("无法读回文本形式"));
    return text;
}

TClipboardOffer ClipboardOffer()
{
    TClipboardOffer offer;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return offer;
    offer.Files = LocalFilePaths(mime);
    if (offer.Files.empty() && mime->hasText())
        offer.Text = FromQ(mime->text());
    return offer;
}

void CopyToClipboard(const std::string& Text)
{
    QGuiApplication::clipboard()->setText(ToQ(Text));
}

TPastedText::TPastedText(const std::string& Text) : FDir(MakeTempDir("clipboard"))
{
    FPath = FromQ(FDir->filePath("clipboard.txt"));
    std::ofstream out(FPath, std::ios::binary);
    out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    out.close();
    if (!out)
        throw ECommandError(FPath, Tr("无法写入粘贴的文本"));
}

TPastedText::~TPastedText() = default;
