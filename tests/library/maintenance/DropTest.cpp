// Drops on the source list, the grid and the list: which operation each drop gets, where
// it lands, and what the import does to the library.
#include "library/maintenance/DropFixture.h"

using namespace droptest;

// The switch comes first and the mode counts only when it is on. With the switch off or unset the
// drop is a link even if the mode says 1; with it on, 1 copies, and both 0 and 2 move.
TEST_F(DropTest, ExternalDropsAreLinkedUnlessMovedOrCopiedToTheLibrary)
{
    // A null Value stands for a default that was never set, which is a different case from false.
    struct Case {
        Value moveCopy, mode;
        int expected;
    } cases[] = {{Value(), Value(), Op::PMDragOperationLink}, {false, 1, Op::PMDragOperationLink}, {true, 1, Op::PMDragOperationCopy},
                 {true, 0, Op::PMDragOperationMove}, {true, 2, Op::PMDragOperationMove}};
    for (const Case& k : cases) {
        // Both defaults are written for each case, because what the previous case stored would
        // otherwise still count.
        setDefault(QStringLiteral("Move/Copy To Library"), k.moveCopy);
        setDefault(QStringLiteral("Move/Copy To Library Mode"), k.mode);
        EXPECT_EQ(c().externalDragOperation(), k.expected) << k.moveCopy.description().toStdString() << " " << k.mode.description().toStdString();
    }
}

// The answer depends on the types offered, on the container under the pointer and on the
// strictness default. No data is needed for it, so the test passes bare type names.
TEST_F(DropTest, ExternalDropsAreAcceptedOnLibraryAndTemporaryContainersAndSubdivisionsOnly)
{
    buildLibrary();
    const QStringList files = {QStringLiteral("text/uri-list")};
    // Read the rows in groups: first the containers with plain files, then the strictness, then
    // the types. At strictness 0 a subdivision accepts files and a smart group does not; -1 lets
    // the smart group accept them, 1 makes the subdivision refuse.
    struct Case {
        PMLibraryContainerPtr parent;
        QStringList types;
        long long strictness;
        bool expected;
        const char* what;
    } cases[] = {
        {A, files, 0, true, "library folder"},
        {T, files, 0, true, "temporary storage"},
        {nullptr, files, 0, true, "no parent"},
        {c().downloadStorage(), files, 0, false, "downloads storage"},
        {P, files, 0, false, "static playlist"},
        {D, files, 0, true, "subdivision"},
        {G, files, 0, false, "smart group"},
        {G, files, -1, true, "smart group, lenient"},
        {D, files, 1, false, "subdivision, strict"},
        {A, {QStringLiteral("text/plain")}, 0, false, "plain text"},
        {A, {platform::filesPromisePasteboardType()}, 0, true, "file promise"},
        {A, {PMImportController::trackListPasteboardType()}, 0, true, "track list"},
        {A, {QStringLiteral("text/uri-list"), PMImportController::imageViewSourcePasteboardType()}, 0, false, "image view drag"},
    };
    for (const Case& k : cases) {
        // Set for each row, since the default lasts beyond the loop step and would change the
        // answer for later rows.
        setDefault(QStringLiteral("Drag & Drop Strictness"), k.strictness);
        EXPECT_EQ(c().shouldDragExternalItemsWithTypes(k.types, k.parent), k.expected) << k.what;
    }
}

// A drag that started in the image view carries a marker type. The marker overrules the file URLs
// beside it, which these views would otherwise accept on a library folder.
TEST_F(DropTest, ImageViewDragsAreRefusedOnEveryView)
{
    buildLibrary();
    auto mime = pasteboardWithFiles({QStringLiteral("/tmp/x.mov")});
    // The data is empty on purpose: the presence of the type is enough to refuse the drag.
    mime->setData(PMImportController::imageViewSourcePasteboardType(), QByteArray());
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    // A takes ordinary files, as the test above shows, so the refusals below can only come from
    // the marker.
    c().libraryWindowState().setGroupItemsParent(A);
    EXPECT_EQ(c().validateGroupViewDrop(info), 0);
    // 0 is the operation "none". Each view has its own way of validating, so each is asked in
    // turn.
    qsizetype row = 1;
    TableDrop op = TableDrop::Above;
    EXPECT_EQ(c().tableView(PMMainController::PMLibraryView::GroupList, info, &row, &op), 0);
    // The outline view gets pointers because validation may point the drop to another item or
    // position; -1 means on the item itself.
    PMLibraryContainerPtr item = A;
    qsizetype child = -1;
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &item, &child), 0);
    // No row may be left marked as the target after the refusals.
    EXPECT_EQ(c().draggingDestinationDropOnRow(), -1);
}

