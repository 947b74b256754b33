// scriptctl: the generated-code pipeline without the app. Reads code on
// standard input and prints, byte for byte:
//
//   scriptctl              the assembled script
//   scriptctl --normalize  the normalized code
//   scriptctl --check      the permission verdict under the current settings
//                          ("allowed", or the refusal; exit status 1 when refused)
//
// Diagnostics go to standard error, so the output stays the pipeline's text.
#include "ai/CodePermissionChecks.h"
#include "ai/Regex.h"
#include "ai/SwiftCodeNormalizer.h"
#include "ai/SwiftScriptAssembly.h"
#include "appearance/AppSettings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Pemrox;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0] != u"--normalize" && arguments[0] != u"--check")) {
        std::fprintf(stderr, "usage: scriptctl [--normalize | --check] < code\n");
        return 2;
    }
    setRegexDiagnosticSink([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "scriptctl: cannot read standard input\n");
        return 2;
    }
    const QString code = QString::fromUtf8(input.readAll());

    QByteArray output;
    int status = 0;
    if (arguments.value(0) == u"--normalize") {
        output = normalizeSwiftCode(code).toUtf8();
    } else if (arguments.value(0) == u"--check") {
        const CodeVerdict verdict = checkGeneratedCode(code, CodePermissions::from(AppSettings::shared()));
        switch (verdict.refusal) {
        case CodeVerdict::Refusal::none:
            output = "allowed\n";
            break;
        case CodeVerdict::Refusal::executeScripts:
            output = "Permission denied: 'Execute Scripts' is disabled. Code uses shell or process execution.\n";
            status = 1;
            break;
        case CodeVerdict::Refusal::permission:
            output = verdict.message.toUtf8() + '\n';
            status = 1;
            break;
        }
    } else {
        output = buildSwiftScript(code).toUtf8();
    }
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    return status;
}
