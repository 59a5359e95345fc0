// The smart groups' share of the library update: every update fills, subdivides and shapes
// the smart groups it found on the thread pool, over the library as it stood; the groups
// keep what they show until the result arrives on the main thread, which takes it over
// unless a newer update has started. Owned by the main controller, made on first use; the
// controller's reset between tests drops a pending population. The work itself is the
// library upkeep's (src/library/maintenance/PMSmartGroupMaintenance.cpp).
#pragma once

#include "platform/Value.h"

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QtGlobal>

class PMMainController;
class PMLibraryContainer;

class PMSmartGroupMaintenance {
public:
    explicit PMSmartGroupMaintenance(PMMainController& controller);
    ~PMSmartGroupMaintenance();
    PMSmartGroupMaintenance(const PMSmartGroupMaintenance&) = delete;
    PMSmartGroupMaintenance& operator=(const PMSmartGroupMaintenance&) = delete;

    // Starts filling the groups from the library's shown movies at `currentDate` (seconds
    // since 1970); a population still on its way becomes obsolete.
    void startSmartGroupPopulation(const platform::Array& smartGroups, double currentDate);
    // The same once the window has drawn what is waiting to be drawn: the groups' facts are
    // taken while the main thread waits, and a change the user just made shows first.
    // Groups asked for again before then are filled once; a start in between takes them.
    void startSmartGroupPopulationAfterPaint(const platform::Array& smartGroups);
    // Waits for a pending population and takes it over now (tests, benchmarks, quitting).
    // Answers whether there was one.
    bool finishSmartGroupPopulation();
    // While set, the groups of an update wait for the next start instead of being filled:
    // the launch's load is followed at once by the update of the window just built, whose
    // population would make the load's obsolete before it could be shown.
    void setDefersPopulationToNextStart(bool defers) { _defersPopulationToNextStart = defers; }
    // A population started or waiting to start.
    bool isPopulatingSmartGroups() const;
    // A population whose job has read the movies already (a change made since is not in it).
    bool isPopulationJobOnItsWay() const;
    // Called on the worker as a population job begins, before it reads anything: lets a test
    // hold the job there while the main thread changes the library.
    static void setSmartGroupJobWillWorkForTesting(std::function<void()> hook);
    // Waits for a pending population and drops it.
    void cancelSmartGroupPopulation();
    struct SmartGroupPopulationJob;
    // Puts the job's results into the live groups (unless a newer update started since),
    // schedules the expiry and lets the window show the new content.
    void takeOverSmartGroupPopulation(const std::shared_ptr<SmartGroupPopulationJob>& job);
    // Enters the buckets below the container (subdivisions of a smart group) into the
    // library's table of containers by ID.
    void registerSmartGroupBuckets(PMLibraryContainer& container);
    // Called on the main thread after a population was taken over (tests, the window).
    void setSmartGroupsDidPopulate(std::function<void()> hook) { _smartGroupsDidPopulate = std::move(hook); }
    // The delay of the pending expiry in seconds, or -1 without one (diagnostics, tests).
    double smartGroupExpiryDelay() const { return _smartGroupExpiryDelay; }

    // The smart groups the last full update found (they are filled again after a rating change).
    const platform::Array& rebuiltSmartGroups() const { return _rebuiltSmartGroups; }
    void setRebuiltSmartGroups(const platform::Array& groups) { _rebuiltSmartGroups = groups; }

private:
    PMMainController& _controller;
    platform::Array _rebuiltSmartGroups;
    double _smartGroupExpiryDelay = -1;
    std::shared_ptr<SmartGroupPopulationJob> _smartGroupPopulationJob;
    quint64 _smartGroupPopulationGeneration = 0;
    // The groups waiting for the next start.
    bool _defersPopulationToNextStart = false;
    platform::Array _smartGroupsForNextStart;
    // The groups waiting for the window's paint, and what brings the start after it.
    platform::Array _smartGroupsAfterPaint;
    std::unique_ptr<class QObject> _afterPaint;
    void startSmartGroupPopulationWaitingForPaint();
    std::function<void()> _smartGroupsDidPopulate;
};