// The table of operations for library items dragged inside the program.
TEST_F(DropTest, OperationsForDraggedLibraryItems)
{
    buildLibrary();
    // A proxy stands for b1 and is put beside it in B. Moving the proxy means moving its original,
    // which the default about originals can forbid.
    const Value proxyOfB1(b1->proxy());
    B->rawChildren()->append(proxyOfB1);
    c().invalidateLibraryDependencies();
    // index is the child before which the items would land, or -1 for a drop on the parent.
    // outline tells which view asks, and displayMode matters only for drops between children in
    // the source list.
    struct Case {
        std::vector<Value> items;
        PMLibraryContainerPtr parent;
        qsizetype index;
        View outline;
        const char* preventProxies;
        long long displayMode;
        int expected;
        const char* what;
    };
    // For the first rows, A holds a1, a2, a3. Dropping a2 at index 1 or 2 puts it back where it
    // is, so both are refused; index 0 changes the order and is a move. On A itself, a2 alone is
    // refused, but together with b1 there is something to move.
    const Case cases[] = {
        {{v(a2)}, A, 1, View::None, nullptr, 0, 0, "just before itself"},
        {{v(a2)}, A, 2, View::None, nullptr, 0, 0, "just after itself"},
        {{v(a2)}, A, 0, View::None, nullptr, 0, Op::PMDragOperationMove, "to the front of its parent"},
        {{v(a2)}, A, -1, View::None, nullptr, 0, 0, "on its own parent"},
        {{v(a2), v(b1)}, A, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "on the parent of some"},
        {{v(b1)}, A, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "to another folder"},
        {{v(t1)}, A, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "out of the temporary storage"},
        {{proxyOfB1}, A, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "a proxy"},
        {{proxyOfB1}, A, -1, View::None, "yes", 0, 0, "a proxy, prevented"},
        {{v(b1)}, P, -1, View::None, nullptr, 0, Op::PMDragOperationCopy, "into a static playlist"},
        {{v(b1)}, S, 0, View::None, nullptr, 0, 0, "between the smart groups"},
        {{v(b1)}, G, -1, View::None, nullptr, 0, 0, "on a smart group"},
        {{v(b1)}, D, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "on a subdivision"},
        {{v(b1)}, nullptr, -1, View::None, nullptr, 0, 0, "nowhere"},
        {{v(b1)}, A, 1, View::LibraryList, nullptr, 0, 0, "between source-list children, mode 0"},
        {{v(b1)}, A, 1, View::LibraryList, nullptr, 1, Op::PMDragOperationMove, "between source-list children, mode 1"},
        {{v(a1)}, T, 1, View::LibraryList, nullptr, 0, Op::PMDragOperationMove, "between temporary children, mode 0"},
        {{v(a1)}, T, 1, View::LibraryList, nullptr, 2, 0, "between temporary children, mode 2"},
        {{v(B)}, A, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "a folder into a folder"},
        {{v(A)}, A, -1, View::None, nullptr, 0, 0, "a folder into itself"},
        {{v(movies)}, A, -1, View::None, nullptr, 0, 0, "the movies section"},
        {{v(T)}, A, -1, View::None, nullptr, 0, 0, "a storage"},
        {{v(B)}, P, -1, View::None, nullptr, 0, 0, "a folder with movies into the smart groups"},
        {{v(G)}, F, -1, View::None, nullptr, 0, Op::PMDragOperationMove, "a smart group into a playlists folder"},
        {{v(G)}, A, -1, View::None, nullptr, 0, 0, "a smart group into the library"},
        {{v(D)}, F, -1, View::None, nullptr, 0, 0, "a subdivision"},
    };
    for (const Case& k : cases) {
        // A null Value removes the effect of an earlier row, so only the row that says "yes" runs
        // with proxies prevented.
        setDefault(QStringLiteral("Prevent Moving Of Originals Via Proxy"), k.preventProxies ? Value(true) : Value());
        setDefault(QStringLiteral("Source List Display Mode"), k.displayMode);
        auto items = Array::make();
        for (const Value& x : k.items)
            items->append(x);
        // The last argument is null: the table asks for the operation alone, without offering a
        // place for a new playlist.
        EXPECT_EQ(c().operationForDraggingLibraryItems(items, k.parent, k.index, k.outline, nullptr), k.expected) << k.what;
    }
    // Drops on the "Smart Groups" row make a playlist there.
    PMLibraryContainerPtr playlist;
    // The drop on the smart groups' storage itself is a copy, because the new playlist refers to
    // the movies and they stay where they are. The storage is returned as the place for it.
    EXPECT_EQ(rule({v(a1)}, S, -1, View::LibraryList, &playlist), Op::PMDragOperationCopy);
    EXPECT_EQ(playlist, S);
    // Reset so that the next check proves that the call wrote the pointer again.
    playlist = nullptr;
    // With a place for a playlist offered, a drop on no parent ends in the smart groups' storage
    // too. The "nowhere" row of the table offers none and is refused.
    EXPECT_EQ(rule({v(a1)}, nullptr, -1, View::None, &playlist), Op::PMDragOperationCopy);
    EXPECT_EQ(playlist, S);
    // An empty drag has nothing to move, even onto a folder that takes movies.
    EXPECT_EQ(rule({}, A, -1), 0);
}

