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
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/maintenance/LoadInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <cstdio>
#include <optional>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace loadInternal;

namespace {

// The shapes a per-library setting may have. StringArray is stricter than Array because its
// entries are checked too; Array and Dictionary say nothing about their contents. NumberOrString
// serves keys that may be stored either way, such as CoverAspectRatio.
enum class Kind { Number, String, Array, StringArray, Dictionary, NumberOrString };

// One table row: a settings key and the shape its value must have. The rows are filled by
// position, so the order of the two fields matters.
struct PerLibraryKey {
    QString key;
    Kind kind;
};

// The single list behind both perLibrarySettingsKeys and isAcceptablePerLibrarySetting: a key
// added here is at once listed and accepted with its kind. Keep each key to one row, since the
// check stops at the first match, while the key list would repeat the duplicate.
const std::vector<PerLibraryKey>& perLibraryKeyTable()
{
    // Built on the first call and then kept for the life of the process. C++ guards the
    // initialisation of a local static against concurrent first calls, and the vector is const, so
    // handing out a reference needs no lock.
    static const std::vector<PerLibraryKey> table = {
        {prefs::keys::PreviewSingleClickBehavior, Kind::Number},
        {prefs::keys::ResumeDurationThreshold, Kind::Number},
        {prefs::keys::ResumeTimestampLimit, Kind::Number},
        {prefs::keys::DoNotContinueWithNextGroupMovie, Kind::Number},
        {prefs::keys::ContinueMode, Kind::Number},
        {prefs::keys::PreferPromisedFilesOverURLs, Kind::Number},
        {prefs::keys::Inbox, Kind::String},
        {prefs::keys::LastWatched, Kind::Array},
        {prefs::keys::LastWatchedCount, Kind::Number},
        {prefs::keys::BatchRenameSequencePrefix, Kind::String},
        {prefs::keys::BatchRenameSequenceSuffix, Kind::String},
        {prefs::keys::BatchRenameSuppressSingleItemSequences, Kind::Number},
        {prefs::keys::BatchRenameResumePrefixGroupSequences, Kind::Number},
        {prefs::keys::NSWindowFramePMMPPlayerWindow, Kind::String},
        {prefs::keys::CustomSize, Kind::String},
        {prefs::keys::PMZiruderShiftButtonLeftWidthPlaylistDivider, Kind::NumberOrString},
        {prefs::keys::VisibleImageAreaExtensionHorizontal, Kind::Number},
        {prefs::keys::HideItemCounts, Kind::Number},
        {prefs::keys::ItemCountMode, Kind::Number},
        {prefs::keys::ShowZeroItemCounts, Kind::Number},
        {prefs::keys::SmartGroupsStorageName, Kind::String},
        {prefs::keys::CoverAspectRatio, Kind::NumberOrString},
        {prefs::keys::PreviewAspectRatio, Kind::NumberOrString},
        {prefs::keys::PreviewSpacing, Kind::Number},
        {prefs::keys::CoverOverlayAlpha, Kind::Number},
        {prefs::keys::CoverOverlayPosition, Kind::Number},
        {prefs::keys::HoverCoverHeaders, Kind::Number},
        {prefs::keys::HoverPreviewHeaders, Kind::Number},
        {prefs::keys::AdjustCoverSize, Kind::Number},
        {prefs::keys::AdjustPreviewSize, Kind::Number},
        {prefs::keys::CoverLayout, Kind::Number},
        {prefs::keys::PreviewLayout, Kind::Number},
        {prefs::keys::AverageMedianAspectRatioFallBackTo11, Kind::Number},
        {prefs::keys::CoverWidth, Kind::Number},
        {prefs::keys::PreviewWidth, Kind::Number},
        {prefs::keys::AutomaticallyHideAndShowSidebar, Kind::Number},
        {prefs::keys::PMGroupTableViewColumns, Kind::Array},
        {prefs::keys::VisibleRects4703, Kind::Dictionary},
        {prefs::keys::ExpandedLibraryContainers, Kind::StringArray},
        {prefs::keys::LibrarySelection, Kind::String},
        {prefs::keys::WindowPlaybackControls, Kind::Number},
        {prefs::keys::PresentationPlaybackControls, Kind::Number},
        {prefs::keys::SecondaryLibraryPaths, Kind::Dictionary},
        {prefs::keys::DownloadsContainer, Kind::String},
        {prefs::keys::IgnoreITunesMovies, Kind::Number},
        {prefs::keys::IgnoreIPhotoMovies, Kind::Number},
        {prefs::keys::IncludeApertureMovies, Kind::Number},
        {prefs::keys::IgnoreOnlineMovies, Kind::Number},
        {prefs::keys::MissingMoviesMode, Kind::Number},
        {prefs::keys::PersistentTags, Kind::Dictionary},
        {prefs::keys::ImportMetadataInternal, Kind::Number},
        {prefs::keys::ImportMetadataExternal, Kind::Number},
        {prefs::keys::ImportMetadataName, Kind::Number},
        {prefs::keys::ImportMetadataNames, Kind::StringArray},
        {prefs::keys::OriginalNameTag, Kind::String},
        {prefs::keys::Blacklist, Kind::StringArray},
        {prefs::keys::Whitelist, Kind::StringArray},
        {prefs::keys::BrowseDirectory, Kind::String},
        {prefs::keys::DetermineFuzzyOldestDateUseCreationDate, Kind::Number},
        {prefs::keys::DetermineNamesAutomatically, Kind::Number},
        {prefs::keys::DetermineNamesAutomaticallyPattern, Kind::String},
        {prefs::keys::SubgroupPreviewsPosition, Kind::Number},
    };
    return table;
}

// Looks at the type alone and converts nothing, so text holding digits does not pass as a Number.
// The range of a number is not part of this check.
bool hasKind(const Value& value, Kind kind)
{
    switch (kind) {
    case Kind::Number: return value.isNumber();
    case Kind::String: return value.isString();
    case Kind::Array: return value.isArray();
    case Kind::StringArray:
        // The type has to be settled first, because the loop below dereferences array().
        if (!value.isArray())
            return false;
        // One entry of another type refuses the whole array instead of being dropped: ("a", 5)
        // fails at its second entry. An empty array never enters the loop and is accepted, so a
        // list such as Blacklist may be empty.
        for (const Value& entry : *value.array())
            if (!entry.isString())
                return false;
        return true;
    case Kind::Dictionary: return value.isDictionary();
    case Kind::NumberOrString: return value.isNumber() || value.isString();
    }
    // Reached only with a value outside the enumerators, since each case returns. Leaving out a
    // default lets the compiler warn when a new Kind has no case; until it gets one, its values
    // are refused here.
    return false;
}

} // namespace

