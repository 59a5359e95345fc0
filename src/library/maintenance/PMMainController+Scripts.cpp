// User scripts: executables listed under a time key, run one after another and waited
// for. A script that cannot run or fails is logged and the caller goes on. And the three
// scripting commands, on the session bus and the command line.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMScriptCommands.h"

#include "foundation/PMLog.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/ScriptsInternal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cstdio>

using namespace scriptsInternal;
namespace {
// A script that runs longer than this is stopped, so that start-up and quit end.
constexpr int kScriptTimeLimitMilliseconds = 60 * 1000;
}

// Runs on the calling thread and returns only when the last listed script has ended or been
// stopped, so the time the caller waits grows with the number of entries.
void PMMainController::runScriptsForTimeKey(const QString& timeKey)
{
    const platform::Value value = platform::UserDefaults::standard().objectForKey(timeKey);
    QStringList entries;
    // A single string is one path and is not split into words: "~/bin/tidy up" means a file named
    // "tidy up", and scripts get no arguments. In an array, an entry that is not a string becomes
    // an empty one, which the loop below skips.
    if (value.isString())
        entries.append(value.string());
    else if (value.isArray())
        for (const platform::Value& entry : *value.array())
            entries.append(entry.isString() ? entry.string() : QString());
    for (const QString& entry : entries) {
        if (PMDebugLogEnabled())
            PMLog("[Debug] [%@] %@", timeKey, entry);
        if (entry.isEmpty())
            continue;
        const QString path = platform::stringByExpandingTildeInPath(entry);
        // The file test comes with the executable test because directories usually carry the
        // execute permission too. An entry that fails either is passed over, and the next one
        // still gets its turn.
        const QFileInfo info(path);
        if (!info.isFile() || !info.isExecutable())
            continue;
        if (PMDebugLogEnabled())
            PMLog("[Debug] [%@] - running...", timeKey);
        QProcess process;
        process.setProgram(path);
        // Keeps the script's error output out of the text read as its result below.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        // The limit applies to each wait separately. If the start fails, the second wait is
        // skipped and the process is left not running, which is how the next test tells a failed
        // start from a script that ran out of time.
        bool finished = process.waitForStarted(kScriptTimeLimitMilliseconds) && process.waitForFinished(kScriptTimeLimitMilliseconds);
        if (!finished && process.state() != QProcess::NotRunning) {
            process.kill();
            // The kill only sends the signal; this gives the process up to a second to end before
            // the QProcess object is destroyed.
            process.waitForFinished(1000);
            PMLog("[%@] script <%@> ran too long and was stopped", timeKey, path);
        } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || process.error() == QProcess::FailedToStart) {
            PMLog("[%@] script <%@> failed (exit code %d)", timeKey, path, process.exitCode());
        }
        if (PMDebugLogEnabled()) {
            const QString result = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
            if (finished && process.exitCode() == 0 && !result.isEmpty())
                PMLog("[Debug] [%@] - result: <%@>", timeKey, result);
            else
                PMLog("[Debug] [%@] - no result", timeKey);
        }
    }
}

namespace {

// No session bus, a failed query and an unregistered name all give false, so the caller treats
// each of them as no running copy.
bool isRunningInstanceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QString::fromLatin1(PMScriptingServiceName));
    return registered.isValid() && registered.value();
}

} // namespace

// True means the command line has been dealt with and *getExitCode is set: 0 for success, 1 when
// no copy runs or the call fails, 2 for wrong usage. False means start-up goes on with the open
// requests, and the exit code is left untouched. getOpenRequests may be null, getExitCode may not.
bool PMRunScriptCommandFromCommandLine(const QStringList& arguments, QStringList* getOpenRequests, int* getExitCode)
{
    QString command;
    QString parameter;
    QStringList openRequests;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Lets names that begin with dashes be opened: after "--", "--odd.mkv" is a file. A second
        // "--" is taken as a file name as well.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == QLatin1String("--open-url") || argument == QLatin1String("--restore-focus"))) {
            if (i + 1 >= arguments.size() || !command.isEmpty()) {
                std::fprintf(stderr, "Pellis: %s needs one argument, and only one command is allowed\n", qPrintable(argument));
                *getExitCode = 2;
                return true;
            }
            command = argument;
            // The next argument is taken whatever it looks like, and the index moves past it so
            // that it is not read again as an option or a file.
            parameter = arguments[++i];
        } else if (!optionsEnded
                   && (argument == QLatin1String("--current-focus") || argument == QLatin1String("--continue-with-next-file")
                       || argument == QLatin1String("--open-next-file") || argument == QLatin1String("--library-window"))) {
            if (!command.isEmpty()) {
                std::fprintf(stderr, "Pellis: only one command is allowed\n");
                *getExitCode = 2;
                return true;
            }
            command = argument;
        } else if (!optionsEnded && argument.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "Pellis: unknown option %s\n", qPrintable(argument));
            *getExitCode = 2;
            return true;
        } else {
            // Only a double dash marks an option, so "-x" lands here as a file to open.
            openRequests.append(argument);
        }
    }
    if (getOpenRequests)
        *getOpenRequests = openRequests;
    if (command.isEmpty())
        return false;

    if (!isRunningInstanceOnBus()) {
        if (command == QLatin1String("--open-url")) {
            // With no copy to ask, the address becomes an ordinary open request after the files:
            // "a.mkv --open-url u" gives a.mkv, then u, for this process to open. The other
            // commands make sense only with a running copy and end in an error.
            if (getOpenRequests)
                getOpenRequests->append(parameter);
            return false;
        }
        std::fprintf(stderr, "Pellis: no running Pellis to ask\n");
        *getExitCode = 1;
        return true;
    }
    QDBusMessage reply;
    if (command == QLatin1String("--open-url"))
        reply = scriptingCall("OpenURL", {parameter});
    else if (command == QLatin1String("--restore-focus"))
        reply = scriptingCall("RestoreFocus", {parameter});
    else if (command == QLatin1String("--continue-with-next-file"))
        reply = scriptingCall("ContinueWithNextFileWhenMovieEnds", {});
    else if (command == QLatin1String("--open-next-file"))
        reply = scriptingCall("OpenNextFileNow", {});
    else if (command == QLatin1String("--library-window"))
        reply = scriptingCall("ShowLibraryWindow", {});
    else
        reply = scriptingCall("CurrentFocus", {});
    // Returning here also means that files given with a failed command are not handed over.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "Pellis: %s\n", qPrintable(reply.errorMessage()));
        *getExitCode = 1;
        return true;
    }
    if (command == QLatin1String("--current-focus") && !reply.arguments().isEmpty())
        std::printf("%s\n", reply.arguments().first().toString().toUtf8().constData());
    // Files given with a command go to the running copy as well.
    if (!openRequests.isEmpty())
        PMMainController::mainController().libraryLifecycle().handOpenRequestsToRunningInstance(openRequests);
    *getExitCode = 0;
    return true;
}
