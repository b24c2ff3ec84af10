#include "app/CommandMessageTable.h"

#include <cstdint>
#include <cstdlib>

#include "rtl/CodePage.h"
#include "rtl/SysUtils.h"

namespace {

// The texts in the caller's language: each Chinese text as the translator gives it, with the
// arguments put in.
struct TTexts {
    TTextTranslator Translate;

    std::string Tr(const char* Text) const { return Translate ? Translate(Text) : std::string(Text); }

    // Text (a translated text with %1 to %9) with the arguments put in, in one pass: an argument
    // that holds "%2" stays as it is.
    template <class... TArgs>
    std::string Format(const char* Text, const TArgs&... Args) const
    {
        const std::string args[] = {std::string(Args)...};
        const std::string text = Tr(Text);
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t n = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - '1') : SIZE_MAX;
            if (text[i] == '%' && n < sizeof...(Args)) {
                out += args[n];
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }
};

std::string Quoted(const std::string& S)
{
    return "\"" + S + "\"";
}

// "2, 5-7" as "2 和 5-7" ("2 and 5-7").
std::string AndList(std::string List, const TTexts& T)
{
    const size_t last = List.rfind(", ");
    if (last != std::string::npos)
        List.replace(last, 2, T.Tr(" 和 "));
    return List;
}

} // namespace

