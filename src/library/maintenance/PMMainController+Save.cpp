// Saving the library index: the whole tree and the library's own settings in one atomic
// write, coalesced requests, the removal of image files that belong to no record, and the
// announcement of the save to other processes. A failed write is reported: logged, shown
// once, answered NO, and not announced.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMImageFolderFiles.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"
#include "platform/ConcurrentApply.h"
#include "platform/Queues.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/SaveInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace saveInternal;

namespace {

const QString kSaveLibrary = QStringLiteral("saveLibrary");

// A value a save shares with the live library as it is, or, `copied`, its arrays and
// dictionaries made anew; the null value when they cannot be copied.
Value savedValue(const Value& live, bool copied)
{
    if (!copied || !(live.isDictionary() || live.isArray()))
        return live;
    return platform::deepCopyPropertyList(live);
}

// A save's gathering of the library: the saved items and how they take the values they
// share with the live library, as they are for a save written here and now, copied for
// one written on another thread while the window goes on changing them (new arrays and
// dictionaries; their texts and data are shared, which is safe: they are copied when
// written). The movies' items are made last, on several threads, the library standing
// still meanwhile: a hundred thousand of them hold the window for most of a save.
struct Gathering {
    QString library;
    QString home;
    QStringList* collectMovieRepresentationIDs = nullptr;
    bool copied = false;
    // A value that cannot be copied (nothing a property list holds): the save is then
    // written here, where it fails as it always has.
    std::atomic<bool> copyFailed{false};
    // The movies' places in the saved arrays, filled by saveMovies.
    struct Movie {
        PMMovieRepresentationPrototype* movie;
        Array* into;
        qsizetype at;
    };
    std::vector<Movie> movies;

