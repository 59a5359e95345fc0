// The library window: the status and search fields, the header status line with its
// progress bar, the toolbar's mode buttons, the divider's limits and hiding, the status
// texts of the header, the sidebar and the frame kept across runs.
#include "common/TestSupport.h"
#include "foundation/PMFunctions.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "common/TestMaintenanceWindow.h"
#include "GridTestSupport.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/EventClock.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/PMListAppearance.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInboxPopover.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMSliderExtremeView.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMZiruderShiftButton.h"
#include "playback/PMPlaybackController.h"
#include "playback/PlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>

#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

PMMainController& c()
{
    return mainController();
}

void clearDefaults()
{
    for (const QString& key : defaults().persistentDomain()->keys())
        defaults().removeObjectForKey(key);
}

PMMovieRepresentationOriginalPtr movie(const QString& name)
{
    auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Movies/") + name + QStringLiteral(".mov"));
    m->userSettings()->setValue(QStringLiteral("Name"), name);
    return m;
}

PMLibraryContainerPtr folder(const QString& name, std::initializer_list<Value> children = {}, bool smart = false)
{
    auto f = PMLibraryContainer::make({{QStringLiteral("Name"), name}});
    if (smart)
        f->setValue(QStringLiteral("Smart"), true);
    for (const Value& child : children)
        f->rawChildren()->append(child);
    return f;
}

void putInLibrary(std::initializer_list<Value> children)
{
    PMLibraryContainerPtr movies = c().pellisSourceStorageSection();
    for (const Value& child : children)
        movies->rawChildren()->append(child);
    c().invalidateLibraryDependencies();
    // The sidebar shows them.
    c().updateLibrary();
}

} // namespace

// ---------------------------------------------------------------------------
// Status and search fields

TEST(StatusFields, IndicatorAndTextFramesFollowIconAndSearchVariant)
{
    using namespace PMStatusIndicatorTextFieldCell;
    const QRectF cell(0, 0, 200, 22);
    struct Case {
        bool icon, search;
        QRectF indicator, text;
        double widening;
    } cases[] = {
        {false, false, QRectF(), cell, 0},
        {true, false, QRectF(1, 1, 20, 20), QRectF(22, 0, 178, 22), 22},
        {true, true, QRectF(1, 1, 20, 20), QRectF(22, 0, 173, 22), 27},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "icon " << k.icon << " search " << k.search);
        EXPECT_EQ(statusIndicatorFrameForCellFrame(cell, k.icon), k.indicator);
        EXPECT_EQ(textFrameForCellFrame(cell, k.icon, k.search), k.text);
        EXPECT_EQ(cellSize(QSizeF(100, 22), k.icon, k.search).width(), 100 + k.widening);
    }
    // The icon sits centred in the indicator, 16 points (13 for small controls).
    EXPECT_EQ(iconFrame(QRectF(1, 1, 20, 20), false, false, false), QRectF(4, 3, 16, 16));
    EXPECT_EQ(iconFrame(QRectF(1, 1, 20, 20), true, true, false), QRectF(5, 4, 13, 12));
}

TEST(StatusFields, PlainFieldKeepsItsWidthAndStatusMovesTheTextAtOnce)
{
    PMStatusIndicatorTextField field;
    field.resize(200, 22);
    field.show();
    EXPECT_EQ(field.textMargins().left(), 0);
    EXPECT_FALSE(field.showsIcon());
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("abc"));
    field.setShowsStatus(true);
    EXPECT_EQ(field.textMargins().left(), 22);
    EXPECT_EQ(field.textMargins().right(), 0);
    EXPECT_EQ(field.text(), QStringLiteral("abc"));

    PMSearchStatusIndicatorTextField search;
    search.resize(200, 22);
    EXPECT_TRUE(search.showsIcon());
    EXPECT_EQ(search.textMargins().left(), 22);
    EXPECT_EQ(search.textMargins().right(), 5);
}

TEST(StatusFields, HeaderLinkFollowsTheBoldTitle)
{
    PMMainWindowHeaderStatusField field;
    field.resize(600, 22);
    const QString title = QStringLiteral("Documentaries");
    field.setText(title + QStringLiteral(" \u2014 Clip 0003 (0:09 \u00B7 325.7 KB)"));
    field.setStyledTitleLength(title.size(), true);
    QImage link(12, 12, QImage::Format_ARGB32_Premultiplied);
    link.fill(Qt::black);
    field.setActionButtonImage(link);
    // The text as drawn: the title bold, the rest in the field's font.
    QFont bold = field.font();
    bold.setBold(true);
    const double drawn = QFontMetricsF(bold).horizontalAdvance(title) + QFontMetricsF(field.font()).horizontalAdvance(field.text().mid(title.size()));
    EXPECT_NEAR(field.drawnTextWidth(field.text()), drawn, 3);
    const QRectF button = field.actionButtonTextFieldCell()->actionButtonFrameForCellFrame(field.rect());
    EXPECT_GE(button.left(), drawn + 2) << "the link glyph does not cover the end of the text";
}

// However narrow the header, the name gives way and the count after it stays whole: the
// name shortened at its end, down to an ellipsis, never the middle of the whole line; where
// not even the count fits beside an ellipsis, the count comes first, shortened at its end.
TEST(StatusFields, TheHeaderShortensTheNameAndKeepsTheCountWhole)
{
    PMMainWindowHeaderStatusField field;
    const QString title = QStringLiteral("Recently Added Documentaries");
    const QString status = QStringLiteral("Clip 0003 (0:09 \u00B7 325.7 KB)");
    field.setText(title + QStringLiteral(" \u2014 ") + status);
    field.setStyledTitleLength(title.size(), true);
    QFont bold = field.font();
    bold.setBold(true);
    const QFontMetricsF boldMetrics(bold), metrics(field.font());
    const double statusWidth = metrics.horizontalAdvance(QStringLiteral(" \u2014 ") + status);
    const double whole = boldMetrics.horizontalAdvance(title) + statusWidth;
    const double ellipsis = boldMetrics.horizontalAdvance(QStringLiteral("\u2026"));
    struct Case {
        double available;
        bool nameWhole, someLetters;
    } cases[] = {
        {whole + 40, true, true},
        {whole - 30, false, true},
        {statusWidth + boldMetrics.horizontalAdvance(QStringLiteral("Rec\u2026")) + 2, false, true},
        {statusWidth + ellipsis + 2, false, false}, // where only the middle of the line was shown before
        {statusWidth + 1, false, false},
        {statusWidth / 2, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.available << " of " << whole);
        const PMMainWindowHeaderStatusField::TitleParts parts = field.titleParts(k.available);
        if (k.available < statusWidth + ellipsis) {
            // The status alone, from its start.
            EXPECT_TRUE(parts.title.isEmpty()) << parts.title.toStdString();
            EXPECT_TRUE(parts.separator.isEmpty());
            ASSERT_TRUE(parts.status.endsWith(QChar(0x2026)) || parts.status == status) << parts.status.toStdString();
            EXPECT_TRUE(status.startsWith(parts.status.endsWith(QChar(0x2026)) ? parts.status.chopped(1) : parts.status)) << parts.status.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(parts.status), k.available + 0.5);
            continue;
        }
        EXPECT_EQ(parts.status, status) << "the count is whole";
        EXPECT_EQ(parts.separator, QStringLiteral(" \u2014 "));
        if (k.nameWhole) {
            EXPECT_EQ(parts.title, title);
            continue;
        }
        ASSERT_TRUE(parts.title.endsWith(QChar(0x2026))) << parts.title.toStdString();
        EXPECT_TRUE(title.startsWith(parts.title.chopped(1))) << parts.title.toStdString();
        EXPECT_EQ(parts.title.size() > 1, k.someLetters) << parts.title.toStdString();
        if (k.available >= statusWidth + ellipsis) {
            EXPECT_LE(boldMetrics.horizontalAdvance(parts.title) + statusWidth, k.available + 0.5) << parts.title.toStdString();
        }
    }
}

TEST(StatusFields, InvalidStatusTintsTheIndicatorRed)
{
    PMStatusIndicatorTextField field;
    field.resize(200, 22);
    field.setShowsStatus(true);
    auto redness = [&](int status) {
        field.setStatus(status);
        const QImage image = field.grab().toImage();
        const QColor pixel = image.pixelColor(int(2 * image.devicePixelRatio()), image.height() / 2);
        return pixel.red() - (pixel.green() + pixel.blue()) / 2;
    };
    const int invalid = redness(-1);
    const int none = redness(0);
    const int valid = redness(1);
    EXPECT_GT(invalid, none + 10);
    EXPECT_LT(std::abs(valid - none), 5);
}

TEST(StatusFields, SearchFieldTurnsWhiteOnDarkInTheBlackInterface)
{
    PMAdaptiveSearchField field;
    field.resize(200, 22);
    field.interfaceDelegate = [] { return true; };
    field.updateTextColor();
    if (!isInFullyInvertedDarkMode(&field)) {
        EXPECT_TRUE(field.usesWhiteText());
        EXPECT_EQ(field.palette().color(QPalette::Text), QColor(Qt::white));
    }
    field.interfaceDelegate = [] { return false; };
    field.updateTextColor();
    EXPECT_FALSE(field.usesWhiteText());
    EXPECT_NE(field.palette().color(QPalette::Text), QColor(Qt::white));
    // Nobody to ask: black.
    field.interfaceDelegate = nullptr;
    EXPECT_TRUE(field.hasBlackInterface());
}

// A search field draws no frame of its own: with the keys, its focus ring follows its
// rounded shape (the highlight colour at its edge), and without them there is none.
TEST(StatusFields, TheSearchFieldsFocusRingFollowsItsRoundedShape)
{
    QWidget window;
    window.resize(260, 60);
    auto* search = new PMSearchStatusIndicatorTextField(&window);
    search->setGeometry(20, 20, 200, 24);
    auto* other = new QLineEdit(&window);
    other->setGeometry(20, 0, 200, 16);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_FALSE(search->focusRingMask().isEmpty());
    PMStatusIndicatorTextField plain;
    EXPECT_TRUE(plain.focusRingMask().isEmpty()) << "a plain field's frame draws its ring";
    const QColor highlight = search->palette().color(QPalette::Active, QPalette::Highlight);
    const auto edgeIsHighlighted = [&] {
        const QImage image = search->grab().toImage();
        const QColor pixel = image.pixelColor(image.width() / 2, 0);
        return std::abs(pixel.red() - highlight.red()) + std::abs(pixel.green() - highlight.green()) + std::abs(pixel.blue() - highlight.blue()) < 60;
    };
    other->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return other->hasFocus(); }));
    EXPECT_FALSE(edgeIsHighlighted());
    search->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->hasFocus(); }));
    EXPECT_TRUE(edgeIsHighlighted());
}