// The view shows the children sorted or filtered, while a drop has to be stored in the raw order.
// The index is translated by looking up the shown child at that position in the raw array.
TEST_F(DropTest, RawDropIndexFollowsTheDisplayedChildren)
{
    const auto x = movie(QStringLiteral("x")), y = movie(QStringLiteral("y")), z = movie(QStringLiteral("z")), w = movie(QStringLiteral("w"));
    // y is in the raw array but not shown, and the two shown items are in the opposite order, so a
    // shown index is never by chance the right raw one.
    const ArrayPtr raw = Array::make({v(x), v(y), v(z)});
    const ArrayPtr shown = Array::make({v(z), v(x)});
    // A negative index becomes 0. Shown index 0 is z, which is at 2 in the raw array; shown index
    // 1 is x, at 0.
    EXPECT_EQ(PMMainController::dropIndexInRawArray(raw, -3, shown), 0);
    EXPECT_EQ(PMMainController::dropIndexInRawArray(raw, 0, shown), 2);
    EXPECT_EQ(PMMainController::dropIndexInRawArray(raw, 1, shown), 0);
    // Index 2 is past the last shown child, so the drop goes to the end of the raw array, after
    // its three items.
    EXPECT_EQ(PMMainController::dropIndexInRawArray(raw, 2, shown), 3);
    // w is shown but has no place in the raw array; the result falls back to 0.
    EXPECT_EQ(PMMainController::dropIndexInRawArray(raw, 0, Array::make({v(w)})), 0);
}

// 1,000 files dropped on the grid: each once and in order; again: nothing new; a drag
// that fails part-way through its items changes nothing.
TEST_F(DropTest, ThousandFilesAreAddedOnceInOrder)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("thousand"));
    const QStringList files = linkedClips(dir, 1000);
    QStringList shuffled = files;
    // The files are offered in reverse, so the order found later must come from the import's own
    // sorting by name.
    std::reverse(shuffled.begin(), shuffled.end());
    // The new folder is empty, which lets the test compare its whole content with the list of
    // files.
    const PMLibraryContainerPtr target = folder(QStringLiteral("Target"));
    movies->rawChildren()->append(v(target));
    c().invalidateLibraryDependencies();
    c().libraryWindowState().setGroupItemsParent(target);

    auto mime = pasteboardWithFiles(shuffled);
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    // SetUp removed the defaults for moving and copying, so files from outside are only linked.
    EXPECT_EQ(c().validateGroupViewDrop(info), Op::PMDragOperationLink);
    ASSERT_TRUE(c().acceptGroupViewDrop(info));
    EXPECT_EQ(pathsOf(target->rawChildren()), files);
    // The import suppresses the check for files outside the library while it works. The level has
    // to be back at 0, or the check would stay off from then on.
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 0);

    auto again = pasteboardWithFiles(files);
    // Only the result is looked at, not the return value: the files are known by their paths and
    // must not get second records.
    c().acceptGroupViewDrop({again.get(), View::None});
    EXPECT_EQ(pathsOf(target->rawChildren()), files);
    // The thousand new paths and the six records of buildLibrary().
    EXPECT_EQ(c().libraryIndex().movieRepresentationsByPath().size(), 1000 + 6);

    // Every record and, in the middle, the movies section, which may not move.
    auto dragged = Array::make();
    // The records are copied into an array of their own. Inserting into the target's children
    // instead would change the very list that has to stay the same.
    for (const Value& x : *target->rawChildren())
        dragged->append(x);
    // Placed in the middle so that 500 valid items come before it. An import that moved items one
    // by one and stopped here would leave half of them in B.
    dragged->insert(500, v(movies));
    auto internal = std::make_unique<QMimeData>();
    setLibraryItems(*internal, dragged, Value());
    const PMMainController::PMDraggingInfo internalInfo{internal.get(), View::GroupView};
    // The whole drop fails and neither folder changes: the target keeps its thousand in order, and
    // B still has just b1.
    EXPECT_FALSE(c().dropFileURLs({}, &internalInfo, -1, B->rawChildren(), B, true));
    EXPECT_EQ(pathsOf(target->rawChildren()), files);
    EXPECT_EQ(names(B->rawChildren()), QStringList({QStringLiteral("b1")}));
    // The failing path has to release the suppression as well.
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 0);
}

// Adding by the open panel passes URLs and no dragging info. New files get records, while a file
// already waiting in the temporary storage brings its existing record along.
TEST_F(DropTest, OpenPanelAddPlacesNewFilesAndTakesThemOutOfTheTemporaryStorage)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("add"));
    const QStringList files = linkedClips(dir, 3, QStringLiteral("add"));
    // The second file sits in the temporary storage already (twice).
    const auto inTemporary = PMMovieRepresentationOriginal::movieRepresentationWithPath(files[1]);
    T->rawChildren()->append(v(inTemporary));
    const auto folderInTemporary = folder(QStringLiteral("T sub"), {Value(PMMovieRepresentationOriginal::movieRepresentationWithPath(files[1]))});
    T->rawChildren()->append(v(folderInTemporary));
    c().invalidateLibraryDependencies();

    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    // Index 1 is between a1 and a2, so a1 has to stay in front and a2 and a3 follow the added
    // files.
    ASSERT_TRUE(c().dropFileURLs(urls, nullptr, 1, A->rawChildren(), A, false));
    EXPECT_EQ(names(A->rawChildren()).first(), QStringLiteral("a1"));
    // The new files first, then the one that leaves the temporary storage, with its record.
    EXPECT_EQ(pathsOf(A->rawChildren()).mid(1, 3), QStringList({files[0], files[2], files[1]}));
    // It is the same record and not a new one with the same path, so what was stored with it is
    // kept.
    EXPECT_TRUE(PMIsSameItem(A->rawChildren()->at(3), v(inTemporary)));
    // Both records have left the temporary storage, but the folder that held one of them remains,
    // now empty.
    EXPECT_EQ(names(T->rawChildren()), QStringList({QStringLiteral("t1"), QStringLiteral("T sub")}));
    EXPECT_TRUE(folderInTemporary->rawChildren()->isEmpty());

    // Known files only: nothing new, and the "Add" fails.
    EXPECT_FALSE(c().dropFileURLs(urls, nullptr, -1, A->rawChildren(), A, false));
    EXPECT_EQ(A->rawChildren()->count(), 6);
}