    Value take(const Value& live)
    {
        const Value saved = savedValue(live, copied);
        if (saved.isNull() && !live.isNull()) {
            copyFailed.store(true, std::memory_order_relaxed);
            return live;
        }
        return saved;
    }
};

void copyIfPresent(const Dictionary& from, Dictionary& to, const char* key, Gathering& values)
{
    const QString k = QString::fromUtf8(key);
    const Value v = from.value(k);
    if (!v.isNull())
        to.setValue(k, values.take(v));
}

// Stores a path under the key. A file name that is not UTF-8 keeps its odd bytes in the
// path as lone surrogates, which the binary format holds but which make every other
// reader of property lists refuse the whole file: the text then gets U+FFFD in their
// place (readable, valid), and the exact bytes go beside it as data under "<key> Data".
void setSavedPath(Dictionary& saved, const QString& key, const QString& path)
{
    // Without surrogates (nearly every path) the text is its own UTF-8 form.
    const auto surrogate = [](QChar c) { return c.isSurrogate(); };
    if (std::none_of(path.cbegin(), path.cend(), surrogate)) {
        saved.setValue(key, path);
        return;
    }
    const QByteArray bytes = platform::encodeFileName(path);
    const QString text = QString::fromUtf8(bytes);
    saved.setValue(key, text);
    if (text != path)
        saved.setValue(key + QStringLiteral(" Data"), bytes);
}

// A movie's saved item (any thread, while the library stands still).
DictionaryPtr savedMovie(PMMovieRepresentationPrototype* movie, Gathering& values)
{
    const QString& library = values.library;
    const QString& home = values.home;
    auto saved = Dictionary::make();
    const QString path = movie->path();
    if (!path.isEmpty()) {
        setSavedPath(*saved, QStringLiteral("Path"), platform::stringByAbbreviatingWithTildeInPath(path, home));
        if (path.size() > library.size() && path.startsWith(library) && path.at(library.size()) == QLatin1Char('/'))
            setSavedPath(*saved, QStringLiteral("Relative Path"), path.mid(library.size()));
        // A bookmark is made of a file found present; of a missing one it cannot be.
        const QByteArray bookmark = movie->isMissing() ? movie->storedBookmark() : movie->bookmark();
        if (!bookmark.isEmpty())
            saved->setValue(QStringLiteral("Bookmark"), bookmark);
    } else {
        saved->setValue(QStringLiteral("URL"), movie->URL().toString());
    }
    // Transient keys never reach the index: the automatic file name lives for one
    // turn of the run loop only (a save in that turn, the quit's, must not keep it),
    // and the sets of the subdivisions' fast track belong to one update.
    platform::DictionaryPtr settings = movie->userSettings();
    if (settings->contains(QStringLiteral("Auto-Filename")) || settings->contains(QStringLiteral("Fast Track"))) {
        auto copy = Dictionary::make();
        copy->map() = settings->map();
        copy->remove(QStringLiteral("Auto-Filename"));
        copy->remove(QStringLiteral("Fast Track"));
        settings = copy;
    }
    saved->setValue(QStringLiteral("User Settings"), values.take(Value(settings)));
    return saved;
}

// Makes the movies' saved items, on several threads, in the places kept for them.
void saveMovies(Gathering& values)
{
    constexpr size_t kPerJob = 256;
    platform::concurrentApply((values.movies.size() + kPerJob - 1) / kPerJob, [&values](size_t job) {
        const size_t end = std::min(values.movies.size(), (job + 1) * kPerJob);
        for (size_t i = job * kPerJob; i < end; ++i) {
            const Gathering::Movie& m = values.movies[i];
            (*m.into)[m.at] = Value(savedMovie(m.movie, values));
        }
    });
    values.movies.clear();
}

void gatherSavedItems(PMMainController& controller, Array& saveArray, const ArrayPtr& fromLibraryArray, Gathering& values)
{
    if (!fromLibraryArray)
        return;
    for (const Value& value : *fromLibraryArray) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(value)) {
            if (movie->isProxy())
                continue;
            if (values.collectMovieRepresentationIDs)
                values.collectMovieRepresentationIDs->append(movie->uniqueLibraryID());
            saveArray.append(Value());
            values.movies.push_back({movie, &saveArray, saveArray.count() - 1});
            continue;
        }
        PMLibraryContainerPtr container = PMContainerPtr(value);
        if (!container)
            continue;
        auto saved = Dictionary::make();
        bool withoutChildren = false;
        if (const Value top = container->value(QStringLiteral("Top Level")); top.isString()) {
            saved->setValue(QStringLiteral("Top Level"), top);
            withoutChildren = top.string() == QLatin1String("Downloads") || top.string() == QLatin1String("Conversions");
        } else if (const Value online = container->value(QStringLiteral("Online")); online.isString()) {
            saved->setValue(QStringLiteral("Online"), online);
            withoutChildren = true;
        } else if (const Value external = container->value(QStringLiteral("External")); external.isString()) {
            saved->setValue(QStringLiteral("External"), external);
        }
        if (container->isSmartGroup()) {
            saved->setValue(QStringLiteral("Smart"), true);
            for (const char* key : {"Criteria", "Flatten", "Flatten: Subdivisions Only", "Continue"})
                copyIfPresent(*container, *saved, key, values);
        } else {
            copyIfPresent(*container, *saved, "Library Section", values);
            if (!withoutChildren) {
                auto children = Array::make();
                const Value raw = container->value(QStringLiteral("Children"));
                if (raw.isArray())
                    gatherSavedItems(controller, *children, raw.array(), values);
                saved->setValue(QStringLiteral("Children"), Value(children));
                for (const char* key : {"Library Movies", "Smart Playlists Folder", "Static Proxies"})
                    copyIfPresent(*container, *saved, key, values);
            }
        }
        copyIfPresent(*container, *saved, "Subgroup Settings", values);
        copyIfPresent(*container, *saved, "Name", values);
        QString uniqueID = container->value(QStringLiteral("Unique ID")).isString() ? container->value(QStringLiteral("Unique ID")).string() : QString();
        if (uniqueID.isEmpty()) {
            uniqueID = availableUniqueLibraryID();
            container->setValue(QStringLiteral("Unique ID"), uniqueID);
            controller.libraryIndex().insertContainer(uniqueID, container);
        }
        saved->setValue(QStringLiteral("Unique ID"), uniqueID);
        for (const char* key : {"Group Sorting Criterion", "Group Sorting Criterion: Previous", "Group Sorting Direction",
                                "Group Content Display Mode", "Hide Item Count", "Emancipate", "Index Sequence", "Preview Width", "Cover Width"})
            copyIfPresent(*container, *saved, key, values);
        saveArray.append(Value(saved));
    }
}

} // namespace

