// The settings around the library's life: the defaults registered at start-up, the
// migration of older settings, and the per-library settings an index keeps (applied
// when it is loaded, gathered when it is saved).
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMLog.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

void PMLibraryLifecycle::registerDefaultSettings()
{
    platform::UserDefaults::standard().registerDefaults(PMLibraryLifecycle::defaultSettingsTable());
}

void PMLibraryLifecycle::migrateSettings()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(prefs::keys::ScalePreviewsToFit)) {
        defaults.removeObjectForKey(prefs::keys::ScalePreviewsToFit);
        defaults.setInteger(3, prefs::keys::PreviewLayout);
    }
}

// The index is applied through this when loading (only the per-library keys, checked).
void PMLibraryLifecycle::applyPerLibrarySettings(const DictionaryPtr& settings)
{
    if (!settings)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (auto it = settings->begin(); it != settings->end(); ++it) {
        if (PMLibraryLifecycle::isAcceptablePerLibrarySetting(it.key(), it.value()))
            defaults.setObject(it.value(), it.key());
        else if (PMDebugLogEnabled())
            PMLog("[Debug] ignoring library setting <%@>", it.key());
    }
}

DictionaryPtr PMLibraryLifecycle::perLibrarySettings() const
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    DictionaryPtr settings = Dictionary::make();
    for (const QString& key : PMLibraryLifecycle::perLibrarySettingsKeys()) {
        if (key == QLatin1String("Subgroup Previews Position") && !defaults.boolForKey(prefs::keys::SubgroupPreviewsPositionAllowBlending))
            continue;
        const Value value = defaults.objectForKey(key);
        if (!value.isNull())
            settings->setValue(key, value);
    }
    return settings;
}
