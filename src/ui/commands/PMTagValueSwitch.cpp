/*
 * Builds menu switches for the values of one tag and applies their clicks to a set of movies. The
 * generator asks the main controller for the values and their carriers, compares carriers with the
 * selected movies by original library ID, and sets each switch to on, off or mixed. A click comes
 * back through performAction to toggleTagValue, which reads the switch's new state, edits the
 * movies and schedules one action on the target. Until the stored acknowledgement is set, a click
 * is undone and an explanation is shown instead.
 */
#include "ui/commands/PMTagValueSwitch.h"

#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMServiceCommands.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <algorithm>

using platform::ArrayPtr;
using platform::Value;

namespace {

const QString kDisableAlert = QStringLiteral("PMTagValueSwitch: Immediate Toggle: Disable Alert");

QString localized(const char* text)
{
    return QCoreApplication::translate("PMTagValueSwitch", text);
}

// Proxies are resolved to their original first, so a movie and its proxy compare as the same one.
// A value without a movie or an original gives a null string, which the callers take out of their
// sets.
QString originalID(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    PMMovieRepresentationPrototype* original = record ? PMMovie(record->nonProxySelf()) : nullptr;
    return original ? original->uniqueLibraryID() : QString();
}

// Closes the menu the widget sits in, and every menu above it.
void closeMenusAbove(QWidget* widget)
{
    // The top menu is found before anything is hidden. The walk continues past widgets that are
    // not menus, because the switch itself is one.
    QMenu* top = nullptr;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w))
            top = menu;
    }
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w))
            menu->hide();
    }
    // A submenu's parent is the menu it opened from; closing the top one closes the rest.
    if (top)
        top->close();
}

} // namespace

PMTagValueSwitch* PMTagValueSwitch::make(const QString& title, const QFont* font, QMenu* addToMenu, QList<QAction*>* addToMenuItems)
{
    auto* s = new PMTagValueSwitch;
    place(s, title, font, addToMenu, addToMenuItems);
    return s;
}

PMTagValueSwitchGenerator* PMTagValueSwitchGenerator::generatorForTag(const QString& tag, const ArrayPtr& movieRepresentations, QObject* target,
                                                                      const QString& action, QMenu* parentMenu, QObject* owner)
{
    auto* generator = new PMTagValueSwitchGenerator(owner);
    generator->tagName = tag;
    // Replaces null with an empty array, because populateMenu and toggleTagValue dereference the
    // pointer without a check.
    generator->movieRepresentations = movieRepresentations ? movieRepresentations : platform::Array::make();
    generator->target = target;
    generator->action = action;
    if (parentMenu) {
        auto* submenu = new QMenu(tag, parentMenu);
        QAction* item = parentMenu->addMenu(submenu);
        // This replaces the owner passed in: the generator now lives as long as the submenu's
        // item. As the context of the connection below, it also ends that connection when it is
        // deleted.
        generator->setParent(item);
        QObject::connect(submenu, &QMenu::aboutToShow, generator, [generator, submenu] { generator->menuNeedsUpdate(submenu); });
    }
    return generator;
}

void PMTagValueSwitchGenerator::menuNeedsUpdate(QMenu* menu)
{
    // A placeholder counts as content too, so a tag without values is not looked up again at the
    // next opening. The carriers therefore date from the first opening.
    if (menu && menu->actions().isEmpty())
        populateMenu(menu, 0, 0, localized("Empty"));
}

QList<QAction*> PMTagValueSwitchGenerator::populateMenu(QMenu* menu, std::uint64_t separationThreshold, qsizetype smallFontThreshold,
                                                        const QString& placeholder)
{
    QList<QAction*> items;
    QHash<QString, ArrayPtr> carriers;
    // An empty string in the values marks a border between groups and becomes a separator below.
    const QStringList values = mainController().valuesForTag(tagName, QString(), movieRepresentations, separationThreshold, &carriers);
    if (values.isEmpty()) {
        if (!placeholder.isEmpty()) {
            auto* item = new QAction(placeholder, menu);
            item->setEnabled(false);
            if (menu)
                menu->addAction(item);
            items.append(item);
        }
        return items;
    }
    // A caller can raise the preference's threshold but not lower it: with a preference of 20 and
    // an argument of 30, the small font starts at 31 entries, separators included.
    const qsizetype threshold =
        std::max<qsizetype>(prefs::get(prefs::keys::PMTagValueSwitchGeneratorDefaultSmallFontThreshold),
                            smallFontThreshold);
    // The small font is 2 points smaller but at least 8, so 13 becomes 11 and 9 becomes 8. A font
    // sized in pixels reports a point size of -1 and is left alone.
    QFont font = menu ? menu->font() : QApplication::font("QMenu");
    // Many values: the small font.
    if (values.size() > threshold && font.pointSizeF() > 0)
        font.setPointSizeF(std::max(8.0, font.pointSizeF() - 2));

    // A set, so that several entries for one original count once in the comparison with the
    // carriers.
    QSet<QString> movieIDs;
    for (const Value& v : *movieRepresentations)
        movieIDs.insert(originalID(v));
    movieIDs.remove(QString());

    for (const QString& value : values) {
        if (value.isEmpty()) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            if (menu)
                menu->addAction(separator);
            items.append(separator);
            continue;
        }
        PMTagValueSwitch* s = PMTagValueSwitch::make(value, &font, menu, &items);
        s->tagName = tagName;
        s->tagValue = value;
        s->generator = this;
        s->setTarget(this);
        s->setAction(QStringLiteral("toggleTagValue"));
        // The conditional yields a copy of the array that lives as long as the loop, so the
        // temporary pointer from the hash may go away.
        for (const Value& v : carriers.value(value) ? *carriers.value(value) : platform::Array())
            s->carriersAtOpening.insert(originalID(v));
        s->carriersAtOpening.remove(QString());
        const qsizetype carried = std::count_if(movieIDs.begin(), movieIDs.end(), [&](const QString& id) { return s->carriersAtOpening.contains(id); });
        // Of three movies, two carriers give mixed (-1), three give on (1) and none gives off (0).
        // The mixed state is allowed only where the switch starts out mixed, since elsewhere there
        // is no partial set to restore.
        const bool mixed = carried > 0 && carried < movieIDs.size();
        s->setAllowsMixedState(mixed);
        s->setSwitchState(mixed ? -1 : (carried > 0 ? 1 : 0));
    }
    return items;
}