TEST(StatusFields, HeaderProgressBarFromStubToFull)
{
    const QRectF content(10, 2, 100, 16);
    QRectF track, fill;
    PMMainWindowHeaderStatusField::progressBarRects(content, -1, false, &track, &fill);
    EXPECT_TRUE(track.isEmpty());
    PMMainWindowHeaderStatusField::progressBarRects(content, 0, false, &track, &fill);
    EXPECT_EQ(track, QRectF(10, 20, 100, 2));
    EXPECT_EQ(fill.width(), 2);
    PMMainWindowHeaderStatusField::progressBarRects(content, 0.5, false, &track, &fill);
    EXPECT_EQ(fill.width(), 51);
    PMMainWindowHeaderStatusField::progressBarRects(content, 1, true, &track, &fill);
    EXPECT_EQ(fill.width(), 100);
    EXPECT_EQ(fill.y(), 16);
    // Text narrower than 3 points: no bar.
    PMMainWindowHeaderStatusField::progressBarRects(QRectF(0, 0, 3, 16), 1, false, &track, &fill);
    EXPECT_TRUE(track.isEmpty());
}

// ---------------------------------------------------------------------------
// Toolbar buttons

TEST(ToolbarButtons, ModeButtonCannotBeSwitchedOffByClickingIt)
{
    QWidget holder;
    PMPreviewModeButton grid(&holder), list(&holder);
    grid.setGeometry(0, 0, 32, 28);
    list.setGeometry(32, 0, 32, 28);
    grid.setChecked(true);
    int clicks = 0;
    QObject::connect(&grid, &QAbstractButton::clicked, [&] { ++clicks; });
    QObject::connect(&list, &QAbstractButton::clicked, [&] { grid.setChecked(false); });
    holder.show();
    QTest::mouseClick(&grid, Qt::LeftButton);
    EXPECT_TRUE(grid.isChecked());
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&list, Qt::LeftButton);
    EXPECT_TRUE(list.isChecked());
    EXPECT_FALSE(grid.isChecked());
    EXPECT_TRUE(list.isOn());
}

TEST(ToolbarButtons, SimplifiedLookFollowsTheSettingElseTheHiddenTitleBar)
{
    clearDefaults();
    EXPECT_EQ(PMAdaptiveToolbarButton::isSimplified(), PMMainWindowHidesTitlebar);
    defaults().setBool(!PMMainWindowHidesTitlebar, QStringLiteral("Simplify Toolbar Buttons"));
    EXPECT_EQ(PMAdaptiveToolbarButton::isSimplified(), !PMMainWindowHidesTitlebar);
    clearDefaults();
}

TEST(ToolbarButtons, DisabledButtonDrawsItsImageFainter)
{
    PMToolbarButton button;
    button.resize(32, 28);
    QImage mask(16, 16, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::black);
    button.setImage(mask);
    auto darkness = [&] {
        const QImage image = button.grab().toImage();
        const QColor pixel = image.pixelColor(image.width() / 2, image.height() / 2);
        return 255 - pixel.value();
    };
    const bool showShapes = PMToolbarButtonsShowShapes;
    PMToolbarButtonsShowShapes = false;
    const int enabled = darkness();
    button.setEnabled(false);
    const int disabled = darkness();
    PMToolbarButtonsShowShapes = showShapes;
    EXPECT_GT(enabled, disabled + 40);
}

// ---------------------------------------------------------------------------
// The window

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        c().resetForTesting();
        clearDefaults();
        gridtest::useSmallUniformTiles();
        window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
        window->resize(1000, 600);
        window->layoutNow();
        // (The first frame fits the small test screen; the sidebar starts from its width.)
        window->ziruderButton()->tileUsingLeftColumnAutoSaveName();
    }
    void TearDown() override
    {
        window.reset();
        c().libraryLifecycle().setMainWindow(nullptr);
        c().libraryLifecycle().setKeptSelectedLibraryItems(Array::make());
        c().libraryUpkeep().setInboxItems(nullptr);
        c().libraryUpkeep().setMaintenanceWindowDelegate(nullptr);
        c().libraryWindowController().setUpdateUserInterfaceHook(nullptr);
        c().libraryLifecycle().setOrderedWindowsOverride(nullptr);
        c().importController().setDropWindow(nullptr);
        auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
        testsupport::waitUntil([&] { return loader.loadQueue().operationCount() == 0 && loader.crawlQueue().operationCount() == 0; }, 30000);
        c().resetForTesting();
        clearDefaults();
    }
    QString statusText() const { return window->groupStatusField()->text(); }
    // Shows the folder in the window, searched by name and file: answers the search field
    // (nothing when the folder could not be chosen).
    QLineEdit* showSearchable(const PMLibraryContainerPtr& films)
    {
        putInLibrary({Value(films)});
        defaults().setBool(true, QStringLiteral("Group Search Criterion: Name"));
        defaults().setBool(true, QStringLiteral("Group Search Criterion: Files"));
        window->show();
        return c().selectLibraryItems(Array::make({Value(films)})) ? window->searchField() : nullptr;
    }
    // The same with a folder of three films: "Harbour Lights", "Night Ferry", "Winter Garden".
    QLineEdit* showThreeSearchableFilms()
    {
        auto films = folder(QStringLiteral("Films"));
        for (const char* name : {"Harbour Lights", "Night Ferry", "Winter Garden"})
            films->rawChildren()->append(Value(movie(QString::fromUtf8(name))));
        return showSearchable(films);
    }
    QString statusAction() const { return window->groupStatusField()->action(); }
    QString statusTip() const { return window->groupStatusField()->stringForToolTip(); }

    std::unique_ptr<PMMainWindow> window;
};

TEST_F(MainWindowTest, HasItsPartsInPlace)
{
    EXPECT_EQ(c().mainWindow(), window.get());
    EXPECT_NE(window->groupView(), nullptr);
    EXPECT_NE(window->playerContainerView(), nullptr);
    EXPECT_EQ(window->playerContainer(), window->playerContainerView());
    EXPECT_EQ(window->statusField(), window->groupStatusField());
    EXPECT_EQ(window->groupStatusField()->progressFraction(), -1.0);
    // With nothing stored, the sidebar starts 185 points wide and the content fills the rest.
    EXPECT_EQ(window->sourceListContainer()->width(), 185);
    EXPECT_EQ(window->contentView()->x(), 185);
    EXPECT_EQ(window->contentView()->width(), 1000 - 185);
    c().setStatusProgress(0.25);
    EXPECT_EQ(window->groupStatusField()->progressFraction(), 0.25);
}

// The sidebar under the header strip keeps 8 points above its first row and draws its
// hairline only once it is scrolled.
TEST_F(MainWindowTest, TheSidebarsHairlineShowsOnceItIsScrolled)
{
    PMMovieOutlineView* list = c().libraryWindowController().libraryListView();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->windowHeaderView(), window->groupHeaderView());
    ASSERT_TRUE(list->separatorView());
    EXPECT_GE(list->viewport()->y(), 8) << "8 points above the first row";
    PMLibraryContainerPtr movies = c().pellisSourceStorageSection();
    for (int i = 0; i < 60; ++i)
        movies->rawChildren()->append(Value(PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Folder %1").arg(i)}})));
    c().invalidateLibraryDependencies();
    c().updateLibrary();
    window->show();
    list->expandAll();
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->verticalScrollBar()->maximum() > 1; }));
    list->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(list->separatorView()->isHidden());
    list->verticalScrollBar()->setValue(1);
    EXPECT_FALSE(list->separatorView()->isHidden());
}

TEST_F(MainWindowTest, DividerLimits)
{
    PMZiruderShiftButton* divider = window->ziruderButton();
    EXPECT_EQ(divider->leftColumnAutoSaveName(), QStringLiteral("PMZiruderShiftButton Left Width PlaylistDivider"));
    // The content keeps 560 points.
    divider->tileWithDelta(1000);
    EXPECT_EQ(window->sourceListContainer()->width(), 1000 - 560);
    EXPECT_EQ(window->contentView()->width(), 560);
    // The sidebar keeps 100.
    divider->tileWithDelta(-1000);
    EXPECT_EQ(window->sourceListContainer()->width(), 100);
    // Narrower than 660: the sidebar stays at 100 and the rest goes to the content.
    window->setMinimumSize(0, 0);
    window->resize(600, 600);
    window->layoutNow();
    divider->tileWithDelta(50);
    EXPECT_EQ(window->sourceListContainer()->width(), 100);
    EXPECT_EQ(window->contentView()->width(), 500);
}

TEST_F(MainWindowTest, DraggingPastHalfTheMinimumHidesTheSidebarAndBack)
{
    PMZiruderShiftButton* divider = window->ziruderButton();
    divider->beginDrag(185, 1);
    EXPECT_EQ(PMLiveResizeCount, 1);
    divider->continueDrag(150, false);
    EXPECT_EQ(window->sourceListContainer()->width(), 150);
    // Left of 50 (half the minimum of 100): hidden through the toggler.
    divider->continueDrag(40, false);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Hide Library")));
    EXPECT_TRUE(window->sourceListContainer()->isHidden());
    EXPECT_EQ(window->contentView()->x(), 0);
    EXPECT_EQ(window->contentView()->width(), 1000);
    // Back to the right within the same drag: shown again.
    divider->continueDrag(210, false);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Hide Library")));
    EXPECT_FALSE(window->sourceListContainer()->isHidden());
    EXPECT_EQ(window->sourceListContainer()->width(), 210);
    divider->continueDrag(210, true);
    EXPECT_EQ(PMLiveResizeCount, 0);
    EXPECT_EQ(defaults().doubleForKey(divider->leftColumnAutoSaveName()), 210);
    // A drag that ends where it began stores the unchanged width.
    defaults().removeObjectForKey(divider->leftColumnAutoSaveName());
    divider->beginDrag(210, 1);
    divider->continueDrag(210, true);
    EXPECT_EQ(defaults().doubleForKey(divider->leftColumnAutoSaveName()), 210);
    // The next window starts with it.
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    window->resize(1000, 600);
    window->layoutNow();
    window->ziruderButton()->tileUsingLeftColumnAutoSaveName();
    EXPECT_EQ(window->sourceListContainer()->width(), 210);
}

