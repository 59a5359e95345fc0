// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMMovie.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace openInternal {
constexpr qsizetype kMaximumPathLength = 4096;
// How long a request that arrives during start-up waits before it tries again.
constexpr double kStartUpRetryDelay = 0.1;

// Outside input shortened for the log.
inline QString forLog(const QString& text)
{
    return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

// A path handed over by another process: absolute, without "." and ".." components, and
// with a file name that is already a safe one (`cleanFilename` leaves it as it is).
inline bool isAcceptablePathFromOtherProcess(const QString& path)
{
    if (path.isEmpty() || path.size() > kMaximumPathLength || !path.startsWith(u'/') || path.contains(QChar(0)))
        return false;
    const QStringList components = path.split(u'/');
    for (qsizetype i = 1; i < components.size(); ++i) {
        const QString& component = components[i];
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
        if (component.isEmpty() && i != components.size() - 1)
            return false;
    }
    const QString name = components.last();
    return name.isEmpty() || cleanFilename(name) == name;
}

} // namespace openInternal