// A subdivision is a view by tag and cannot hold files itself. Files dropped on it are stored
// among the downloads and tagged so that they appear in it.
TEST_F(DropTest, FilesOnASubdivisionGoToTheDownloadsWithItsTags)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("sub"));
    const QStringList files = linkedClips(dir, 2, QStringLiteral("sub"));
    // The drop on the grid takes its target from the group that is shown, so this line decides
    // where the files go.
    c().libraryWindowState().setGroupItemsParent(D);
    auto mime = pasteboardWithFiles(files);
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    EXPECT_EQ(c().validateGroupViewDrop(info), Op::PMDragOperationLink);
    ASSERT_TRUE(c().acceptGroupViewDrop(info));
    const ArrayPtr downloads = c().downloadsContainer()->rawChildren();
    // Fatal, because the loop starts two before the end and would begin at a negative index with
    // fewer children.
    ASSERT_GE(downloads->count(), 2);
    // Only the last two children are looked at, as the container may hold others from before.
    for (qsizetype n = downloads->count() - 2; n < downloads->count(); ++n) {
        PMMovieRepresentationPrototype* m = PMMovie(downloads->at(n));
        ASSERT_TRUE(m);
        // The map is keyed by the lowercase value, so the subdivision's "Drama" is found as
        // "drama".
        EXPECT_TRUE(m->valuesByLowercaseValueForTag(QStringLiteral("Genre"))->contains(QStringLiteral("drama")));
    }
    c().libraryWindowState().setGroupItemsParent(G);
    // G carries no tags to hand on, so files are refused on it, unlike on the subdivision.
    EXPECT_EQ(c().validateGroupViewDrop(info), 0);

    // Library items dropped on the shown subdivision take its tags and stay where they are.
    c().libraryWindowState().setGroupItemsParent(D);
    auto internal = pasteboardWithItems({v(a2)});
    const PMMainController::PMDraggingInfo internalInfo{internal.get(), View::GroupView};
    // The operation is called a move although the record does not leave A. Setting the tag is all
    // that happens, as the count of three shows.
    EXPECT_EQ(c().validateGroupViewDrop(internalInfo), Op::PMDragOperationMove);
    ASSERT_TRUE(c().acceptGroupViewDrop(internalInfo));
    EXPECT_TRUE(a2->valuesByLowercaseValueForTag(QStringLiteral("Genre"))->contains(QStringLiteral("drama")));
    EXPECT_EQ(A->rawChildren()->count(), 3);
}

// Dropping a folder makes a container with the folder's name and puts the movies found in it
// inside, instead of adding them loose to the target.
TEST_F(DropTest, FoldersBecomeContainers)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("outer"));
    QDir().mkpath(dir + QStringLiteral("/Season"));
    linkedClips(dir + QStringLiteral("/Season"), 2, QStringLiteral("episode"));
    auto mime = pasteboardWithFiles({dir + QStringLiteral("/Season")});
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    ASSERT_TRUE(c().dropFileURLs({}, &info, -1, B->rawChildren(), B, true));
    // B holds b1 and one new container. Loose episodes would have given three children.
    ASSERT_EQ(B->rawChildren()->count(), 2);
    PMLibraryContainer* season = PMContainer(B->rawChildren()->at(1));
    // The pointer is null when the child is not a container, and it is dereferenced on the next
    // lines.
    ASSERT_TRUE(season);
    EXPECT_EQ(season->value(QStringLiteral("Name")).string(), QStringLiteral("Season"));
    EXPECT_EQ(season->rawChildren()->count(), 2);
}