TEST_F(MainWindowTest, DoubleClickTogglesWithoutMovingTheBoundary)
{
    window->show();
    PMZiruderShiftButton* divider = window->ziruderButton();
    ASSERT_TRUE(divider->isVisible());
    const QPoint middle = divider->rect().center();
    QTest::mouseDClick(divider, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(window->sourceListContainer()->isHidden());
    EXPECT_EQ(window->sourceListContainer()->width(), 185);
    // The toggle button brings it back.
    ASSERT_FALSE(window->libraryListVisibilitySwitch()->isHidden());
    QTest::mouseClick(window->libraryListVisibilitySwitch(), Qt::LeftButton);
    EXPECT_FALSE(window->sourceListContainer()->isHidden());
    EXPECT_EQ(window->sourceListContainer()->width(), 185);
    EXPECT_TRUE(window->libraryListVisibilitySwitch()->isHidden());
}

TEST_F(MainWindowTest, RealDragMovesTheSeam)
{
    window->show();
    PMZiruderShiftButton* divider = window->ziruderButton();
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    const QPoint target = divider->mapToGlobal(start + QPoint(60, 0));
    QMouseEvent move(QEvent::MouseMove, QPointF(divider->mapFromGlobal(target)), QPointF(target), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    // The handle moved with the seam: the release is where the pointer is now.
    QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFromGlobal(target));
    EXPECT_EQ(window->sourceListContainer()->width(), 245);
    EXPECT_EQ(defaults().doubleForKey(divider->leftColumnAutoSaveName()), 245);
}

TEST_F(MainWindowTest, HeaderStatusTextTable)
{
    auto a = folder(QStringLiteral("A"), {}, true), b = folder(QStringLiteral("B"), {}, true), d = folder(QStringLiteral("D"), {}, true);
    for (const auto& f : {a, b, d})
        f->setValue(QStringLiteral("Subdivision"), QStringLiteral("genre"));
    auto root = folder(QStringLiteral("Root"), {Value(a), Value(b), Value(d)}, true);
    auto other = folder(QStringLiteral("Other"), {}, true);
    auto plainFolder = folder(QStringLiteral("Plain"));
    auto nameless = folder(QString(), {}, true);
    putInLibrary({Value(root), Value(other), Value(plainFolder), Value(nameless)});

    // Three smart groups of the same root, intersection: one title, not plain, so the
    // simplified buttons offer to edit the smart group. (Subdivisions show in the sidebar
    // only once smart groups are filled: the title rule is checked on its own.)
    defaults().setObject(Value(QStringLiteral("Intersection")), QStringLiteral("Implicit Multiple Selection Search"));
    bool plain = true;
    EXPECT_EQ(PMMainWindow::titleForSelection(Array::make({Value(a), Value(b), Value(d)}), &plain), QStringLiteral("A ∩ B ∩ D"));
    EXPECT_FALSE(plain);
    // Union of groups with different roots: plain.
    defaults().removeObjectForKey(QStringLiteral("Implicit Multiple Selection Search"));
    EXPECT_EQ(PMMainWindow::titleForSelection(Array::make({Value(a), Value(other)}), &plain), QStringLiteral("A ∪ Other"));
    EXPECT_TRUE(plain);
    // An item without a display name: no joined title.
    EXPECT_EQ(PMMainWindow::titleForSelection(Array::make({Value(a), Value(nameless)}), &plain), QString());
    EXPECT_TRUE(plain);

    // In the window: a selection of two groups, then one that offers clearing.
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(other), Value(plainFolder)})));
    window->setStatus(QStringLiteral("3 files"), nullptr, true, QVariant(), QString(), false);
    EXPECT_EQ(statusText(), QStringLiteral("Other ∪ Plain — 3 files"));
    EXPECT_NE(statusAction(), QStringLiteral("editSmartPlaylist"));
    window->setStatus(QStringLiteral("2 of 3 files selected"), nullptr, true, QVariant(), QString(), true);
    EXPECT_EQ(statusAction(), QStringLiteral("clearGroupItemSelection"));
    EXPECT_EQ(statusTip(), QStringLiteral("Clear Selection"));
    // A smart group shown alone with the simplified buttons: edit it.
    if (PMAdaptiveToolbarButton::isSimplified()) {
        window->setStatus(QStringLiteral("3 files"), other, false, QVariant(), QString(), false);
        EXPECT_EQ(statusText(), QStringLiteral("Other — 3 files"));
        EXPECT_EQ(statusAction(), QStringLiteral("editSmartPlaylist"));
        EXPECT_EQ(statusTip(), QStringLiteral("Edit Smart Playlist"));
        EXPECT_EQ(window->groupStatusField()->styledTitleLength(), 5);
    }

    // Nothing at all: empty.
    window->setStatus(QString(), nullptr, false, QVariant(), QString(), false);
    EXPECT_EQ(statusText(), QString());

    // A plain container: its name and the status.
    window->setStatus(QStringLiteral("4 files"), plainFolder, false, QVariant(), QString(), false);
    EXPECT_EQ(statusText(), QStringLiteral("Plain — 4 files"));
}

TEST_F(MainWindowTest, HeaderStatusOffersTheInboxOfABranch)
{
    if (!PMAdaptiveToolbarButton::isSimplified())
        GTEST_SKIP() << "the inbox is offered with the simplified buttons";
    auto m1 = movie(QStringLiteral("m1")), m2 = movie(QStringLiteral("m2"));
    auto inbox = folder(QStringLiteral("Inbox"), {Value(m1), Value(m2)});
    auto branch = folder(QStringLiteral("Branch"), {}, true);
    branch->setValue(QStringLiteral("Subdivision"), QStringLiteral("genre"));
    branch->setValue(QStringLiteral("Subdivision Branch"), Value(Array::make({Value(QStringLiteral("drama"))})));
    putInLibrary({Value(inbox), Value(branch)});
    defaults().setObject(Value(inbox->uniqueLibraryID()), QStringLiteral("Inbox"));
    ASSERT_TRUE(c().inboxMovieRepresentationsSorted(false));

    struct Case {
        bool open;
        int selected;
        QString tip;
    } cases[] = {{false, 0, QStringLiteral("Apply...")},
                 {true, 0, QStringLiteral("Cancel")},
                 {true, 1, QStringLiteral("Apply to 1 file")},
                 {true, 3, QStringLiteral("Apply to 3 files")}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tip.toStdString());
        c().libraryUpkeep().setInboxItems(k.open ? Array::make({Value(m1)}) : nullptr);
        testsupport::testMaintenanceWindow(c()).selectedInboxItemsHandler = [n = k.selected] {
            ArrayPtr items = Array::make();
            for (int i = 0; i < n; ++i)
                items->append(Value(QString::number(i)));
            return items;
        };
        window->setStatus(QStringLiteral("2 files"), branch, false, QVariant(), QString(), false);
        EXPECT_EQ(statusText(), QStringLiteral("Branch — 2 files"));
        EXPECT_EQ(statusAction(), QStringLiteral("showInbox"));
        EXPECT_EQ(statusTip(), k.tip);
    }
}

TEST_F(MainWindowTest, StatusLineCountsWhatTheGridShows)
{
    auto movies = folder(QStringLiteral("Films"));
    std::vector<PMMovieRepresentationOriginalPtr> records;
    for (int i = 0; i < 20; ++i) {
        records.push_back(movie(QStringLiteral("Movie %1").arg(i, 2, 10, QLatin1Char('0'))));
        movies->rawChildren()->append(Value(records.back()));
    }
    putInLibrary({Value(movies)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(movies)})));
    PMGroupView* grid = window->groupView();
    ASSERT_EQ(grid->movieProxies().size(), 20u);

    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — 20 files"))) << statusText().toStdString();

    // 3 of 20 selected.
    grid->selectItems(Array::make({Value(records[1]), Value(records[2]), Value(records[3])}), true, false, false);
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — 3 of 20 files selected"))) << statusText().toStdString();
    EXPECT_EQ(statusAction(), QStringLiteral("clearGroupItemSelection"));

    // One movie: its name as a link to its file; when the status always cancels the
    // selection, its name with the clearing button.
    grid->selectItems(Array::make({Value(records[4])}), true, false, false);
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — Movie 04"))) << statusText().toStdString();
    EXPECT_EQ(statusAction(), QStringLiteral("goToLinkURL"));
    defaults().setBool(true, QStringLiteral("Always Cancel Selection Via Main Window Status"));
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — Movie 04"))) << statusText().toStdString();
    EXPECT_EQ(statusAction(), QStringLiteral("clearGroupItemSelection"));
    grid->selectItems(Array::make(), true, false, false);

    // An online search: 20 of 50 loaded; more matches than shown: "[extra+]".
    struct Case {
        int overall, matches;
        QString start;
    } cases[] = {{50, 20, QStringLiteral("Films — 20 of 50 files")}, {50, 25, QStringLiteral("Films — [5+] 20 of 45 files")}};
    for (const Case& k : cases) {
        ArrayPtr matches = Array::make();
        for (int i = 0; i < k.matches; ++i)
            matches->append(Value(QString::number(i)));
        movies->setValue(QStringLiteral("Search"), Value(platform::Dictionary::make({{QStringLiteral("YouTube Overall Count"), qint64(k.overall)},
                                                                                    {QStringLiteral("YouTube Matches"), Value(matches)}})));
        c().updateStatusFields();
        EXPECT_TRUE(statusText().startsWith(k.start)) << statusText().toStdString();
    }
    movies->setValue(QStringLiteral("Search"), Value(platform::Dictionary::make({{QStringLiteral("Searching"), true}})));
    c().updateStatusFields();
    EXPECT_EQ(statusText(), QStringLiteral("Films — •••"));
}

// The header's sums over a content of thousands follow every change of what they add up:
// a duration measured, a movie taken out, the same movies shown by another group; a rating
// leaves them as they were.
TEST_F(MainWindowTest, TheStatusLineSumsOfALargeContentFollowItsDurationsAndMembers)
{
    constexpr int kMovies = 5000;
    auto films = folder(QStringLiteral("Films"));
    auto again = folder(QStringLiteral("Again"));
    std::vector<PMMovieRepresentationOriginalPtr> records;
    for (int i = 0; i < kMovies; ++i) {
        records.push_back(movie(QStringLiteral("Movie %1").arg(i, 4, 10, QLatin1Char('0'))));
        records.back()->setDuration(10);
        films->rawChildren()->append(Value(records.back()));
    }
    // The same movies in the opposite order.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        again->rawChildren()->append(Value(*it));
    putInLibrary({Value(films), Value(again)});
    window->show();
    const auto shows = [&](const PMLibraryContainerPtr& group, qlonglong files, double seconds) {
        c().updateStatusFields();
        const QString expected = QStringLiteral("%1 — %2 files (%3)")
                                     .arg(group->displayName(), QLocale().toString(files), PMDurationString(seconds, false, true, false));
        EXPECT_EQ(statusText(), expected);
    };
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(films)})));
    shows(films, kMovies, 10.0 * kMovies);
    shows(films, kMovies, 10.0 * kMovies);

    struct Step {
        const char* what;
        std::function<void()> change;
        PMLibraryContainerPtr shown;
        qlonglong files;
        double seconds;
    } steps[] = {
        {"a duration measured", [&] { records[7]->setDuration(36010); }, films, kMovies, 86000},
        {"a rating", [&] {
             records[7]->setRating(4);
             c().libraryUpkeep().updateLibraryAfterRatingChange();
         }, films, kMovies, 86000},
        {"the same movies in another group", [] {}, again, kMovies, 86000},
        {"a duration measured while another group is shown", [&] { records[8]->setDuration(7210); }, films, kMovies, 93200},
        {"a movie taken out", [&] {
             films->rawChildren()->removeAt(7);
             films->invalidateChildren();
         }, films, kMovies - 1, 57190},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(step.shown)})));
        shows(step.shown, step.files, step.seconds);
    }
}

