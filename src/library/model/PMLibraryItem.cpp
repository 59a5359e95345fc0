/*
 * Converts between tree values and the typed views of the items they hold. A value's object kind
 * selects the cast, so no run-time type lookup is needed; a value of another kind gives null. The
 * pointer variants add shared ownership to the raw lookups, and new IDs are checked against the
 * library's index.
 */
#include "library/model/PMLibraryItem.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMMovieRepresentation.h"

#include <QtCore/QUuid>
#include <QtGui/QIcon>

PMLibraryItem::~PMLibraryItem() = default;

platform::Value PMLibraryItem::itemValue()
{
    // The object must already be owned by a shared pointer, so this can't be called from a
    // constructor.
    return platform::Value(itemObject().shared_from_this());
}

platform::Value PMLibraryItem::nonProxySelf()
{
    return itemValue();
}

QIcon PMLibraryItem::icon()
{
    return {};
}

PMLibraryItem* PMItem(const platform::Value& value)
{
    platform::Object* o = value.objectPointer();
    if (!o)
        return nullptr;
    switch (o->objectKind()) {
    case kPMLibraryContainerObjectKind:
        // The cast goes down through the dictionary base, and the kind check above is all that
        // makes it valid.
        return static_cast<PMLibraryContainer*>(static_cast<platform::Dictionary*>(o));
    case kPMMovieRecordObjectKind:
        return static_cast<PMMovieRepresentationPrototype*>(o);
    default:
        return nullptr;
    }
}

PMLibraryContainer* PMContainer(const platform::Value& value)
{
    platform::Object* o = value.isDictionary() ? value.objectPointer() : nullptr;
    return o && o->objectKind() == kPMLibraryContainerObjectKind ? static_cast<PMLibraryContainer*>(static_cast<platform::Dictionary*>(o)) : nullptr;
}

std::shared_ptr<PMLibraryContainer> PMContainerPtr(const platform::Value& value)
{
    PMLibraryContainer* container = PMContainer(value);
    // Shares the value's reference count while pointing at the container, so the result keeps the
    // object alive.
    return container ? std::shared_ptr<PMLibraryContainer>(value.object(), container) : nullptr;
}

PMMovieRepresentationPrototype* PMMovie(const platform::Value& value)
{
    platform::Object* o = value.type() == platform::Value::Type::Object ? value.objectPointer() : nullptr;
    return o && o->objectKind() == kPMMovieRecordObjectKind ? static_cast<PMMovieRepresentationPrototype*>(o) : nullptr;
}

std::shared_ptr<PMMovieRepresentationPrototype> PMMoviePtr(const platform::Value& value)
{
    PMMovieRepresentationPrototype* movie = PMMovie(value);
    return movie ? std::shared_ptr<PMMovieRepresentationPrototype>(value.object(), movie) : nullptr;
}

QString availableUniqueLibraryID()
{
    for (;;) {
        const QString candidate = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Tests containers and movies alike; the ID isn't reserved until its item is registered.
        if (PMLibraryContext::library().itemWithUniqueLibraryID(candidate).isNull())
            return candidate;
    }
}