// A dropped folder whose entries lead to the same file more than once (a link beside it,
// a link to the folder itself) adds each file once, under its own path; a subfolder whose
// name is not UTF-8 is entered like any other.
TEST_F(DropTest, EachFileOfADroppedFolderIsAddedOnceUnderItsOwnPath)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("outer")) + QStringLiteral("/Season");
    QDir().mkpath(dir);
    const QString own = linkedClips(dir, 1, QStringLiteral("a")).first();
    const QByteArray native = platform::encodeFileName(dir);
    // The single byte E9 is not valid UTF-8. The folder is made with system calls on raw bytes, so
    // that no conversion on the way can alter the name.
    const QByteArray latin = native + "/Caf\xE9";
    ASSERT_EQ(::mkdir(latin.constData(), 0755), 0);
    // A hard link is a second real entry and not a reference to the first. It has a path of its
    // own and counts as a second file, in contrast to the symbolic links below.
    ASSERT_EQ(::link(platform::encodeFileName(own).constData(), (latin + "/b.mp4").constData()), 0);
    // The path as the program will hold it, decoded the same way, so that it can be compared with
    // the record's path.
    const QString inLatin = platform::decodeFileName(latin + "/b.mp4");
    // Sorted before the file, the link would otherwise be taken first.
    ASSERT_EQ(::symlink(platform::encodeFileName(own).constData(), (native + "/0 link.mp4").constData()), 0);
    // A link to the folder itself, and below it one from the subfolder to its parent. Followed
    // blindly, either would make the walk go round without end.
    ASSERT_EQ(::symlink(".", (native + "/loop").constData()), 0);
    ASSERT_EQ(::symlink("..", (latin + "/up").constData()), 0);

    auto mime = pasteboardWithFiles({dir});
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    ASSERT_TRUE(c().dropFileURLs({}, &info, -1, B->rawChildren(), B, true));
    // b1 and the new container; the folder is entered once, whatever links point back to it.
    ASSERT_EQ(B->rawChildren()->count(), 2);
    PMLibraryContainer* season = PMContainer(B->rawChildren()->at(1));
    ASSERT_TRUE(season);
    // Five entries lie on the disk, but just two children are expected: the file and the
    // subfolder. The links add neither a movie nor a container.
    ASSERT_EQ(season->rawChildren()->count(), 2);
    PMLibraryContainer* cafe = nullptr;
    PMMovieRepresentationPrototype* record = nullptr;
    // Picks the first container and the first movie without relying on which of them comes first.
    for (const Value& child : *season->rawChildren()) {
        cafe = cafe ? cafe : PMContainer(child);
        record = record ? record : PMMovie(child);
    }
    ASSERT_TRUE(cafe);
    // Encoding the name gives back the original byte, so nothing was lost or replaced on the way
    // into the library.
    EXPECT_EQ(platform::encodeFileName(cafe->value(QStringLiteral("Name")).string()), QByteArray("Caf\xE9"));
    EXPECT_EQ(pathsOf(cafe->rawChildren()), QStringList{inLatin});
    ASSERT_TRUE(record);
    // The record names the file's own path and not that of the link sorted before it.
    EXPECT_EQ(record->path(), own);
    c().invalidateLibraryDependencies();
    EXPECT_EQ(c().libraryIndex().movieRepresentationsByPath().size(), 6 + 2); // the library's six and the two files
}

// Takes the other kinds of data a drag can bring through dropFileURLs: a track list, a broken one,
// web and refused addresses, and promised files. A and B collect the results, so the later checks
// count on what the earlier drops added.
TEST_F(DropTest, OtherSourcesTrackListsPlainURLsAndPromises)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("sources"));
    const QStringList files = linkedClips(dir, 2, QStringLiteral("track"));

    // The music application's track list.
    auto tracks = platform::Dictionary::make();
    for (int n = 0; n < 2; ++n) {
        auto track = platform::Dictionary::make();
        track->setValue(QStringLiteral("Location"), QUrl::fromLocalFile(files[n]).toString());
        tracks->setValue(QString::number(n), Value(track));
    }
    auto bad = platform::Dictionary::make();
    // A location that is a number cannot be a URL. This track has to be passed over without
    // spoiling the two good ones.
    bad->setValue(QStringLiteral("Location"), 42);
    tracks->setValue(QStringLiteral("bad"), Value(bad));
    auto root = platform::Dictionary::make();
    root->setValue(QStringLiteral("Tracks"), Value(tracks));
    QMimeData trackList;
    trackList.setData(PMImportController::trackListPasteboardType(), platform::writeXMLPropertyList(Value(root)));
    const PMMainController::PMDraggingInfo trackInfo{&trackList, View::None};
    // Checks the reading on its own before the drop: three tracks go in and two locations come
    // out.
    EXPECT_EQ(PMImportController::trackListLocations(trackList.data(PMImportController::trackListPasteboardType())).size(), 2);
    ASSERT_TRUE(c().dropFileURLs({}, &trackInfo, -1, B->rawChildren(), B, true));
    // The first child is b1, which was there before; the two tracks follow in their order.
    EXPECT_EQ(pathsOf(B->rawChildren()).mid(1), files);
    QMimeData garbage;
    // Starts like a binary property list but cannot be read as one. The drop must fail cleanly
    // instead of adding anything.
    garbage.setData(PMImportController::trackListPasteboardType(), QByteArray("bplist00garbage"));
    const PMMainController::PMDraggingInfo garbageInfo{&garbage, View::None};
    EXPECT_FALSE(c().dropFileURLs({}, &garbageInfo, -1, B->rawChildren(), B, true));

    // A web address.
    QMimeData web;
    // The address contains an encoded space. The record must keep it as it was, neither decoded
    // nor encoded a second time.
    web.setUrls({QUrl(QStringLiteral("https://example.org/a%20clip.mp4"))});
    const PMMainController::PMDraggingInfo webInfo{&web, View::None};
    ASSERT_TRUE(c().dropFileURLs({}, &webInfo, -1, A->rawChildren(), A, true));
    // A had three movies, so the new record is at index 3.
    EXPECT_EQ(PMMovie(A->rawChildren()->at(3))->URL(), QUrl(QStringLiteral("https://example.org/a%20clip.mp4")));

    // Neither scheme can be taken up as a movie address. The count after the loop, three movies
    // and the one web record, shows that no record was made for them.
    for (const char* refused : {"javascript:alert(1)", "smb://server/share/a.mp4"}) {
        QMimeData other;
        other.setUrls({QUrl(QString::fromUtf8(refused))});
        const PMMainController::PMDraggingInfo otherInfo{&other, View::None};
        EXPECT_FALSE(c().dropFileURLs({}, &otherInfo, -1, A->rawChildren(), A, true)) << refused;
    }
    EXPECT_EQ(A->rawChildren()->count(), 4);

    // Promised files: written into the temporary storage folder; names that would leave
    // it are refused; a web location is no promise.
    QStringList offered;
    // Plays the program that keeps its promise: it writes one file into the destination and
    // reports four names. Three of them would lead out of the folder or name no file directly in
    // it.
    platform::setPromisedFilesReceiver([&](const QMimeData&, const QString& destination) {
        linkedClips(destination, 1, QStringLiteral("promised"));
        return QStringList{QStringLiteral("promised 0000.mp4"), QStringLiteral("../escape.mp4"), QStringLiteral(".."), QStringLiteral("a/b.mp4")};
    });
    QMimeData promise;
    // The promise lists file types and no names; the names are known only after the receiver has
    // run.
    promise.setData(platform::filesPromisePasteboardType(), QByteArray("<array><string>mp4</string></array>"));
    const PMMainController::PMDraggingInfo promiseInfo{&promise, View::None};
    // Has to exist before the drop, as it is the messages of the drop that are counted.
    testsupport::LogCapture log;
    ASSERT_TRUE(c().dropFileURLs({}, &promiseInfo, -1, T->rawChildren(), T, true));
    // The promised file is appended, so its record is the last child of the temporary storage.
    const QString promised = PMMovie(T->rawChildren()->values().back())->path();
    // The argument false asks for the folder's path without creating it; the drop has already done
    // so.
    EXPECT_TRUE(promised.startsWith(c().temporaryStoragePathByCreatingIfNecessary(false) + u'/'));
    EXPECT_TRUE(promised.endsWith(QStringLiteral("/promised 0000.mp4")));
    // One message for each refused name: "../escape.mp4", ".." and "a/b.mp4".
    EXPECT_EQ(log.lines().filter(QStringLiteral("refusing promised file name")).count(), 3);
    QMimeData webloc;
    // A promise of type webloc would give a file holding an address and no movie, so the drop is
    // refused.
    webloc.setData(platform::filesPromisePasteboardType(), QByteArray("<array><string>webloc</string></array>"));
    const PMMainController::PMDraggingInfo weblocInfo{&webloc, View::None};
    EXPECT_FALSE(c().dropFileURLs({}, &weblocInfo, -1, T->rawChildren(), T, true));
}

