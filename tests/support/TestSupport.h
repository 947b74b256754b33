#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace Pemrox::Test {

// The folder of the test's fixtures: tests/<area>/data/<relative>.
QString fixturePath(const QString &relative);

// Runs the event loop until predicate holds or timeoutMs passes; returns the predicate.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);

// The private HOME that the test main set up for this process.
QString testHome();

// Whether a live (not zombie) process has exactly this argument vector.
bool processRuns(const QStringList &arguments);

// The diagnostic lines (platform/Diagnostics.h) of every pemrox.* category
// written while it lives, from any thread, each as "<text>\n" in order.
class DiagnosticCapture final
{
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture &) = delete;
    DiagnosticCapture &operator=(const DiagnosticCapture &) = delete;

    std::string text() const;
    QStringList lines() const;
};

} // namespace Pemrox::Test
