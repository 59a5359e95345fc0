// A library update followed by the interface refresh while a container of 20,000 movies is
// shown: the derived tables rebuilt, the source list reloaded, and the refresh that records
// the selection, gathers and sorts the container's content, fills the grid (a 1600 x 1000
// viewport), sets the header's controls and tiles the grid.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMMovieRepresentation.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include "BenchLibrary.h"
#include "BenchSupport.h"
#include "library/model/PMLibraryWindowState.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>

using platform::Value;

namespace {

constexpr int kChildren = 20000;

// The window controller receives plain pointers to these widgets, so this struct must keep them
// alive for as long as the controller may use them.
struct Library {
    PMLibraryContainerPtr folder;
    std::unique_ptr<PMGroupView> grid;
    std::unique_ptr<QLineEdit> searchField;
    std::unique_ptr<QSlider> slider;
};

Library& library()
{
    // Built on the first call and never deleted, so the widgets are not destroyed by static
    // clean-up after the QApplication has gone. The first call must come from a benchmark body,
    // since widgets can only be made once the QApplication exists.
    static Library* shared = [] {
        auto* lib = new Library;
        PMMainController& c = mainController();
        c.resetForTesting();
        c.libraryLifecycle().registerDefaultSettings();
        lib->folder = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Everything")}});
        for (int i = 0; i < kChildren; ++i) {
            lib->folder->rawChildren()->append(Value(benchsupport::gridMovie(QStringLiteral("/media/bench/Movie %1.mov").arg(i), i)));
        }
        c.pellisSourceStorageSection()->rawChildren()->append(Value(lib->folder));
        // The movies and the folder went straight into the raw child lists, so the derived tables
        // are invalidated once here, after the last of them.
        c.invalidateLibraryDependencies();

        lib->grid = std::make_unique<PMGroupView>();
        // The grid is never shown, so this call alone gives it the size that its tiling works
        // with.
        lib->grid->resize(1600, 1000);
        c.libraryWindowController().setGroupView(lib->grid.get());
        lib->searchField = std::make_unique<QLineEdit>();
        c.libraryWindowController().setSearchField(lib->searchField.get());
        lib->slider = std::make_unique<QSlider>(Qt::Horizontal);
        lib->slider->setRange(50, 500);
        c.libraryWindowController().setPreviewSizeSlider(lib->slider.get());
        // Selecting comes last, when the folder is in the section and the grid, search field and
        // slider are known to the controller.
        c.selectLibraryItem(Value(lib->folder));
        return lib;
    }();
    return *shared;
}

void BM_LibraryUpdateAndRefresh(benchmark::State& state)
{
    // Fetched before the loop, so that building 20,000 movies is not timed. Whichever benchmark
    // runs first pays for it, and the other shares the result.
    Library& lib = library();
    PMMainController& c = mainController();
    for (auto _ : state)
        c.updateLibraryAndInvalidateDependencies(true, false, true);
    // Read after the loop, outside the timing. Comparing the two counters shows whether the grid
    // was filled from the container's content.
    state.counters["tiles"] = double(lib.grid->proxies().size());
    state.counters["movies"] = double(c.libraryWindowState().groupMovieItems()->count());
}
BENCHMARK(BM_LibraryUpdateAndRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh alone, for comparison.
void BM_InterfaceRefresh(benchmark::State& state)
{
    Library& lib = library();
    PMMainController& c = mainController();
    for (auto _ : state)
        c.updateUserInterface();
    // The same counter as above, so that the two times can be compared for an equal number of
    // tiles.
    state.counters["tiles"] = double(lib.grid->proxies().size());
}
BENCHMARK(BM_InterfaceRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