// A drag that offers a web address and promised files: the address, unless the user
// prefers the promised files.
TEST_F(DropTest, PromisedFilesWinOverAURLOnlyWhenPreferred)
{
    buildLibrary();
    int promisesKept = 0;
    platform::setPromisedFilesReceiver([&](const QMimeData&, const QString& destination) {
        ++promisesKept;
        linkedClips(destination, 1, QStringLiteral("kept"));
        return QStringList{QStringLiteral("kept 0000.mp4")};
    });
    QMimeData both;
    both.setUrls({QUrl(QStringLiteral("https://example.org/offered.mp4"))});
    both.setData(platform::filesPromisePasteboardType(), QByteArray("<array><string>mp4</string></array>"));
    const PMMainController::PMDraggingInfo info{&both, View::None};
    for (const bool prefer : {false, true}) {
        SCOPED_TRACE(prefer ? "promised files preferred" : "the URL first");
        setDefault(QStringLiteral("Prefer Promised Files Over URLs"), prefer);
        // The first round leaves its record in the storage, so each round compares with its own
        // starting count.
        const qsizetype before = T->rawChildren()->count();
        // Reset for each round, so that the expected 0 or 1 belongs to this drop alone.
        promisesKept = 0;
        ASSERT_TRUE(c().dropFileURLs({}, &info, -1, T->rawChildren(), T, true));
        ASSERT_EQ(T->rawChildren()->count(), before + 1);
        PMMovieRepresentationPrototype* added = PMMovie(T->rawChildren()->values().back());
        ASSERT_TRUE(added);
        if (prefer) {
            // The promise is kept once and the record has the path of the file written. With the
            // URL first, no file is written and the record has the address instead.
            EXPECT_EQ(promisesKept, 1);
            EXPECT_TRUE(added->path().endsWith(QStringLiteral("/kept 0000.mp4"))) << added->path().toStdString();
        } else {
            EXPECT_EQ(promisesKept, 0);
            EXPECT_EQ(added->URL(), QUrl(QStringLiteral("https://example.org/offered.mp4")));
        }
    }
    // This default is not among those SetUp clears, so the test takes it away itself.
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Prefer Promised Files Over URLs"));
}

