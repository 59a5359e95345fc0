// The smart groups' tests' fixture: a library in the real controller, smart groups put into
// its storage, the update run to its end, and the settings those tests change put back.
#pragma once

#include "library/model/ModelFixture.h"
#include "library/model/PMSmartGroupMaintenance.h"

#include "platform/UserDefaults.h"

#include <algorithm>

namespace smartgroupstest {

using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;


inline DictionaryPtr dict(std::initializer_list<std::pair<QString, Value>> entries)
{
    return Dictionary::make(entries);
}

inline DictionaryPtr tagCriterion(const QString& tag, long long action, const QString& value)
{
    return dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Tag"), tag}, {QStringLiteral("Action"), action}, {QStringLiteral("Value"), value}});
}

class SmartGroupsTest : public ModelTest {
protected:
    void TearDown() override
    {
        for (const char* key : {"Subdivide By Tag: Emulate Other Subdivision Types", "Smart Playlist Name Criterion: Path Indicator Prefix",
                                "Subdivide By Tag: Fast Track", "Subdivide By Boolean Tag: Subdivide By Values", "Enable Fan-Out Fine Tuning",
                                "Subgroup Settings: Cleaning Zeal", "Subdivide By Boolean Tag: Use Alternates",
                                "Subdivide By Boolean Tag: Subdivide By Values: Show Combined Names", "Subdivide By Boolean Tag: Include Notes"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
        ModelTest::TearDown();
    }

    // A smart group in the smart-group storage with the criteria.
    PMLibraryContainerPtr group(const QString& name, const DictionaryPtr& criteria)
    {
        auto g = PMLibraryContainer::make({{QStringLiteral("Name"), name}, {QStringLiteral("Smart"), true}});
        if (criteria)
            g->setValue(QStringLiteral("Criteria"), Value(criteria));
        mainController().smartGroupStorage()->rawChildren()->append(Value(g));
        return g;
    }
    // Updates and waits for the smart groups.
    void update()
    {
        mainController().invalidateLibraryDependencies();
        mainController().smartGroupMaintenance().finishSmartGroupPopulation();
    }
    // The tree below a container as text: "Bucket(child, child)", movies by name, each
    // level sorted so that the text does not depend on the order of buckets.
    static QString tree(PMLibraryContainer& c)
    {
        QStringList parts;
        for (const Value& v : *c.rawChildren()) {
            if (PMLibraryContainer* sub = PMContainer(v))
                parts << sub->value(QStringLiteral("Name")).string() + u'(' + tree(*sub) + u')';
            else if (PMLibraryItem* item = PMItem(v))
                parts << item->displayName();
        }
        std::sort(parts.begin(), parts.end());
        return parts.join(QStringLiteral(", "));
    }
    // The member names of a populated (not subdivided) group, sorted.
    QStringList members(const DictionaryPtr& criteria)
    {
        PMMainController& c = mainController();
        auto g = PMLibraryContainer::make({{QStringLiteral("Smart"), true}, {QStringLiteral("Criteria"), Value(criteria)}});
        c.populateSmartGroup(g, Date::now().secondsSince1970);
        QStringList result = names(g->rawChildren());
        result.sort();
        return result;
    }
};

} // namespace smartgroupstest
