// Smart groups in the library update: one group filled from its criteria on the main
// thread, their expiry, and the unit step of their relative dates. The population of every
// group off the main thread is PMSmartGroupMaintenance's.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ConcurrentApply.h"
#include "platform/DelayedPerform.h"
#include "platform/ThreadSanitizer.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QPointer>

#include <atomic>
#include <optional>
#include <mutex>

using platform::Array;
using platform::ArrayPtr;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

const QString kDidPopulateBasedOnPlayback = QStringLiteral("Did Populate Based On Playback");

} // namespace

// Fills the group's raw children with the filtered movies that meet its criteria and answers
// the seconds until its content changes by the passing of time, or -1 for never.
// `currentDate` is in seconds since 1970.
double PMMainController::populateSmartGroup(const PMLibraryContainerPtr& smartGroup, double currentDate)
{
    if (!smartGroup)
        return -1;
    const ArrayPtr movies = libraryIndex().filteredMovieRepresentations();
    // A new array: the one shown may still be read by a population on its way.
    smartGroup->setValue(QStringLiteral("Children"), Value(Array::make()));
    smartGroup->invalidateChildren();
    if (!movies || movies->isEmpty()) {
        smartGroup->remove(kDidPopulateBasedOnPlayback);
        return -1;
    }
    const PMSmartGroupSettings settings = PMSmartGroupSettings::fromDefaults();
    const PMSmartGroupPopulation population =
        PMPopulateSmartGroupMovies(smartGroup->value(QStringLiteral("Criteria")).dictionary(), movies, currentDate, settings);
    smartGroup->setValue(QStringLiteral("Children"), Value(population.children));
    if (population.playbackDependent)
        smartGroup->setValue(kDidPopulateBasedOnPlayback, true);
    else
        smartGroup->remove(kDidPopulateBasedOnPlayback);
    return population.expiry;
}

void PMMainController::expireSmartGroups()
{
    if (PMDebugLogEnabled())
        PMLog("[Debug] smart groups expired");
    updateLibrary();
}

// The unit step of the relative date criteria (days, weeks, months, years). With
// `getPreflightReplacementUnitDescription` it only tells what the step would give.
bool PMMainController::changeRelativeDateCriteriaForSmartGroup(const PMLibraryContainerPtr& smartGroup, bool increaseUnits,
                                                               QString* getPreflightReplacementUnitDescription)
{
    if (!smartGroup)
        return false;
    const DictionaryPtr criteria = smartGroup->value(QStringLiteral("Criteria")).dictionary();
    if (!criteria)
        return false;
    const QStringList keys = {QStringLiteral("Relative Date"), QStringLiteral("Relative Playback Date")};
    std::optional<long long> unit, value;
    bool sameValue = true;
    for (const QString& key : keys) {
        const DictionaryPtr entry = criteria->value(key).dictionary();
        if (!entry || !boolValueOfObjectForKey(entry, QStringLiteral("Enabled")))
            continue;
        const long long u = longLongValueOfObjectForKey(entry, QStringLiteral("Unit"));
        const long long v = longLongValueOfObjectForKey(entry, QStringLiteral("Value"));
        if (unit && *unit != u)
            return false;
        if (value && *value != v)
            sameValue = false;
        unit = u;
        value = v;
    }
    if (!unit)
        return false;
    // The ladder: days (0), weeks (3), months (1), years (2).
    static const long long ladder[] = {0, 3, 1, 2};
    const auto at = std::find(std::begin(ladder), std::end(ladder), *unit);
    if (at == std::end(ladder))
        return false;
    const qsizetype index = at - std::begin(ladder) + (increaseUnits ? 1 : -1);
    if (index < 0 || index >= 4)
        return false;
    const long long newUnit = ladder[index];
    if (getPreflightReplacementUnitDescription) {
        if (!sameValue)
            return false;
        static const char* singular[] = {"day", "month", "year", "week"};
        static const char* plural[] = {"days", "months", "years", "weeks"};
        const QString word = pmmaintenance::localized(*value == 1 ? singular[newUnit] : plural[newUnit]);
        *getPreflightReplacementUnitDescription = pmmaintenance::localized("%1 %2").arg(*value).arg(word);
        return true;
    }
    const DictionaryPtr changed = deeplyMutableCopy(criteria);
    for (const QString& key : keys) {
        const DictionaryPtr entry = changed->value(key).dictionary();
        if (entry && boolValueOfObjectForKey(entry, QStringLiteral("Enabled")))
            entry->setValue(QStringLiteral("Unit"), Value(newUnit));
    }
    smartGroup->setValue(QStringLiteral("Criteria"), Value(changed));
    updateLibrary();
    saveLibrarySoon();
    return true;
}
