// The remote control's buttons: playback from a distance, or, while the on-screen list is
// shown, walking the library in it.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Cursor.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteControl.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "playback/RemoteInternal.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace remoteInternal;

namespace {

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// The remote's device and filter, kept together for the controller.
struct RemoteStack {
    // The device is built with a pointer to this member. Members are destroyed in reverse order,
    // so declaring it first keeps it alive until the device is gone.
    MultiClickRemoteBehavior behavior;
    std::unique_ptr<RemoteControl> device;
};

} // namespace

// Presses travel from the device through the behavior to the delegate, which hands them to
// remoteButton. The hook looks the stack up again on each call instead of capturing it, so it
// doesn't prolong its life and skips the device when none is stored. The cast back is unchecked:
// whatever setRemoteControl stores must be a RemoteStack.
void PMPlaybackController::installRemoteControl()
{
    auto stack = std::make_shared<RemoteStack>();
    stack->behavior.setDelegate([this](int code, bool pressed, unsigned clicks) { _mc.remoteButton(code, pressed, clicks); });
    auto* device = new PMEvdevRemoteControl(&stack->behavior);
    device->setOpenInExclusiveMode(true);
    stack->device.reset(device);
    setRemoteControl(stack);
    _mc.libraryLifecycle().setRemoteControlListeningHook([this](bool listening) {
        // The setting is read on each call, so a change to it reaches the device the next time the
        // hook runs.
        if (auto stack = std::static_pointer_cast<RemoteStack>(remoteControl()))
            stack->device->setListeningToRemote(listening && !settings().boolForKey(prefs::keys::DoNotListenToRemoteControl));
        // No release arrives once listening stops: a held plus would repeat for ever.
        if (!listening)
            cancelRemoteInterfaceRepeats();
    });
}

namespace {

// One step now, the next after 0.1 s (called by the button) or 0.4 s. The repeats are the
// controller's delayed requests, as the button's release cancels them.
void repeatStep(PMPlaybackController& p, PMMainController& c, QObject* object, const char* operation, void (PMPlaybackController::*step)(QObject*))
{
    // The delayed call passes the controller as the object, so only a call with null waits the
    // longer time. Started with null and held, the steps fall at about 0, 0.4, 0.5 and 0.6 s.
    platform::performAfterDelay(&c, QString::fromLatin1(operation), Value(), object ? 0.1 : 0.4, [&p, &c, step] { (p.*step)(&c); });
}

} // namespace

void PMPlaybackController::cancelRemoteInterfaceRepeats()
{
    // These names, the controller as target and the null value must match what repeatStep
    // schedules; a new repeating button needs its name here too, or its release won't stop it.
    for (const char* operation : {"remoteInterfacePlus", "remoteInterfaceMinus", "remoteInterfaceRight", "remoteInterfaceLeft"})
        platform::cancelPreviousPerformRequests(&_mc, QString::fromLatin1(operation), Value());
}

// The list is tested on every repeat, so a button held while the list opens or closes switches
// between stepping and volume.
void PMPlaybackController::remoteInterfacePlus(QObject* object)
{
    if (listShown())
        PMRemoteInterfaceWindow::remoteInterfaceWindow()->step(-1);
    else
        _mc.increaseVolume();
    repeatStep(*this, _mc, object, "remoteInterfacePlus", &PMPlaybackController::remoteInterfacePlus);
}

void PMPlaybackController::remoteInterfaceMinus(QObject* object)
{
    if (listShown())
        PMRemoteInterfaceWindow::remoteInterfaceWindow()->step(1);
    else
        _mc.decreaseVolume();
    repeatStep(*this, _mc, object, "remoteInterfaceMinus", &PMPlaybackController::remoteInterfaceMinus);
}

// The result of selecting the child is ignored and the repeat is scheduled regardless: holding the
// button goes down a level per step while the selection is a container.
void PMPlaybackController::remoteInterfaceRight(QObject* object)
{
    if (listShown())
        remoteInterfaceSelectChild();
    else
        _mc.windForward(true, false, false);
    repeatStep(*this, _mc, object, "remoteInterfaceRight", &PMPlaybackController::remoteInterfaceRight);
}

// At the top level selecting the parent does nothing and the list stays open, whereas
// remoteInterfaceEscape closes it there.
void PMPlaybackController::remoteInterfaceLeft(QObject* object)
{
    if (listShown())
        remoteInterfaceSelectParent();
    else
        _mc.windForward(false, false, false);
    repeatStep(*this, _mc, object, "remoteInterfaceLeft", &PMPlaybackController::remoteInterfaceLeft);
}