// Blocks the calling thread until the backup queue has run empty, so backup work queued before the
// call is finished when it returns.
void PMLibraryLifecycle::waitForIndexBackup()
{
    indexBackupQueue().waitUntilEmpty();
}

// Answers the keys in table order, without their kinds. The list is built anew on each call, so a
// caller may change its copy without touching the table.
QStringList PMLibraryLifecycle::perLibrarySettingsKeys()
{
    QStringList keys;
    for (const PerLibraryKey& entry : perLibraryKeyTable())
        keys.append(entry.key);
    return keys;
}

// A value must pass two tests once its key is found: the kind from the table, then
// isPropertyList() on the value itself. The second adds to the first for Array and Dictionary,
// whose contents hasKind leaves alone. For example, the string "200" for CoverWidth finds a Number
// row, hasKind answers false, and isPropertyList() is not asked.
bool PMLibraryLifecycle::isAcceptablePerLibrarySetting(const QString& key, const Value& value)
{
    // Keys are compared exactly, including case. The first matching row decides and ends the
    // search, whether the value passes or not.
    for (const PerLibraryKey& entry : perLibraryKeyTable())
        if (entry.key == key)
            return hasKind(value, entry.kind) && value.isPropertyList();
    // A key without a row is refused whatever its value, so a new per-library setting needs its
    // row in the table before it can be accepted.
    return false;
}
