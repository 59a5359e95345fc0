// Loading the library index: finding it among its current, backup and older names,
// keeping the backup fresh, applying the library's own settings, and turning the saved
// item dictionaries into containers and movie records. An index is outside input: a
// file that does not parse is kept aside and the next name (the backup) is tried, only
// the per-library settings that saving writes are taken over, each checked for its
// type, and nesting is bounded.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMMissingFiles.h"

#include "library/maintenance/PMExternalMediaLibrary.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "foundation/PMLog.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "library/model/PMTagType.h"
#include "platform/PropertyList.h"
#include "platform/Queues.h"
#include "platform/media/Asset.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFileRead.h"
#include "platform/WorkerTouchedAllocator.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/maintenance/LoadInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace loadInternal;

namespace {

// The property-list readers refuse deeper nesting than this, so every tree that was read
// is loaded whole; the bound only keeps the recursion finite for trees from elsewhere.
constexpr int kMaximumLibraryDepth = platform::kPropertyListMaxDepth;

// Set while `loadLibrary` fills the library from a tree that it alone holds (just read
// from the index): the records then take their saved settings over instead of copying
// them. Other callers keep their saved arrays as they were.
bool gAdoptsSavedSettings = false;

// The IDs of the records that `makeRecordsAhead` made, read by its threads right after
// making each (while the record's settings are in that thread's cache), by the place of
// their saved item in the order the walk meets them: the walk that drops repeated IDs
// takes them from here instead of reading every record's settings again on one thread.
// An item the walk meets out of this order, or without an ID read, is read there as before.
struct RecordIDsAhead {
    std::vector<Value*> slots;
    std::vector<QString, platform::WorkerTouchedAllocator<QString>> ids;
    size_t next = 0;
};
RecordIDsAhead gRecordIDsAhead;

// The ID read ahead for the item at `slot`, or a null text.
QString takeRecordIDReadAhead(const Value& slot)
{
    RecordIDsAhead& ahead = gRecordIDsAhead;
    if (ahead.next >= ahead.slots.size() || ahead.slots[ahead.next] != &slot)
        return QString();
    return std::move(ahead.ids[ahead.next++]);
}

const QString kChildren = QStringLiteral("Children");
const QString kPath = QStringLiteral("Path");
const QString kUserSettings = QStringLiteral("User Settings");
const QString kTopLevel = QStringLiteral("Top Level");
const QString kSmart = QStringLiteral("Smart");

// A ";"-separated text of the older format as one CSV line; empty when nothing is left.
QString csvFromSemicolonText(const QString& text)
{
    return PMCSVStringWithFields(text.split(QLatin1Char(';')), PMCSVDefaultFieldSeparator(), true);
}

bool isStorageRole(const QString& role)
{
    static const QStringList roles = {QStringLiteral("Library"), QStringLiteral("Temporary"), QStringLiteral("Downloads"),
                                      QStringLiteral("Conversions"), QStringLiteral("Smart Groups"), QStringLiteral("iTunes"),
                                      QStringLiteral("iPhoto")};
    return roles.contains(role);
}

// Moves an index that cannot be read aside, so that nothing written later replaces it;
// answers where it went (empty when it could not be moved).
QString keepDamagedIndexAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        PMLog("damaged library index <%@> kept as <%@>", path, aside);
        return aside;
    }
    PMLog("cannot keep damaged library index <%@> aside", path);
    return {};
}

// A relative path that names a place inside a library folder: no "." or ".." component
// leads out of it.
bool isInsideRelativePath(const QString& relative)
{
    for (const QStringView component : QStringView(relative).split(u'/'))
        if (component == u"." || component == u"..")
            return false;
    return true;
}

// What was read of the library's index: the first of its files that reads, with what failed before it.
struct ReadLibraryIndex {
    ArrayPtr libraryArray;
    DictionaryPtr preferences;
    bool oldFormat = true;
    QString indexPath;
    qsizetype dataLength = 0;
    bool readAnyIndex = false;
    QString keptAside; // the first damaged index moved aside
};

// The whole of an open index file: read into pages of its own in parts at once, or, when
// that fails (a file that changed size while read, a read that failed), as any file.
platform::WholeFileBytes indexBytesOfOpenFile(QFile& file)
{
    platform::WholeFileBytes index;
    // (The parts are read at their offsets: the file is still at its start for readAll.)
    if (platform::readRegularFileWhole(file.handle(), &index))
        return index;
    index.bytes = file.readAll();
    return index;
}