// A search of thousands is summed on the pool once its matches are sorted, while they are
// shown: the header's sums are those of the matches as they are when the search is typed,
// whichever matches, after a duration measured in between, and back to the whole group.
TEST_F(MainWindowTest, TheStatusLineSumsOfALargeSearchAreThoseOfItsMatches)
{
    auto films = folder(QStringLiteral("Films"));
    std::vector<PMMovieRepresentationOriginalPtr> records;
    for (int i = 0; i < 7000; ++i) {
        const bool clip = i % 7 == 3;
        records.push_back(movie(QStringLiteral("%1 %2").arg(clip ? "Clip" : "Movie").arg(i, 4, 10, QLatin1Char('0'))));
        records.back()->setDuration(clip ? 20 : 10);
        films->rawChildren()->append(Value(records.back()));
    }
    QLineEdit* field = showSearchable(films);
    ASSERT_TRUE(field);
    struct Step {
        const char* what;
        std::function<void()> change;
        QString query;
        qlonglong files;
        double seconds;
    } steps[] = {
        {"the movies", [] {}, QStringLiteral("Movie"), 6000, 60000},
        {"a duration measured, the movies searched again", [&] { records[0]->setDuration(3610); }, QStringLiteral("movie"), 6000, 63600},
        {"the clips, too few to sum ahead", [] {}, QStringLiteral("Clip"), 1000, 20000},
        {"a clip measured, every name with an i", [&] { records[3]->setDuration(1220); }, QStringLiteral("i"), 7000, 84800},
        {"the search taken back", [] {}, QString(), 7000, 84800},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        field->setText(step.query);
        c().updateResultsForSearchField(field, false);
        const QString text = statusText();
        EXPECT_TRUE(text.contains(QLocale().toString(step.files) + QStringLiteral(" files"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("(%1)").arg(PMDurationString(step.seconds, false, true, false)))) << text.toStdString();
    }
}

// Escape in the search field empties it, as its clear button does, and the grid shows the
// group again.
TEST_F(MainWindowTest, EscapeEmptiesTheSearchField)
{
    QLineEdit* field = showThreeSearchableFilms();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Ferry"));
    c().updateResultsForSearchField(field, false);
    ASSERT_TRUE(statusText().contains(QStringLiteral("1 file"))) << statusText().toStdString();

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    c().updateResultsForSearchField(field, false);
    EXPECT_TRUE(statusText().contains(QStringLiteral("3 files"))) << statusText().toStdString();
}

// The matches are drawn as soon as they are found, before work the event loop held already
// (a window's paint is otherwise asked for behind it).
TEST_F(MainWindowTest, TheMatchesAreDrawnBeforeWorkQueuedEarlier)
{
    QLineEdit* field = showThreeSearchableFilms();
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget* grid = window->groupView()->viewport();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    grid->installEventFilter(&counter);
    QCoreApplication::processEvents();

    field->setText(QStringLiteral("Ferry"));
    const int before = counter.paints;
    std::optional<int> paintsWhenTheWorkRan;
    QMetaObject::invokeMethod(qApp, [&] { c().updateResultsForSearchField(field, false); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { paintsWhenTheWorkRan = counter.paints; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsWhenTheWorkRan.has_value(); }, 5000));
    EXPECT_TRUE(statusText().contains(QStringLiteral("1 file"))) << statusText().toStdString();
    EXPECT_GT(*paintsWhenTheWorkRan, before) << "the grid was drawn after the work queued before it";
    grid->removeEventFilter(&counter);
}

// Typed text is searched when the field's delay ends. Its matches are worked out a little
// before, while the typing has paused: nothing shows early, a search of another text (the
// Return key) ignores them, and a change to the library meanwhile is seen.
TEST_F(MainWindowTest, MatchesWorkedOutBeforeTheDelayEndsShowOnlyWhenTheyStillHold)
{
    QLineEdit* field = showThreeSearchableFilms();
    ASSERT_TRUE(field);
    const PMLibraryContainerPtr films = c().libraryWindowController().groupItemsParentOrSearchReferenceContainer();
    ASSERT_TRUE(films);
    field->setFocus();
    platform::steerEventClockForTesting(true);
    struct Unsteer {
        ~Unsteer() { platform::steerEventClockForTesting(false); }
    } unsteer;
    defaults().setDouble(1.0, QStringLiteral("Search Delay"));

    QTest::keyClicks(field, QStringLiteral("Ferry"));
    platform::advanceEventClockForTesting(0.9);
    EXPECT_TRUE(statusText().contains(QStringLiteral("3 files"))) << statusText().toStdString();
    platform::advanceEventClockForTesting(0.2);
    EXPECT_TRUE(statusText().contains(QStringLiteral("1 file"))) << statusText().toStdString();

    // Worked out for "Garden", but Return searches "Lights" at once.
    field->setText(QStringLiteral("Garden"));
    platform::advanceEventClockForTesting(0.9);
    field->setText(QStringLiteral("Lights"));
    c().updateResultsForSearchField(field, false);
    ASSERT_EQ(c().libraryWindowState().groupMovieItems()->count(), 1);
    EXPECT_EQ(PMMovie(c().libraryWindowState().groupMovieItems()->at(0))->displayName(), QStringLiteral("Harbour Lights"));

    // Worked out for "Winter"; then a film is renamed and the folder's caches dropped, as an
    // update of the library does: the search finds both.
    field->setText(QStringLiteral("Winter"));
    platform::advanceEventClockForTesting(0.9);
    PMMovie(films->rawChildren()->at(0))->setDisplayName(QStringLiteral("Winter Lights"));
    films->invalidateChildren();
    platform::advanceEventClockForTesting(0.2);
    EXPECT_TRUE(statusText().contains(QStringLiteral("2 files"))) << statusText().toStdString();

    // Sorted by name as they were worked out; the order turned round before they show.
    films->setSortCriterion(kGroupListName, false, true);
    field->setText(QStringLiteral("r"));
    platform::advanceEventClockForTesting(0.9);
    films->setSortsDescending(true, false);
    platform::advanceEventClockForTesting(0.2);
    QStringList names;
    for (const Value& v : *c().libraryWindowState().groupMovieItems())
        names << PMMovie(v)->displayName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Winter Lights"), QStringLiteral("Winter Garden"), QStringLiteral("Night Ferry")}));
}

// The window going to the back and coming to the front again, and the keys moving between
// the grid and the search field, change only the selected tiles' colour: the other tiles are
// not drawn and sent to the screen again.
TEST_F(MainWindowTest, TheWindowsStateAndTheFocusRedrawOnlyTheSelectedTiles)
{
    QLineEdit* field = showThreeSearchableFilms();
    ASSERT_TRUE(field);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    PMGroupView* grid = window->groupView();
    ASSERT_EQ(grid->movieProxies().size(), 3u);
    grid->selectItems(nullptr, {grid->movieProxies()[1]}, {}, true, false, false, false);
    grid->setFocus();
    // The tiles' pictures in and drawn, and the selection's change of look faded in.
    gridtest::waitForPictureLoads();
    QCoreApplication::processEvents();
    testsupport::waitUntil([&] { return !grid->isFadingLooks(); });
    ASSERT_FALSE(grid->shownProxies().empty());
    gridtest::PaintedRegions painted;
    grid->viewport()->installEventFilter(&painted);
    const auto centre = [&](size_t i) {
        return grid->movieProxies()[i]->frame.translated(0, -grid->verticalScrollBar()->value()).center().toPoint();
    };
    const auto redrawn = [&](const std::function<void()>& change) {
        painted.painted = QRegion();
        change();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return painted.painted;
    };
    const auto onlyTheSelected = [&](const QRegion& region) {
        return region.contains(centre(1)) && !region.contains(centre(0)) && !region.contains(centre(2));
    };
    EXPECT_TRUE(onlyTheSelected(redrawn([&] { field->setFocus(); }))) << "the keys go to the search field";
    EXPECT_TRUE(onlyTheSelected(redrawn([&] { grid->setFocus(); }))) << "the keys come back to the grid";
    QWidget other;
    other.show();
    (void)redrawn([&] {
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    });
    EXPECT_TRUE(onlyTheSelected(redrawn([&] {
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }))) << "the window comes to the front";
    grid->viewport()->removeEventFilter(&painted);
}

// A movie playing in the library window: the header shows its name and details; where the
// line does not fit, the name gives way at its end and the details stay whole, never the
// middle of the line; where not even the details fit beside an ellipsis, they stand alone
// from their start. The name keeps the field's own font.
TEST_F(MainWindowTest, APlayingMoviesHeaderShortensTheNameAndKeepsTheDetailsWhole)
{
    const QString name = QStringLiteral("Northern Coast Documentary Shot003");
    auto record = movie(name);
    record->setDuration(5025);
    putInLibrary({Value(record)});
    defaults().setBool(true, QStringLiteral("Single Window Mode"));
    window->show();
    c().playbackController().setCurrentMovieRepresentation(Value(record));
    const auto stopPlaying = qScopeGuard([] { c().playbackController().setCurrentMovieRepresentation(Value()); });
    c().updateStatusFields();
    const QString details = QStringLiteral(" (1:23:45)");
    ASSERT_EQ(statusText(), name + details);

    PMMainWindowHeaderStatusField* field = window->groupStatusField();
    const QFontMetricsF metrics(field->font());
    EXPECT_NEAR(field->drawnTextWidth(field->text()), metrics.horizontalAdvance(name + details), 1) << "the name is not drawn bold";
    const double detailsWidth = metrics.horizontalAdvance(details);
    const double whole = metrics.horizontalAdvance(name) + detailsWidth;
    const double ellipsis = metrics.horizontalAdvance(QStringLiteral("\u2026"));
    enum Shown { Whole, Shortened, Ellipsis, DetailsAlone };
    struct Case {
        double available;
        Shown shown;
    } cases[] = {
        {whole + 40, Whole},
        {whole, Whole},
        {whole - 30, Shortened},
        {detailsWidth + metrics.horizontalAdvance(QStringLiteral("Nor\u2026")) + 2, Shortened},
        {detailsWidth + ellipsis + 1, Ellipsis},
        {detailsWidth, DetailsAlone},
        {detailsWidth / 2, DetailsAlone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.available << " of " << whole);
        const PMMainWindowHeaderStatusField::TitleParts parts = field->titleParts(k.available);
        EXPECT_TRUE(parts.separator.isEmpty());
        EXPECT_LE(metrics.horizontalAdvance(parts.title + parts.status), k.available + 0.5);
        switch (k.shown) {
        case Whole:
            EXPECT_EQ(parts.title, name);
            EXPECT_EQ(parts.status, details);
            break;
        case Shortened:
            EXPECT_EQ(parts.status, details) << "the details are whole";
            ASSERT_TRUE(parts.title.endsWith(QChar(0x2026))) << parts.title.toStdString();
            EXPECT_GT(parts.title.size(), 1);
            EXPECT_TRUE(name.startsWith(parts.title.chopped(1))) << parts.title.toStdString();
            break;
        case Ellipsis:
            EXPECT_EQ(parts.status, details) << "the details are whole";
            EXPECT_EQ(parts.title, QStringLiteral("\u2026"));
            break;
        case DetailsAlone:
            // (Without the name before them, the details lose their leading blank.)
            EXPECT_TRUE(parts.title.isEmpty()) << parts.title.toStdString();
            ASSERT_TRUE(parts.status == details.trimmed() || parts.status.endsWith(QChar(0x2026))) << parts.status.toStdString();
            EXPECT_TRUE(details.trimmed().startsWith(parts.status.endsWith(QChar(0x2026)) ? parts.status.chopped(1) : parts.status)) << parts.status.toStdString();
            break;
        }
    }
}

TEST_F(MainWindowTest, SeveralContainersCountWhatTheGridShows)
{
    auto a = folder(QStringLiteral("A")), b = folder(QStringLiteral("B"));
    for (int i = 0; i < 3; ++i)
        a->rawChildren()->append(Value(movie(QStringLiteral("a%1").arg(i))));
    for (int i = 0; i < 2; ++i)
        b->rawChildren()->append(Value(movie(QStringLiteral("b%1").arg(i))));
    putInLibrary({Value(a), Value(b)});
    window->show();
    // As registered at launch: searches look at the files.
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Files"));
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(a), Value(b)})));
    // (The combined content comes from a search that runs after its delay.)
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->groupView()->movieProxies().size() == 5u; }, 5000));
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("A \u222A B \u2014 5 files"))) << statusText().toStdString();
}

