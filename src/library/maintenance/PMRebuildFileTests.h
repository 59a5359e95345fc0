// What the file tests of one library rebuild share: the settings read once for the walk,
// the volumes asked about, the folder looked up last. The rebuild (the library update) and
// the search for missing files make one each.
#pragma once

#include "foundation/NSString+PMHelpManagerPaths.h"
#include "library/model/PMMainController.h"
#include "platform/Paths.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <utility>
#include <vector>

struct PMMainController::RebuildFileTests {
    // What the walk of the rebuild reads once: whether files are tested, how, and the
    // "Missing Movies Mode".
    bool testsMissingStatus = false;
    bool useSimplifiedVolumeCache = false;
    long long missingMoviesMode = 0;
    // The library folders, for the repair of missing files (main thread only).
    QStringList libraryPaths;
    QHash<QString, bool> volumes; // mounted or not
    PMFileExistenceProbe probe;
    // The volume of the last folder asked about: the files of a folder come in a row.
    QString lastFolder;
    QString lastVolume;
    // Movies not found by their bookmarks (their place in the walk), with the number of
    // moved folders known then: those are looked for again where later ones went.
    std::vector<std::pair<size_t, quint64>> notFoundByBookmark;
    // The items of the tree that may be movies, in the order of the walk (the arrays they
    // stand in are not changed until the walk is done).
    std::vector<const platform::Value*> movieValues;

    QString volumeOf(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QStringView folder = QStringView(path).left(slash);
        if (slash > 0 && !lastFolder.isEmpty() && folder == lastFolder)
            return lastVolume;
        QString volume = volumePathOrSlash(path);
        // A path that is a volume itself says nothing of the other paths in its folder.
        const bool answersForFolder = slash > 0 && volume != path && platform::isCleanAbsolutePath(path);
        lastFolder = answersForFolder ? folder.toString() : QString();
        lastVolume = volume;
        return volume;
    }
};