void PMTagValueSwitchGenerator::performAction(const QString& name, QObject* sender)
{
    if (name == QLatin1String("toggleTagValue"))
        toggleTagValue(qobject_cast<PMTagValueSwitch*>(sender));
}

bool PMTagValueSwitchGenerator::alertShowHelp()
{
    PMServiceCommands::installed().openHelpPage(QStringLiteral("menuitems"), QStringLiteral("#Contextual_Menus"), true);
    return true;
}

void PMTagValueSwitchGenerator::toggleTagValue(PMTagValueSwitch* sender)
{
    if (!sender)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(kDisableAlert)) {
        // The first click explains and changes nothing: the switch shows what it showed.
        const int now = sender->switchState();
        // The switch has already advanced when its action arrives, so this steps it back. The
        // tristate order is mixed, on, off, mixed: on returns to mixed, off to on and mixed to
        // off. With two states, on and off simply swap.
        sender->setSwitchState(now == 1 ? (sender->isTristate() ? -1 : 0) : (now == 0 ? 1 : 0));
        closeMenusAbove(sender);
        // The alert waits for the event loop, so the click is finished and the menus are closed
        // before it runs. The lambda captures nothing and so does not depend on the switch or the
        // generator still existing.
        QTimer::singleShot(0, qApp, [] {
            platform::Alert alert;
            alert.messageText = localized("Congratulations, you found a power user feature!");
            alert.informativeText = localized("Interacting with context menu checkboxes directly affects the relevant files' tags and property "
                                              "values. If you're unclear on the ramifications, consider checking Pellis Help before proceeding.");
            alert.buttons = {localized("Understood"), localized("Show Alert Again Next Time"), localized("Help")};
            alert.style = platform::AlertStyle::Informational;
            alert.unattendedButton = 1;
            // Button 0 alone stores the acknowledgement; after Help or button 1, the next click
            // explains again.
            const int answer = platform::runAlert(alert).button;
            if (answer == 0)
                platform::UserDefaults::standard().setBool(true, kDisableAlert);
            else if (answer == 2)
                alertShowHelp();
        });
        return;
    }

    const int state = sender->switchState();
    for (const Value& v : *movieRepresentations) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        // If A and B of A, B and C had the value, on adds it to all three, off removes it from all
        // three, and mixed adds it to A and B and removes it from C. In the mixed state a movie
        // without a library ID counts as not having had it.
        const bool carries = state > 0 || (state < 0 && sender->carriersAtOpening.contains(originalID(v)));
        if (carries)
            movie->addValue(sender->tagValue, sender->tagName);
        else
            movie->subtractValue(sender->tagValue, sender->tagName);
    }
    // A run of toggles in one open menu ends in one update.
    auto* responder = dynamic_cast<platform::Responder*>(target.data());
    if (!action.isEmpty() && responder && responder->respondsToAction(action)) {
        QObject* to = target;
        const QString name = action;
        // Cancelling has to come before scheduling, or it would remove the new request. Three
        // toggles before the event loop runs thus leave one pending call. The lambda holds its own
        // copy of the name and a guarded pointer, so it does not need the generator and does
        // nothing if the target is gone.
        platform::cancelPreviousPerformRequests(to, name, Value());
        platform::performAfterDelay(to, name, Value(), 0, [to = QPointer<QObject>(to), name] {
            if (auto* r = dynamic_cast<platform::Responder*>(to.data()))
                r->performAction(name, nullptr);
        });
    }
}
