// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/ImageReading.h"
#include "platform/RegularExpression.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace externalViewersInternal {

inline platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// The parts of a sequence bundle, or the file itself.
inline QStringList filePathsOf(PMMovieRepresentationPrototype& record)
{
    const QString path = record.path();
    if (path.isEmpty())
        return {};
    // Only a folder is asked for its parts. A folder without any falls through to its own path, so
    // a record with a path yields at least one entry.
    if (platform::fileStatus(path).isFolder)
        if (const std::optional<QStringList> parts = sequencePaths(path); parts && !parts->isEmpty())
            return *parts;
    return {path};
}

// A form for comparing paths as strings. When the path cannot be resolved, the absolute path
// stands in, with its links left as they are. The normalization makes an “é” written as one
// character equal to an “e” with a combining accent.
inline QString canonical(const QString& path)
{
    const QString c = platform::canonicalPath(path);
    return (c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c).normalized(QString::NormalizationForm_C);
}

// Starts the lines in order and stops at the first that fails; those started before it keep
// running. `error` must not be null and is written only on failure.
inline bool startCommandLines(PMMainController& c, const std::vector<QStringList>& lines, QString* error)
{
    if (lines.empty()) {
        *error = QStringLiteral("the application's entry has no command");
        return false;
    }
    for (const QStringList& line : lines) {
        // The first word is the program and the rest its arguments, so no line may be empty:
        // {"viewer", "a.mov"} starts "viewer" with ["a.mov"]. An override, when set, takes the
        // place of the real start and answers for it.
        const bool started = c.playbackController().startApplicationOverride() ? c.playbackController().startApplicationOverride()(line.first(), line.mid(1))
                                                         : QProcess::startDetached(line.first(), line.mid(1));
        if (!started) {
            *error = platform::format("%@ could not be started", line.first());
            return false;
        }
    }
    return true;
}

// Only the desktop's installed applications are started: a desktop entry lying anywhere
// else (in a movie folder, say) is a file like any other.
inline bool installedApplicationAtPath(const QString& path, platform::DesktopApplication* getApplication)
{
    // Both sides are resolved, so a link to an installed entry matches too. An unresolvable path
    // leaves here, as it would otherwise equal any entry whose own path resolves to nothing.
    const QString wanted = platform::canonicalPath(path);
    if (wanted.isEmpty())
        return false;
    for (const platform::DesktopApplication& application : platform::allApplications()) {
        if (platform::canonicalPath(application.path) == wanted) {
            *getApplication = application;
            return true;
        }
    }
    return false;
}

// Answers true when the user has been told and the caller must stop. One runnable file refuses the
// whole list, and the alert shows `name`, not the path that caused it.
inline bool refuseRunnableFiles(const QStringList& paths, const QString& name)
{
    for (const QString& path : paths) {
        if (platform::isRunnableFile(path)) {
            platform::Alert alert;
            alert.messageText = platform::format("“%@” is not opened in another application.", name);
            alert.informativeText = QStringLiteral("The file is a program, a script or a desktop entry, and programs are never started from the library.");
            platform::runAlert(alert);
            return true;
        }
    }
    return false;
}

} // namespace externalViewersInternal