// Reads the first index of the paths that reads (the index, its backup, the older names),
// moves damaged ones aside and backs a good index up.
ReadLibraryIndex readLibraryIndex(const QStringList& databasePaths)
{
    ReadLibraryIndex result;
    // The last load's backup is written before this one looks at the files: its temporary
    // file is no leftover, and it never lands after the folder has changed under it.
    indexBackupQueue().waitUntilEmpty();
    // A save cut short (the process killed while it wrote the index or its backup)
    // leaves its temporary file.
    platform::removeLeftoverSaveFiles(databasePaths.value(0));
    platform::removeLeftoverSaveFiles(databasePaths.value(1));
    for (qsizetype pathIndex = 0; pathIndex < databasePaths.size(); ++pathIndex) {
        const QString& path = databasePaths.at(pathIndex);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const platform::WholeFileBytes index = indexBytesOfOpenFile(file);
        const QByteArray& data = index.bytes;
        file.close();
        result.readAnyIndex = true;
        // The index and its backup of the current names are written as dictionaries; an
        // array there is no library of the older format but a damaged file.
        const bool currentFormatName = pathIndex < 2;
        const platform::PropertyListReadResult read = platform::readPropertyList(data);
        ArrayPtr items;
        DictionaryPtr settings;
        bool old = true;
        if (read.ok() && read.value.isDictionary()) {
            const DictionaryPtr top = read.value.dictionary();
            const Value library = top->value(QStringLiteral("Library"));
            if (library.isArray())
                items = library.array();
            else if (library.isNull())
                items = Array::make();
            if (top->value(QStringLiteral("Preferences")).isDictionary())
                settings = top->value(QStringLiteral("Preferences")).dictionary();
            old = longLongValueOfObjectForKey(top.get(), QStringLiteral("Version")) < 2;
        } else if (read.ok() && read.value.isArray() && !currentFormatName) {
            items = read.value.array();
        }
        if (!items) {
            PMLog("cannot read library index <%@>: %@", path, read.ok() ? QStringLiteral("unexpected contents") : read.error);
            const QString aside = keepDamagedIndexAside(path);
            if (result.keptAside.isEmpty())
                result.keptAside = aside.isEmpty() ? path : aside;
            continue;
        }
        result.libraryArray = items;
        result.preferences = settings;
        result.oldFormat = old;
        result.indexPath = path;
        result.dataLength = data.size();

        // The backup follows a good index at most once an hour, and never takes an empty
        // library over one that holds items.
        const QString backupPath = databasePaths.value(1);
        if (path != backupPath) {
            const QFileInfo backup(backupPath);
            if (backup.exists() && backup.lastModified().secsTo(QDateTime::currentDateTime()) < 3600) {
                if (PMDebugLogEnabled())
                    PMLog("[Debug] skipping library index backup");
            } else if (items->isEmpty() && backup.exists()) {
                if (PMDebugLogEnabled())
                    PMLog("[Debug] skipping library index backup of an empty library");
            } else {
                // Tens of megabytes written and synced: the window does not wait for them,
                // and the copy takes a processor only where the load leaves one idle (it
                // is written while the records are made on every processor).
                indexBackupQueue().async([backupPath, index] {
                    platform::runAtBackgroundPriority([&] {
                        const QString error = platform::saveFile(backupPath, index.bytes);
                        if (!error.isEmpty())
                            PMLog("cannot back up library index: %@", error);
                    });
                });
            }
        }
        break;
    }
    return result;
}

// An emergency copy (written when a quit could not save the library) that is newer than
// the index is offered at the next load, so that the changes it keeps are not lost
// unnoticed. Answers the copy to read instead of the index, or empty to read the index.
QString emergencyCopyToRestore(PMMainController& controller, const QString& indexPath)
{
    const QFileInfo index(indexPath);
    const QDateTime saved = index.exists() ? index.lastModified() : QDateTime();
    const QStringList pattern{index.fileName() + QStringLiteral(".unsaved-*")};
    QFileInfo newest;
    for (const QString& folder : {index.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation)}) {
        if (folder.isEmpty())
            continue;
        for (const QFileInfo& copy : QDir(folder).entryInfoList(pattern, QDir::Files)) {
            if (saved.isValid() && copy.lastModified() <= saved)
                continue; // the library was saved since
            if (newest.exists() && copy.lastModified() <= newest.lastModified())
                continue;
            // One that cannot be read is no library to take back; one in the cache must be
            // of this library (all indexes have the same name).
            const platform::PropertyListReadResult read = platform::readPropertyListFile(copy.absoluteFilePath());
            if (!read.ok() || !read.value.isDictionary() || !read.value.dictionary()->value(QStringLiteral("Library")).isArray())
                continue;
            const Value owner = read.value.dictionary()->value(QStringLiteral("Library Folder")); // written by the copy's save
            if (copy.absolutePath() != index.absolutePath() && !(owner.isString() && owner.string() == controller.libraryPath()))
                continue;
            newest = copy;
        }
    }
    if (!newest.exists())
        return {};
    const QString when = QLocale().toString(newest.lastModified(), QLocale::ShortFormat);
    const long answer = PMRunAlert(
        QCoreApplication::translate("PMMainController", "The library was not saved when Pellis last quit."),
        QCoreApplication::translate("PMMainController",
                                    "Its changes were kept in a copy made on %1:\n\n%2\n\nOpen the copy to take the changes back (it is saved "
                                    "as the library), or keep the library as it was last saved. The copy stays where it is either way.")
            .arg(when, newest.absoluteFilePath()),
        QCoreApplication::translate("PMMainController", "Open the Copy"),
        QCoreApplication::translate("PMMainController", "Keep the Saved Library"), {}, PMAlertSecondButtonReturn);
    if (answer != PMAlertFirstButtonReturn)
        return {};
    PMLog("reading the library from its emergency copy <%@>", newest.absoluteFilePath());
    return newest.absoluteFilePath();
}

} // namespace

