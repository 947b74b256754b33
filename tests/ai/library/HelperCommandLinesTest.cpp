// The command lines the script helpers run, on real files with the real
// tools: the argument lists as the helpers build them (absolute paths for
// ImageMagick, "./" before a name that begins with "-", "--" for tar).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>



namespace {

// Result of one tool run. A status of -1 marks a crash or signal. Unlike in the browser tests, the
// output holds standard error as well, so a failing tool's message is at hand.
struct Run
{
    int status = -1;
    QString output;
};

// Starts the program directly, without a shell, so each argument arrives exactly as listed, blanks
// and quotes included. Without a folder the tool runs in the test's own working directory.
Run run(const QString &program, const QStringList &arguments, const QString &folder = {}, const QString &input = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isNull())
        process.write(input.toUtf8());
    // Done with or without input, so that a tool which reads standard input sees its end and does
    // not wait.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Asks ImageMagick for properties of the first frame only; "[0]" keeps a file of several frames
// from giving one answer for each.
QString identify(const QString &path, const QString &format)
{
    return run(u"/usr/bin/identify"_qs, {u"-format"_qs, format, path + u"[0]"_qs}).output.trimmed();
}

// Each test gets a new folder and a new input image, so files left by one test cannot satisfy
// another.
class HelperCommandLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A 100 × 50 image with a gradient, in a folder whose name has a blank.
        ASSERT_TRUE(QDir().mkpath(folder()));
        // PNG24 writes the image without an alpha channel. Where a test later finds srgba, the
        // channel was therefore added by the command under test.
        ASSERT_EQ(run(u"/usr/bin/convert"_qs, {u"-size"_qs, u"100x50"_qs, u"gradient:red-blue"_qs, u"PNG24:"_qs + path(u"in.png"_qs)}).status, 0);
    }
    QString folder() const { return m_dir.filePath(u"my pictures"_qs); }
    QString path(const QString &name) const { return folder() + u'/' + name; }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HelperCommandLines, ThumbnailIsScaledToTheLargerSideAndWrittenAsRgbaPng)
{
    // createThumbnail of 100 × 50 at 256: scale 2.56 → 256 × 128.
    const QStringList arguments{path(u"in.png"_qs) + u"[0]"_qs, u"-resize"_qs, u"256x128!"_qs, u"PNG32:"_qs + path(u"thumb.jpeg.png"_qs)};
    ASSERT_EQ(run(u"/usr/bin/convert"_qs, arguments).status, 0);
    EXPECT_EQ(identify(path(u"thumb.jpeg.png"_qs), u"%w %h %[channels]"_qs), u"256 128 srgba");
    // A JPEG target gets quality 85.
    ASSERT_EQ(run(u"/usr/bin/convert"_qs, {path(u"in.png"_qs) + u"[0]"_qs, u"-resize"_qs, u"40x20!"_qs, u"-quality"_qs,
                                          u"85"_qs, u"JPG:"_qs + path(u"small.jpg"_qs)}).status, 0);
    // %Q is the quality ImageMagick reads back from the file, so this checks what was written and
    // not just what was asked for.
    EXPECT_EQ(identify(path(u"small.jpg"_qs), u"%m %w %h %Q"_qs), u"JPEG 40 20 85");
}

// ImageMagick takes "msl:" at the start of a name as a format and a leading "-" as an option. An
// absolute path begins with "/", so neither reading applies.
TEST_F(HelperCommandLines, NamesThatLookLikeCodersOrOptionsAreFiles)
{
    for (const QString &name : {u"msl:x.png"_qs, u"-x.png"_qs, u"it's \"q\".png"_qs}) {
        QFile::copy(path(u"in.png"_qs), path(name));
        // Only the output name loses its colon, giving out-mslx.png; the input keeps the difficult
        // name, which is what is tested.
        const QString out = path(u"out-"_qs + QString(name).remove(u':') );
        // Mirroring leaves the size alone, so 100 by 50 afterwards shows that the intended file
        // was read.
        ASSERT_EQ(run(u"/usr/bin/convert"_qs, {path(name) + u"[0]"_qs, u"-flop"_qs, u"PNG32:"_qs + out}).status, 0)
            << name.toStdString();
        EXPECT_EQ(identify(out, u"%w %h"_qs), u"100 50") << name.toStdString();
    }
}