std::string CommandMessageText(const TCommandMessage& Message, TTextTranslator Translate)
{
    const TTexts t{Translate};
    const auto Tr = [&](const char* Text) { return t.Tr(Text); };
    const auto Format = [&](const char* Text, auto&&... Args) { return t.Format(Text, Args...); };
    const auto arg = [&](size_t I) -> const std::string& { return Message.Arg(I); };
    // The system's own texts ("Stream read error" and the integer syntax's message) stay as the
    // system words them, in every language.
    const auto withReason = [&](const char* Text) { return TextWithReason(Text, arg(0)); };
    switch (Message.Id) {
    case TMessageId::Text:
    case TMessageId::SourceUnreadable:
    case TMessageId::UnusableName:
        return arg(0);
    case TMessageId::NoSuchFile:
        return Tr("没有这个文件");
    case TMessageId::SourceIsFolder:
        return Tr("是文件夹, 不是文件");
    case TMessageId::SourceIsFifo:
        return Tr("是 FIFO (命名管道), 不是普通文件");
    case TMessageId::SourceIsDevice:
        return Tr("是设备, 不是普通文件");
    case TMessageId::SourceIsSocket:
        return Tr("是套接字, 不是普通文件");
    case TMessageId::SourceIsOther:
        return Tr("不是普通文件; 只读取文件");
    case TMessageId::CannotOpen:
        return Format("无法打开文件 %1. %2", Quoted(arg(0)), arg(1));
    case TMessageId::ProducedEarlier:
        return Tr("已由同一命令先写入; 两个文件给出同一个输出名, 保留第一个");
    case TMessageId::OutputIsFolder:
        return Tr("是文件夹; 文件不能取代它");
    case TMessageId::OutputExists:
        return Tr("已存在; 不会替换它");
    case TMessageId::OutputWriteProtected:
        return Tr("已存在而且是写保护的; 不会替换它");
    case TMessageId::DescriptionUnreadable:
        return Format("说明 %1 含有 \"|\", \">\" 或控制字符, 标题行无法保存并读回它们", Quoted(arg(0)));
    case TMessageId::ChecksumNeedsHeader:
        return Tr("校验和保存在标题行中, 而没有标题行的文本不含标题行");
    case TMessageId::LargerThanLimit:
        return Format("大于 %1 字节", arg(0));
    case TMessageId::LargerThanHeaderHolds:
        return Format("大于 %1 字节, 即标题行能记录的最大值", arg(0));
    case TMessageId::EmptySource:
        return Format("%1 (文件是空的; 没有可转换的内容)", SReadError);
    case TMessageId::TextWouldReplaceSource:
        return Tr("文本会替换生成它的文件");
    case TMessageId::RestoreWouldReplaceText:
        return Tr("还原的文件会替换读取它的文本文件");
    case TMessageId::HeaderLookalike:
        return Tr("它的一行十六进制对会被读作标题行, 其字节会丢失; 请带标题行转换");
    case TMessageId::FewerBytes:
        return Format("只有标题行记录的 %2 字节中的 %1 字节: 文本不完整或已损坏", arg(0), arg(1));
    case TMessageId::MoreBytes:
        return Format("字节多于标题行记录的 %1 字节: 文本已损坏", arg(1));
    case TMessageId::ChecksumMismatch:
        return Format("字节与标题行记录的校验和不符 (CRC32 %1, 字节给出 %2): 文本已损坏", arg(0), arg(1));
    case TMessageId::EmptyText:
        return Tr("文本文件是空的; 没有可还原的内容");
    case TMessageId::NoHeaderName:
        return Tr("没有指明要还原的文件的标题行; 请给出输出路径");
    case TMessageId::DamagedHeader:
        return arg(0).empty() ? Tr("标题行已损坏") : Format("%1 (标题行已损坏)", arg(0));
    case TMessageId::BadPair:
        return InvalidIntegerMessage("$" + arg(0));
    case TMessageId::SourceChanged:
        return Format("读取时发生了变化 (开始时 %1 字节, 结束时 %2); 请重新转换", arg(0),
                      arg(1) == "more" ? Tr("更多") : arg(1));
    case TMessageId::SizelessTooLarge:
        return Tr("没有报告大小, 且多于 64 MiB; 请先把它复制到文件");
    case TMessageId::Cancelled:
        return Tr("已取消; 没有写入任何内容");
    case TMessageId::NotEnoughMemory:
        return Tr("内存不足");
    case TMessageId::ReadFailed:
        return withReason(SReadError);
    case TMessageId::WriteFailed:
        return withReason(SWriteError);
    case TMessageId::CannotCreate:
        return Format("无法创建文件 %1. %2", Quoted(arg(0)), arg(1));
    case TMessageId::OutputNotRegular: {
        const std::string& kind = arg(0);
        const std::string what = kind == "fifo"     ? Tr("FIFO (命名管道)")
                                 : kind == "device" ? Tr("设备")
                                 : kind == "socket" ? Tr("套接字")
                                 : kind == "folder" ? Tr("文件夹")
                                                    : Tr("非普通文件");
        return arg(1) == "link" ? Format("是指向 %1 的符号链接; 只替换普通文件", what)
                                : Format("是%1; 只替换普通文件", what);
    }
    case TMessageId::SourceChangedUnderChecksum:
        return Tr("读取时发生了变化 (写入的字节不是计算校验和时的字节); 请重新转换");
    case TMessageId::LoneDigit:
        return Format("末尾的数字 %1 缺少配对的第二个数字: 文本不完整或已损坏", arg(0));
    case TMessageId::HeaderAmongPairs:
        return Tr("十六进制对中间有一行标题行: 它之前的行不属于文本格式");
    case TMessageId::OutputFolderRefused:
        return Format("无法写入: 它所在的文件夹 %1 不可写 (%2)", Quoted(arg(0)), arg(1));
    case TMessageId::OutputFileRefused:
        return arg(0) == "sticky" ? Format("无法替换: 它属于另一个用户, 而所在文件夹只允许文件的所有者替换它 (%1)", arg(1))
                                  : Format("无法替换: 文件本身拒绝替换, 如不可变或只可追加的文件 (%1)", arg(1));
    case TMessageId::OutputIsLink:
        return Format("已作为指向 %1 的符号链接存在; 不会替换它", Quoted(arg(0)));
    case TMessageId::NameCharsReplaced:
        return Format("标题行把名称记录为 %1 (\"|\", \">\", \"\\\" 和控制字符存为 \"_\")", Quoted(arg(0)));
    case TMessageId::NameShortened:
        return Format("标题行把名称记录为 %1 (缩短为标题行能容纳的 64 字节)", Quoted(arg(0)));
    case TMessageId::NameRecoded:
        return Format("标题行把名称记录为 %1 (名称不是 UTF-8, 已按 GBK 或 Windows-1252 读取)", Quoted(arg(0)));
    case TMessageId::DescriptionShortened:
        return Format("说明长于标题行能容纳的 64 字节; 存为 %1", Quoted(arg(0)));
    case TMessageId::PartSizeTooSmall:
        return Format("%1 字节的部分容纳不下标题行和一行; 此文件最小的部分大小是 %2 字节", arg(0), arg(1));
    case TMessageId::PartsNeedHeader:
        return Tr("每个部分在标题行中记录它的文件, 而无标题行的文本没有标题行");
    case TMessageId::PartsNeedFiles:
        return Tr("各部分分别写成文件, 不能写到标准输出");
    case TMessageId::TooManyParts:
        if (!arg(2).empty())
            return Format("将分成 %1 个部分, 超过系统允许一个进程同时打开的 %2 个文件; 部分大小取 %3 字节或更大时最多分成 %2 个部分",
                          arg(0), arg(1), arg(2));
        return Format("将分成 %1 个部分, 超过系统允许一个进程同时打开的 %2 个文件; 请选择更大的部分大小", arg(0), arg(1));
    case TMessageId::PartsMissing:
        // One text for one part, another for several: English words them differently.
        return Format(arg(1) == "1" ? "缺少一个部分: 第 %1 部分 (共 %2 部分, %3); 未写入任何文件"
                                    : "缺少几个部分: 第 %1 部分 (共 %2 部分, %3); 未写入任何文件",
                      AndList(arg(3), t), arg(2), Quoted(arg(0)));
    case TMessageId::PartDamaged: {
        // What is wrong comes as a message of its own, worded here as every other.
        std::string what = arg(3);
        if (Message.Args.size() > 4) {
            const int id = std::atoi(arg(4).c_str());
            if (id >= 0 && id <= static_cast<int>(TMessageId::Last) && id != static_cast<int>(TMessageId::PartDamaged))
                what = CommandMessageText(TCommandMessage{static_cast<TMessageId>(id),
                                                  std::vector<std::string>(Message.Args.begin() + 5, Message.Args.end())},
                                          Translate);
        }
        return Format("第 %1 部分 (共 %2 部分) 在第 %3 行已损坏 (%4); 未写入任何文件", arg(0), arg(1), arg(2), what);
    }
    case TMessageId::PartsDiffer:
        if (arg(1) == "1")
            return Format("文本出现两次且字节不同 (第二次在第 %1 行); 未写入任何文件", arg(2));
        return Format("第 %1 部分 (共 %2 部分) 出现两次且字节不同 (第二次在第 %3 行); 未写入任何文件", arg(0), arg(1), arg(2));
    case TMessageId::PartsDoNotFit:
        return Format("%1 的各部分拼不到一起 (相互之间有空隙或重叠): 文本已损坏", Quoted(arg(0)));
    case TMessageId::HeaderRepaired:
        return Format("标题行 (第 %1 行) 未通过校验; 其中一位数字有误, 已按校验修复", arg(0));
    case TMessageId::SeveralFilesOneOutput:
        if (arg(0) == arg(1))
            return arg(2).empty()
                       ? Format("含有多个文件 (%1 和它的另一个版本) 的文本, 但只指定了一个输出; 未写入任何文件", Quoted(arg(0)))
                       : Format("含有多个文件 (%1 和它的另一个版本) 的文本, 但只指定了一个输出; 只有 %2 的字节已写到标准输出, 其余未还原",
                                Quoted(arg(0)), Quoted(arg(2)));
        return arg(2).empty()
                   ? Format("含有多个文件 (%1 和 %2) 的文本, 但只指定了一个输出; 未写入任何文件", Quoted(arg(0)), Quoted(arg(1)))
                   : Format("含有多个文件 (%1 和 %2) 的文本, 但只指定了一个输出; 只有 %3 的字节已写到标准输出, 其余未还原",
                            Quoted(arg(0)), Quoted(arg(1)), Quoted(arg(2)));
    case TMessageId::MailBase64:
        return Tr("是一封正文经 base64 编码的邮件: 请在邮件程序中保存邮件的正文 (或附件), 再还原保存的文件");
    }
    // An id this table does not know yet (the build warns about it): the engine's own wording.
    return EnglishText(Message);
}


std::string CommandMessageAbout(const std::string& FileName, int64_t LineNo, const std::string& Text,
                                TTextTranslator Translate)
{
    const TTexts t{Translate};
    std::string m = FileName.empty() ? std::string() : FileName + ": ";
    if (LineNo > 0)
        m += t.Format("第 %1 行: ", std::to_string(LineNo));
    return DisplayText(m + Text);
}