namespace {

// The library's own settings: those the index keeps, or, for a library of an older version
// (an index without them), those it kept in files of their own.
void applyReadLibrarySettings(PMMainController& c, const DictionaryPtr& preferences, bool readAnyIndex)
{
    if (preferences) {
        c.libraryLifecycle().applyPerLibrarySettings(preferences);
    } else if (readAnyIndex) {
        // Libraries of older versions kept their settings in files of their own.
        const QDir folderOfSettings(c.librarySettingsPath() + QStringLiteral("/Preferences"));
        for (const QString& name : folderOfSettings.entryList(QDir::Files, QDir::Name)) {
            if (!name.toLower().endsWith(QLatin1String(".plist")))
                continue;
            const platform::PropertyListReadResult read = platform::readPropertyListFile(folderOfSettings.filePath(name));
            if (read.ok() && read.value.isDictionary())
                c.libraryLifecycle().applyPerLibrarySettings(read.value.dictionary());
        }
    }
}

// The library's volume is away. Nothing is created in place of the library: during launch
// the user may choose another library (or make one), which is loaded instead; otherwise the
// program ends without the quit sequence, which would save.
void chooseAnotherLibraryOrEnd(PMMainController& c, const QString& folder)
{
    PMLog("cannot load library at <%@>, because <%@> is missing", folder, volumePathOrSlash(folder));
    if (!c.libraryLifecycle().didFinishLaunching()) {
        const QString readable = readablePathRepresentationIndicatingAvailability(folder, false);
        const QString explanation =
            QCoreApplication::translate("PMMainController", "%1 is not available. Choose another existing library, create a new library, or cancel to quit.")
                .arg(readable.isEmpty() ? folder : readable);
        const QString chosen = c.libraryPathFromOpenPanelWithExplanation(explanation, QString());
        if (!chosen.isEmpty()) {
            c.setLibraryPath(chosen);
            c.loadLibrary();
            return;
        }
    } else {
        platform::beep();
    }
    c.libraryLifecycle().setShouldTerminateWithoutQuitSequence(true);
    c.libraryIndex().setLibrary(Array::make());
    c.libraryIndex().clearContainers();
}

// What is loaded when no index could be read: during launch the library the settings still
// hold, and at a first start (no index at all: a damaged one is never replaced) the default
// library, its storages and a few smart groups, instead of an empty one; the media
// libraries of the desktop stay out of it. Null for nothing.
ArrayPtr libraryArrayWithoutIndex(PMMainController& c, bool readAnyIndex, bool& oldFormat)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ArrayPtr libraryArray;
    if (!c.libraryLifecycle().didFinishLaunching()) {
        const ArrayPtr stored = defaults.arrayForKey(prefs::keys::Library);
        if (stored && !stored->isEmpty()) {
            libraryArray = stored; // a copy: the settings keep their own
            oldFormat = true;
        }
    }
    if (!libraryArray && !readAnyIndex) {
        const platform::PropertyListReadResult read = platform::readPropertyListFile(c.libraryLifecycle().defaultLibraryResourcePath());
        if (read.ok() && read.value.isArray()) {
            libraryArray = read.value.array();
            oldFormat = true;
            defaults.setBool(true, prefs::keys::IgnoreITunesMovies);
            defaults.setBool(true, prefs::keys::IgnoreIPhotoMovies);
            PMLog("using default library");
        }
    }
    return libraryArray;
}

// A library of the older format without storages: its items go into the "Library" storage
// (but for the last one, which was the temporary storage), its smart groups into the
// "Smart Groups" storage, beside empty storages of the other roles.
void appendStoragesAround(Array& library, Array& loaded, Array& extractedSmartGroups)
{
    PMLibraryContainerPtr temporary = PMContainerPtr(loaded.values().back());
    if (temporary)
        loaded.values().pop_back();
    else
        temporary = PMLibraryContainer::make();
    temporary->setValue(kTopLevel, QStringLiteral("Temporary"));
    auto localized = [](const char* text) { return QCoreApplication::translate("PMStorage", text); };
    auto children = Array::make();
    children->values() = std::move(loaded.values());
    library.append(Value(PMLibraryContainer::make({{kTopLevel, QStringLiteral("Library")}, {QStringLiteral("Name"), localized("Library")}, {kChildren, children}})));
    library.append(Value(temporary));
    library.append(Value(PMLibraryContainer::make({{kTopLevel, QStringLiteral("iTunes")}, {QStringLiteral("Name"), QStringLiteral("iTunes")}})));
    library.append(Value(PMLibraryContainer::make({{kTopLevel, QStringLiteral("iPhoto")}, {QStringLiteral("Name"), QStringLiteral("iPhoto")}})));
    library.append(Value(PMLibraryContainer::make({{kTopLevel, QStringLiteral("Downloads")}, {QStringLiteral("Name"), localized("Downloads")}})));
    auto smart = Array::make();
    smart->values() = std::move(extractedSmartGroups.values());
    library.append(Value(PMLibraryContainer::make({{kTopLevel, QStringLiteral("Smart Groups")}, {QStringLiteral("Name"), localized("Playlists")}, {kChildren, smart}})));
}

void makeRecordsAhead(PMMainController& c, Array& tree, bool defersMetadataReads);

// Fills the library from the tree read (which is let go of as it is read).
void fillLibraryFromReadTree(PMMainController& c, ArrayPtr& libraryArray, bool oldFormat, bool defersMetadataReads)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const Value first = libraryArray->at(0);
    const bool withoutStorages = !(first.isDictionary() && first.dictionary()->contains(kTopLevel));
    Array extracted;
    Array loaded;
    gAdoptsSavedSettings = true;
    {
        // Files moved or deleted together are looked for once, not once each.
        const platform::BookmarkSearchSession bookmarkSearch;
        if (!oldFormat)
            makeRecordsAhead(c, *libraryArray, defersMetadataReads);
        c.populateLibraryArray(loaded, libraryArray, !defaults.boolForKey(prefs::keys::OriginalURLsTagged), oldFormat,
                               withoutStorages ? &extracted : nullptr);
        gRecordIDsAhead = {};
    }
    gAdoptsSavedSettings = false;
    libraryArray.reset();
    if (loaded.isEmpty())
        return;
    defaults.setBool(true, prefs::keys::OriginalURLsTagged);
    if (withoutStorages)
        appendStoragesAround(*c.libraryIndex().library(), loaded, extracted);
    else
        c.libraryIndex().library()->values() = std::move(loaded.values());
}

} // namespace

