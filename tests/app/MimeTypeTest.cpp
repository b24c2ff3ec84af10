// The type of the text forms as the desktop sees it: the type file and the desktop entry pass
// their validators, GIO (which file managers ask) names text forms by their content, with a
// byte-order mark or without, leaves other texts plain, and opens text forms with Hexquill but
// leaves plain texts to the programs for texts.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/HeaderText.h"

namespace {

struct TRun {
    int Exit = -1;
    std::string Out;
};

// Starts Program with Env and waits up to a minute. A run that does not finish in time, or that
// crashes, gives Exit -1. Out is standard output followed by standard error, so an assertion's
// message shows whatever the tool printed.
TRun RunTool(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Args);
    TRun r;
    if (!p.waitForFinished(60000))
        return r;
    // exitCode() means something only after a normal exit, so a crash is folded into -1 as well.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    return r;
}

// Gives the executable's path found on PATH, or an empty string when it is not installed; each
// test skips on the empty case.
QString Tool(const char* Name)
{
    return QStandardPaths::findExecutable(Name);
}

// Binary mode keeps \r\n, byte-order marks and null bytes exactly as given.
void Write(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A byte-order mark, then each character widened to one UTF-16 unit. For example, "A" becomes FE
// FF 00 41 big-endian and FF FE 41 00 little-endian. This is correct only for ASCII input.
std::string Utf16(const std::string& Ascii, bool BigEndian)
{
    std::string s = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : Ascii)
        s += BigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return s;
}