TEST_F(HelperCommandLines, AvifQuantizerAndEveryFilterOperator)
{
    // convertImage to .avif: a temporary PNG, then avifenc with q = 63 − quality × 63 ÷ 100.
    for (const auto &[quality, quantizer] : {std::pair{80, 13}, std::pair{100, 0}, std::pair{0, 63}})
        EXPECT_EQ(std::min(63, std::max(0, 63 - quality * 63 / 100)), quantizer);
    // 13 is the quantizer for quality 80: 80 × 63 ÷ 100 is 50 in whole numbers, and 63 − 50 = 13.
    // Equal minimum and maximum leave the encoder no range to choose from.
    ASSERT_EQ(run(u"/usr/bin/avifenc"_qs, {u"--min"_qs, u"13"_qs, u"--max"_qs, u"13"_qs, path(u"in.png"_qs), path(u"out.avif"_qs)}).status, 0);
    EXPECT_GT(QFileInfo(path(u"out.avif"_qs)).size(), 0);
    ASSERT_EQ(run(u"/usr/bin/cwebp"_qs, {u"-q"_qs, u"80"_qs, path(u"in.png"_qs), u"-o"_qs, path(u"out.webp"_qs)}).status, 0);
    EXPECT_EQ(identify(path(u"out.webp"_qs), u"%m"_qs), u"WEBP");

    // One entry for each operator list. The negation is limited to RGB so that alpha is not
    // inverted, and +channel ends that limit. After a crop, +repage drops the old canvas size and
    // offset, which the PNG would otherwise carry along.
    const QList<QStringList> filters = {
        {u"-modulate"_qs, u"100,0"_qs},      {u"-sepia-tone"_qs, u"80%"_qs},   {u"-gaussian-blur"_qs, u"0x10.00"_qs},
        {u"-unsharp"_qs, u"0x1+1.00+0"_qs}, {u"-channel"_qs, u"RGB"_qs, u"-negate"_qs, u"+channel"_qs},
        {u"-modulate"_qs, u"100,150"_qs},    {u"-background"_qs, u"none"_qs, u"-rotate"_qs, u"-90"_qs},
        {u"-crop"_qs, u"10x20+5+5"_qs, u"+repage"_qs}, {u"-flip"_qs},
    };
    for (const QStringList &filter : filters) {
        const QString out = path(u"filtered.png"_qs);
        // The operators stand between input and output because ImageMagick works through its
        // arguments in order. The output file is overwritten in each round.
        ASSERT_EQ(run(u"/usr/bin/convert"_qs, QStringList{path(u"in.png"_qs) + u"[0]"_qs} + filter + QStringList{u"PNG32:"_qs + out}).status, 0)
            << filter.join(u' ').toStdString();
        EXPECT_EQ(identify(out, u"%[channels]"_qs), u"srgba") << filter.join(u' ').toStdString();
    }
    // Grayscale leaves no saturation; rotation by 90 turns the sides.
    run(u"/usr/bin/convert"_qs, {path(u"in.png"_qs), u"-modulate"_qs, u"100,0"_qs, u"PNG32:"_qs + path(u"gray.png"_qs)});
    // In HSL the second channel, addressed as G, holds the saturation. A maximum of 0 means that
    // not a single pixel has any colour left.
    EXPECT_EQ(run(u"/usr/bin/convert"_qs, {path(u"gray.png"_qs), u"-colorspace"_qs, u"HSL"_qs, u"-channel"_qs, u"G"_qs,
                                          u"-separate"_qs, u"-format"_qs, u"%[fx:maxima]"_qs, u"info:"_qs}).output.trimmed().toDouble(), 0.0);
    run(u"/usr/bin/convert"_qs, {path(u"in.png"_qs), u"-background"_qs, u"none"_qs, u"-rotate"_qs, u"-90"_qs, u"PNG32:"_qs + path(u"turned.png"_qs)});
    EXPECT_EQ(identify(path(u"turned.png"_qs), u"%w %h"_qs), u"50 100");
}