bool PMMainController::populateSaveArray(Array& saveArray, const ArrayPtr& fromLibraryArray, QStringList* collectMovieRepresentationIDs, bool copied)
{
    Gathering values;
    values.library = libraryPath();
    values.home = QDir::homePath();
    values.collectMovieRepresentationIDs = collectMovieRepresentationIDs;
    values.copied = copied;
    gatherSavedItems(*this, saveArray, fromLibraryArray, values);
    saveMovies(values);
    return !values.copyFailed.load();
}

namespace saveInternal {

Value libraryIndexValue(PMMainController& controller, QStringList* collectMovieRepresentationIDs, const QString& libraryFolder, bool copied)
{
    auto saved = Array::make();
    if (!controller.populateSaveArray(*saved, controller.libraryIndex().library(), collectMovieRepresentationIDs, copied))
        return Value();
    const Value livePreferences(controller.libraryLifecycle().perLibrarySettings());
    const Value preferences = savedValue(livePreferences, copied);
    if (preferences.isNull() && !livePreferences.isNull())
        return Value();
    auto index = Dictionary::make({{QStringLiteral("Library"), Value(saved)},
                                   {QStringLiteral("Preferences"), preferences},
                                   {QStringLiteral("Version"), QStringLiteral("2")}});
    // An emergency copy in the cache says whose it is: every library's index has the same name.
    if (!libraryFolder.isEmpty())
        index->setValue(QStringLiteral("Library Folder"), libraryFolder); // read back by the load's offer of the copy
    return Value(index);
}

} // namespace saveInternal

const std::shared_ptr<PMLibraryLifecycle::SavesBehindWindow>& PMLibraryLifecycle::savesBehindWindow()
{
    if (!_savesBehindWindow)
        _savesBehindWindow = std::make_shared<SavesBehindWindow>();
    return _savesBehindWindow;
}

namespace {

// Where a save writes the index now; empty when nothing may be written (no library, or
// its volume is away).
QString indexPathForSave(PMMainController& controller)
{
    if (!controller.libraryIndex().library() || !controller.libraryLifecycle().libraryIsLoaded())
        return {};
    const QString indexPath = controller.libraryDatabasePaths().value(0);
    if (!volumeExistsForPath(indexPath)) {
        PMLog("cannot save library: volume <%@> not available", volumePathOrSlash(indexPath));
        return {};
    }
    return indexPath;
}

void logSaveFailure(const QString& indexPath, const QString& error)
{
    PMLog("cannot save library at <%@>: %@", indexPath, error);
}

void alertSaveFailure(PMMainController& controller, const QString& error)
{
    if (controller.libraryLifecycle().callerReportsSaveFailure())
        return;
    PMRunAlert(QCoreApplication::translate("PMMainController", "The library could not be saved."),
               QCoreApplication::translate("PMMainController", "Pellis could not write the library index. Your changes are kept in "
                                                               "memory; please make room or fix the problem and try again.\n\n%1")
                   .arg(error));
}

// Takes what the saves behind the window wrote: each written index counted and announced.
// A failure is logged; it is shown when `report` is set and no later save wrote the index
// (a save that waits for these one writes the index itself, and reports its own result).
void takeSavesWrittenBehindWindow(PMMainController& controller, bool report)
{
    const auto& saves = controller.libraryLifecycle().savesBehindWindow();
    std::vector<std::pair<QString, QString>> written;
    {
        std::lock_guard<std::mutex> locked(saves->lock);
        written.swap(saves->written);
    }
    for (const auto& [indexPath, error] : written) {
        controller.libraryLifecycle().setLastSaveError(error);
        if (!error.isEmpty()) {
            logSaveFailure(indexPath, error);
            continue;
        }
        controller.libraryLifecycle().countLibrarySave();
        platform::postDistributedNotification(QStringLiteral("com.tolvane.Pellis: Saved Library"), indexPath);
    }
    if (report && !written.empty() && !written.back().second.isEmpty())
        alertSaveFailure(controller, written.back().second);
}

} // namespace