TEST(MimeType, FilesPassTheirValidators)
{
    for (const char* tool : {"xmllint", "desktop-file-validate"})
        if (Tool(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
    const TRun xml = RunTool(Tool("xmllint"), {"--noout", HQ_MIME_XML});
    EXPECT_EQ(xml.Exit, 0) << xml.Out;
    const TRun desktop = RunTool(Tool("desktop-file-validate"), {HQ_DESKTOP_FILE});
    EXPECT_EQ(desktop.Exit, 0) << desktop.Out;
    // The exit code is checked above; an empty output also rules out warnings, which can come with
    // exit 0.
    EXPECT_EQ(desktop.Out, "");
}

TEST(MimeType, FileManagersKnowTextFormsByTheirContent)
{
    for (const char* tool : {"update-mime-database", "gio"})
        if (Tool(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
    // The type database of a system with the program installed, in a scratch folder.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // share serves as XDG_DATA_HOME; update-mime-database reads the type file from mime/packages
    // and writes its cache into mime.
    const std::string share = scratch.path().toStdString() + "/share";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(share + "/mime/packages")));
    ASSERT_TRUE(QFile::copy(HQ_MIME_XML, QString::fromStdString(share + "/mime/packages/hexquill.xml")));
    const TRun update = RunTool(Tool("update-mime-database"), {QString::fromStdString(share + "/mime")});
    ASSERT_EQ(update.Exit, 0) << update.Out;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(share));
    // Replaces whatever data directories the running session has, so lookups see only the scratch
    // folder and the system's own types.
    env.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");

    // A header line in binary digits, then a data line and a blank line, all ending in \r\n; the
    // empty-name case below has a header and no data.
    const std::string header = TextToBinDigits("<a.bin||3>") + "\r\n414243\r\n\r\n";
    const struct {
        const char* Name;
        std::string Bytes;
        // The content type that gio must report for the file's bytes.
        const char* Type;
    } cases[] = {
        {"form.txt", header, "text/x-hexquill"},
        {"form-without-extension", header, "text/x-hexquill"},
        {"utf8-bom.txt", "\xEF\xBB\xBF" + header, "text/x-hexquill"},
        {"utf16le.txt", Utf16(header, false), "text/x-hexquill"},
        {"utf16be.txt", Utf16(header, true), "text/x-hexquill"},
        {"empty-name.txt", TextToBinDigits("<||0>") + "\r\n\r\n", "text/x-hexquill"},
        {"plain.txt", "Hello, world\r\n", "text/plain"},
        {"digits.txt", "0011110012345678\r\n", "text/plain"},
        {"other-digits.txt", "0011110100110001\r\n", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = scratch.path().toStdString() + "/" + c.Name;
        // Each case is written under its own name, so an extension or its absence is part of what
        // is tested.
        Write(path, c.Bytes);
        const TRun info = RunTool(Tool("gio"), {"info", "-a", "standard::content-type", QString::fromStdString(path)}, env);
        ASSERT_EQ(info.Exit, 0) << info.Out;
        // Matching through the trailing newline keeps an expected type from matching just the
        // start of a longer type name.
        EXPECT_NE(info.Out.find(std::string("standard::content-type: ") + c.Type + "\n"), std::string::npos) << info.Out;
    }
}

TEST(MimeType, TextFormsOpenWithHexquillPlainTextsDoNot)
{
    for (const char* tool : {"update-mime-database", "update-desktop-database", "gio"})
        if (Tool(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
    // The program installed in a scratch folder, its caches made as the package's triggers make
    // them, and no choices of the user's.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString share = scratch.path() + "/share";
    ASSERT_TRUE(QDir().mkpath(share + "/mime/packages"));
    ASSERT_TRUE(QDir().mkpath(share + "/applications"));
    ASSERT_TRUE(QDir().mkpath(scratch.path() + "/bin"));
    ASSERT_TRUE(QDir().mkpath(scratch.path() + "/config"));
    ASSERT_TRUE(QFile::copy(HQ_MIME_XML, share + "/mime/packages/hexquill.xml"));
    ASSERT_TRUE(QFile::copy(HQ_DESKTOP_FILE, share + "/applications/hexquill.desktop"));
    // GIO lists only programs it can find on the PATH.
    ASSERT_TRUE(QFile::link(HQ_HEXQUILL_PROGRAM, scratch.path() + "/bin/hexquill"));
    // The type cache is built first, then the desktop database's cache of which types each desktop
    // entry handles.
    ASSERT_EQ(RunTool(Tool("update-mime-database"), {share + "/mime"}).Exit, 0);
    ASSERT_EQ(RunTool(Tool("update-desktop-database"), {share + "/applications"}).Exit, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", scratch.path() + "/bin:" + env.value("PATH"));
    env.insert("XDG_DATA_HOME", share);
    env.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    env.insert("XDG_CONFIG_HOME", scratch.path() + "/config");
    // Both point at an empty folder, so no saved default-program choices can change the answer.
    env.insert("XDG_CONFIG_DIRS", scratch.path() + "/config");
    // gio's own words, in one language.
    env.remove("LANGUAGE");
    // Fixes gio's wording in English, curly quotes included, which the expected line below depends
    // on.
    env.insert("LC_ALL", "C.UTF-8");

    const TRun forms = RunTool(Tool("gio"), {"mime", "text/x-hexquill"}, env);
    ASSERT_EQ(forms.Exit, 0) << forms.Out;
    // rfind with position 0 checks that the output starts with the default-program line.
    EXPECT_EQ(forms.Out.rfind("Default application for \u201Ctext/x-hexquill\u201D: hexquill.desktop\n", 0), 0u)
        << forms.Out;
    for (const char* type : {"text/plain", "text/x-csrc"}) {
        const TRun plain = RunTool(Tool("gio"), {"mime", type}, env);
        // Hexquill must not appear at all for plain texts, whether as the default or among the
        // other programs listed.
        EXPECT_EQ(plain.Out.find("hexquill.desktop"), std::string::npos) << type << ": " << plain.Out;
    }
    const TRun binary = RunTool(Tool("gio"), {"mime", "application/octet-stream"}, env);
    // For binary data, Hexquill only has to be listed somewhere, as the default or otherwise.
    EXPECT_NE(binary.Out.find("hexquill.desktop"), std::string::npos) << binary.Out;
}

} // namespace