TEST_F(HelperCommandLines, CombineWithSpacingOnWhite)
{
    QFile::copy(path(u"in.png"_qs), path(u"b.png"_qs));
    // The background is set first, since +append fills with it: the strip is only one pixel high
    // and has to be padded to 50. -size applies to the xc: image after it.
    ASSERT_EQ(run(u"/usr/bin/convert"_qs, {u"-background"_qs, u"white"_qs, u"-gravity"_qs, u"center"_qs, path(u"in.png"_qs) + u"[0]"_qs,
                                          u"-size"_qs, u"10x1"_qs, u"xc:white"_qs, path(u"b.png"_qs) + u"[0]"_qs, u"+append"_qs,
                                          u"-alpha"_qs, u"off"_qs, u"PNG32:"_qs + path(u"both.png"_qs)}).status, 0);
    // 100 + 10 + 100 = 210 wide; the height stays that of the images.
    EXPECT_EQ(identify(path(u"both.png"_qs), u"%w %h"_qs), u"210 50");
}

TEST_F(HelperCommandLines, PdfToolsInTheListedOrder)
{
    // Three one-page PDFs from the script tool, merged, split as [3, 1], and drawn at 72 dpi.
    QStringList pages;
    for (int i = 1; i <= 3; ++i) {
        pages << path(u"p%1.pdf"_qs.arg(i));
        // The title is an argument and the body comes through standard input. The title is what
        // tells the pages apart further down.
        ASSERT_EQ(run(QStringLiteral(SCRIPT_TOOL_PATH), {u"pdf"_qs, pages.last(), u"Page %1"_qs.arg(i)}, {}, u"body %1"_qs.arg(i)).status, 0);
    }
    ASSERT_EQ(run(u"/usr/bin/pdfunite"_qs, pages + QStringList{path(u"all.pdf"_qs)}).status, 0);
    EXPECT_TRUE(run(u"/usr/bin/pdfinfo"_qs, {path(u"all.pdf"_qs)}).output.contains(QRegularExpression(u"Pages:\\s+3"_qs)));

    QTemporaryDir parts;
    // Position in the result and page in the source: part0 gets page 3, part1 gets page 1.
    // pdfunite then joins the parts in the order of its arguments.
    for (const auto &[index, page] : {std::pair{0, 3}, std::pair{1, 1}})
        ASSERT_EQ(run(u"/usr/bin/pdfseparate"_qs, {u"-f"_qs, QString::number(page), u"-l"_qs, QString::number(page), path(u"all.pdf"_qs),
                                                  parts.filePath(u"part%1.pdf"_qs.arg(index))}).status, 0);
    ASSERT_EQ(run(u"/usr/bin/pdfunite"_qs, {parts.filePath(u"part0.pdf"_qs), parts.filePath(u"part1.pdf"_qs), path(u"split.pdf"_qs)}).status, 0);
    const QString text = run(u"/usr/bin/pdftotext"_qs, {path(u"split.pdf"_qs), u"-"_qs}).output;
    // Compares positions in the extracted text, so it fails if the pages were put back into their
    // original order.
    EXPECT_LT(text.indexOf(u"Page 3"), text.indexOf(u"Page 1"));

    // With -singlefile no page number is added to the name, so page_2 becomes exactly page_2.png.
    ASSERT_EQ(run(u"/usr/bin/pdftoppm"_qs, {u"-f"_qs, u"2"_qs, u"-l"_qs, u"2"_qs, u"-r"_qs, u"72"_qs, u"-singlefile"_qs, u"-png"_qs,
                                           path(u"all.pdf"_qs), path(u"page_2"_qs)}).status, 0);
    // At 72 dpi one pixel is one point, so these are the page's measures in points.
    EXPECT_EQ(identify(path(u"page_2.png"_qs), u"%w %h"_qs), u"612 792");

    // imagesToPDF: each image (any format ImageMagick reads) flattened on
    // white into a PNG first, then one page each.
    ASSERT_EQ(run(u"/usr/bin/convert"_qs, {path(u"in.png"_qs), u"-alpha"_qs, u"set"_qs, u"WEBP:"_qs + path(u"alpha.webp"_qs)}).status, 0);
    // "remove" blends the image onto the white background, "off" then drops the channel. The order
    // matters, and img2pdf refuses images that still have alpha.
    ASSERT_EQ(run(u"/usr/bin/convert"_qs, {path(u"alpha.webp"_qs) + u"[0]"_qs, u"-background"_qs, u"white"_qs, u"-alpha"_qs, u"remove"_qs,
                                          u"-alpha"_qs, u"off"_qs, u"PNG24:"_qs + path(u"flat.png"_qs)}).status, 0);
    ASSERT_EQ(run(u"/usr/bin/img2pdf"_qs, {path(u"flat.png"_qs), path(u"flat.png"_qs), u"-o"_qs, path(u"images.pdf"_qs)}).status, 0);
    EXPECT_TRUE(run(u"/usr/bin/pdfinfo"_qs, {path(u"images.pdf"_qs)}).output.contains(QRegularExpression(u"Pages:\\s+2"_qs)));
}