void PMMainController::loadLibrary()
{
    // A save still being written is of the library read before: it ends first, so that the
    // index read below is the last one saved.
    waitForLibrarySavesBehindWindow();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey(prefs::keys::SecondaryLibraryPaths);
    libraryUpkeep().purgeAutoConvertedMovies();
    // A search still running for the records of a library read before is of no use now.
    missingFiles().forgetPendingSearches();
    // At start-up (until the window shows) and after it (the search starts right after the
    // load) the files are tested by the search, not by the load's rebuild.
    missingFiles().setDefersExistenceTests(libraryLifecycle().didFinishLaunching() || missingFiles().launchDefersExistenceTests());

    // Whatever was let go of before (a library, a search) leaves the heap with holes: the
    // records are laid out in order in the pages it frees, not scattered over them.
    platform::releaseFreeMemory();
    const QStringList databasePaths = libraryDatabasePaths();
    const QString folder = libraryPath();
    // The copy, when the user takes it back, is read in the index's place (given twice: it
    // is its own backup, so nothing is backed up from it); the next save writes the index.
    const QString restored = emergencyCopyToRestore(*this, databasePaths.value(0));
    auto [libraryArray, preferences, oldFormat, indexPath, dataLength, readAnyIndex, keptAside] =
        readLibraryIndex(restored.isEmpty() ? databasePaths : QStringList{restored, restored});

    applyReadLibrarySettings(*this, preferences, readAnyIndex);

    if (libraryArray && libraryArray->isEmpty())
        PMLog("empty library at <%@> (<%@>: %lu)", folder, indexPath, qulonglong(dataLength));

    if (!libraryArray) {
        if (!volumeExistsForPath(folder)) {
            chooseAnotherLibraryOrEnd(*this, folder);
            return;
        }
        // No index at all is a first start (nothing failed); an index that could not be
        // read is named (or where it was put aside).
        if (!readAnyIndex)
            PMLog("no library at <%@> yet: starting a new one", folder);
        else
            PMLog("cannot load library at <%@> (<%@> cannot be read)", folder, keptAside.isEmpty() ? databasePaths.value(0) : keptAside);
        libraryArray = libraryArrayWithoutIndex(*this, readAnyIndex, oldFormat);
    }

    // Reset: sort strings follow the prefixes of the settings now in force, and are made
    // again for the records of this library; the records of the media libraries are
    // found again among this library's.
    PMRebuildSortPrefixTable();
    PMExternalMediaLibrary::externalMediaLibrary().setCachedMovieRepresentationsByID(std::nullopt);
    PMCachedSettings::determineFuzzyOldestDateUseCreationDate =
        PMCachedSettings::determineFuzzyOldestDate && defaults.boolForKey(prefs::keys::DetermineFuzzyOldestDateUseCreationDate);
    PMCachedSettings::determineFuzzyNewestDateUseSortingContext =
        PMCachedSettings::determineFuzzyOldestDate && defaults.boolForKey(prefs::keys::DetermineFuzzyNewestDateUseSortingContext);
    PMCachedSettings::determineNamesAutomatically = defaults.boolForKey(prefs::keys::DetermineNamesAutomatically);
    libraryIndex().setLibrary(Array::make());
    libraryIndex().clearContainers();
    // The containers selected before name containers of the library being replaced.
    libraryWindowState().selectedContainerHeap().clear();
    libraryWindowState().selectedContainerHistory().clear();
    // What the last rebuild kept of the library being replaced would keep its records alive.
    libraryIndex().forgetPreviousRebuild();

    // With the files looked at after the load, their metadata is read then too (every
    // record is asked for its tags below).
    std::optional<PMDeferredFirstMetadataReads> deferredMetadataReads;
    if (missingFiles().defersExistenceTests())
        deferredMetadataReads.emplace();
    if (libraryArray && !libraryArray->isEmpty())
        fillLibraryFromReadTree(*this, libraryArray, oldFormat, deferredMetadataReads.has_value());
    if (libraryIndex().library()->isEmpty()) {
        smartGroupStorage();
        PMLog("using empty library");
        // An index that was there but could not be read, with no backup to take its
        // place: the user learns it, and where the damaged file is kept.
        if (!keptAside.isEmpty())
            PMRunAlert(QCoreApplication::translate("PMMainController", "The library could not be read."),
                       QCoreApplication::translate("PMMainController", "The library index is damaged and no backup of it could be read, so "
                                                                       "Pellis opens an empty library. The damaged file is kept as:\n\n%1")
                           .arg(keptAside));
    }
    pellisSourceStorageSection();
    // The menu of the folder "Browse Directory" names (the setting may come with the library).
    libraryUpkeep().maintenanceWindow().updateBrowseMenu();
    // The records were made without looking at their files. At start-up, and for a library
    // chosen later, whether each file is where the index says is learnt by the search once
    // the window shows (`searchForMissingFilesInBackground`); otherwise this first rebuild
    // tests every file. The files not where the index says are looked for by that search.
    missingFiles().setSkipMissingStatusUpdate(false);
    missingFiles().setDefersFileSearches(true);
    invalidateLibraryDependencies();
    missingFiles().setDefersFileSearches(false);
    // The window's first content is as a rule sorted by name: the names are made now, their
    // keys on the idle processors while this thread builds the window.
    PMMakeSortNameKeysAhead(nonProxyFilteredMovieRepresentations());
    if (libraryLifecycle().didFinishLaunching())
        QMetaObject::invokeMethod(
            this,
            [this] {
                missingFiles().searchForMissingFilesInBackground();
                updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
            },
            Qt::QueuedConnection);
    // What was read of the index is freed by now: its pages are handed back, or gathered
    // for what comes next.
    platform::releaseFreeMemory();
    libraryLifecycle().setLibraryIsLoaded(true);
    if (!restored.isEmpty())
        saveLibrary();
}