TEST_F(MainWindowTest, SubgroupTextGoesWhereThePreviewsAre)
{
    auto parent = folder(QStringLiteral("Films"));
    for (int i = 0; i < 12; ++i)
        parent->rawChildren()->append(Value(movie(QStringLiteral("M%1").arg(i))));
    parent->rawChildren()->append(Value(folder(QStringLiteral("Sub 1"))));
    parent->rawChildren()->append(Value(folder(QStringLiteral("Sub 2"))));
    putInLibrary({Value(parent)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(parent)})));
    defaults().setInteger(1, QStringLiteral("Subgroup Previews Position"));
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — 12 files"))) << statusText().toStdString();
    EXPECT_TRUE(statusText().endsWith(QStringLiteral(" · 2 subgroups"))) << statusText().toStdString();
    defaults().setInteger(0, QStringLiteral("Subgroup Previews Position"));
    c().updateStatusFields();
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Films — 2 subgroups · 12 files"))) << statusText().toStdString();
}

// An online search that announced more matches than it received offers to fetch them
// with a button right of the search field; a click asks for the next pages.
TEST_F(MainWindowTest, FindMoreMatchesShowsWhileAnOnlineSearchHasMoreAndAsksForThem)
{
    auto web = PMLibraryContainer::make({{QStringLiteral("Online"), QStringLiteral("YouTube")}, {QStringLiteral("Name"), QStringLiteral("Web")}});
    putInLibrary({Value(web)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(web)})));
    QWidget* more = window->searchMoreButton();
    ASSERT_TRUE(more);
    c().updateUserInterface();
    EXPECT_TRUE(more->isHidden());

    ArrayPtr received = Array::make();
    for (int i = 0; i < 3; ++i)
        received->append(Value(QString::number(i)));
    web->setQuery(QStringLiteral("clips"));
    const platform::DictionaryPtr search = platform::Dictionary::make({{QStringLiteral("Query"), web->multipleSelectionQuery()},
                                                                      {QStringLiteral("YouTube Matches"), Value(received)},
                                                                      {QStringLiteral("YouTube Overall Count"), qint64(40)},
                                                                      {QStringLiteral("Searching"), false}});
    web->setValue(QStringLiteral("Search"), Value(search));
    c().updateUserInterface();
    ASSERT_FALSE(more->isHidden());
    EXPECT_TRUE(more->isEnabled());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(more)->text(), QStringLiteral("Find More Matches"));
    EXPECT_GE(more->x(), window->searchField()->geometry().right());
    EXPECT_LE(more->geometry().right(), more->parentWidget()->width());

    // The click's action goes up the responder chain to the controller, as in the program.
    platform::setApplicationResponder(&c());
    const auto noResponder = qScopeGuard([] { platform::setApplicationResponder(nullptr); });
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    EXPECT_TRUE(search->value(QStringLiteral("Searching")).toBool());
    EXPECT_FALSE(more->isEnabled());
    c().updateUserInterface();
    EXPECT_TRUE(more->isHidden());
}

// The header's title stands in the middle of the window, as a title bar's would, unless
// the user asks for it at the leading edge of its place.
TEST_F(MainWindowTest, TheHeaderTitleIsCentredInTheWindowUnlessNaturalAlignmentIsAsked)
{
    auto films = folder(QStringLiteral("Films"));
    putInLibrary({Value(films)});
    for (const bool natural : {false, true}) {
        SCOPED_TRACE(natural ? "natural" : "centred");
        defaults().setBool(natural, QStringLiteral("Hide Main Window Titlebar: Apply Natural Title Alignment"));
        window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
        window->resize(1000, 600);
        window->show();
        window->layoutNow();
        window->setStatus(QStringLiteral("2 files"), films, false, QVariant(), QString(), false);
        QWidget* field = window->groupStatusField();
        const QImage shot = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = shot.pixel(0, shot.height() / 2);
        int first = shot.width(), last = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != background) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, first);
        if (natural) {
            EXPECT_LT(first, 8);
        } else {
            const int middle = field->mapTo(window.get(), QPoint((first + last) / 2, 0)).x();
            EXPECT_NEAR(middle, window->width() / 2, 4);
        }
    }
    defaults().removeObjectForKey(QStringLiteral("Hide Main Window Titlebar: Apply Natural Title Alignment"));
}

TEST_F(MainWindowTest, HeaderButtonsSayWhatTheyDo)
{
    const std::pair<QWidget*, const char*> tips[] = {
        {window->groupBackButton(), "Go Back"},
        {window->groupViewPreviewModeButton(), "Previews"},
        {window->groupViewListModeButton(), "List"},
        {window->groupViewCoverModeButton(), "Covers"},
    };
    for (const auto& [button, tip] : tips)
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip));
}

TEST_F(MainWindowTest, SidebarHidesAndComesBackAndTheFrameIsKept)
{
    window->show();
    c().toggleLibrary(nullptr);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Hide Library")));
    EXPECT_TRUE(window->sourceListContainer()->isHidden());
    EXPECT_FALSE(window->libraryListVisibilitySwitch()->isHidden());
    EXPECT_EQ(window->libraryListVisibilitySwitch()->toolTip(), QStringLiteral("Show Sidebar"));
    EXPECT_FALSE(c().isSidebarAccessible());
    c().toggleLibrary(nullptr);
    EXPECT_FALSE(window->sourceListContainer()->isHidden());
    EXPECT_TRUE(c().isSidebarAccessible());

    window->setGeometry(40, 50, 700, 500);
    c().libraryWindowController().saveMainWindowFrame();
    const QString stored = defaults().stringForKey(QStringLiteral("NSWindow Frame PMMPPlayerWindow"));
    EXPECT_FALSE(stored.isEmpty());
    const QRect kept = window->geometry();
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    EXPECT_EQ(window->geometry(), kept);
    // A frame nowhere on a screen is not restored.
    defaults().setObject(Value(QStringLiteral("90000 90000 700 500")), QStringLiteral("NSWindow Frame PMMPPlayerWindow"));
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    EXPECT_LT(window->x(), 10000);
    // Garbage is ignored.
    defaults().setObject(Value(QStringLiteral("a b c d")), QStringLiteral("NSWindow Frame PMMPPlayerWindow"));
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    EXPECT_GE(window->width(), 200);
}

TEST_F(MainWindowTest, TheRestoredFrameIsTheStoredOneWhateverPlayerSizeWasStored)
{
    // The player area's size was stored in another state of the window (a scope bar, the
    // player in place of the grid): it must not make the height drift at the next start.
    defaults().setObject(Value(QStringLiteral("40 50 700 500")), QStringLiteral("NSWindow Frame PMMPPlayerWindow"));
    defaults().setObject(Value(QStringLiteral("{400, 300}")), QStringLiteral("Custom Size"));
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    c().libraryWindowController().restoreMainWindowSizeAfterFirstLayout(c().libraryWindowController().storedMainWindowSize());
    window->show();
    // The turns after the first showing, when the stored size would have been applied.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry(), QRect(40, 50, 700, 500));

    // A first window (no frame yet) takes the stored player size.
    defaults().removeObjectForKey(QStringLiteral("NSWindow Frame PMMPPlayerWindow"));
    window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    const QSize first = window->size();
    c().libraryWindowController().restoreMainWindowSizeAfterFirstLayout(c().libraryWindowController().storedMainWindowSize());
    window->show();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->size() != first; }));
}

TEST_F(MainWindowTest, ProgressSheetShowsOnceAndHides)
{
    window->show();
    c().importController().showProgressSheet(true);
    ASSERT_TRUE(c().libraryWindowController().progressPanel());
    EXPECT_TRUE(c().libraryWindowController().progressPanel()->isVisible());
    c().libraryUpkeep().maintenanceWindow().progressUpdate(QStringLiteral("Moving 1 of 3"), 33);
    auto* label = c().libraryWindowController().progressPanel()->findChild<QLabel*>(QStringLiteral("progressText"));
    EXPECT_EQ(label->text(), QStringLiteral("Moving 1 of 3"));
    EXPECT_FALSE(c().libraryUpkeep().maintenanceWindow().progressCancelPressed());
    c().libraryWindowController().progressPanel()->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
    EXPECT_TRUE(c().libraryUpkeep().maintenanceWindow().progressCancelPressed());
    // A second request while it is visible changes nothing.
    c().showProgressSheetWithStatus(QStringLiteral("other"), true, window.get(), false);
    EXPECT_EQ(label->text(), QStringLiteral("Moving 1 of 3"));
    c().hideProgressSheetIfVisible();
    EXPECT_FALSE(c().libraryWindowController().progressPanel()->isVisible());
    EXPECT_FALSE(c().importController().progressSheetIsVisible());
}

