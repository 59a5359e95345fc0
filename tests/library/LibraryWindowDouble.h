// A stand-in for the library window as the library sees it (its window delegate): a
// source-list selection of its own, whose counts it reports as the window's accepted
// selection does, and a record of the freezes and refreshes the upkeep asks for. Installed
// on the controller while it lives.
#pragma once

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainController.h"

#include <memory>

class LibraryWindowDouble {
public:
    struct Calls {
        int freezes = 0, unfreezes = 0, refreshesWhenRestored = 0, reloads = 0;
    };

    // Installs the double on the controller; the delegate it had is back when the double goes.
    explicit LibraryWindowDouble(PMMainController& controller)
        : _controller(controller)
        , _previous(controller.libraryUpkeep().maintenanceWindowDelegate())
        , _window(std::make_shared<Window>(controller))
    {
        controller.libraryUpkeep().setMaintenanceWindowDelegate(_window);
    }
    ~LibraryWindowDouble() { _controller.libraryUpkeep().setMaintenanceWindowDelegate(_previous); }
    LibraryWindowDouble(const LibraryWindowDouble&) = delete;
    LibraryWindowDouble& operator=(const LibraryWindowDouble&) = delete;

    const Calls& calls() const { return _window->calls; }
    // The source list's selection, as a user's click leaves it.
    bool selectLibraryItems(const platform::ArrayPtr& items) { return _window->selectLibraryItems(items); }

private:
    struct Window : PMMaintenanceWindowDelegate {
        explicit Window(PMMainController& controller) : controller(controller) {}

        bool selectLibraryItems(const platform::ArrayPtr& items) override
        {
            selected = items ? items : platform::Array::make();
            qsizetype containers = 0, files = 0;
            for (const platform::Value& v : *selected)
                if (PMLibraryItem* item = PMItem(v))
                    ++(item->isContainer() ? containers : files);
            controller.libraryWindowState().setSelectedLibraryContainerCount(containers);
            controller.libraryWindowState().setSelectedLibraryFileCount(files);
            return true;
        }
        bool selectLibraryItem(const platform::Value& item) override { return selectLibraryItems(platform::Array::make({item})); }
        platform::ArrayPtr selectedLibraryItems() override { return selected; }
        std::shared_ptr<PMLibraryContainer> selectedContainer() override
        {
            return selected->count() == 1 ? PMContainerPtr(selected->at(0)) : nullptr;
        }
        void freezeSelections() override { ++calls.freezes; }
        void unfreezeSelections() override { ++calls.unfreezes; }
        void refreshInterfaceWhenSelectionsRestored() override { ++calls.refreshesWhenRestored; }
        void reloadInterfaceAfterLibraryUpdate() override { ++calls.reloads; }

        PMMainController& controller;
        platform::ArrayPtr selected = platform::Array::make();
        Calls calls;
    };

    PMMainController& _controller;
    std::shared_ptr<PMMaintenanceWindowDelegate> _previous;
    std::shared_ptr<Window> _window;
};