TEST_F(HelperCommandLines, ArchivesOfNamesWithBlanksQuotesAndALeadingDash)
{
    const QStringList names{u"a b.txt"_qs, u"it's \"q\".txt"_qs, u"-dash.txt"_qs};
    for (const QString &name : names) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // Puts "./" before a name that begins with a dash, so that zip and unzip take it as a file:
    // -dash.txt becomes ./-dash.txt, while "a b.txt" stays as it is.
    const auto operand = [](const QString &name) { return name.startsWith(u'-') ? u"./"_qs + name : name; };
    QStringList zipArguments{u"-r"_qs, operand(u"-out.zip"_qs)};
    for (const QString &name : names)
        zipArguments << operand(name);
    // Run inside the folder with relative names, so the archive holds no absolute paths and
    // unpacks straight into the target folder.
    ASSERT_EQ(run(u"/usr/bin/zip"_qs, zipArguments, folder()).status, 0);
    ASSERT_EQ(run(u"/usr/bin/unzip"_qs, {u"-o"_qs, operand(u"-out.zip"_qs), u"-d"_qs, operand(u"-dest"_qs)}, folder()).status, 0);
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(path(u"-dest/"_qs + name))) << name.toStdString();

    // compressFolder: the folder by its name under its parent.
    QDir(folder()).mkdir(u"-folder"_qs);
    QFile::copy(path(u"a b.txt"_qs), path(u"-folder/a b.txt"_qs));
    // -C changes into the parent first, so entries start with the folder's own name. After "--"
    // tar reads "-folder" as a name and not as options.
    ASSERT_EQ(run(u"/bin/tar"_qs, {u"-czf"_qs, path(u"-folder.tar.gz"_qs), u"-C"_qs, folder(), u"--"_qs, u"-folder"_qs}).status, 0);
    EXPECT_TRUE(run(u"/bin/tar"_qs, {u"-tzf"_qs, path(u"-folder.tar.gz"_qs)}).output.contains(u"-folder/a b.txt"));
}

