// Names made from tags: the automatic display name of a movie record, and the names, dates,
// positions and numbering of series (the part PMLibrarySeries, and the controller's display
// names of series).
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include "platform/ConcurrentApply.h"
#include "library/model/SeriesInternal.h"

#include <algorithm>
#include <mutex>

using platform::ArrayPtr;
using platform::Date;
using platform::DictionaryPtr;
using platform::Value;
using namespace seriesInternal;

namespace {

// Guards the cached "Name" and "Dummy" of series records: names are also asked for from
// the threads of a concurrent sort, and each is computed once.
std::recursive_mutex& seriesNameMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

PMLibrarySeries& PMMainController::librarySeries()
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->librarySeries, making, [this] { return new PMLibrarySeries(*this); });
}

void PMInstallSeriesServices(PMMainController& library)
{
    PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    services.tagBasedDisplayName = [&library](PMMovieRepresentationPrototype& movie) {
        return library.librarySeries().tagBasedDisplayNameForMovieRepresentation(movie);
    };
    services.oldestDateForSeriesIDPrefix = [&library](const QString& prefix) {
        return library.librarySeries().oldestDateForSeriesIDPrefix(prefix);
    };
    services.newestDateForSeriesIDPrefix = [&library](const QString& prefix) {
        return library.librarySeries().newestDateForSeriesIDPrefix(prefix);
    };
    services.seriesIndexDescription = [&library](PMMovieRepresentationPrototype& movie) {
        return library.librarySeries().seriesIndexDescriptionForMovieRepresentation(movie, nullptr);
    };
}

// A series record ({"Items", "Date", "Newest", "Name", "Dummy"}) is kept by its series ID
// prefix; the names are cached in it.
QString PMMainController::displayNameForSeries(const DictionaryPtr& series) const
{
    if (!series)
        return {};
    std::lock_guard lock(seriesNameMutex());
    const Value cached = series->value(QStringLiteral("Name"));
    if (cached.isString())
        return cached.string();
    const ArrayPtr members = membersOf(series);
    QString name;
    auto dummy = std::make_shared<PMMovieRepresentationOriginal>(QUrl());
    if (!members || members->isEmpty()) {
        name = QStringLiteral("?");
    } else {
        for (const Value& v : *members)
            if (PMMovieRepresentationPrototype* member = PMMovie(v))
                dummy->addTagValuesFromMovieRepresentation(*member, true);
        name = const_cast<PMMainController*>(this)->librarySeries().tagBasedDisplayNameForMovieRepresentation(*dummy);
        if (name.isEmpty())
            if (PMMovieRepresentationPrototype* first = PMMovie(members->at(0)))
                name = first->displayNameWithExtension(false);
    }
    series->setValue(QStringLiteral("Name"), name);
    series->setValue(QStringLiteral("Dummy"), Value(dummy));
    return name;
}

QString PMMainController::displayNameForSeriesIDPrefix(const QString& prefix) const
{
    if (prefix.isEmpty())
        return {};
    return displayNameForSeries(libraryIndex().seriesByIDPrefix().value(prefix));
}
