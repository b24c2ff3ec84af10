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
        <source>在文件管理器中显示输出, 选中它.</source>
        <translation>Shows the output in the file manager, selected.</translation>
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
    <message>
        <source>没有这个文件</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>是文件夹, 不是文件</source>
        <translation>is a folder, not a file</translation>
    </message>
    <message>
        <source>是 FIFO (命名管道), 不是普通文件</source>
        <translation>is a FIFO (named pipe), not a regular file</translation>
    </message>
    <message>
        <source>是设备, 不是普通文件</source>
        <translation>is a device, not a regular file</translation>
    </message>
    <message>
        <source>是套接字, 不是普通文件</source>
        <translation>is a socket, not a regular file</translation>
    </message>
    <message>
        <source>不是普通文件; 只读取文件</source>
        <translation>is not a regular file; only files are read</translation>
    </message>
    <message>
        <source>无法打开文件 %1. %2</source>
        <translation>Cannot open file %1. %2</translation>
    </message>
    <message>
        <source>已由同一命令先写入; 两个文件给出同一个输出名, 保留第一个</source>
        <translation>was written earlier by this same command; two files give this output name, and the first is kept</translation>
    </message>
    <message>
        <source>是文件夹; 文件不能取代它</source>
        <translation>is a folder; a file cannot take its place</translation>
    </message>
    <message>
        <source>已存在; 不会替换它</source>
        <translation>already exists; it is not replaced</translation>
    </message>
    <message>
        <source>已存在而且是写保护的; 不会替换它</source>
        <translation>already exists and is write-protected; it is not replaced</translation>
    </message>
    <message>
        <source>说明 %1 含有 &quot;|&quot;, &quot;&gt;&quot; 或控制字符, 标题行无法保存并读回它们</source>
        <translation>the description %1 holds &quot;|&quot;, &quot;&gt;&quot; or a control character, which a header cannot carry and read back</translation>
    </message>
    <message>
        <source>校验和保存在标题行中, 而没有标题行的文本不含标题行</source>
        <translation>a checksum is kept in the header line, which a text without a header leaves out</translation>
    </message>
    <message>
        <source>大于 %1 字节</source>
        <translation>is larger than %1 bytes</translation>
    </message>
    <message>
        <source>大于 %1 字节, 即标题行能记录的最大值</source>
        <translation>is larger than %1 bytes, the most a header records</translation>
    </message>
    <message>
        <source>%1 (文件是空的; 没有可转换的内容)</source>
        <translation>%1 (the file is empty; there is nothing to convert)</translation>
    </message>
    <message>
        <source>文本会替换生成它的文件</source>
        <translation>the text would replace the file it is made from</translation>
    </message>
    <message>
        <source>还原的文件会替换读取它的文本文件</source>
        <translation>the restored file would replace the text file it is read from</translation>
    </message>
    <message>
        <source>它的一行十六进制对会被读作标题行, 其字节会丢失; 请带标题行转换</source>
        <translation>a line of its pairs would be read back as a header line and its bytes lost; convert it with a header</translation>
    </message>
    <message>
        <source>只有标题行记录的 %2 字节中的 %1 字节: 文本不完整或已损坏</source>
        <translation>holds %1 of the %2 bytes its header records: the text is incomplete or damaged</translation>
    </message>
    <message>
        <source>字节多于标题行记录的 %1 字节: 文本已损坏</source>
        <translation>holds more bytes than the %1 its header records: the text is damaged</translation>
    </message>
    <message>
        <source>字节与标题行记录的校验和不符 (CRC32 %1, 字节给出 %2): 文本已损坏</source>
        <translation>its bytes do not match the checksum its header records (CRC32 %1, the bytes give %2): the text is damaged</translation>
    </message>
    <message>
        <source>文本文件是空的; 没有可还原的内容</source>
        <translation>the text file is empty; there is nothing to restore</translation>
    </message>
    <message>
        <source>没有指明要还原的文件的标题行; 请给出输出路径</source>
        <translation>has no header naming the file to restore; give the output path</translation>
    </message>
    <message>
        <source>标题行已损坏</source>
        <translation>the header line is damaged</translation>
    </message>
    <message>
        <source>%1 (标题行已损坏)</source>
        <translation>%1 (the header line is damaged)</translation>
    </message>
    <message>
        <source>读取时发生了变化 (开始时 %1 字节, 结束时 %2); 请重新转换</source>
        <translation>changed while it was read (%1 bytes at the start, %2 at the end); convert it again</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>more</translation>
    </message>
    <message>
        <source>没有报告大小, 且多于 64 MiB; 请先把它复制到文件</source>
        <translation>reports no size and holds more than 64 MiB; copy it to a file first</translation>
    </message>
    <message>
        <source>已取消; 没有写入任何内容</source>
        <translation>cancelled; nothing was written</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>无法创建文件 %1. %2</source>
        <translation>Cannot create file %1. %2</translation>
    </message>
    <message>
        <source>标题行把名称记录为 %1 (&quot;|&quot;, &quot;&gt;&quot;, &quot;\&quot; 和控制字符存为 &quot;_&quot;)</source>
        <translation>the header records the name as %1 (&quot;|&quot;, &quot;&gt;&quot;, &quot;\&quot; and control characters are stored as &quot;_&quot;)</translation>
    </message>
    <message>
        <source>标题行把名称记录为 %1 (缩短为标题行能容纳的 64 字节)</source>
        <translation>the header records the name as %1 (shortened to the 64 bytes a header holds)</translation>
    </message>
    <message>
        <source>标题行把名称记录为 %1 (名称不是 UTF-8, 已按 GBK 或 Windows-1252 读取)</source>
        <translation>the header records the name as %1 (the name is not UTF-8 and was read as GBK or Windows-1252)</translation>
    </message>
    <message>
        <source>说明长于标题行能容纳的 64 字节; 存为 %1</source>
        <translation>the description is longer than the 64 bytes a header holds; it is stored as %1</translation>
    </message>
    <message>
        <source>第 %1 行: </source>
        <translation>line %1: </translation>
    </message>
    <message>
        <source>无法创建临时文件夹: </source>
        <translation>cannot make a temporary folder: </translation>
    </message>
    <message>
        <source>无法读回文本形式</source>
        <translation>cannot read the text form back</translation>
    </message>
    <message>
        <source>无法写入粘贴的文本</source>
        <translation>cannot write the pasted text</translation>
    </message>
    <message>
        <source>FIFO (命名管道)</source>
        <translation>a FIFO (named pipe)</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>a device</translation>
    </message>
    <message>
        <source>套接字</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>非普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>无法写入: 它所在的文件夹 %1 不可写 (%2)</source>
        <translation>cannot be written: its folder %1 is not writable (%2)</translation>
    </message>
    <message>
        <source>无法替换: 它属于另一个用户, 而所在文件夹只允许文件的所有者替换它 (%1)</source>
        <translation>cannot be replaced: it is another user&apos;s, in a folder where only a file&apos;s owner may replace it (%1)</translation>
    </message>
    <message>
        <source>无法替换: 文件本身拒绝替换, 如不可变或只可追加的文件 (%1)</source>
        <translation>cannot be replaced: the file itself refuses it, as an immutable or append-only file does (%1)</translation>
    </message>
    <message>
        <source>已作为指向 %1 的符号链接存在; 不会替换它</source>
        <translation>already exists as a symbolic link to %1; it is not replaced</translation>
    </message>
    <message>
        <source>是指向 %1 的符号链接; 只替换普通文件</source>
        <translation>is a symbolic link to %1; only a regular file is replaced</translation>
    </message>
    <message>
        <source>是%1; 只替换普通文件</source>
        <translation>is %1; only a regular file is replaced</translation>
    </message>
    <message>
        <source>读取时发生了变化 (写入的字节不是计算校验和时的字节); 请重新转换</source>
        <translation>changed while it was read (the bytes written are not those its checksum was taken of); convert it again</translation>
    </message>
    <message>
        <source>末尾的数字 %1 缺少配对的第二个数字: 文本不完整或已损坏</source>
        <translation>the digit &apos;%1&apos; at the end has no second digit to make a pair: the text is incomplete or damaged</translation>
    </message>
    <message>
        <source>十六进制对中间有一行标题行: 它之前的行不属于文本格式</source>
        <translation>a header line stands among the pairs: the lines before it are not part of the text form</translation>
    </message>
    <message>
        <source>%1 字节的部分容纳不下标题行和一行; 此文件最小的部分大小是 %2 字节</source>
        <translation>a part of %1 bytes cannot hold its header and one line; the smallest part size for this file is %2 bytes</translation>
    </message>
    <message>
        <source>每个部分在标题行中记录它的文件, 而无标题行的文本没有标题行</source>
        <translation>each part names its file in its header line, which a text without a header leaves out</translation>
    </message>
    <message>
        <source>各部分分别写成文件, 不能写到标准输出</source>
        <translation>parts are written as files, one for each part; they cannot go to standard output</translation>
    </message>
    <message>
        <source>将分成 %1 个部分, 超过系统允许一个进程同时打开的 %2 个文件; 请选择更大的部分大小</source>
        <translation>would be written in %1 parts, more files than the %2 the system lets a process hold open; choose a larger part size</translation>
    </message>
    <message>
        <source>将分成 %1 个部分, 超过系统允许一个进程同时打开的 %2 个文件; 部分大小取 %3 字节或更大时最多分成 %2 个部分</source>
        <translation>would be written in %1 parts, more files than the %2 the system lets a process hold open; a part size of %3 bytes or more makes at most %2 parts</translation>
    </message>
    <message>
        <source>缺少一个部分: 第 %1 部分 (共 %2 部分, %3); 未写入任何文件</source>
        <translation>part %1 of %2 is missing (%3); nothing was written</translation>
    </message>
    <message>
        <source>缺少几个部分: 第 %1 部分 (共 %2 部分, %3); 未写入任何文件</source>
        <translation>parts %1 of %2 are missing (%3); nothing was written</translation>
    </message>
    <message>
        <source> 和 </source>
        <translation> and </translation>
    </message>
    <message>
        <source>第 %1 部分 (共 %2 部分) 在第 %3 行已损坏 (%4); 未写入任何文件</source>
        <translation>part %1 of %2 is damaged at line %3 (%4); nothing was written</translation>
    </message>
    <message>
        <source>第 %1 部分 (共 %2 部分) 出现两次且字节不同 (第二次在第 %3 行); 未写入任何文件</source>
        <translation>part %1 of %2 is given twice with different bytes (again at line %3); nothing was written</translation>
    </message>
    <message>
        <source>标题行 (第 %1 行) 未通过校验; 其中一位数字有误, 已按校验修复</source>
        <translation>the header line (line %1) failed its check; one digit was wrong, and the header is read as its check says</translation>
    </message>
    <message>
        <source>含有多个文件 (%1 和它的另一个版本) 的文本, 但只指定了一个输出; 未写入任何文件</source>
        <translation>holds the texts of several files (%1 and another version of it) but one output was named for them; nothing was written</translation>
    </message>
    <message>
        <source>含有多个文件 (%1 和它的另一个版本) 的文本, 但只指定了一个输出; 只有 %2 的字节已写到标准输出, 其余未还原</source>
        <translation>holds the texts of several files (%1 and another version of it) but one output was named for them; only the bytes of %2 went to standard output, and the rest was not restored</translation>
    </message>
    <message>
        <source>含有多个文件 (%1 和 %2) 的文本, 但只指定了一个输出; 未写入任何文件</source>
        <translation>holds the texts of several files (%1 and %2) but one output was named for them; nothing was written</translation>
    </message>
    <message>
        <source>含有多个文件 (%1 和 %2) 的文本, 但只指定了一个输出; 只有 %3 的字节已写到标准输出, 其余未还原</source>
        <translation>holds the texts of several files (%1 and %2) but one output was named for them; only the bytes of %3 went to standard output, and the rest was not restored</translation>
    </message>
    <message>
        <source>文本出现两次且字节不同 (第二次在第 %1 行); 未写入任何文件</source>
        <translation>the text is given twice with different bytes (again at line %1); nothing was written</translation>
    </message>
    <message>
        <source>%1 的各部分拼不到一起 (相互之间有空隙或重叠): 文本已损坏</source>
        <translation>the parts of %1 do not fit together (a gap or an overlap between them): the texts are damaged</translation>
    </message>
    <message>
        <source>是一封正文经 base64 编码的邮件: 请在邮件程序中保存邮件的正文 (或附件), 再还原保存的文件</source>
        <translation>is a mail message whose text is base64-encoded: save the message&apos;s text (or its attachment) from the mail program and restore that</translation>
    </message>
</context>
</TS>
