// Storages and library sections: the top level of the tree, found by role and created
// in their fixed place when missing.
#include "library/model/PMMainController.h"

#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// Gives only the display name. Lookups compare the untranslated role or section key, so a change
// of language does not make an existing storage look missing.
QString localizedRole(const QString& role)
{
    return QCoreApplication::translate("PMStorage", role.toUtf8().constData());
}

// Marks a direct child of the Library storage as a section; its value is the untranslated section
// name.
const QString kLibrarySection = QStringLiteral("Library Section");

} // namespace

// The first top-level container with this role wins. With `createIfNecessary` false the tree stays
// untouched and a missing storage gives null.
PMLibraryContainerPtr PMMainController::storageWithName(const QString& name, const PMLibraryContainerPtr& afterStorage, bool createIfNecessary)
{
    for (const Value& v : *libraryIndex().library())
        if (PMLibraryContainer* c = PMContainer(v); c && c->topLevelRole() == name)
            return PMContainerPtr(v);
    if (!createIfNecessary)
        return nullptr;
    auto storage = PMLibraryContainer::make({{QStringLiteral("Top Level"), name}, {QStringLiteral("Name"), localizedRole(name)}});
    // An `afterStorage` that is null or not at the top level gives -1, and the new storage goes to
    // the end. One found at index 1 puts it at 2.
    const qsizetype after = afterStorage ? libraryIndex().library()->indexOfIdentical(afterStorage.get()) : -1;
    if (after >= 0)
        libraryIndex().library()->insert(after + 1, Value(storage));
    else
        libraryIndex().library()->append(Value(storage));
    return storage;
}

PMLibraryContainerPtr PMMainController::sourceStorage()
{
    return storageWithName(QStringLiteral("Library"), nullptr, true);
}

PMLibraryContainerPtr PMMainController::temporaryStorage()
{
    // Placed after the "Online" section, which is not a top-level item: appended.
    onlineSourceStorageSection();
    return storageWithName(QStringLiteral("Temporary"), nullptr, true);
}

PMLibraryContainerPtr PMMainController::downloadStorage()
{
    return storageWithName(QStringLiteral("Downloads"), temporaryStorage(), true);
}

PMLibraryContainerPtr PMMainController::conversionStorage()
{
    return storageWithName(QStringLiteral("Conversions"), downloadStorage(), true);
}

// The predecessor is evaluated even when this storage exists, so one call creates the whole chain.
// An empty tree ends up as Library, Temporary, Downloads, Conversions, Smart Groups.
PMLibraryContainerPtr PMMainController::smartGroupStorage()
{
    return storageWithName(QStringLiteral("Smart Groups"), conversionStorage(), true);
}

// An existing section is returned only when every child of the Library storage is a section. Ask
// for "Movies" before the others, as the accessors below do: it is the one name that gathers loose
// items into a section.
PMLibraryContainerPtr PMMainController::sourceStorageSectionWithName(const QString& name, const PMLibraryContainerPtr& afterSection)
{
    PMLibraryContainerPtr library = sourceStorage();
    const ArrayPtr children = library->rawChildren();
    bool allSections = !children->isEmpty();
    PMLibraryContainerPtr found;
    for (const Value& child : *children) {
        PMLibraryContainer* c = PMContainer(child);
        if (!c) {
            allSections = false;
            continue;
        }
        // Marked in place before the next test, so such a container counts as the Movies section
        // in this same pass.
        if (c->value(QStringLiteral("Library Movies")).toBool() && !c->contains(kLibrarySection))
            c->setValue(kLibrarySection, QStringLiteral("Movies"));
        if (!c->contains(kLibrarySection)) {
            allSections = false;
            continue;
        }
        // No early exit: the remaining children must still be checked for `allSections`.
        if (c->value(kLibrarySection).string() == name)
            found = PMContainerPtr(child);
    }
    if (allSections && found)
        return found;

    auto section = PMLibraryContainer::make({{QStringLiteral("Name"), localizedRole(name)}, {kLibrarySection, name}});
    if (name == QLatin1String("Movies")) {
        // The older layouts: everything the Library storage held moves into the one new
        // section of the library's own movies, former sections becoming plain folders.
        const ArrayPtr moved = section->rawChildren();
        for (const Value& child : *children) {
            if (PMLibraryContainer* c = PMContainer(child))
                c->remove(kLibrarySection);
            moved->append(child);
        }
        // A new array replaces the old one, which `children` still refers to. A Library of folder
        // A and section M becomes one Movies section holding A and M.
        library->setValue(QStringLiteral("Children"), Value(Array::make({Value(section)})));
        library->invalidateChildren();
        return section;
    }
    // With Movies and Aperture present, iTunes after Movies has `after` 0 and is inserted at 1. An
    // unknown or last predecessor means appending.
    const qsizetype after = afterSection ? children->indexOfIdentical(afterSection.get()) : -1;
    if (after >= 0 && after + 1 < children->count())
        children->insert(after + 1, Value(section));
    else
        children->append(Value(section));
    library->invalidateChildren();
    return section;
}