// A container as parent takes precedence: its sorted children are filtered and the siblings
// ignored. Movies must be playable and other items not online. Without such a parent the siblings
// are returned as they are, the same array and unfiltered.
ArrayPtr PMPlaybackController::remoteInterfaceItems(const ArrayPtr& siblings, const Value& forParent)
{
    const ArrayPtr result = Array::make();
    if (PMLibraryContainer* parent = PMContainer(forParent)) {
        const ArrayPtr children = parent->sortedChildren();
        for (const Value& child : children ? *children : Array()) {
            if (PMMovieRepresentationPrototype* movie = PMMovie(child)) {
                if (movie->canPlay())
                    result->append(child);
            } else if (PMLibraryItem* item = PMItem(child); item && !item->isOnlineItem()) {
                result->append(child);
            }
        }
        return result;
    }
    // The top level is recognized by pointer identity with the library's array, not by its
    // contents. Null siblings lead there too.
    if (siblings && siblings != _mc.libraryIndex().library())
        return siblings;
    const ArrayPtr top = visibleTopLevelLibraryItems();
    const PMLibraryContainerPtr temporary = _mc.temporaryStorage();
    // Only containers with a role can be left out: one with the role "Downloads" is skipped, while
    // one with an empty role stays, as do items that aren't containers.
    for (const Value& item : top ? *top : Array()) {
        // The downloads and the conversions are no place to browse from the sofa.
        if (PMLibraryContainer* container = PMContainer(item); container && !container->topLevelRole().isEmpty()
            && (container == temporary.get() || container->topLevelRole().contains(QLatin1String("Download"))))
            continue;
        result->append(item);
    }
    return result;
}

// Returns false, leaving the list alone, unless the selection is a container. One with nothing to
// show is still entered and counts as success.
bool PMPlaybackController::remoteInterfaceSelectChild()
{
    PMRemoteInterfaceWindow* window = PMRemoteInterfaceWindow::remoteInterfaceWindow();
    const Value selected = window->selectedItem();
    if (!PMContainer(selected))
        return false;
    window->setDisplayedItems(remoteInterfaceItems(nullptr, selected), selected, Value());
    return true;
}

// Returns false when the list has no parent or the parent's siblings can't be found;
// remoteInterfaceEscape then closes the list.
bool PMPlaybackController::remoteInterfaceSelectParent()
{
    PMRemoteInterfaceWindow* window = PMRemoteInterfaceWindow::remoteInterfaceWindow();
    const Value parent = window->displayedItemsParent();
    if (parent.isNull())
        return false;
    ArrayPtr ancestors;
    const ArrayPtr siblings = _mc.siblingsOfLibraryItem(parent, _mc.libraryIndex().library(), nullptr, nullptr, &ancestors);
    if (!siblings)
        return false;
    // The first ancestor is the nearest one. From the episodes of Season 1 inside Shows, the
    // parent is Season 1 and the grandparent Shows, so the children of Shows appear and Season 1
    // is passed along as the item just left. With no ancestors the grandparent is null and the
    // siblings decide the list.
    const Value grandparent = ancestors && !ancestors->isEmpty() ? ancestors->at(0) : Value();
    window->setDisplayedItems(remoteInterfaceItems(siblings, grandparent), grandparent, parent);
    return true;
}

void PMPlaybackController::remoteInterfaceEscape()
{
    if (!remoteInterfaceSelectParent())
        _mc.toggleRemoteControlInterface(nullptr);
}

// A container is opened like a step to the right, without repeating. A movie is chosen first, and
// the list is closed only if that succeeds; otherwise it stays up after the beep.
void PMPlaybackController::remoteInterfaceEnter()
{
    PMRemoteInterfaceWindow* window = PMRemoteInterfaceWindow::remoteInterfaceWindow();
    const Value selected = window->selectedItem();
    if (selected.isNull()) {
        platform::beep();
        return;
    }
    if (PMContainer(selected)) {
        remoteInterfaceSelectChild();
        return;
    }
    if (!_mc.chooseMovieRepresentation(selected, false, true, true, false)) {
        platform::beep();
        return;
    }
    _mc.toggleRemoteControlInterface(nullptr);
    // Assigned in both cases, so choosing a movie while already presenting, or with the setting
    // on, also clears an earlier request.
    setStartPresentingWhenReady(!isPresenting() && !settings().boolForKey(prefs::keys::RemoteDoesNotTriggerPresentation));
}