bool PMMainController::saveLibraryAndCleanUpImagesIfAppropriate(bool cleanUp)
{
    platform::cancelPreviousPerformRequests(this, kSaveLibrary, Value());
    // An earlier save still being written behind the window goes first, or it could
    // replace this one's file with an older library.
    waitForLibrarySavesBehindWindow();
    libraryLifecycle().setLastSaveError(QString());
    const QString indexPath = indexPathForSave(*this);
    if (indexPath.isEmpty())
        return false;

    // What the window shows now (selected container, expanded rows) is saved with the library.
    libraryUpkeep().maintenanceWindow().storeLibraryWindowStateForSave();

    const bool shiftHeld = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    const bool doCleanUp = cleanUp && (libraryLifecycle().cleanUpCachedImages() || shiftHeld);
    QStringList ids;

    const QString error = saveLibraryIndex(indexPath, libraryIndexValue(*this, doCleanUp ? &ids : nullptr, {}, false));
    libraryLifecycle().setLastSaveError(error);
    if (!error.isEmpty()) {
        logSaveFailure(indexPath, error);
        alertSaveFailure(*this, error);
        return false;
    }
    libraryLifecycle().countLibrarySave();

    if (doCleanUp) {
        const QSet<QString> idSet(ids.begin(), ids.end());
        const QString library = librarySettingsPath();
        PMRemoveStrayImageFiles(coverImageDirectoryPath(), idSet, PMImageFolderKind::Pictures, library);
        PMRemoveStrayImageFiles(posterImageDirectoryPath(), idSet, PMImageFolderKind::Pictures, library);
        PMRemoveStrayImageFiles(standardIndexImagesDirectoryPath(), idSet, PMImageFolderKind::HoverFrames, library);
        libraryLifecycle().setCleanUpCachedImages(false);
    }
    platform::postDistributedNotification(QStringLiteral("com.tolvane.Pellis: Saved Library"), indexPath);
    return true;
}

bool PMMainController::saveLibraryBehindWindow()
{
    platform::cancelPreviousPerformRequests(this, kSaveLibrary, Value());
    const QString indexPath = indexPathForSave(*this);
    if (indexPath.isEmpty())
        return false;
    libraryUpkeep().maintenanceWindow().storeLibraryWindowStateForSave();
    // Gathering is all the window waits for: a library of a hundred thousand movies takes
    // a second or more to encode and write, which the window would otherwise hold for.
    Value index = libraryIndexValue(*this, nullptr, {}, true);
    if (index.isNull())
        return saveLibrary(); // something in it cannot be copied: written here, failing as before
    PMLibraryLifecycle::SavesBehindWindow* saves = libraryLifecycle().savesBehindWindow().get();
    saves->queue.async([saves, index = std::move(index), indexPath]() mutable {
        const QString error = saveLibraryIndex(indexPath, index);
        index = Value(); // the copied tree goes here, not on the main thread
        {
            std::lock_guard<std::mutex> locked(saves->lock);
            saves->written.emplace_back(indexPath, error);
        }
        platform::dispatchAsyncMain([] { takeSavesWrittenBehindWindow(PMMainController::mainController(), true); });
    });
    return true;
}

void PMMainController::waitForLibrarySavesBehindWindow()
{
    libraryLifecycle().savesBehindWindow()->queue.waitUntilEmpty();
    takeSavesWrittenBehindWindow(*this, false);
}

bool PMMainController::saveLibrary()
{
    return saveLibraryAndCleanUpImagesIfAppropriate(false);
}

// One coalesced save, 10 seconds after the last request.
void PMMainController::saveLibrarySoon()
{
    libraryIndex().countLibraryEdit();
    platform::performAfterDelay(this, kSaveLibrary, Value(), 10.0, [this] { saveLibraryBehindWindow(); });
}