TEST_F(MainWindowTest, DownloadsPopUpOffersPlainContainers)
{
    auto inner = folder(QStringLiteral("Inner"));
    auto outer = folder(QStringLiteral("Outer"), {Value(inner)});
    auto smart = folder(QStringLiteral("Smart"), {}, true);
    putInLibrary({Value(outer), Value(smart)});
    QComboBox selector;
    c().libraryWindowController().setDownloadsContainerSelector(&selector);
    c().updateDownloadsContainerSelector();
    QStringList titles;
    for (int i = 0; i < selector.count(); ++i)
        if (!selector.itemText(i).isEmpty())
            titles << selector.itemText(i);
    EXPECT_TRUE(titles.contains(QStringLiteral("Outer")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Outer ▸ Inner")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Smart")));
    EXPECT_EQ(selector.itemData(selector.findText(QStringLiteral("Outer ▸ Inner"))).toString(), inner->uniqueLibraryID());
    // Nothing chosen yet: the library's own section, where downloads then go, shows as chosen
    // (never the disabled heading above it).
    defaults().removeObjectForKey(QStringLiteral("Downloads Container"));
    c().updateDownloadsContainerSelector();
    ASSERT_TRUE(c().downloadsContainer());
    EXPECT_EQ(selector.currentData().toString(), c().downloadsContainer()->uniqueLibraryID());
    c().libraryWindowController().setDownloadsContainerSelector(nullptr);
}

TEST_F(MainWindowTest, FullScreenIsTheWindowManagersUnlessSingleWindowMode)
{
    EXPECT_TRUE(window->respondsToAction(QStringLiteral("toggleFullScreen")));
    EXPECT_FALSE(window->usesCustomFullScreenMode());
    QAction item(QStringLiteral("Full Screen"));
    platform::setMenuItemAction(&item, QStringLiteral("toggleFullScreen"));
    EXPECT_TRUE(window->validateMenuItem(&item));
    EXPECT_EQ(item.text(), QStringLiteral("Enter Full Screen"));
    defaults().setBool(true, QStringLiteral("Single Window Mode"));
    EXPECT_TRUE(window->usesCustomFullScreenMode());
    // Playing in this window, full screen is the movie's presentation: offered while a
    // picture plays (or is presented), and not without one.
    struct Case {
        bool video, presenting, enabled;
        const char* title;
    } cases[] = {{false, false, false, "Enter Full Screen"}, {true, false, true, "Enter Full Screen"}, {true, true, true, "Exit Full Screen"}};
    for (const Case& k : cases) {
        testsupport::putPlayerInState({.hasVideo = k.video, .presenting = k.presenting});
        EXPECT_EQ(window->validateMenuItem(&item), k.enabled) << k.video << k.presenting;
        EXPECT_EQ(item.text(), QString::fromUtf8(k.title));
    }
    testsupport::putPlayerInState({});
    defaults().removeObjectForKey(QStringLiteral("Single Window Mode"));
}

TEST_F(MainWindowTest, BackButtonAppearsWithHistoryAndGoesBack)
{
    // Toolbar buttons with shapes: a disabled one leaves its place.
    defaults().setBool(false, QStringLiteral("Simplify Toolbar Buttons"));
    auto a = folder(QStringLiteral("A")), b = folder(QStringLiteral("B"));
    putInLibrary({Value(a), Value(b)});
    window->show();
    PMAdaptiveToolbarButton* back = window->groupBackButton();
    const int statusX = window->groupStatusField()->x();
    platform::steerEventClockForTesting(true);
    struct Unsteer {
        ~Unsteer() { platform::steerEventClockForTesting(false); }
    } unsteer;
    ASSERT_TRUE(c().selectLibraryItem(Value(a)));
    platform::advanceEventClockForTesting(1);
    c().updateUserInterface();
    EXPECT_TRUE(back->isHidden() || !back->isEnabled());

    ASSERT_TRUE(c().selectLibraryItem(Value(b)));
    platform::advanceEventClockForTesting(1);
    c().updateUserInterface();
    ASSERT_FALSE(back->isHidden());
    EXPECT_TRUE(back->isEnabled());
    // The header's controls make room for it.
    EXPECT_GT(window->groupStatusField()->x(), statusX);
    // Empty containers hide the mode buttons: the status follows the back button closely.
    ASSERT_TRUE(window->groupViewPreviewModeButton()->isHidden());
    EXPECT_LE(window->groupStatusField()->x(), back->geometry().right() + 1 + 12);

    // Held, it lists the earlier selection; clicked, it goes there.
    QMenu* menu = back->delegate()->menuForOptionalMenuButton(back);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("A"));
    // A quick click goes back (the press waits for the hold that would open the menu).
    platform::setApplicationResponder(&c());
    struct Unset {
        ~Unset() { platform::setApplicationResponder(nullptr); }
    } unset;
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_EQ(c().selectedContainer(), a);
}

TEST_F(MainWindowTest, TheContentFontFollowsItsSettingElseTheListFont)
{
    auto smart = folder(QStringLiteral("Recent"), {}, true);
    c().smartGroupStorage()->rawChildren()->append(Value(smart));
    defaults().setBool(false, QStringLiteral("Simplify Toolbar Buttons"));
    putInLibrary({});
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(smart)));
    PMAdaptiveToolbarButton* edit = window->smartGroupEditButton();
    // "Content Font Size" 1 small, 2 large, else as the list font; the list font 1 small, 2
    // large, else large unless the system's size mode is 1.
    struct Case {
        long long list, content, systemSize;
        bool large;
    } cases[] = {{1, 0, 1, false}, {2, 0, 1, true}, {0, 0, 2, true}, {0, 0, 1, false}, {2, 1, 2, false}, {1, 2, 1, true}};
    for (const Case& k : cases) {
        defaults().setInteger(k.list, QStringLiteral("List Font Size"));
        defaults().setInteger(k.content, QStringLiteral("Content Font Size"));
        defaults().setInteger(k.systemSize, QStringLiteral("NSTableViewDefaultSizeMode"));
        c().updateLibrary();
        EXPECT_EQ(PMUsesLargeContentFont(), k.large) << k.list << k.content << k.systemSize;
        ASSERT_FALSE(edit->isHidden());
        EXPECT_EQ(edit->font().pointSizeF(), k.large ? 13 : 11) << k.list << k.content << k.systemSize;
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()));
    }
    // With simplified buttons the status field offers the edit instead.
    defaults().setBool(true, QStringLiteral("Simplify Toolbar Buttons"));
    c().updateUserInterface();
    EXPECT_TRUE(edit->isHidden());
}

TEST_F(MainWindowTest, AShortHeaderNarrowsTheSliderBeforeTheStatusLosesItsText)
{
    auto movies = folder(QStringLiteral("Films"));
    for (int i = 0; i < 3; ++i)
        movies->rawChildren()->append(Value(movie(QStringLiteral("Movie %1").arg(i))));
    putInLibrary({Value(movies)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
    c().updateUserInterface();
    QWidget* sliderView = window->previewSizeSliderView();
    QWidget* status = window->groupStatusField();
    QWidget* search = window->searchField();
    ASSERT_FALSE(sliderView->isHidden());
    // From a wide window, where all keep their size, to one whose header has no room to spare
    // (a window of the default width with a smart group's date steps is as short).
    for (const int width : {1600, 1000, 860, 800, 700}) {
        window->resize(width, 600);
        window->layoutNow();
        const QString at = QStringLiteral("window %1 wide").arg(width);
        EXPECT_LE(status->geometry().right(), sliderView->x()) << at.toStdString();
        EXPECT_LT(sliderView->geometry().right(), search->x()) << at.toStdString();
        EXPECT_GE(sliderView->width(), 90) << at.toStdString();
        EXPECT_GE(search->width(), 120) << at.toStdString();
        // Room for a count and its length ("3 movies (0:24 · 1.2 GB)"), at the least.
        EXPECT_GE(status->width(), 150) << at.toStdString();
        if (width == 1600) {
            EXPECT_EQ(sliderView->width(), 140);
            EXPECT_EQ(sliderView->geometry().right() + 1 + 30, search->x());
        }
    }
}

TEST_F(MainWindowTest, ASmartGroupsRelativeDatesStepTheirUnitFromTheHeader)
{
    // "Added in the last 2 days": a unit of days (0) can go up to weeks but not down.
    const auto relative = [](long long unit) {
        return platform::Dictionary::make({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 4LL}, {QStringLiteral("Value"), 2LL},
                                           {QStringLiteral("Unit"), unit}});
    };
    auto recent = folder(QStringLiteral("Recent"), {}, true);
    recent->setValue(QStringLiteral("Criteria"), Value(platform::Dictionary::make({{QStringLiteral("Relative Date"), Value(relative(0))}})));
    auto plain = folder(QStringLiteral("Plain"), {}, true);
    c().smartGroupStorage()->rawChildren()->append(Value(recent));
    c().smartGroupStorage()->rawChildren()->append(Value(plain));
    putInLibrary({});
    window->show();
    PMAdaptiveToolbarButton* up = window->smartGroupIncreaseRelativeDateCriteriaUnitsButton();
    PMAdaptiveToolbarButton* down = window->smartGroupDecreaseRelativeDateCriteriaUnitsButton();
    const auto unit = [&] {
        return recent->value(QStringLiteral("Criteria")).dictionary()->value(QStringLiteral("Relative Date")).dictionary()->value(QStringLiteral("Unit")).toLongLong();
    };

    ASSERT_TRUE(c().selectLibraryItem(Value(plain)));
    EXPECT_TRUE(up->isHidden() && down->isHidden()) << "no relative dates, no steps";

    ASSERT_TRUE(c().selectLibraryItem(Value(recent)));
    ASSERT_FALSE(up->isHidden());
    ASSERT_FALSE(down->isHidden());
    EXPECT_TRUE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled()) << "days are the smallest unit";
    EXPECT_EQ(up->toolTip(), QStringLiteral("2 weeks"));
    EXPECT_GT(up->width(), 0);

    platform::setApplicationResponder(&c()); // as the program's start-up does
    struct Unset {
        ~Unset() { platform::setApplicationResponder(nullptr); }
    } unset;
    QTest::mouseClick(up, Qt::LeftButton, {}, up->rect().center());
    EXPECT_TRUE(testsupport::waitUntil([&] { return unit() == 3; })) << unit(); // weeks
    EXPECT_TRUE(testsupport::waitUntil([&] { return down->isEnabled(); }));
    EXPECT_EQ(down->toolTip(), QStringLiteral("2 days"));
    QTest::mouseClick(down, Qt::LeftButton, {}, down->rect().center());
    EXPECT_TRUE(testsupport::waitUntil([&] { return unit() == 0; })) << unit();
}

