// The drop tests' fixture: a library with folders, the temporary storage and the smart
// groups' kinds, the library window's answers to a drop, and pasteboards of items or files.
#pragma once

#include "library/model/ModelFixture.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "common/MediaFixtures.h"
#include "library/maintenance/PMDropWindow.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMPasteboard.h"
#include "platform/DelayedPerform.h"
#include "platform/FilePromises.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace droptest {

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::Value;
using Op = PMMainController::PMDragOperation;
using View = PMMainController::PMLibraryView;
using TableDrop = PMMainController::PMTableViewDropOperation;

// The library window's answers to a drop, steered by the test.
class TestDropWindow final : public PMDropWindow {
public:
    // Called for each question about the column under the current event. Left unset, the window
    // answers with a null string.
    std::function<QString()> column;
    // Receives true when the progress sheet is to show and false when it is to go. Tests that
    // don't care leave it unset.
    std::function<void(bool show)> sheet;
    void showSidebarWhileDragging() override {}
    QString groupListColumnOfCurrentEvent() override { return column ? column() : QString(); }
    void updateButtons() override {}
    void reloadGroupList() override {}
    // Forwards the request to the test and keeps no state, so a test that wants to know whether
    // the sheet was ever shown must remember it itself.
    void progressSheet(bool show) override
    {
        // Calling an empty std::function throws, so the unset case is left out.
        if (sheet)
            sheet(show);
    }
};

// Builds a drag of records from inside the program. The caller must keep the result alive while it
// is used, since PMDraggingInfo is given only the bare pointer from get().
inline std::unique_ptr<QMimeData> pasteboardWithItems(std::initializer_list<Value> items)
{
    auto mime = std::make_unique<QMimeData>();
    auto array = Array::make();
    for (const Value& v : items)
        array->append(v);
    setLibraryItems(*mime, array, Value());
    return mime;
}

// Builds a drag of files as another program would offer it, in the given order and without
// checking that the files exist. Ownership is as for pasteboardWithItems.
inline std::unique_ptr<QMimeData> pasteboardWithFiles(const QStringList& paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    // Qt stores URLs under the type text/uri-list, the type the tests of accepted drops name
    // directly.
    mime->setUrls(urls);
    return mime;
}

// Containers are skipped, so the result can be shorter than items and its indexes need not match.
// The array must not be null.
inline QStringList pathsOf(const ArrayPtr& items)
{
    QStringList paths;
    for (const Value& v : *items)
        if (PMMovieRepresentationPrototype* m = PMMovie(v))
            paths << m->path();
    return paths;
}

// Accepts null, because a playlist without a list of proxies has no array to give; the result is
// then empty.
inline QStringList idsOf(const ArrayPtr& ids)
{
    QStringList result;
    if (ids)
        for (const Value& v : *ids)
            result << v.string();
    return result;
}

// One tiny movie made by ffmpeg, linked under many names.
inline QStringList linkedClips(const QString& folder, int count, const QString& stem = QStringLiteral("clip"))
{
    // Static, so ffmpeg runs once per process however many tests ask for clips.
    static QString tiny;
    if (tiny.isEmpty()) {
        tiny = testsupport::makeTempDir(QStringLiteral("tiny")) + QStringLiteral("/tiny.mp4");
        // A single black frame of 16 by 16 pixels is enough to be a real movie file and keeps the
        // run short.
        testsupport::media::runFFmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=black:s=16x16:d=0.1"),
            QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), tiny});
    }
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        // The number is padded to four digits, as in "clip 0007.mp4", so that sorting by name
        // gives the numeric order up to 9999. Tests compare the import's order with this list.
        const QString path = folder + QStringLiteral("/%1 %2.mp4").arg(stem).arg(n, 4, 10, QLatin1Char('0'));
        std::error_code error;
        // Hard links make a thousand movie files without copying any data. They have to be on the
        // same file system as the first file, and a name already taken is an error.
        std::filesystem::create_hard_link(tiny.toStdString(), path.toStdString(), error);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a list cannot do.
        EXPECT_FALSE(error) << error.message();
        paths << path;
    }
    return paths;
}