// The predecessor is resolved first, since finding it may itself create sections or regroup the
// Library's children.
PMLibraryContainerPtr PMMainController::sourceStorageSectionWithName(const QString& name, PMLibraryContainerPtr (PMMainController::*afterSectionForSelector)())
{
    PMLibraryContainerPtr after = afterSectionForSelector ? (this->*afterSectionForSelector)() : nullptr;
    PMLibraryContainerPtr section = sourceStorageSectionWithName(name, after);
    if (section->rawChildren()->isEmpty()) {
        // An old top-level storage of the same role hands its children over once.
        if (PMLibraryContainerPtr old = storageWithName(name, nullptr, false)) {
            const ArrayPtr oldChildren = old->rawChildren();
            if (!oldChildren->isEmpty()) {
                for (const Value& v : *oldChildren)
                    section->rawChildren()->append(v);
                // Emptied after the copy so that no item has two parents; the old storage itself
                // stays in the tree.
                oldChildren->removeAll();
                old->invalidateChildren();
                section->invalidateChildren();
            }
        }
    }
    return section;
}

// The null argument selects the overload taking a member function pointer, so children of an old
// "Movies" storage are taken over here too.
PMLibraryContainerPtr PMMainController::pellisSourceStorageSection()
{
    return sourceStorageSectionWithName(QStringLiteral("Movies"), nullptr);
}

PMLibraryContainerPtr PMMainController::iTunesSourceStorageSection()
{
    return sourceStorageSectionWithName(QStringLiteral("iTunes"), &PMMainController::pellisSourceStorageSection);
}

PMLibraryContainerPtr PMMainController::iPhotoSourceStorageSection()
{
    return sourceStorageSectionWithName(QStringLiteral("iPhoto"), &PMMainController::iTunesSourceStorageSection);
}

PMLibraryContainerPtr PMMainController::apertureSourceStorageSection()
{
    return sourceStorageSectionWithName(QStringLiteral("Aperture"), &PMMainController::iPhotoSourceStorageSection);
}

PMLibraryContainerPtr PMMainController::onlineSourceStorageSection()
{
    return sourceStorageSectionWithName(QStringLiteral("Online"), &PMMainController::apertureSourceStorageSection);
}

PMLibraryContainerPtr PMMainController::downloadsContainer()
{
    const QString id = prefs::get(prefs::keys::DownloadsContainer);
    PMLibraryContainerPtr container = id.isEmpty() ? nullptr : libraryIndex().containersByID().value(id);
    // An unset or unknown ID falls back to the Movies section. So does the Library storage itself,
    // because a loose item put directly there would break the rule that all its children are
    // sections.
    if (!container || container->topLevelRole() == QLatin1String("Library"))
        return pellisSourceStorageSection();
    return container;
}

PMLibraryContainerPtr PMMainController::defaultSearchReferenceContainer()
{
    PMLibraryContainerPtr library = sourceStorage();
    const ArrayPtr groups = library->sortedGroupChildren();
    // With exactly one group, the search refers to that group; with none or several, to the whole
    // Library.
    if (groups->count() == 1)
        return PMContainerPtr(groups->at(0));
    return library;
}