TEST_F(MainWindowTest, SimplifiedToolbarButtonsShowABezelOnlyWhenPressedOrHoveredAsAsked)
{
    putInLibrary({Value(folder(QStringLiteral("A"), {Value(movie(QStringLiteral("m")))}))});
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(c().pellisSourceStorageSection()->rawChildren()->at(0)));
    PMToolbarButton* list = window->groupViewListModeButton();
    ASSERT_FALSE(list->isHidden());
    ASSERT_FALSE(list->isOn());
    // Whether the button's own frame shows: a drawn pixel just inside its left edge.
    const auto bezel = [list] {
        QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        list->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(image.pixel(2, image.height() / 2)) > 0;
    };
    const auto hover = [list](bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), list->mapTo(list->window(), QPointF(5, 5)), list->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(list, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(list, &leave);
        }
    };
    struct Case {
        bool simplified, bezelOnHover, hovered;
        bool shapes, bezel;
    } cases[] = {
        {false, false, false, true, true},  // the plain look always shows its shape
        {true, false, false, false, false}, // simplified: nothing until hovered
        {true, true, true, false, true},    // hovered, with the bezel asked for
        {true, false, true, false, false},  // hovered without: the accent colour instead
    };
    for (const Case& k : cases) {
        defaults().setBool(k.simplified, QStringLiteral("Simplify Toolbar Buttons"));
        defaults().setBool(k.bezelOnHover, QStringLiteral("Simplify Toolbar Buttons: Draw Bezel On Hover"));
        c().updateUserInterface();
        hover(k.hovered);
        EXPECT_EQ(PMToolbarButtonsShowShapes, k.shapes) << k.simplified << k.bezelOnHover << k.hovered;
        EXPECT_EQ(list->showsBorderOnlyWhileMouseInside(), !k.shapes);
        EXPECT_EQ(bezel(), k.bezel) << k.simplified << k.bezelOnHover << k.hovered;
        EXPECT_EQ(static_cast<PMAdaptiveToolbarButton*>(list)->highlightsViaColor(false), k.simplified && !k.bezelOnHover);
        hover(false);
    }
}

TEST_F(MainWindowTest, ShownPlayerTakesTheGridsPlaceAndSize)
{
    window->show();
    QWidget* player = window->playerContainerView();
    PMGroupView* grid = window->groupView();
    ASSERT_TRUE(grid->isVisible());
    player->setVisible(true);
    EXPECT_TRUE(player->isVisible());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_EQ(player->size(), grid->size());
    player->setVisible(false);
    EXPECT_TRUE(grid->isVisible());
}

TEST_F(MainWindowTest, DraggedSeamKeepsTheHeaderAndGridInsideTheWindowAfterAResize)
{
    window->show();
    window->resize(620, 420);
    QCoreApplication::processEvents();
    window->resize(1280, 800);
    QCoreApplication::processEvents();
    PMZiruderShiftButton* divider = window->ziruderButton();
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    const QPoint target = divider->mapToGlobal(start + QPoint(140, 0));
    QMouseEvent move(QEvent::MouseMove, QPointF(divider->mapFromGlobal(target)), QPointF(target), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFromGlobal(target));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->sourceListContainer()->width(), 240);
    EXPECT_EQ(window->contentView()->x() + window->contentView()->width(), window->containerView()->width());
    // The header's controls follow its new width: the search field keeps its margin.
    QWidget* search = window->searchField();
    EXPECT_EQ(search->geometry().right() + 1, search->parentWidget()->width() - 10);
    EXPECT_LE(window->groupView()->geometry().right() + 1, window->contentView()->width());
}

TEST_F(MainWindowTest, TileSizeSliderShowsWithTilesAndResizesThem)
{
    auto movies = folder(QStringLiteral("Films"));
    for (int i = 0; i < 20; ++i)
        movies->rawChildren()->append(Value(movie(QStringLiteral("Movie %1").arg(i))));
    auto empty = folder(QStringLiteral("Empty"));
    putInLibrary({Value(movies), Value(empty)});
    window->show();
    QSlider* slider = window->previewSizeSlider();
    c().libraryWindowController().installViewOptions(); // as at launch: the slider's action
    platform::setApplicationResponder(&c());
    struct Unset {
        ~Unset() { platform::setApplicationResponder(nullptr); }
    } unset;
    QWidget* sliderView = window->previewSizeSliderView();
    ASSERT_TRUE(c().selectLibraryItem(Value(empty)));
    EXPECT_TRUE(sliderView->isHidden()) << "nothing to size";

    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
    c().updateUserInterface();
    ASSERT_FALSE(sliderView->isHidden());
    // Between the status and the search field, 30 points before the field.
    EXPECT_EQ(sliderView->geometry().right() + 1 + 30, window->searchField()->x());
    EXPECT_LE(window->groupStatusField()->geometry().right(), sliderView->x());
    // Its ends are the smallest tile and the grid's width less the margins.
    EXPECT_EQ(slider->minimum(), int(PMLibraryWindowController::minimumPreviewWidth()));
    EXPECT_EQ(slider->maximum(), int(window->groupView()->width() - 2 * PMGroupView::spacing()));

    // The largest end gives one column of tiles as wide as the slider allows.
    const double before = PMGroupView::previewViewWidthForContainer(movies);
    QTest::mouseClick(window->previewSizeSliderEnd(true), Qt::LeftButton);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_GT(PMGroupView::previewViewWidthForContainer(movies), before);
    EXPECT_EQ(window->groupView()->numberOfColumns(), 1u);

    // Dragging the knob to the small end: many columns of small tiles.
    const QRect groove = slider->rect();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(groove.right() - 3, groove.center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(groove.left() + 2, groove.center().y()), slider->mapToGlobal(QPointF(groove.left() + 2, groove.center().y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(groove.left() + 2, groove.center().y()));
    EXPECT_EQ(slider->value(), slider->minimum());
    EXPECT_GT(window->groupView()->numberOfColumns(), 3u);

    // After a resize of the window, or another container shown and this one again, the knob
    // shows the tiles' size on the slider's new scale (not the number it had on the old one).
    const auto expectedKnob = [&] {
        const PMGroupView* grid = window->groupView();
        const double canvas = PMPreviewSizeSliderCanvasWidth(grid);
        return int(std::lround(PMPreviewSizeSliderValue(PMGroupView::previewViewWidthForContainer(movies), slider->minimum(), slider->maximum(),
                                                        PMGroupView::spacing(), canvas,
                                                        PMPreviewSizeSliderMostColumns(grid, slider->minimum(), PMGroupView::spacing(), canvas))));
    };
    const std::function<void()> steps[] = {
        [&] { window->resize(window->width() + 400, window->height()); },
        [&] {
            ASSERT_TRUE(c().selectLibraryItem(Value(empty)));
            c().updateUserInterface();
            window->resize(window->width() - 300, window->height());
            ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
        },
    };
    for (const auto& step : steps) {
        QTest::mouseClick(window->previewSizeSliderEnd(true), Qt::LeftButton); // one column: the knob at the large end
        step();
        QCoreApplication::processEvents();
        c().updateUserInterface();
        QCoreApplication::processEvents();
        EXPECT_EQ(slider->maximum(), int(window->groupView()->width() - 2 * PMGroupView::spacing()));
        EXPECT_EQ(slider->value(), expectedKnob());
    }
}

TEST_F(MainWindowTest, TheSliderKnobFollowsTheTilesWhenTheGridLaysThemOutAgain)
{
    // On a busy machine the header can be placed before the grid knows its tiles' shapes:
    // the knob then stands where a plain count of columns puts it, and must move once the
    // grid lays its tiles out.
    auto movies = folder(QStringLiteral("Films"));
    for (int i = 0; i < 24; ++i) {
        auto m = movie(QStringLiteral("Movie %1").arg(i));
        m->setThumbnailSizeDescription(QStringLiteral("{%1, 100}").arg(i % 3 ? 178 : 133));
        movies->rawChildren()->append(Value(m));
    }
    putInLibrary({Value(movies)});
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
    c().updateUserInterface();
    QSlider* slider = window->previewSizeSlider();
    PMGroupView* grid = window->groupView();
    const auto expectedKnob = [&] {
        const double canvas = PMPreviewSizeSliderCanvasWidth(grid);
        return int(std::lround(PMPreviewSizeSliderValue(PMGroupView::previewViewWidthForContainer(movies), slider->minimum(), slider->maximum(),
                                                        PMGroupView::spacing(), canvas,
                                                        PMPreviewSizeSliderMostColumns(grid, slider->minimum(), PMGroupView::spacing(), canvas))));
    };
    for (const int stale : {slider->minimum(), slider->maximum()}) {
        {
            const QSignalBlocker quiet(slider);
            slider->setValue(stale);
        }
        // The grid lays its tiles out again (its width changes with the window).
        window->resize(window->width() + 120, window->height());
        ASSERT_TRUE(testsupport::waitUntil([&] { return grid->width() > 0 && slider->value() == expectedKnob(); }))
            << "knob " << slider->value() << ", expected " << expectedKnob();
    }
}

TEST_F(MainWindowTest, ARightClickInTheHeaderScrollsTheGridToItsEndAndBack)
{
    auto movies = folder(QStringLiteral("Films"));
    for (int i = 0; i < 200; ++i)
        movies->rawChildren()->append(Value(movie(QStringLiteral("Movie %1").arg(i))));
    putInLibrary({Value(movies)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
    QScrollBar* bar = window->groupView()->verticalScrollBar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(0);
    QWidget* header = window->groupHeaderView();
    QTest::mouseClick(header, Qt::RightButton, {}, header->rect().center());
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == bar->maximum(); })) << bar->value() << " of " << bar->maximum();
    QTest::mouseClick(header, Qt::RightButton, {}, header->rect().center());
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == 0; })) << bar->value();
}

TEST_F(MainWindowTest, TheInboxFloatsOverTheWindowWithItsMoviesAndAPressElsewhereClosesIt)
{
    auto older = movie(QStringLiteral("Older"));
    auto newer = movie(QStringLiteral("Newer"));
    older->setAdditionDate(platform::Date{1000});
    newer->setAdditionDate(platform::Date{2000});
    auto movies = folder(QStringLiteral("Films"), {Value(older), Value(newer)});
    putInLibrary({Value(movies)});
    defaults().setObject(Value(QString()), QStringLiteral("Inbox")); // every movie, newest first
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));

    c().showInbox(); // Library > Inbox
    auto* popover = window->findChild<PMInboxPopover*>();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(testsupport::waitUntil([&] { return popover->isVisible(); }));
    PMGroupView* inbox = popover->groupView();
    ASSERT_EQ(inbox->movieProxies().size(), 2u);
    EXPECT_EQ(PMMovie(inbox->movieProxies()[0]->representedItem)->displayName(), QStringLiteral("Newer"));
    EXPECT_TRUE(PMMovie(inbox->movieProxies()[0]->representedItem)->isProxy());
    // It floats inside the window, below the header, and no taller than its tiles need.
    const QRect placed(popover->mapTo(window.get(), QPoint(0, 0)), popover->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(placed));
    EXPECT_GE(placed.top(), window->groupHeaderView()->mapTo(window.get(), QPoint(0, window->groupHeaderView()->height())).y());
    EXPECT_LT(popover->height(), int(window->groupView()->parentWidget()->height() * 0.8));

    EXPECT_EQ(c().numberOfSelectedInboxItems(), 0);
    const QPoint tile = (inbox->movieProxies()[1]->frame.center() - QPointF(0, inbox->verticalScrollBar()->value())).toPoint();
    QTest::mouseClick(inbox->viewport(), Qt::LeftButton, {}, tile);
    EXPECT_EQ(c().numberOfSelectedInboxItems(), 1);
    EXPECT_TRUE(popover->isVisible()) << "a press inside the inbox keeps it open";

    QPointer<PMInboxPopover> gone(popover);
    QWidget* grid = window->groupView()->viewport();
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->width() - 5, grid->height() - 5));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !gone || !gone->isVisible(); }));
    EXPECT_FALSE(c().libraryUpkeep().inboxItems());
    EXPECT_EQ(c().numberOfSelectedInboxItems(), std::numeric_limits<qsizetype>::max());
}