namespace {

// The bookmark that takes the place of an older library's alias record: of the file it
// points to, or of its path alone when no file is there now.
QByteArray bookmarkDataFromAlias(const QByteArray& alias, const QString& savedPath)
{
    QString aliasedPath;
    QString error;
    if (!platform::pathFromAliasRecord(alias, &aliasedPath, &error)) {
        PMLog("cannot read alias of <%@>: %@", savedPath, error);
        return {};
    }
    platform::Bookmark bookmark;
    if (!platform::createBookmark(aliasedPath, &bookmark))
        bookmark.path = aliasedPath;
    return bookmark.toData();
}

// A saved path: its exact bytes when the index keeps them beside the text (a file name
// that is not UTF-8), else the text, which older indexes wrote with such bytes as lone
// surrogates in it.
Value savedPath(const Dictionary& saved, const QString& key)
{
    const Value text = saved.value(key);
    if (!text.isString())
        return text;
    const Value bytes = saved.value(key + QStringLiteral(" Data"));
    if (bytes.isData() && !bytes.data().isEmpty() && !bytes.data().contains('\0'))
        return Value(platform::decodeFileName(bytes.data()));
    return text;
}

// A record of a saved movie file (null when the saved path is unusable or names a file the
// library never holds). Whether the file is where the index says is learnt by the rebuild
// that ends the load, which tests every file anyway; the files that moved are looked for
// after the window shows (by bookmark, or by the same place in another library folder).
// Only when the library folder itself has moved is the file's place in it tried now;
// elsewhere it is looked for later, from its saved relative path (`searchLater`).
PMMovieRepresentationOriginalPtr recordOfSavedFile(PMMainController& c, const Dictionary& saved, const Value& path,
                                                   const DictionaryPtr& adoptedSettings, QString& mainLibraryPath, QString& homePath,
                                                   std::optional<PMMissingFiles::PendingFileSearch>& searchLater)
{
    if (!path.isString() || path.string().isEmpty())
        return nullptr;
    // The last component, as the file-name part of a path (no file is looked at).
    const QString& pathText = path.string();
    if (isTabooFilenameOrSequence(QStringView(pathText).mid(pathText.lastIndexOf(QLatin1Char('/')) + 1))) {
        if (PMDebugLogEnabled())
            PMLog("[Debug] dropping irrelevant file at <%@>", path.string());
        return nullptr;
    }
    Value relative = savedPath(saved, QStringLiteral("Relative Path"));
    // One that climbs out of the library folder is no place in it: "Path" stands.
    if (relative.isString() && !isInsideRelativePath(relative.string()))
        relative = Value();
    const Value bookmark = saved.value(QStringLiteral("Bookmark"));
    QByteArray bookmarkData = bookmark.isData() ? bookmark.data() : QByteArray();
    if (bookmarkData.isEmpty())
        if (const Value alias = saved.value(QStringLiteral("Alias")); alias.isData())
            bookmarkData = bookmarkDataFromAlias(alias.data(), path.string());
    // Most saved paths lie in the home folder and are saved from "~": its path is asked
    // for once, not once a movie.
    if (homePath.isNull() && pathText.startsWith(QLatin1Char('~')))
        homePath = QDir::homePath();
    QString filePath = platform::stringByExpandingTildeInPath(pathText, homePath);
    bool searchesLater = false;
    if (relative.isString() && !relative.string().isEmpty()) {
        if (mainLibraryPath.isNull())
            mainLibraryPath = c.libraryPath();
        const QString joined = mainLibraryPath + relative.string();
        if (joined != filePath) {
            if (fileExistsAtPathWithDefaultCache(joined))
                filePath = joined;
            else
                searchesLater = true;
        }
    }
    auto record = std::make_shared<PMMovieRepresentationOriginal>(filePath, adoptedSettings);
    if (!bookmarkData.isEmpty())
        record->setBookmark(bookmarkData);
    if (searchesLater)
        searchLater = PMMissingFiles::PendingFileSearch{record, record->path(), relative.string(), bookmarkData};
    return record;
}

// A saved record's settings become its own. Tags of the current format that are all well
// formed stay as they are (the record holds them alone); others are rebuilt, those of the
// older format as CSV.
void takeOverSavedSettings(PMMovieRepresentationOriginal& record, const Value& settings, bool convertToCSVTags)
{
    if (gAdoptsSavedSettings)
        record.adoptUserSettings(settings.dictionary());
    else
        record.loadUserSettings(settings.dictionary());
    const DictionaryPtr userSettings = record.userSettings();
    const Value tags = userSettings->value(QStringLiteral("Tags"));
    bool keepTags = !convertToCSVTags && tags.isDictionary() && !tags.dictionary()->isEmpty();
    if (keepTags)
        for (const Value& tag : *tags.dictionary())
            keepTags = keepTags && tag.isDictionary();
    if (keepTags)
        return;
    DictionaryPtr newTags = Dictionary::make();
    if (tags.isDictionary()) {
        const DictionaryPtr old = tags.dictionary();
        for (auto it = old->begin(); it != old->end(); ++it) {
            if (!it.value().isDictionary())
                continue;
            DictionaryPtr tag = it.value().dictionary();
            if (convertToCSVTags && it.key() != QLatin1String("notes")) {
                const Value value = tag->value(QStringLiteral("Value"));
                const QString csv = value.isString() ? csvFromSemicolonText(value.string()) : QString();
                if (csv.isEmpty())
                    continue;
                tag = deeplyMutableCopy(tag);
                tag->setValue(QStringLiteral("Value"), csv);
            }
            newTags->setValue(it.key(), Value(tag));
        }
    }
    if (newTags->count())
        userSettings->setValue(QStringLiteral("Tags"), Value(newTags));
    else
        userSettings->remove(QStringLiteral("Tags"));
}

// Whether a saved container may hold children of its own: no smart group, no storage of
// downloads or conversions, no online section.
bool savedContainerMayHaveChildren(const Dictionary& saved)
{
    if (boolValueOfObjectForKey(&saved, kSmart))
        return false;
    const Value topLevel = saved.value(kTopLevel);
    if (topLevel.isString() && isStorageRole(topLevel.string()))
        return topLevel.string() != QLatin1String("Downloads") && topLevel.string() != QLatin1String("Conversions");
    return !saved.value(QStringLiteral("Online")).isString();
}

// A saved container's role: a storage, an online or external section, or none.
void setContainerRoleFromSaved(PMLibraryContainer& container, const Dictionary& saved)
{
    const Value topLevel = saved.value(kTopLevel);
    if (topLevel.isString() && isStorageRole(topLevel.string())) {
        container.setValue(kTopLevel, topLevel);
        return;
    }
    if (const Value online = saved.value(QStringLiteral("Online")); online.isString()) {
        container.setValue(QStringLiteral("Online"), online);
        return;
    }
    if (const Value external = saved.value(QStringLiteral("External")); external.isString())
        container.setValue(QStringLiteral("External"), external);
}

// Making the records is most of a large library's load, and most of that is work on
// the record alone: its path, its settings taken over, its share of the tag types. That
// part is done on several threads before the walk that puts the records in place
// (`makeRecordsAhead`), each record put in the place of its saved item; the walk keeps
// what touches the library (IDs given, repeats dropped, file searches registered) and the
// order. An item whose record needs more than its own data (a date stamped or converted,
// a file looked for, an alias resolved, a name dropped with a note) is left for the walk.
struct RecordsAheadContext {
    QString mainLibraryPath;
    QString homePath;
    // No tag is imported from the files' metadata; or the first reads of it wait until
    // after the load, and a record's imported metadata is dropped only when none is.
    bool makesTagTypeShares = false;
    bool keepsImportedMetadata = true;
};

// Records per run that a thread takes at a time: runs of neighbouring movies, whose texts
// the index reader shares, stay with one thread.
constexpr size_t kRecordsAheadPerRun = 1024;

// The record of a saved movie made away from the walk; null when the walk makes it (the
// saved item is then left as it was).
PMMovieRepresentationOriginalPtr recordMadeAhead(const Dictionary& saved, const RecordsAheadContext& context)
{
    const Value settings = saved.value(kUserSettings);
    if (!settings.isDictionary())
        return nullptr;
    // Only dates of the current format: a legacy one is converted, and a missing one
    // stamped, where records change.
    const Dictionary& userSettings = *settings.dictionary();
    const Value* added = userSettings.find(QStringLiteral("Added Timestamp"));
    if (!added || !added->hasNumericValue() || userSettings.contains(QStringLiteral("Last Playback")))
        return nullptr;
    const Value path = savedPath(saved, kPath);
    if (!path.isString() || path.string().isEmpty())
        return nullptr;
    const QString& pathText = path.string();
    if (isTabooFilenameOrSequence(QStringView(pathText).mid(pathText.lastIndexOf(QLatin1Char('/')) + 1)))
        return nullptr;
    const Value bookmark = saved.value(QStringLiteral("Bookmark"));
    const QByteArray bookmarkData = bookmark.isData() ? bookmark.data() : QByteArray();
    if (bookmarkData.isEmpty() && saved.value(QStringLiteral("Alias")).isData())
        return nullptr;
    QString filePath = platform::stringByExpandingTildeInPath(pathText, context.homePath);
    // A relative path that names another place than the path: the library folder moved,
    // and the walk looks there.
    if (const Value relative = savedPath(saved, QStringLiteral("Relative Path"));
        relative.isString() && !relative.string().isEmpty() && isInsideRelativePath(relative.string())) {
        const QString& base = context.mainLibraryPath;
        const QString& rest = relative.string();
        if (filePath.size() != base.size() + rest.size() || !filePath.startsWith(base) || QStringView(filePath).sliced(base.size()) != rest)
            return nullptr;
    }
    auto record = std::make_shared<PMMovieRepresentationOriginal>(filePath, settings.dictionary());
    if (!bookmarkData.isEmpty())
        record->setBookmark(bookmarkData);
    takeOverSavedSettings(*record, settings, false);
    // The shape of its tile, from the settings just read: the grid's first layout of the
    // whole library would otherwise look it up in every record's settings, cold by then.
    (void)record->thumbnailImageAspectRatio();
    if (context.makesTagTypeShares && (context.keepsImportedMetadata || !userSettings.contains(QStringLiteral("Tags: Imported"))))
        (void)record->cachedTagTypeShare();
    return record;
}

// The places of the saved movies that the walk meets, in its order (web addresses are
// left to it).
void collectSavedMovieSlots(Array& items, int depth, std::vector<Value*>& slots)
{
    if (depth > kMaximumLibraryDepth)
        return;
    for (Value& slot : items.values()) {
        if (!slot.isDictionary())
            continue;
        const auto& saved = static_cast<const Dictionary&>(*slot.objectPointer());
        if (const Value* path = saved.find(kPath); path && !path->isNull()) {
            slots.push_back(&slot);
            continue;
        }
        if (const Value* url = saved.find(QStringLiteral("URL")); url && !url->isNull())
            continue;
        if (!savedContainerMayHaveChildren(saved))
            continue;
        if (const Value* children = saved.find(kChildren); children && children->isArray())
            collectSavedMovieSlots(*children->array(), depth + 1, slots);
    }
}

// Makes the records of the saved movies of a tree that the load alone holds, each in the
// place of its saved item, on threads of their own that end with it (like the index
// reader's: the memory of the saved items they let go of goes to the threads that
// allocate next).
void makeRecordsAhead(PMMainController& c, Array& tree, bool defersMetadataReads)
{
    std::vector<Value*> slots;
    collectSavedMovieSlots(tree, 0, slots);
    if (slots.empty())
        return;
    std::vector<QString, platform::WorkerTouchedAllocator<QString>> ids(slots.size());
    const auto& importNames = PMMovieRepresentationServices::shared().importTagNames;
    const bool importsNoTags = !importNames || importNames().isEmpty();
    const RecordsAheadContext context{c.libraryPath(), QDir::homePath(), importsNoTags || defersMetadataReads,
                                      importsNoTags || platform::UserDefaults::standard().boolForKey(prefs::keys::ImportMetadataInternal)};
    const size_t runs = (slots.size() + kRecordsAheadPerRun - 1) / kRecordsAheadPerRun;
    std::atomic<size_t> nextRun{0};
    const auto makeRuns = [&] {
        for (size_t run = nextRun.fetch_add(1); run < runs; run = nextRun.fetch_add(1)) {
            const size_t end = std::min(slots.size(), (run + 1) * kRecordsAheadPerRun);
            for (size_t i = run * kRecordsAheadPerRun; i < end; ++i) {
                PMMovieRepresentationOriginalPtr record = recordMadeAhead(static_cast<const Dictionary&>(*slots[i]->objectPointer()), context);
                if (record) {
                    ids[i] = record->storedUniqueLibraryID();
                    *slots[i] = Value(std::move(record));
                }
            }
        }
    };
    const size_t helpers = std::min(runs - 1, size_t(std::clamp(QThread::idealThreadCount(), 1, 8) - 1));
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back([&makeRuns] {
            platform::populateNewHeapMemoryOnThisThread();
            makeRuns();
        });
    // The window's first pictures open movie files. For a load the window shows (at launch,
    // or a library chosen later: the loads that leave the files' reads to after it), the
    // engine that reads them is loaded now, beside the records: loading a library holds up
    // every thread made and every library loaded meanwhile, and none is until the records
    // are made.
    if (defersMetadataReads)
        platform::media::loadMediaLibrariesAhead();
    makeRuns();
    for (std::thread& thread : threads)
        thread.join();
    gRecordIDsAhead = RecordIDsAhead{std::move(slots), std::move(ids), 0};
}

// The record `makeRecordsAhead` put in a saved item's place; null for a saved item.
PMMovieRepresentationOriginalPtr recordMadeAheadInPlaceOf(const Value& item)
{
    PMMovieRepresentationPrototype* movie = gAdoptsSavedSettings ? PMMovie(item) : nullptr;
    if (!movie || movie->isProxy())
        return nullptr;
    return std::static_pointer_cast<PMMovieRepresentationOriginal>(movie->sharedRecord());
}

// A saved smart group's criteria (the subdivider tag of the older format as CSV) and
// flattening.
void setSmartGroupFromSaved(PMLibraryContainer& container, const Dictionary& saved, bool convertToCSVTags)
{
    container.setValue(kSmart, true);
    if (const Value criteria = saved.value(QStringLiteral("Criteria")); criteria.isDictionary()) {
        DictionaryPtr copy = deeplyMutableCopy(criteria.dictionary());
        if (convertToCSVTags) {
            const Value subdivider = copy->value(QStringLiteral("Subdivider Tag"));
            if (subdivider.isString())
                copy->setValue(QStringLiteral("Subdivider Tag"), csvFromSemicolonText(subdivider.string()));
        }
        container.setValue(QStringLiteral("Criteria"), Value(copy));
    }
    for (const char* key : {"Flatten", "Flatten: Subdivisions Only", "Continue"})
        if (const Value v = saved.value(QString::fromUtf8(key)); !v.isNull())
            container.setValue(QString::fromUtf8(key), v);
}

// What every saved container keeps: its subgroup settings, its ID (registered in the
// index) and its display settings.
void takeOverSavedContainerSettings(const PMLibraryContainerPtr& container, const Dictionary& saved, PMLibraryIndex& index)
{
    if (const Value v = saved.value(QStringLiteral("Subgroup Settings")); v.isDictionary())
        container->setValue(QStringLiteral("Subgroup Settings"), Value(deeplyMutableCopy(v.dictionary())));
    Value uniqueID = saved.value(QStringLiteral("Unique ID"));
    if (!uniqueID.isString() || uniqueID.string().isEmpty())
        uniqueID = saved.value(QStringLiteral("Persikey"));
    if (uniqueID.isString() && !uniqueID.string().isEmpty()) {
        container->setValue(QStringLiteral("Unique ID"), uniqueID);
        index.insertContainer(uniqueID.string(), container);
    }
    for (const char* key : {"Group Sorting Criterion", "Group Sorting Criterion: Previous", "Group Sorting Direction",
                            "Group Content Display Mode", "Hide Item Count", "Emancipate", "Index Sequence", "Preview Width",
                            "Cover Width", "Name"})
        if (const Value v = saved.value(QString::fromUtf8(key)); !v.isNull())
            container->setValue(QString::fromUtf8(key), v.isArray() ? Value(deeplyMutableCopy(v.array()))
                                                        : v.isDictionary() ? Value(deeplyMutableCopy(v.dictionary())) : v);
}

} // namespace