// Items that already are children of the target are left alone, and only the others move. The
// order in which they were dragged does not rearrange them.
TEST_F(DropTest, InternalDropOnTheParentLeavesItsChildrenInPlace)
{
    buildLibrary();
    // a3 and a1 are children of A already, and they are dragged in reverse. Just b1 has to travel.
    auto mime = pasteboardWithItems({v(a3), v(b1), v(a1)});
    c().libraryWindowState().setGroupItemsParent(A);
    const PMMainController::PMDraggingInfo info{mime.get(), View::GroupView};
    EXPECT_EQ(c().validateGroupViewDrop(info), Op::PMDragOperationMove);
    ASSERT_TRUE(c().acceptGroupViewDrop(info));
    // b1 is appended at the end while a1, a2, a3 keep their places, although a3 came first in the
    // drag.
    EXPECT_EQ(names(A->rawChildren()), QStringList({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("b1")}));
    EXPECT_TRUE(B->rawChildren()->isEmpty());
    // All of them are there now: refused, and a forced import changes nothing.
    auto same = pasteboardWithItems({v(a3), v(b1)});
    const PMMainController::PMDraggingInfo sameInfo{same.get(), View::GroupView};
    // With b1 in A as well, nothing is left to move. Validation gives 0, and accepting the drop
    // without regard to that fails too.
    EXPECT_EQ(c().validateGroupViewDrop(sameInfo), 0);
    EXPECT_FALSE(c().acceptGroupViewDrop(sameInfo));
}

// A static playlist has two sides, its children and its stored list of IDs. A drop has to update
// both, add no movie twice and keep IDs for which there is no record at the moment.
TEST_F(DropTest, StaticPlaylistsGetProxiesOnceAndKeepTheirOrder)
{
    buildLibrary();
    // An ID that no record has. It gives no visible child, but it must not be lost when the list
    // is written again.
    const QString ghost = QStringLiteral("00000000-0000-0000-0000-00000000DEAD");
    P->setValue(QStringLiteral("Static Proxies"), Value(Array::make({a1->uniqueLibraryID(), ghost})));
    c().libraryWindowState().setGroupItemsParent(P);
    // b1 and a2 are new to the playlist, while a1 is in it already and keeps its place.
    auto mime = pasteboardWithItems({v(b1), v(a1), v(a2)});
    const PMMainController::PMDraggingInfo info{mime.get(), View::GroupView};
    EXPECT_EQ(c().validateGroupViewDrop(info), Op::PMDragOperationCopy);
    ASSERT_TRUE(c().acceptGroupViewDrop(info));
    // The originals stay where they were; the playlist lists each movie once.
    EXPECT_EQ(names(B->rawChildren()), QStringList({QStringLiteral("b1")}));
    EXPECT_EQ(A->rawChildren()->count(), 3);
    // The new IDs come after a1 and before the ghost, which stays at the end of the list.
    const QStringList expected = {a1->uniqueLibraryID(), b1->uniqueLibraryID(), a2->uniqueLibraryID(), ghost};
    EXPECT_EQ(idsOf(P->value(QStringLiteral("Static Proxies")).array()), expected);
    // Four IDs but three children, as the ghost has no movie to show.
    ASSERT_EQ(P->rawChildren()->count(), 3);
    EXPECT_TRUE(PMItem(P->rawChildren()->at(1))->isStaticPlaylistProxy());

    // Reordering inside the playlist moves the entry and rewrites the list.
    const Value last = P->rawChildren()->at(2);
    auto reorder = pasteboardWithItems({last});
    const PMMainController::PMDraggingInfo reorderInfo{reorder.get(), View::GroupView};
    // Index 0 moves the entry to the front: a1, b1, a2 becomes a2, a1, b1. The ghost stays last
    // and the number of children does not change.
    ASSERT_TRUE(c().dropFileURLs({}, &reorderInfo, 0, P->rawChildren(), P, false));
    const QStringList reordered = {a2->uniqueLibraryID(), a1->uniqueLibraryID(), b1->uniqueLibraryID(), ghost};
    EXPECT_EQ(idsOf(P->value(QStringLiteral("Static Proxies")).array()), reordered);
    EXPECT_EQ(P->rawChildren()->count(), 3);
}