TEST_F(MainWindowTest, ModifierClicksSelectTilesInTheWindow)
{
    auto movies = folder(QStringLiteral("Films"));
    for (int i = 0; i < 12; ++i)
        movies->rawChildren()->append(Value(movie(QStringLiteral("Movie %1").arg(i))));
    putInLibrary({Value(movies)});
    window->show();
    ASSERT_TRUE(c().selectLibraryItem(Value(movies)));
    PMGroupView* grid = window->groupView();
    ASSERT_EQ(grid->movieProxies().size(), 12u);
    auto centre = [&](int i) {
        return (grid->movieProxies()[size_t(i)]->frame.center() - QPointF(0, grid->verticalScrollBar()->value())).toPoint();
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(4));
    ASSERT_TRUE(grid->selectedItems());
    EXPECT_EQ(grid->selectedItems()->count(), 3);
}

TEST(ToolbarButtons, ADisabledImageIsFadedOnceToFortyPercent)
{
    clearDefaults();
    QWidget holder;
    QPalette palette = holder.palette();
    palette.setColor(QPalette::Window, Qt::white);
    holder.setPalette(palette);
    holder.setAutoFillBackground(true);
    holder.resize(40, 32);
    PMToolbarButton button(&holder);
    QImage square(16, 16, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::black);
    button.setImage(square);
    button.setGeometry(4, 2, 32, 28);
    button.setEnabled(false);
    const QImage shot = holder.grab().toImage();
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    // Black at 40 % over white: 153 (the light look); not 22 % (199) nor less.
    EXPECT_NEAR(darkest, 153, 12);
}

TEST_F(MainWindowTest, MovingTheDividerTrimsTheTilesAndStoresThePlayersSize)
{
    window->show();
    QApplication::processEvents();
    // Tiles wider than the grid can ever be after the divider moved right.
    PMGroupView::setPreviewWidth(5000, nullptr);
    defaults().removeObjectForKey(QStringLiteral("Custom Size"));
    c().ziruderShiftButtonDidShift(true);
    EXPECT_LE(PMGroupView::previewViewWidthForContainer(nullptr), window->groupView()->width()) << "trimmed to the new grid";
    EXPECT_FALSE(defaults().stringForKey(QStringLiteral("Custom Size")).isEmpty()) << "the player's size is stored";
}

TEST_F(MainWindowTest, TheStoredPlayerSizeComesBackOnceTheWindowIsLaidOut)
{
    // The size is read and asked for before the window shows, as at start; the player's
    // place is measured only once the window is laid out.
    defaults().setObject(platform::Value(QStringLiteral("{600, 320}")), QStringLiteral("Custom Size"));
    c().libraryWindowController().restoreMainWindowSizeAfterFirstLayout(c().libraryWindowController().storedMainWindowSize());
    EXPECT_EQ(window->size(), QSize(1000, 600)) << "nothing is measured before the window shows";
    // The first tiling of the divider stores the size the window happens to have.
    c().saveMainWindowSize();
    ASSERT_NE(defaults().stringForKey(QStringLiteral("Custom Size")), QStringLiteral("{600, 320}"));
    window->show();
    EXPECT_TRUE(testsupport::waitUntil([&] { return c().libraryWindowController().playerAreaSizeOfWindow(window.get(), nullptr).toSize() == QSize(600, 320); }, 10000))
        << c().libraryWindowController().playerAreaSizeOfWindow(window.get(), nullptr).width() << "x" << c().libraryWindowController().playerAreaSizeOfWindow(window.get(), nullptr).height();

    // Unusable or overridden: the default size is stored (and asked for).
    // Smaller than a player can be is unusable too: earlier versions stored the size of a
    // place that was never laid out ("{100, 743}"), which would shrink the window to a strip.
    struct Case {
        const char* stored;
        bool always;
    };
    for (const Case& k : {Case{"{0, junk}", false}, Case{"{100, 743}", false}, Case{"{600, 30}", false}, Case{"{600, 320}", true}}) {
        defaults().setObject(platform::Value(QString::fromLatin1(k.stored)), QStringLiteral("Custom Size"));
        defaults().setBool(k.always, QStringLiteral("Always Apply Default Player Size"));
        EXPECT_EQ(c().libraryWindowController().storedMainWindowSize(), QSizeF(640, 538)) << k.stored;
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("Custom Size")), QStringLiteral("{640, 538}")) << k.stored;
    }
}

TEST_F(MainWindowTest, TheFooterIsKeptOnlyWhenAskedForAndThenCarriesTheStatusAndItsProgress)
{
    // As the window comes: the header's status field is the status line, the footer gone.
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->footerView()->isHidden());
    EXPECT_EQ(window->statusField(), window->groupStatusField());
    EXPECT_EQ(window->statusProgressIndicator(), nullptr);
    c().setStatusProgress(0.5);
    EXPECT_DOUBLE_EQ(window->groupStatusField()->progressFraction(), 0.5);

    // Kept: along the whole bottom edge, with the status and its progress bar.
    defaults().setBool(true, QStringLiteral("Hide Main Window Titlebar: Retain Footer"));
    std::unique_ptr<PMMainWindow> kept(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
    kept->resize(900, 500);
    kept->show();
    QApplication::processEvents();
    ASSERT_FALSE(kept->footerView()->isHidden());
    const QRect footer(kept->footerView()->mapTo(kept.get(), QPoint(0, 0)), kept->footerView()->size());
    EXPECT_EQ(footer.left(), 0);
    EXPECT_EQ(footer.width(), kept->width());
    EXPECT_EQ(footer.bottom(), kept->height() - 1);
    EXPECT_LE(kept->containerView()->geometry().bottom(), footer.top()) << "the sidebar and the grid stand above it";
    EXPECT_EQ(kept->statusField(), kept->footerStatusField());
    EXPECT_TRUE(kept->groupStatusField()->isHidden());
    kept->setStatus(QStringLiteral("3 files"), nullptr, false, QVariant(), QString(), false);
    EXPECT_TRUE(kept->footerStatusField()->text().contains(QStringLiteral("3 files")));
    ASSERT_NE(kept->statusProgressIndicator(), nullptr);
    c().setStatusProgress(0.25);
    EXPECT_TRUE(kept->statusProgressIndicator()->isVisibleTo(kept.get()));
    EXPECT_EQ(kept->statusProgressIndicator()->value(), 250);
    c().setStatusProgress(-1);
    EXPECT_FALSE(kept->statusProgressIndicator()->isVisibleTo(kept.get()));
    kept.reset();
    c().libraryLifecycle().setMainWindow(window.get());
}

// The back button's history menu names each earlier selection: the containers in their
// default order, joined as the multiple-selection search joins them, a subdivision followed
// by the groups it lies in.
TEST_F(MainWindowTest, HistoryMenuTitlesJoinSortAndPlaceSubdivisions)
{
    auto march = folder(QStringLiteral("March"), {}, true);
    auto year = folder(QStringLiteral("2020"), {Value(march)}, true);
    for (const auto& f : {march, year})
        f->setValue(QStringLiteral("Subdivision"), QStringLiteral("year"));
    auto byYear = folder(QStringLiteral("By Year"), {Value(year)}, true);
    auto a = folder(QStringLiteral("Alpha")), b = folder(QStringLiteral("Beta"));
    putInLibrary({Value(a), Value(b), Value(byYear)});

    const struct {
        const char* join;
        QList<PMLibraryContainerPtr> entry;
        QString title;
    } cases[] = {
        {"", {b, a}, QStringLiteral("Alpha ∪ Beta")},
        {"Intersection", {b, a}, QStringLiteral("Alpha ∩ Beta")},
        {"", {year}, QStringLiteral("2020 (By Year)")},
        {"", {march}, QStringLiteral("March (By Year: 2020)")},
        {"", {a}, QStringLiteral("Alpha")},
    };
    QList<QList<PMLibraryContainerPtr>> history;
    for (const auto& k : cases) {
        if (*k.join)
            defaults().setObject(Value(QString::fromLatin1(k.join)), QStringLiteral("Implicit Multiple Selection Search"));
        else
            defaults().removeObjectForKey(QStringLiteral("Implicit Multiple Selection Search"));
        EXPECT_EQ(c().libraryWindowController().historyMenuTitleForContainers(k.entry), k.title);
        history.append(k.entry);
    }
    defaults().removeObjectForKey(QStringLiteral("Implicit Multiple Selection Search"));
    QMenu menu;
    c().libraryWindowController().populateHistoryMenu(&menu, history);
    ASSERT_EQ(menu.actions().size(), qsizetype(std::size(cases)));
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Alpha ∪ Beta"));
    // Choosing an entry selects its containers.
    menu.actions().at(0)->trigger();
    EXPECT_EQ(c().selectedLibraryItems()->count(), 2);
}

// With the player in the window, hiding the sidebar gives its room back: the window narrows
// and the picture keeps its size; showing it again widens the window by as much. While a
// name is typed in the sidebar, a request to hide it is dropped.
TEST_F(MainWindowTest, TheSidebarBesideThePlayerChangesTheWindowNotThePicture)
{
    auto shelf = folder(QStringLiteral("Shelf"));
    putInLibrary({Value(shelf)});
    window->show();
    QWidget* container = window->playerContainerView();
    container->setVisible(true);
    QWidget picture(container); // where the movie view sits
    c().playbackController().setPlayerView(&picture);
    ASSERT_TRUE(c().playbackController().playerIsInMainWindow());
    ASSERT_FALSE(window->sourceListContainer()->isHidden());
    const int width = window->width();
    const QSize area = container->size();

    c().toggleLibrary(nullptr);
    EXPECT_TRUE(window->sourceListContainer()->isHidden());
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->width() < width; }));
    EXPECT_EQ(container->size(), area);
    c().toggleLibrary(nullptr);
    EXPECT_FALSE(window->sourceListContainer()->isHidden());
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->width() == width; }));
    EXPECT_EQ(container->size(), area);

    // Renaming in the sidebar: the sidebar stays.
    PMMovieOutlineView* list = c().libraryWindowController().libraryListView();
    ASSERT_NE(list, nullptr);
    c().libraryWindowController().reloadInterfaceAfterLibraryUpdate();
    list->expandAll();
    list->setFocus();
    ASSERT_GE(list->rowForItem(Value(shelf)), 0);
    list->edit(list->indexAtRow(list->rowForItem(Value(shelf))));
    ASSERT_TRUE(list->isEditing());
    c().toggleLibrary(nullptr);
    EXPECT_FALSE(window->sourceListContainer()->isHidden());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Hide Library")));
    c().playbackController().setPlayerView(nullptr);
}