TEST_F(HelperCommandLines, HashesTakeTheFirstWordWithoutTheEscapeMark)
{
    // A backslash in the file name makes sha256sum escape the name and begin the line with a
    // backslash of its own.
    QFile file(path(u"back\\slash.txt"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing writes out the buffered bytes; sha256sum would otherwise see an empty file.
    file.close();
    const QString line = run(u"/usr/bin/sha256sum"_qs, {path(u"back\\slash.txt"_qs)}).output;
    ASSERT_TRUE(line.startsWith(u'\\')); // the mark fileHash removes
    // The digest is the part before the first blank; mid(1) drops the mark. The expected value is
    // the SHA-256 of "abc".
    EXPECT_EQ(line.section(u' ', 0, 0).mid(1), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Under Xvfb (a separate test run): the clipboard and the screen.
TEST(HelperDisplayCommands, ClipboardRoundTripAndRootWindowCapture)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
    const QString text = u"héllo \"q\" 'x' \\ line\nnext"_qs;
    QProcess copy;
    // xclip leaves a process in the background that serves the clipboard and keeps its output
    // open. With pipes, that process would hold on to them after the first one has ended.
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(u"/usr/bin/xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-in"_qs});
    copy.write(text.toUtf8());
    copy.closeWriteChannel();
    ASSERT_TRUE(copy.waitForFinished(10000));
    // A second process asks for the text, so it really went through the X server, with its line
    // break and accents intact.
    EXPECT_EQ(run(u"/usr/bin/xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-out"_qs}).output, text);

    QTemporaryDir dir;
    ASSERT_EQ(run(u"/usr/bin/import"_qs, {u"-window"_qs, u"root"_qs, dir.filePath(u"Screenshot_1.png"_qs)}).status, 0);
    EXPECT_FALSE(identify(dir.filePath(u"Screenshot_1.png"_qs), u"%w"_qs).isEmpty());
}

TEST(HelperDisplayCommands, OpenGoesToTheDesktopHandler)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "xdg-open asks scheme handlers only on a display (run through with-xvfb.sh)";
    // A handler of our own for a scheme of our own, found through the XDG folders.
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"opened"_qs);
    const QString script = dir.filePath(u"handler.sh"_qs);
    QFile handler(script);
    ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
    // Writes its first argument to the marker file. printf adds no line break, so the file can be
    // compared exactly.
    handler.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n").toUtf8());
    // Closed before it is used: the text must be on disk, and Linux does not execute a file that
    // is still open for writing.
    handler.close();
    handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(dir.path()).mkpath(u"data/applications"_qs);
    QFile entry(dir.filePath(u"data/applications/pemrox-test-handler.desktop"_qs));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // %u stands for the one address being opened. The MimeType entry declares which scheme the
    // program handles.
    entry.write(("[Desktop Entry]\nType=Application\nName=Test Handler\nExec=" + script
                 + " %u\nMimeType=x-scheme-handler/pemroxtest;\n").toUtf8());
    entry.close();
    QDir(dir.path()).mkpath(u"config"_qs);
    QFile apps(dir.filePath(u"config/mimeapps.list"_qs));
    ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
    // Names the handler by the file name of the desktop entry, so the two must stay the same.
    apps.write("[Default Applications]\nx-scheme-handler/pemroxtest=pemrox-test-handler.desktop\n");
    apps.close();

    QProcess open;
    // A changed copy for this child only; the test process keeps its own environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_qs, dir.filePath(u"data"_qs));
    environment.insert(u"XDG_CONFIG_HOME"_qs, dir.filePath(u"config"_qs));
    // From these variables xdg-open learns which desktop is running and would pass the address to
    // that desktop's own opener, not to the handler set up here.
    environment.remove(u"XDG_CURRENT_DESKTOP"_qs);
    environment.remove(u"DE"_qs);
    open.setProcessEnvironment(environment);
    open.start(u"/usr/bin/xdg-open"_qs, {u"pemroxtest://open?x='1' \"2\""_qs});
    ASSERT_TRUE(open.waitForFinished(20000));
    // The handler may still be running when xdg-open returns, so the marker is awaited for up to
    // five seconds.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(50);
    QFile opened(marker);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly)) << open.readAllStandardError().toStdString();
    // The blank and both kinds of quotes must arrive as one unchanged argument.
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), u"pemroxtest://open?x='1' \"2\"");
}