void PMMainController::populateLibraryArray(Array& libraryArray, const ArrayPtr& fromSavedArray, bool convertOriginalURLsToTags,
                                            bool convertToCSVTags, Array* extractSmartGroups, int depth)
{
    if (!fromSavedArray)
        return;
    if (depth > kMaximumLibraryDepth) {
        PMLog("dropping library items nested deeper than %d levels", kMaximumLibraryDepth);
        return;
    }
    QString mainLibraryPath; // read when the first relative path needs it
    QString homePath;        // read when the first path from "~" needs it
    // A folder holds a movie once: a record repeated in one folder (the same ID twice) would
    // show twice and answer to its ID twice, so the repeat is dropped and the first kept.
    QSet<QString> recordIDs;
    recordIDs.reserve(fromSavedArray->count());
    for (Value& slot : fromSavedArray->values()) {
        QString recordID = takeRecordIDReadAhead(slot);
        // A tree that the load alone holds is let go of item by item, so that the memory
        // of what was read is used again for the records made of it.
        const Value savedValue = gAdoptsSavedSettings ? std::exchange(slot, Value()) : slot;
        PMMovieRepresentationOriginalPtr record = recordMadeAheadInPlaceOf(savedValue);
        bool isRecord = record != nullptr;
        std::optional<PMMissingFiles::PendingFileSearch> searchLater;
        DictionaryPtr saved;
        if (!isRecord) {
            if (!savedValue.isDictionary())
                continue;
            saved = savedValue.dictionary();
            const Value settings = saved->value(kUserSettings);
            // Settings that the load alone holds become the record's own settings record.
            const DictionaryPtr adoptedSettings = gAdoptsSavedSettings && settings.isDictionary() ? settings.dictionary() : nullptr;
            if (const Value path = savedPath(*saved, kPath); !path.isNull()) {
                isRecord = true;
                record = recordOfSavedFile(*this, *saved, path, adoptedSettings, mainLibraryPath, homePath, searchLater);
            } else if (const Value url = saved->value(QStringLiteral("URL")); !url.isNull()) {
                isRecord = true;
                const QUrl parsed = url.isString() ? QUrl(url.string(), QUrl::StrictMode) : QUrl();
                if (!parsed.isValid() || parsed.isEmpty())
                    continue;
                record = std::make_shared<PMMovieRepresentationOriginal>(parsed, adoptedSettings);
            }
            // A new record is stamped with the date it was added and given its ID; a
            // saved one brings both, so neither is made before its settings are read.
            if (record) {
                if (settings.isDictionary())
                    takeOverSavedSettings(*record, settings, convertToCSVTags);
                else
                    record->additionDate();
            }
        }
        if (isRecord) {
            if (!record)
                continue;
            Q_UNUSED(convertOriginalURLsToTags);
            if (recordID.isEmpty())
                recordID = record->uniqueLibraryID();
            if (recordIDs.contains(recordID)) {
                PMLog("dropping repeated library item <%@> (%@)", record->URL().toDisplayString(), recordID);
                continue;
            }
            recordIDs.insert(recordID);
            if (searchLater)
                missingFiles().addPendingFileSearch(std::move(*searchLater));
            // What the record adds to the tag types is read now, while its settings are
            // fresh in memory, rather than by the rebuild that ends the load.
            if (gAdoptsSavedSettings)
                (void)record->cachedTagTypeShare();
            libraryArray.append(Value(record));
            continue;
        }

        // A container.
        auto container = PMLibraryContainer::make();
        setContainerRoleFromSaved(*container, *saved);
        if (boolValueOfObjectForKey(saved.get(), kSmart)) {
            setSmartGroupFromSaved(*container, *saved, convertToCSVTags);
        } else {
            if (const Value section = saved->value(QStringLiteral("Library Section")); section.isString())
                container->setValue(QStringLiteral("Library Section"), section);
            if (savedContainerMayHaveChildren(*saved)) {
                auto children = Array::make();
                const Value savedChildren = saved->value(kChildren);
                if (savedChildren.isArray())
                    populateLibraryArray(*children, savedChildren.array(), convertOriginalURLsToTags, convertToCSVTags, extractSmartGroups,
                                         depth + 1);
                container->setValue(kChildren, Value(children));
                for (const char* key : {"Library Movies", "Smart Playlists Folder"})
                    if (const Value v = saved->value(QString::fromUtf8(key)); !v.isNull())
                        container->setValue(QString::fromUtf8(key), v);
                if (const Value proxies = saved->value(QStringLiteral("Static Proxies")); proxies.isArray())
                    container->setValue(QStringLiteral("Static Proxies"), Value(deeplyMutableCopy(proxies.array())));
            }
        }
        takeOverSavedContainerSettings(container, *saved, libraryIndex());
        if (extractSmartGroups && container->isSmartGroup())
            extractSmartGroups->append(Value(container));
        else
            libraryArray.append(Value(container));
    }
}