class DropTest : public ModelTest {
protected:
    // The import controller, the window state and the user defaults outlive a single test, so they
    // are put back before each one. With the move and copy defaults removed, external drops are
    // linked.
    void SetUp() override
    {
        ModelTest::SetUp();
        c().importController().resetDropStateForTesting();
        c().libraryWindowState().resetShownGroupForTesting();
        for (const char* key : {"Move/Copy To Library", "Move/Copy To Library Mode", "Library Path"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
        platform::setPromisedFilesReceiver(nullptr);
    }
    // Clears the drop state again and then lets the base class finish, in the reverse order of
    // SetUp. The receiver has to go because tests install lambdas that refer to their own local
    // variables.
    void TearDown() override
    {
        c().importController().resetDropStateForTesting();
        c().libraryWindowState().resetShownGroupForTesting();
        platform::setPromisedFilesReceiver(nullptr);
        ModelTest::TearDown();
    }
    static PMMainController& c() { return mainController(); }
    static Value v(const PMLibraryContainerPtr& x) { return Value(x); }
    static Value v(const PMMovieRepresentationOriginalPtr& x) { return Value(x); }

    // Movies section: A {a1, a2, a3}, B {b1}, loose; temporary storage: t1; smart groups
    // storage: playlist P (static, lists a1), smart group G, subdivision D (Genre Drama),
    // playlists folder F.
    void buildLibrary()
    {
        // Six records with a path each. Tests that count the paths of the whole library rely on
        // this number, for instance 1000 + 6.
        a1 = movie(QStringLiteral("a1"));
        a2 = movie(QStringLiteral("a2"));
        a3 = movie(QStringLiteral("a3"));
        b1 = movie(QStringLiteral("b1"));
        loose = movie(QStringLiteral("loose"));
        t1 = movie(QStringLiteral("t1"));
        A = folder(QStringLiteral("A"), {v(a1), v(a2), v(a3)});
        B = folder(QStringLiteral("B"), {v(b1)});
        movies = library({v(A), v(B), v(loose)});
        T = c().temporaryStorage();
        T->rawChildren()->append(v(t1));
        S = c().smartGroupStorage();
        // The playlist gets both its child, a proxy of a1, and the matching ID in its list. The
        // two have to agree, as dropping on the playlist changes both.
        P = folder(QStringLiteral("P"), {Value(a1->staticPlaylistProxy())});
        P->setValue(QStringLiteral("Static Proxies"), Value(Array::make({a1->uniqueLibraryID()})));
        G = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("G")}, {QStringLiteral("Smart"), true}});
        D = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("D")}, {QStringLiteral("Smart"), true}, {QStringLiteral("Subdivision"), true}});
        // The subdivision stands for the tag Genre with the value Drama. A movie dropped on it
        // receives this tag.
        auto tag = platform::Dictionary::make();
        tag->setValue(QStringLiteral("Tag"), QStringLiteral("Genre"));
        tag->setValue(QStringLiteral("Values"), Value(Array::make({QStringLiteral("Drama")})));
        auto branch = platform::Dictionary::make();
        branch->setValue(QStringLiteral("genre"), Value(tag));
        D->setValue(QStringLiteral("Subdivision Branch"), Value(Array::make({Value(branch)})));
        F = folder(QStringLiteral("F"));
        // This flag is what sets F apart from an ordinary folder: smart groups may be moved into
        // it.
        F->setValue(QStringLiteral("Smart Playlists Folder"), true);
        for (const Value& x : {v(P), v(G), v(D), v(F)})
            S->rawChildren()->append(x);
        // Everything above was put together by hand through rawChildren(), so the library has to
        // look at it afresh before a test starts.
        c().invalidateLibraryDependencies();
    }
    // Asks which operation a drag of items would get, without carrying it out. playlist is the
    // optional place for the container in which a new playlist would be made; an index of -1 means
    // on the parent, not between its children.
    int rule(std::initializer_list<Value> items, const PMLibraryContainerPtr& parent, qsizetype index, View outline = View::None,
             PMLibraryContainerPtr* playlist = nullptr)
    {
        auto array = Array::make();
        for (const Value& x : items)
            array->append(x);
        return c().operationForDraggingLibraryItems(array, parent, index, outline, playlist);
    }

    // Null until buildLibrary() has run; tests that need no library leave them so.
    PMMovieRepresentationOriginalPtr a1, a2, a3, b1, loose, t1;
    PMLibraryContainerPtr A, B, movies, T, S, P, G, D, F;
};

} // namespace droptest
