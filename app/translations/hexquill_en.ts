<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Hexquill</name>
    <message>
        <source>拖放文件到此</source>
        <translation>Drop a file here</translation>
    </message>
    <message>
        <source>每行字符串长度: </source>
        <translation>Bytes per line: </translation>
    </message>
    <message>
        <source>转换为文本</source>
        <translation>Convert to text</translation>
    </message>
    <message>
        <source>还原到文件</source>
        <translation>Restore to file</translation>
    </message>
    <message>
        <source>关于.</source>
        <translation>About.</translation>
    </message>
    <message>
        <source>打开文件.</source>
        <translation>Open file.</translation>
    </message>
    <message>
        <source>文件不存在.</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>文件过大,请拖入小于 2 MB 的文件.</source>
        <translation>The file is too large; please drop a file smaller than 2 MB.</translation>
    </message>
    <message>
        <source>软件: Hexquill</source>
        <translation>Software: Hexquill</translation>
    </message>
    <message>
        <source>版本: 1.0.0.2</source>
        <translation>Version: 1.0.0.2</translation>
    </message>
    <message>
        <source>作者: 青羽工作室 (示例)</source>
        <translation>Author: Qingyu Studio (example)</translation>
    </message>
    <message>
        <source>邮箱: hexquill@example.com</source>
        <translation>Mail: hexquill@example.com</translation>
    </message>
    <message>
        <source>主页: https://www.example.org/hexquill</source>
        <translation>Home page: https://www.example.org/hexquill</translation>
    </message>
    <message>
        <source>%1 已存在. 要替换它吗?</source>
        <translation>%1 already exists. Replace it?</translation>
    </message>
    <message>
        <source>%1 已存在, 而且是写保护的. 仍要替换它吗?</source>
        <translation>%1 already exists and is write-protected. Replace it anyway?</translation>
    </message>
    <message>
        <source>已保存: %1, 在 %2</source>
        <translation>Saved: %1 in %2</translation>
    </message>
    <message>
        <source>在文件夹中显示</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>文本形式已复制到剪贴板.</source>
        <translation>Text form copied to the clipboard.</translation>
    </message>
    <message>
        <source>复制文本形式</source>
        <translation>Copy text form</translation>
    </message>
    <message>
        <source>粘贴以还原</source>
        <translation>Paste to restore</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>剪贴板中没有文本形式.</source>
        <translation>The clipboard holds no text form.</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>clipboard</translation>
    </message>
    <message>
        <source>按 %1 取消正在运行的命令.</source>
        <translation>Press %1 to cancel a running command.</translation>
    </message>
    <message>
        <source>把任意文件转换为十六进制文本, 或从文本还原文件.</source>
        <translation>Turns any file into hexadecimal text and back.</translation>
    </message>
    <message>
        <source>把所示的文件转换为文本, 写在它旁边.</source>
        <translation>Writes the shown file's text form beside it.</translation>
    </message>
    <message>
        <source>从所示的文本还原文件, 写在它旁边.</source>
        <translation>Restores the file the shown text form holds, beside it.</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>拖放文件到此, 或按 %1 打开文件. %2 复制它的文本形式, %3 粘贴文本形式以还原.</source>
        <translation>Drop a file here, or press %1 to open one. %2 copies its text form, %3 pastes a text form to restore it.</translation>
    </message>
    <message>
        <source>每行字节数</source>
        <translation>Bytes per line</translation>
    </message>
    <message>
        <source>0 到 100; 0 把所有字节放在一行.</source>
        <translation>0 to 100; 0 puts every byte on one line.</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>未选择文件</source>
        <translation>No file chosen</translation>
    </message>
    <message>
        <source>放下了 %1 个文件, 只取最后一个: %2</source>
        <translation>%1 files dropped; only the last one is taken: %2</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>%1 不是一对十六进制数字.</source>
        <translation>%1 is not a pair of hexadecimal digits.</translation>
    </message>
    <message>
        <source>无法显示 %1: 没有找到文件管理器.</source>
        <translation>Cannot show %1: no file manager was found.</translation>
    </message>
</context>
</TS>
