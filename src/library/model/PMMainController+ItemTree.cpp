// The library as the source list and the commands see it, without the window: which
// top-level items show, the children shown under a container, and the distinct movies a
// list of items holds (each movie once, as its original, containers entered in the order
// they show).
#include "library/model/PMMainController.h"

#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/UserDefaults.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <functional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Deeper trees than this are not walked (a damaged or hostile library).
constexpr int kMaximumDepth = 256;

// A section of another program's media library (a music or photo application) has no
// source on this system unless something fills it: empty, it would only say "0 files".
bool isEmptyExternalSection(PMLibraryContainer& container)
{
    const QString role = container.topLevelRole();
    const QString section = container.value(QStringLiteral("Library Section")).string();
    const auto external = [](const QString& name) {
        return name == QLatin1String("iTunes") || name == QLatin1String("iPhoto") || name == QLatin1String("Aperture");
    };
    if (!external(role) && !external(section))
        return false;
    const ArrayPtr movies = container.allNonProxyMovieChildren();
    return !movies || movies->isEmpty();
}

} // namespace

// The sections shown: the library always, any other one only with visible children
// (src/library/model/PMMainController+ItemTree.cpp).
ArrayPtr PMMainController::visibleTopLevelItems()
{
    auto items = Array::make();
    if (!libraryIndex().library())
        return items;
    for (const Value& v : *libraryIndex().library()) {
        PMLibraryContainer* container = PMContainer(v);
        if (!container)
            continue;
        const QString role = container->topLevelRole();
        if (isEmptyExternalSection(*container))
            continue;
        const ArrayPtr children = role == QLatin1String("Library") ? nullptr : container->filteredChildren();
        if (role == QLatin1String("Library") || (children && !children->isEmpty()))
            items->append(v);
    }
    return items;
}

ArrayPtr PMMainController::visibleTopLevelLibraryItems()
{
    return visibleTopLevelItems();
}

bool PMMainController::outlineViewShowMovieChildrenOfContainer(const PMLibraryContainerPtr& container)
{
    if (!container)
        return false;
    const long long mode = defaults().integerForKey(prefs::keys::SourceListDisplayMode);
    if (mode == 1)
        return true;
    const QString role = container->topLevelRole();
    if (role == QLatin1String("Downloads") || role == QLatin1String("Conversions"))
        return true;
    return mode == 0 && role == QLatin1String("Temporary");
}

ArrayPtr PMMainController::outlineViewChildrenOfContainer(const PMLibraryContainerPtr& container)
{
    if (!container)
        return visibleTopLevelItems();
    const ArrayPtr children = outlineViewShowMovieChildrenOfContainer(container) ? container->sortedChildren() : container->sortedGroupChildren();
    if (!children || container->topLevelRole() != QLatin1String("Library"))
        return children;
    // The Library's sections of other programs' media libraries only where they hold movies.
    ArrayPtr shown;
    for (qsizetype i = 0; i < children->count(); ++i) {
        PMLibraryContainer* section = PMContainer(children->at(i));
        const bool hide = section && isEmptyExternalSection(*section);
        if (hide && !shown)
            shown = std::make_shared<Array>(std::vector<Value>(children->values().begin(), children->values().begin() + i));
        else if (!hide && shown)
            shown->append(children->at(i));
    }
    return shown ? shown : children;
}


// The distinct movies of the items (containers walked into), unique by original, in the
// order met; with paths, only movies whose files exist at or below one of them.
ArrayPtr PMMainController::uniqueMovieRepresentationsFromItems(const ArrayPtr& items, const QStringList& restrictToPaths, bool sort,
                                                               bool orIncludeHiddenMovieRepresentations, bool includeProxies)
{
    auto result = Array::make();
    QSet<const platform::Object*> seen;
    // A group's hundred thousand tiles are met in one call (the menus ask with nothing
    // chosen): room for them is made once.
    if (items) {
        seen.reserve(items->count());
        result->values().reserve(std::size_t(items->count()));
    }
    std::function<void(const ArrayPtr&, bool, int)> walk = [&](const ArrayPtr& children, bool enterContainers, int depth) {
        if (!children || depth > kMaximumDepth)
            return;
        for (const Value& v : *children) {
            if (PMMovieRepresentationPrototype* movie = PMMovie(v)) {
                if (movie->isProxy() && !includeProxies)
                    continue;
                if (!restrictToPaths.isEmpty()) {
                    const QString path = movie->path();
                    const bool below = std::any_of(restrictToPaths.begin(), restrictToPaths.end(), [&](const QString& p) {
                        return !path.isEmpty() && (path == p || path.startsWith(p.endsWith(u'/') ? p : p + u'/'));
                    });
                    if (!below || !platform::pathExists(path))
                        continue;
                }
                // The record a proxy stands for, by address (the value nonProxySelf makes
                // of it would hold and let go of the record once per item).
                const platform::Object* original = &movie->original();
                if (!seen.contains(original)) {
                    seen.insert(original);
                    result->append(v);
                }
            } else if (PMLibraryContainer* container = PMContainer(v)) {
                if (!enterContainers || (container->isSmartGroup() && !includeProxies))
                    continue;
                const ArrayPtr inner = sort ? container->sortedChildren()
                                            : (orIncludeHiddenMovieRepresentations ? container->rawChildren() : container->filteredChildren());
                const bool flattened = container->value(QStringLiteral("Flattened")).toBool()
                                       || container->value(QStringLiteral("Flattened Non-Others")).toBool();
                walk(inner, !flattened, depth + 1);
            }
        }
    };
    walk(items, true, 0);
    return result;
}