// Validation runs while the user is still dragging and must change nothing. Only an accepted drop
// at a position switches the container to manual order, without which the chosen position would
// not show.
TEST_F(DropTest, ValidationLeavesSortingAloneAndTheDropSwitchesToManual)
{
    buildLibrary();
    A->setSortCriterion(kGroupListName, false, true);
    c().libraryWindowState().setGroupItemsParent(A);
    // The table translates rows through the items it shows, so the window state is given the
    // sorted children just as the list would display them.
    c().libraryWindowState().setGroupMovieItems(A->sortedChildren());
    auto mime = pasteboardWithItems({v(b1)});
    const PMMainController::PMDraggingInfo info{mime.get(), View::GroupList};
    // Both are passed by pointer, as validation may correct them. Accepting takes plain values.
    qsizetype row = 1;
    TableDrop op = TableDrop::Above;
    EXPECT_EQ(c().tableView(PMMainController::PMLibraryView::GroupList, info, &row, &op), Op::PMDragOperationMove);
    // Still sorted by name after the validation.
    EXPECT_EQ(A->primarySortCriterionFromCSVString(nullptr, nullptr, true), kGroupListName);
    ASSERT_TRUE(c().tableView(PMMainController::PMLibraryView::GroupList, info, 1, TableDrop::Above));
    // The criterion is now the index, that is, the stored order.
    EXPECT_EQ(A->primarySortCriterionFromCSVString(nullptr, nullptr, true), kGroupListIndex);
    // Row 1 lies between a1 and a2, and b1 is found there.
    EXPECT_EQ(names(A->rawChildren()), QStringList({QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2"), QStringLiteral("a3")}));
}

// The drop has two phases. The record moves at once, and the file is copied later from the event
// loop; the test looks at the state in between and again when the transfer is done.
TEST_F(DropTest, TransfersIntoTheLibraryFolderRunAfterTheDrop)
{
    buildLibrary();
    const QString libraryFolder = testsupport::makeTempDir(QStringLiteral("library"));
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    setDefault(QStringLiteral("Library Path"), libraryFolder);
    // The movie gets a real file outside the library folder. The record from buildLibrary() names
    // a path where no file exists, and a missing file is not transferred.
    testsupport::writeFile(outside + QStringLiteral("/t1.mov"), "t1 movie");
    t1->setURL(QUrl::fromLocalFile(outside + QStringLiteral("/t1.mov")));
    t1->setMissing(false, false);
    setDefault(QStringLiteral("Move/Copy To Library"), true);
    setDefault(QStringLiteral("Move/Copy To Library Mode"), 1);
    // Remembers that the sheet was shown at any time. It is hidden again at the end, so the last
    // value alone would not tell.
    bool sheetShown = false;
    auto window = std::make_shared<TestDropWindow>();
    window->sheet = [&](bool show) { sheetShown = sheetShown || show; };
    c().importController().setDropWindow(window);
    // t1 leaves the temporary storage for a library folder: its file is copied in.
    auto mime = pasteboardWithItems({v(t1)});
    const PMMainController::PMDraggingInfo info{mime.get(), View::LibraryList};
    c().libraryLifecycle().setLibraryIsLoaded(true);
    // Compared with the count at the end, so saves made earlier do not matter.
    const int savesBefore = c().libraryLifecycle().numberOfLibrarySaves();
    ASSERT_TRUE(c().dropFileURLs({}, &info, -1, A->rawChildren(), A, true));
    EXPECT_EQ(names(A->rawChildren()).last(), QStringLiteral("t1"));
    // Right after the drop the record is in its new place, but its file is still under way: it is
    // marked as moving, the sheet is up and both counters are held at 1.
    EXPECT_TRUE(t1->isMoving());
    EXPECT_TRUE(sheetShown);
    EXPECT_EQ(PMImportController::layoutCounter(), 1);
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 1);

    // The transfer needs the event loop to run. The suppression level falling to 0 is taken as the
    // sign that it is finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c().importController().nonLibraryFilesCheckSuppressionLevel() == 0; }));
    // The file's new folder follows the container: the record is in A, so the file goes to the
    // folder A inside the library.
    EXPECT_EQ(t1->path(), libraryFolder + QStringLiteral("/A/t1.mov"));
    EXPECT_EQ(testsupport::readFile(t1->path()), QByteArray("t1 movie"));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/t1.mov"))); // copied, not moved
    // Everything held during the transfer has been released: the moving mark, the sheet and the
    // layout counter.
    EXPECT_FALSE(t1->isMoving());
    EXPECT_FALSE(c().importController().progressSheetIsVisible());
    EXPECT_EQ(PMImportController::layoutCounter(), 0);
    // Exactly one save for the whole drop, made by the time the transfer is over.
    EXPECT_EQ(c().libraryLifecycle().numberOfLibrarySaves(), savesBefore + 1);
}

// A record can be moved although its file cannot be found. The drop succeeds, no transfer starts,
// and none of the counters a transfer would hold may be left raised.
TEST_F(DropTest, AMissingFileIsNotTransferred)
{
    buildLibrary();
    setDefault(QStringLiteral("Move/Copy To Library"), true);
    auto mime = pasteboardWithItems({v(t1)});
    const PMMainController::PMDraggingInfo info{mime.get(), View::LibraryList};
    // Removes requests left from building the library, so that a pending save found below was
    // asked for by this drop.
    platform::cancelPreviousPerformRequests(&c());
    ASSERT_TRUE(c().dropFileURLs({}, &info, -1, A->rawChildren(), A, true));
    // No event loop has run since the drop, so these checks show that a transfer was not even
    // prepared.
    EXPECT_FALSE(t1->isMoving());
    EXPECT_EQ(PMImportController::layoutCounter(), 0);
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 0);
    // The record moved into A, its file stayed where it was, and a save is on its way.
    EXPECT_EQ(names(A->rawChildren()), (QStringList{"a1", "a2", "a3", "t1"}));
    EXPECT_FALSE(names(T->rawChildren()).contains(QStringLiteral("t1")));
    // The path is unchanged: without a transfer the record must not claim a place in the library
    // folder.
    EXPECT_EQ(t1->path(), QStringLiteral("/media/test/Movies/t1.mov"));
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c(), QStringLiteral("saveLibrary"), Value()));
    // The save is only requested and not yet made. It is taken back so that it does not run during
    // a later test.
    platform::cancelPreviousPerformRequests(&c());
}

