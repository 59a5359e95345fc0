/*
 * Shows the library as a one-column tree whose rows, titles and menus come from the main
 * controller and the library window controller. The model wraps each item in a node, loading
 * children when first asked for, and refresh() resets it if the loaded rows no longer match. The
 * view flattens the open rows into a cached list of row numbers, on which selection, frames,
 * plates and drops are based, so a change to the tree must discard that list. Painting goes from
 * background to plates to drop line to rows. During a drag the view proposes a target, the
 * controller accepts or changes it, and the answer decides between a plate and a line.
 */
#include "ui/library_window/PMMovieOutlineView.h"
#include "library/maintenance/PMListAppearance.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMPasteboard.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSImage+PMDrawing.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieCell.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <cmath>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

// Read by the view's constructor, which then drops the first row's offset, and by the plate code,
// which insets the plates from both edges and rounds their corners when it is set.
bool PMSourceListUsesRoundedSelection = true;
// Stays 4 only while square plates are in use: the view's constructor sets it to 0 for rounded
// ones. correctedFrame() skips the adjustment at 0.
double PMSourceListFirstRowTopOffset = 4.0;
const double PMSourceListSectionTopOffset = 8.0;
// Becomes 8 when a view first gets a window header, and is then used as that view's top viewport
// margin.
double PMSourceListTopInset = 0.0;

bool PMUsesLargeListFont()
{
    return PMListAppearance::listMetrics().largeListFont;
}

namespace {

constexpr double kFloatEpsilon = 1.1920928955078125e-7; // 2^-23
// The outline's own row height, before the large font's extra.
constexpr double kOutlineRowHeight = 24.0;
// The plates stand in from both edges of the list.
constexpr double kPlateInsetLeft = 8.0;
constexpr double kPlateInsetRight = 8.0;
constexpr double kPlateRadius = 6.0;
constexpr int kIndentationPerLevel = 13;
// Every row's content stands in from the left edge, so that section titles line up with
// the plates' left end.
constexpr int kContentInsetLeft = 6;
// And from the right edge, so that badges end inside the plates.
constexpr int kContentInsetRight = 12;
// How long a still button waits before a vertical drag on an unselected row may drag.
constexpr qint64 kDragHoldMilliseconds = 5000;

// Rows are looked up by object identity. A value that is not an object has no key, so its row
// exists in the tree but indexForItem() cannot find it.
const void* objectKey(const Value& item)
{
    return item.isObject() ? static_cast<const void*>(item.objectPointer()) : nullptr;
}

// The same row after a rebuild: the same object, or a container that was made again
// with the same unique ID (smart-group subdivisions are).
bool isSameRowItem(const Value& a, const Value& b)
{
    if (PMIsSameItem(a, b))
        return true;
    PMLibraryContainer* ca = PMContainer(a);
    PMLibraryContainer* cb = PMContainer(b);
    if (ca && cb) {
        const Value ida = ca->value(QStringLiteral("Unique ID"));
        const Value idb = cb->value(QStringLiteral("Unique ID"));
        // A missing or empty ID never counts as a match. Two different containers without IDs are
        // therefore different rows, which makes refresh() reset the model instead of keeping a row
        // that may show something else.
        return ida.isString() && !ida.string().isEmpty() && ida == idb;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// The model

struct PMSourceListModel::Node {
    // Null for the root node. load() and matches() take a null item to mean the top level of the
    // library.
    Value item;
    Node* parent = nullptr;
    // The position among the parent's children. It is fixed when the node is made, because
    // children are never moved or inserted singly: a changed list replaces the whole tree.
    int row = 0;
    // Tells a node whose children were never asked for from one that was asked and has none.
    bool loaded = false;
    // Children are held by pointer so that a node keeps its address when the vector is moved or
    // grows. Model indexes, the object table and the view's row table all store that raw address.
    std::vector<std::unique_ptr<Node>> children;
};

PMSourceListModel::PMSourceListModel(PMMainController& dataSource, QObject* parent)
    : QAbstractItemModel(parent), m_dataSource(dataSource), m_root(std::make_unique<Node>())
{
}

PMSourceListModel::~PMSourceListModel() = default;

// An invalid index stands for the invisible root, as usual in Qt models. A valid one must have
// been made by this model since its last reset, because its pointer is used without a check and a
// reset frees the old nodes.
PMSourceListModel::Node* PMSourceListModel::nodeForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

// Fills in one level of children on first demand. It is const because Qt's read methods reach it,
// and it sends no insertion signals: the rows are regarded as having been there all along.
void PMSourceListModel::load(Node& node) const
{
    if (node.loaded)
        return;
    // Set before the controller is asked, so an empty answer is remembered too and a nested
    // request for the same node returns at once. Later changes are picked up by matches(), not by
    // loading again.
    node.loaded = true;
    // The count acts only as a gate: at 0 or below the node stays empty, whatever the child array
    // holds. Above 0 the rows come from the array, and its length decides how many there are.
    const qsizetype count = m_dataSource.libraryWindowController().outlineViewNumberOfChildrenOfItem(node.item);
    if (count <= 0)
        return;
    const ArrayPtr children = node.item.isNull() ? m_dataSource.visibleTopLevelItems()
                                                 : m_dataSource.outlineViewChildrenOfContainer(PMContainerPtr(node.item));
    if (!children)
        return;
    node.children.reserve(size_t(children->count()));
    int row = 0;
    for (const Value& child : *children) {
        auto n = std::make_unique<Node>();
        n->item = child;
        n->parent = &node;
        n->row = row++;
        // An item listed in two places keeps the node that was registered first. Looking it up by
        // object then gives that row and not the second one.
        if (const void* key = objectKey(child); key && !m_nodesByObject.contains(key))
            m_nodesByObject.insert(key, n.get());
        node.children.push_back(std::move(n));
    }
}

Value PMSourceListModel::itemForIndex(const QModelIndex& index) const
{
    const Node* node = index.isValid() && index.model() == this ? nodeForIndex(index) : nullptr;
    return node ? node->item : Value();
}

// Finds loaded nodes only. An item below a parent whose children were never requested yields an
// invalid index, and callers see that as row -1 or as no action.
QModelIndex PMSourceListModel::indexForItem(const Value& item) const
{
    const void* key = objectKey(item);
    Node* node = key ? m_nodesByObject.value(key) : nullptr;
    return node ? createIndex(node->row, 0, node) : QModelIndex();
}

QModelIndex PMSourceListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    Node* node = nodeForIndex(parent);
    load(*node);
    if (size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex PMSourceListModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    Node* node = nodeForIndex(index);
    Node* parent = node->parent;
    // Top-level nodes do point to the root node, but the root must not get an index of its own: to
    // the view, the parent of a top-level row is the invalid index.
    if (!parent || parent == m_root.get())
        return {};
    return createIndex(parent->row, 0, parent);
}

// Not a plain getter: the first call for a node loads its children from the controller.
// hasChildren() goes through here, so asking whether a row can open already loads the level below
// it, but no deeper.
int PMSourceListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    Node* node = nodeForIndex(parent);
    load(*node);
    return int(node->children.size());
}

int PMSourceListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool PMSourceListModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant PMSourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Value item = itemForIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_dataSource.libraryWindowController().outlineViewObjectValueByItem(item);
    default:
        return {};
    }
}

bool PMSourceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const Value item = itemForIndex(index);
    if (!m_dataSource.libraryWindowController().outlineViewCanEditItem(item))
        return false;
    m_dataSource.libraryWindowController().outlineViewSetObjectValue(value.toString(), item);
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags PMSourceListModel::flags(const QModelIndex& index) const
{
    // The invalid index accepts drops so that the empty area below the last row can take one for
    // the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const Value item = itemForIndex(index);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (m_dataSource.libraryWindowController().outlineViewShouldSelectItem(item))
        flags |= Qt::ItemIsSelectable;
    if (m_dataSource.libraryWindowController().outlineViewCanEditItem(item))
        flags |= Qt::ItemIsEditable;
    return flags;
}

Qt::DropActions PMSourceListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions PMSourceListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

// Compares the loaded part of the tree with what the controller reports now, level by level. It
// writes while it compares, replacing node items with the current ones. If a difference turns up
// halfway, these partial writes do not matter, because refresh() then throws the tree away.
bool PMSourceListModel::matches(Node& node)
{
    // Nothing has been handed out below an unloaded node, so nothing there can be out of date. It
    // will read the current children when it is first opened or counted.
    if (!node.loaded)
        return true;
    const qsizetype count = m_dataSource.libraryWindowController().outlineViewNumberOfChildrenOfItem(node.item);
    const ArrayPtr children = count <= 0 ? nullptr
        : node.item.isNull()             ? m_dataSource.visibleTopLevelItems()
                                         : m_dataSource.outlineViewChildrenOfContainer(PMContainerPtr(node.item));
    const qsizetype n = children ? children->count() : 0;
    if (size_t(n) != node.children.size())
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        Node& child = *node.children[size_t(i)];
        const Value& now = children->at(i);
        if (!isSameRowItem(child.item, now))
            return false;
        // A container made again under the same ID is a different object, so the node takes the
        // new one. The object table still has the old address as its key, which is why refresh()
        // rebuilds the table after a match.
        child.item = now;
    }
    for (auto& child : node.children)
        if (!matches(*child))
            return false;
    return true;
}

// Enters each child before its descendants, and the first entry for an object wins. The table must
// be cleared beforehand, or addresses of replaced objects would stay in it.
void PMSourceListModel::registerNodes(Node& node)
{
    for (auto& child : node.children) {
        if (const void* key = objectKey(child->item); key && !m_nodesByObject.contains(key))
            m_nodesByObject.insert(key, child.get());
        registerNodes(*child);
    }
}

// Returns true when the model was reset, which costs the view its selection, expansion and
// indexes. On false the nodes, and so the indexes, are still valid and at most the items in them
// were exchanged. For example, a renamed movie in an unchanged list gives false, while one added
// row in a loaded folder gives true.
bool PMSourceListModel::refresh()
{
    if (matches(*m_root)) {
        m_nodesByObject.clear();
        registerNodes(*m_root);
        return false;
    }
    // The old nodes may only be freed between the begin and end calls. Until the reset is
    // announced, the view and the selection may still use indexes that point into them.
    beginResetModel();
    m_root = std::make_unique<Node>();
    m_nodesByObject.clear();
    ++m_numberOfResets;
    endResetModel();
    return true;
}

// ---------------------------------------------------------------------------
// The separator

PMMovieOutlineSeparatorView::PMMovieOutlineSeparatorView(QWidget* parent) : QWidget(parent)
{
    // The line lies on top of the list, so mouse events have to pass through it to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor PMMovieOutlineView::separatorColor(bool dark, bool increasedContrast)
{
    const float w = dark ? 1.0f : 0.0f;
    return QColor::fromRgbF(w, w, w, increasedContrast ? 0.95f : 0.15f);
}

void PMMovieOutlineSeparatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF r = rect();
    // Half a point is one device pixel on a display with two pixels per point. The widget itself
    // stays 1 point high, and the lower half is left unpainted.
    if (isOnRetinaDisplay(window()))
        r.setHeight(0.5);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(r, PMMovieOutlineView::separatorColor(isInFullyInvertedDarkMode(this), PMShouldIncreaseContrast()));
}

// ---------------------------------------------------------------------------
// The view

namespace {

// The controller's selection code asks the source list through this: rows, selection,
// expansion and scrolling of the real view.
class PMOutlineViewListAccess final : public PMLibraryListAccess {
public:
    // The controller holds this object by shared pointer, so it may outlive the list. The view is
    // kept in a QPointer, which turns null when the view is destroyed. Most methods then answer
    // with an empty list, an empty rectangle, 0 or -1.
    explicit PMOutlineViewListAccess(PMMovieOutlineView* view) : m_view(view) {}
    PMMovieOutlineView* view() const { return m_view; }

    qsizetype numberOfRows() override { return m_view ? m_view->numberOfRows() : 0; }
    platform::Value itemAtRow(qsizetype row) override { return m_view ? m_view->itemAtRow(row) : platform::Value(); }
    qsizetype rowForItem(const platform::Value& item) override { return m_view ? m_view->rowForItem(item) : -1; }
    qsizetype levelForRow(qsizetype row) override { return m_view ? m_view->levelForRow(row) : -1; }
    QList<qsizetype> selectedRows() override
    {
        if (!m_view)
            return {};
        QList<qsizetype> rows = m_view->selectedRowIndexes();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void selectRows(const QList<qsizetype>& rows) override
    {
        if (!m_view)
            return;
        if (rows.isEmpty())
            m_view->deselectAll();
        else
            m_view->selectRowIndexes(rows, false);
    }
    bool isItemExpanded(const platform::Value& item) override { return m_view && m_view->isItemExpanded(item); }
    void expandItem(const platform::Value& item) override
    {
        if (m_view)
            m_view->expandItem(item, false);
    }
    void scrollRowToVisible(qsizetype row) override
    {
        if (m_view && row >= 0)
            m_view->scrollTo(m_view->indexAtRow(row));
    }
    QRectF visibleRect() override
    {
        if (!m_view)
            return {};
        const QScrollBar* bar = m_view->verticalScrollBar();
        // In content coordinates, whose origin is the top of the first row and not the top of the
        // viewport. Scrolled down by 120 in a viewport 300 high, this gives y 120 and height 300.
        return QRectF(0, bar ? bar->value() : 0, m_view->viewport()->width(), m_view->viewport()->height());
    }
    QRectF bounds() override
    {
        if (!m_view)
            return {};
        const qsizetype rows = m_view->numberOfRows();
        // rectOfRow() answers in viewport coordinates, so the scroll position is added to get the
        // content height. With the last row ending at 280 and the list scrolled by 120, the
        // content is 400 high.
        const double height = rows > 0 ? m_view->rectOfRow(rows - 1).bottom() + m_view->verticalScrollBar()->value() : 0;
        return QRectF(0, 0, m_view->viewport()->width(), height);
    }
    double enclosingScrollViewHeight() override { return m_view ? m_view->viewport()->height() : 0; }
    // Takes content coordinates and scrolls by the least amount. With the view 300 high and
    // scrolled to 120, a rectangle from 400 to 430 ends below 420, so the bar goes to 130. The top
    // edge is tested first, so a rectangle that sticks out at both ends is aligned by its top.
    // Rounding goes outwards so that no fraction of a point stays hidden.
    void scrollRectToVisible(const QRectF& rect) override
    {
        if (!m_view || !m_view->verticalScrollBar())
            return;
        QScrollBar* bar = m_view->verticalScrollBar();
        const double top = bar->value();
        const double height = m_view->viewport()->height();
        if (rect.top() < top)
            bar->setValue(int(std::floor(rect.top())));
        else if (rect.bottom() > top + height)
            bar->setValue(int(std::ceil(rect.bottom() - height)));
    }
    bool shouldSelectItem(const platform::Value& item) override { return mainController().libraryWindowController().outlineViewShouldSelectItem(item); }

private:
    QPointer<PMMovieOutlineView> m_view;
};

} // namespace

// Sets up the tree view so that little of its stock behaviour is left: chevrons, selection plates
// and the drop mark are drawn by this class. The model and the delegate are children of the view
// and go with it. Registration with the window controller comes last, when the rows can already be
// asked for.
PMMovieOutlineView::PMMovieOutlineView(PMMainController& controller, QWidget* parent) : QTreeView(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("libraryList"));
    m_model = new PMSourceListModel(controller, this);
    m_cell = new PMMovieCell(&controller, this);
    setModel(m_model);
    setItemDelegate(m_cell);
    header()->hide();
    header()->setStretchLastSection(true);
    // Section titles are taller than the rows below them.
    setUniformRowHeights(false);
    setRootIsDecorated(false);
    // The chevrons are the view's own (they move with the frame corrections): clicks on
    // them are handled here, not by the tree view's branch area.
    setItemsExpandable(false);
    setIndentation(kIndentationPerLevel);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoExpandDelay(700);
    setMouseTracking(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Neither the viewport nor the view fills itself, because paintEvent() lays down the
    // background and plates before the base class draws the rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);

    // With rounded plates the first row needs no room of its own above it.
    if (PMSourceListUsesRoundedSelection)
        PMSourceListFirstRowTopOffset = 0;

    // Opening or closing a row renumbers the rows below it, so the flat row list is dropped here
    // and in the connections that follow. Rows opened while a drag is over the list are also
    // remembered, so that they can be closed again afterwards.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        invalidateRows();
        // A drag hovering over a closed row opens it.
        if (state() == DraggingState && m_acceptsDrag)
            m_autoExpanded << QPersistentModelIndex(index);
    });
    connect(this, &QTreeView::collapsed, this, [this] { invalidateRows(); });
    // The row list holds indexes with raw node addresses, which a reset frees. It must not survive
    // one.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { invalidateRows(); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { invalidateRows(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { invalidateRows(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { invalidateRows(); });
    updateRowHeight();

    controller.libraryWindowController().setLibraryListView(this);
    controller.libraryWindowController().setLibraryListAccess(std::make_shared<PMOutlineViewListAccess>(this));
}

PMMovieOutlineView::~PMMovieOutlineView()
{
    // Unregisters only what is still this view's own. If another list has been installed in the
    // meantime, its registration stays untouched.
    if (m_controller.libraryWindowController().libraryListView() == this)
        m_controller.libraryWindowController().setLibraryListView(nullptr);
    // The stand-in takes over again when this list goes.
    if (auto* access = dynamic_cast<PMOutlineViewListAccess*>(m_controller.libraryWindowController().installedLibraryListAccess()); access && access->view() == this)
        m_controller.libraryWindowController().setLibraryListAccess(nullptr);
}

// 24 points, or 26 with the large font. reloadData() compares this with the last value to notice a
// font change; the real row heights come from the delegate's size hints.
double PMMovieOutlineView::rowHeight()
{
    return kOutlineRowHeight + (PMUsesLargeListFont() ? 2 : 0);
}

void PMMovieOutlineView::updateRowHeight()
{
    // The rows take their heights from the cell's size hints, which ask the data source.
    scheduleDelayedItemsLayout();
}

// Cheap to call repeatedly: the list is rebuilt only when a row number is next needed, in
// ensureRows().
void PMMovieOutlineView::invalidateRows()
{
    m_rowsValid = false;
    m_rows.clear();
    m_rowsByNode.clear();
}

// Numbers the open rows from top to bottom with an explicit stack. Children are pushed last to
// first, so that the first one is popped next. With A open over A1 and A2, followed by B, the
// stack starts as B, A; A becomes row 0, then A1 row 1, A2 row 2 and B row 3. Children of closed
// rows get no number.
void PMMovieOutlineView::ensureRows() const
{
    if (m_rowsValid)
        return;
    m_rowsValid = true;
    m_rows.clear();
    m_rowsByNode.clear();
    std::vector<QModelIndex> stack;
    const int top = m_model->rowCount();
    for (int i = top - 1; i >= 0; --i)
        stack.push_back(m_model->index(i, 0));
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        m_rowsByNode.insert(index.internalPointer(), qsizetype(m_rows.size()));
        m_rows.push_back(index);
        if (isExpanded(index)) {
            const int count = m_model->rowCount(index);
            for (int i = count - 1; i >= 0; --i)
                stack.push_back(m_model->index(i, 0, index));
        }
    }
}

void PMMovieOutlineView::reloadData()
{
    // A changed list font changes the height of every row.
    if (rowHeight() != m_laidOutRowHeight) {
        m_laidOutRowHeight = rowHeight();
        scheduleDelayedItemsLayout();
    }
    // What is selected and where the list stands, to be found again after a reset.
    if (!m_didLoad) {
        // The first load opens the rows the library was saved with.
        m_didLoad = true;
        // Only the stored expansion is restored on the first load. There is no earlier selection
        // or scroll position to put back.
        m_model->refresh();
        invalidateRows();
        m_controller.restoreLibraryListExpansionState();
        return;
    }
    // Taken as items and not as row numbers, and before the refresh: a reset clears the selection,
    // and the same number may mean another row afterwards.
    const ArrayPtr selected = selectedItems();
    const int scroll = verticalScrollBar()->value();
    // Without a reset the selection, expansion and scroll position are still in place. A repaint
    // is enough, since titles or badges may have changed.
    const bool reset = m_model->refresh();
    if (!reset) {
        viewport()->update();
        return;
    }
    invalidateRows();
    // Has to come before the rows are looked up, because an item below a closed parent has no row
    // number and would drop out of the selection.
    m_controller.restoreLibraryListExpansionState();
    QList<qsizetype> rows;
    for (const Value& item : *selected) {
        qsizetype row = rowForItem(item);
        if (row < 0)
            if (PMLibraryContainer* container = PMContainer(item)) {
                // A container may have been made again during the refresh, so the old object is no
                // longer in the tree. Its unique ID leads to the present object. An item that is
                // found neither way is left out of the new selection.
                const Value id = container->value(QStringLiteral("Unique ID"));
                if (id.isString())
                    row = rowForItem(m_controller.itemWithUniqueLibraryID(id.string()));
            }
        if (row >= 0)
            rows << row;
    }
    // Keeps selectionChanged() from announcing a new selection: to the rest of the program the
    // same things are still selected.
    m_restoringSelection = true;
    selectRowIndexes(rows, false);
    m_restoringSelection = false;
    // The scroll bar gets its new range from the layout. Without this step the old position could
    // be cut down to a range that is out of date. It is set last because selecting a row may
    // scroll as well.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scroll);
}

qsizetype PMMovieOutlineView::numberOfRows() const
{
    ensureRows();
    return qsizetype(m_rows.size());
}

QModelIndex PMMovieOutlineView::indexAtRow(qsizetype row) const
{
    ensureRows();
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)] : QModelIndex();
}

Value PMMovieOutlineView::itemAtRow(qsizetype row) const
{
    return m_model->itemForIndex(indexAtRow(row));
}

Value PMMovieOutlineView::itemForIndex(const QModelIndex& index) const
{
    return m_model->itemForIndex(index);
}

// Gives -1 for an invalid index and also for a row that exists but lies below a closed parent.
qsizetype PMMovieOutlineView::rowForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    ensureRows();
    return m_rowsByNode.value(index.internalPointer(), -1);
}

qsizetype PMMovieOutlineView::rowForItem(const Value& item) const
{
    return rowForIndex(m_model->indexForItem(item));
}

namespace {
// The number of ancestors of a row (0 for the top level); -1 for none.
int levelOfIndex(QModelIndex index)
{
    if (!index.isValid())
        return -1;
    int level = 0;
    for (index = index.parent(); index.isValid(); index = index.parent())
        ++level;
    return level;
}
} // namespace

int PMMovieOutlineView::levelForRow(qsizetype row) const
{
    return levelOfIndex(indexAtRow(row));
}

int PMMovieOutlineView::levelForItem(const Value& item) const
{
    return levelOfIndex(m_model->indexForItem(item));
}

// Null both for a top-level item and for one that is not found, so a loop that climbs from parent
// to parent ends in either case.
Value PMMovieOutlineView::parentForItem(const Value& item) const
{
    return m_model->itemForIndex(m_model->indexForItem(item).parent());
}

bool PMMovieOutlineView::isItemExpanded(const Value& item) const
{
    const QModelIndex index = m_model->indexForItem(item);
    return index.isValid() && isExpanded(index);
}

namespace {
// Deeper than any library nests its folders; a cycle stops here.
constexpr int kMaximumOutlineDepth = 256;

// Reads the keyboard as it is now, not as it was at some event. expandItem() and collapseItem()
// therefore act on the whole tree whenever Alt and Shift are down, even when called from code.
bool everythingModifiers()
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    return modifiers.testFlag(Qt::AltModifier) && modifiers.testFlag(Qt::ShiftModifier);
}
} // namespace

void PMMovieOutlineView::expandItem(const Value& item, bool expandChildren)
{
    if (everythingModifiers()) {
        expandAll();
        return;
    }
    const QModelIndex index = m_model->indexForItem(item);
    if (!index.isValid())
        return;
    if (expandChildren)
        expandRecursively(index);
    else
        expand(index);
}

void PMMovieOutlineView::collapseItem(const Value& item, bool collapseChildren)
{
    if (everythingModifiers()) {
        collapseAllButUndisclosedRows();
        return;
    }
    const QModelIndex index = m_model->indexForItem(item);
    if (!index.isValid())
        return;
    if (collapseChildren) {
        // Closes the deepest rows first and the item itself last, so that nothing inside is still
        // open when the item is opened again. Asking for the row counts loads the whole branch.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& i) {
            for (int r = 0; r < m_model->rowCount(i); ++r)
                walk(m_model->index(r, 0, i));
            collapse(i);
        };
        walk(index);
    } else {
        collapse(index);
    }
}

void PMMovieOutlineView::collapseAllButUndisclosedRows()
{
    // A row without a chevron (a section, a smart group showing its children at its own
    // level) has no way to be opened again, so it stays open wherever it lies.
    collapseAll();
    PMLibraryWindowController& window = m_controller.libraryWindowController();
    // Walks the model and not the visible rows, so a row without a chevron is opened again even
    // inside a closed folder, ready for when that folder opens. Rows without children are skipped.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        if (depth > kMaximumOutlineDepth)
            return;
        const int count = m_model->rowCount(parent);
        for (int r = 0; r < count; ++r) {
            const QModelIndex index = m_model->index(r, 0, parent);
            const Value item = m_model->itemForIndex(index);
            if (!PMContainer(item) || !m_model->hasChildren(index))
                continue;
            if (!window.outlineViewShouldShowOutlineCellForItem(item))
                expand(index);
            walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
}

// Row numbers in ascending order. A selected row hidden below a closed parent has no number and is
// left out, and so it is missing from selectedItems() too.
QList<qsizetype> PMMovieOutlineView::selectedRowIndexes() const
{
    QList<qsizetype> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const qsizetype row = rowForIndex(index);
        if (row >= 0)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

ArrayPtr PMMovieOutlineView::selectedItems() const
{
    auto items = Array::make();
    for (qsizetype row : selectedRowIndexes())
        items->append(itemAtRow(row));
    return items;
}

// Numbers without a row are skipped. Without extending, an empty list clears the selection.
void PMMovieOutlineView::selectRowIndexes(const QList<qsizetype>& rows, bool byExtendingSelection)
{
    QItemSelection selection;
    for (qsizetype row : rows) {
        const QModelIndex index = indexAtRow(row);
        if (index.isValid())
            selection.select(index, index);
    }
    selectionModel()->select(selection, byExtendingSelection ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                                             : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first row in the given order, not the topmost, becomes the current one, from which the
    // keyboard moves on. NoUpdate moves it without touching the selection just made.
    if (!rows.isEmpty() && indexAtRow(rows.first()).isValid())
        selectionModel()->setCurrentIndex(indexAtRow(rows.first()), QItemSelectionModel::NoUpdate);
}

void PMMovieOutlineView::deselectAll()
{
    selectionModel()->clearSelection();
}

// In viewport coordinates, so it changes with scrolling. Only the vertical part comes from the
// tree; the width is the whole viewport, whatever the level. Empty for a row that does not exist.
QRectF PMMovieOutlineView::rectOfRow(qsizetype row) const
{
    const QModelIndex index = indexAtRow(row);
    if (!index.isValid())
        return {};
    const QRect r = visualRect(index);
    return QRectF(0, r.y(), viewport()->width(), r.height());
}

// Turns a raw frame into the one used for drawing and clicking. Only the top edge moves down for a
// gap, so the frame gets shorter: a section row 32 high keeps its lower 24. Row 0 has its own
// offset and returns early, without the section gap. Items inside an emancipating group can also
// be moved left.
QRectF PMMovieOutlineView::correctedFrame(const QRectF& frame, qsizetype row, bool adjustX, bool adjustWidth) const
{
    QRectF r = frame;
    if (row == 0) {
        if (PMSourceListFirstRowTopOffset > kFloatEpsilon)
            r.adjust(0, PMSourceListFirstRowTopOffset, 0, 0);
        return r;
    }
    const Value item = itemAtRow(row);
    PMLibraryItem* libraryItem = PMItem(item);
    if (!libraryItem)
        return r;
    if (!libraryItem->topLevelRole().isEmpty()) {
        r.adjust(0, PMSourceListSectionTopOffset, 0, 0);
        return r;
    }
    if (!prefs::get(prefs::keys::EnableSmartPlaylistEmancipation))
        return r;
    Value emancipating;
    // Climbs from the item itself to the nearest ancestor that shows its children at its own
    // level, and stops there.
    for (Value v = item; !v.isNull(); v = parentForItem(v)) {
        PMLibraryItem* i = PMItem(v);
        if (i && i->emancipatesChildrenIfEnabled()) {
            emancipating = v;
            break;
        }
    }
    if (emancipating.isNull())
        return r;
    if (adjustX) {
        // Takes back the indentation of the emancipating item. If that is at level 2, the frame
        // moves left by 26, so a child at level 3 that started at 45 now starts at 19. With
        // adjustWidth the right edge stays and the frame grows; without it the frame keeps its
        // width and moves as a whole.
        const double d = indentation() * std::max(0, levelForItem(emancipating));
        r.adjust(-d, 0, adjustWidth ? 0 : -d, 0);
    }
    // The emancipating row itself is set off from what is above it like a section title. Its
    // descendants are not.
    if (PMIsSameItem(emancipating, item))
        r.adjust(0, PMSourceListSectionTopOffset, 0, 0);
    return r;
}

QRectF PMMovieOutlineView::frameOfCellAtColumn(qsizetype row) const
{
    const QRectF rowRect = rectOfRow(row);
    if (rowRect.isEmpty())
        return {};
    // Each level indents by 13 from the inset of 6. In a list 200 wide, a row at level 1 starts at
    // 19 and is 169 wide, ending 12 before the right edge.
    const double x = kContentInsetLeft + indentation() * std::max(0, levelForRow(row));
    return correctedFrame(QRectF(x, rowRect.y(), rowRect.width() - x - kContentInsetRight, rowRect.height()), row, true, true);
}

// The slot one indentation wide just left of the content: at level 2 it runs from 19 to 32, where
// the cell begins. Top-level rows have no slot, so they neither show a chevron nor react to a
// click on one. Drawing and mouse handling share this frame and must go on doing so.
QRectF PMMovieOutlineView::frameOfOutlineCellAtRow(qsizetype row) const
{
    const QRectF rowRect = rectOfRow(row);
    const int level = levelForRow(row);
    if (rowRect.isEmpty() || level < 1)
        return {};
    const double x = kContentInsetLeft + indentation() * (level - 1);
    return correctedFrame(QRectF(x, rowRect.y(), indentation(), rowRect.height()), row, true, false);
}

// ---- Selection drawing ----

QColor PMMovieOutlineView::plateColorForMode(int mode) const
{
    // Focus inside a child widget, such as the name editor, counts as focus of the list, so the
    // plate does not turn grey while a row is being renamed. Mode 1 takes the accent colour
    // regardless of focus, mode 0 only with focus in an active window, and mode -1 is grey.
    const bool focused = hasFocus() || (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
    if (mode == 1 || (mode == 0 && focused && drawsActiveWindowContent(this)))
        return backwardsCompatibleControlAccentColor();
    const float w = isInFullyInvertedDarkMode(this) ? 1.0f : 0.0f;
    return QColor::fromRgbF(w, w, w, 0.1f);
}

// Joins neighbouring selected rows into one plate, so that rows 2, 3 and 5 give two plates. A
// plate outside the clip is dropped, but one that touches it is returned whole, which keeps its
// rounded corners in the right place.
QList<PMMovieOutlineView::Plate> PMMovieOutlineView::selectionPlatesInClipRect(const QRectF& clip) const
{
    QList<Plate> plates;
    const QList<qsizetype> selected = selectedRowIndexes();
    const qsizetype dropOn = m_draggingDestinationDropOnRow;
    if (selected.isEmpty() && dropOn < 0)
        return plates;
    const bool hairline = PMUsesLargeListFont() && isOnRetinaDisplay(window());
    auto plateRect = [&](qsizetype row) {
        // No horizontal correction is asked for: plates span the list from edge to edge, whatever
        // the level of the row.
        QRectF r = correctedFrame(rectOfRow(row), row, false, true).toAlignedRect();
        if (PMSourceListUsesRoundedSelection)
            r.adjust(kPlateInsetLeft, 0, -kPlateInsetRight, 0);
        if (hairline)
            r.adjust(0, 0.5, 0, 0);
        return r;
    };
    auto drawRows = [&](const QList<qsizetype>& rows, int mode) {
        QRectF running;
        // Not -1, because row 0 would then look like the continuation of a row before it.
        qsizetype previous = -2;
        for (qsizetype row : rows) {
            const QRectF r = plateRect(row);
            if (row == previous + 1 && !running.isEmpty()) {
                // The union also covers a gap above the lower row, so a plate runs on without a
                // break across it.
                running = running.united(r);
            } else {
                if (!running.isEmpty() && running.intersects(clip))
                    plates.append({running, mode});
                running = r;
            }
            previous = row;
        }
        if (!running.isEmpty() && running.intersects(clip))
            plates.append({running, mode});
    };
    // While a row is the drop target, the selection is drawn in grey and the target in the accent
    // colour. If the target is also the only selected row, its grey plate is left out and just the
    // accent plate is drawn.
    if (!(selected.size() == 1 && selected.first() == dropOn))
        drawRows(selected, dropOn >= 0 ? -1 : 0);
    if (dropOn >= 0)
        drawRows({dropOn}, 1);
    return plates;
}

void PMMovieOutlineView::highlightSelectionInClipRect(QPainter& painter, const QRectF& clip) const
{
    const QList<Plate> plates = selectionPlatesInClipRect(clip);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    for (const Plate& plate : plates) {
        painter.setBrush(plateColorForMode(plate.mode));
        if (PMSourceListUsesRoundedSelection)
            painter.drawPath(bezierPathWithCurvedRect(plate.rect, kPlateRadius));
        else
            painter.drawRect(plate.rect);
    }
    painter.restore();
}

// Also used by event() for the strip above the rows. Both must take the colour from here, or the
// strip would stand out. The factors are percentages: 104 divides the brightness by 1.04.
QColor PMMovieOutlineView::sidebarBackgroundColor() const
{
    const QColor window = palette().color(QPalette::Window);
    return isInFullyInvertedDarkMode(this) ? window.darker(115) : window.darker(104);
}

void PMMovieOutlineView::paintEvent(QPaintEvent* event)
{
    // Row frames are read below before the base class gets its turn, so a pending layout has to be
    // done first, or plates could be drawn at old positions.
    executeDelayedItemsLayout();
    {
        // The inner block ends this painter before the base class opens its own on the same
        // viewport; two active painters on one widget are not allowed.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), sidebarBackgroundColor());
        highlightSelectionInClipRect(painter, event->rect());
        // A negative position means there is no line. The mark is a ring of radius 3 with the line
        // starting at its right edge, so the line's left end shows the level of the drop.
        if (m_dropLineY >= 0) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            const QColor accent = backwardsCompatibleControlAccentColor();
            painter.setPen(QPen(accent, 2));
            painter.setBrush(Qt::NoBrush);
            const double x = m_dropLineIndent + 4;
            painter.drawEllipse(QPointF(x, m_dropLineY), 3, 3);
            painter.drawLine(QPointF(x + 3, m_dropLineY), QPointF(viewport()->width() - 8, m_dropLineY));
        }
    }
    QTreeView::paintEvent(event);
}

void PMMovieOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The plates are drawn behind all rows already; the row itself draws no highlight.
    QStyleOptionViewItem opt = option;
    opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    const qsizetype row = rowForIndex(index);
    const int level = std::max(0, levelForRow(row));
    // Replaces the base class's row drawing completely, so the branch area has to be drawn from
    // here. Top-level rows have no chevron slot and are passed over.
    if (level > 0)
        drawBranches(painter, QRect(kContentInsetLeft, option.rect.y(), indentation() * level, option.rect.height()), index);
    const int x = kContentInsetLeft + indentation() * level;
    opt.rect = QRect(x, option.rect.y(), viewport()->width() - x - kContentInsetRight, option.rect.height());
    itemDelegateForIndex(index)->paint(painter, opt, index);
}

void PMMovieOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // The chevron is placed by frameOfOutlineCellAtRow(), the same frame that mousePressEvent()
    // tests. The rectangle passed in lacks the frame corrections.
    Q_UNUSED(rect);
    const Value item = itemForIndex(index);
    if (!m_controller.libraryWindowController().outlineViewShouldShowOutlineCellForItem(item) || !m_model->hasChildren(index))
        return;
    const qsizetype row = rowForIndex(index);
    const QRectF frame = frameOfOutlineCellAtRow(row);
    if (frame.isEmpty())
        return;
    const QRectF cell = correctedFrame(rectOfRow(row), row, false, false);
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool emphasized = selected && hasFocus() && drawsActiveWindowContent(this);
    const bool dark = isInFullyInvertedDarkMode(this);
    QColor color = emphasized ? QColor(Qt::white) : (dark ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.45f));
    // A chevron: pointing right when collapsed, down when expanded, centred on the row.
    const QPointF c(frame.x() + frame.width() / 2.0 + 1, cell.y() + cell.height() / 2.0);
    const double s = 3.0;
    QPainterPath path;
    if (isExpanded(index)) {
        path.moveTo(c.x() - s, c.y() - s / 2);
        path.lineTo(c.x(), c.y() + s / 2);
        path.lineTo(c.x() + s, c.y() - s / 2);
    } else {
        path.moveTo(c.x() - s / 2, c.y() - s);
        path.lineTo(c.x() + s / 2, c.y());
        path.lineTo(c.x() - s / 2, c.y() + s);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

// ---- Scrolling and the hairline ----

void PMMovieOutlineView::setWindowHeaderView(QWidget* view)
{
    m_windowHeaderView = view;
    // The separator and the top margin are made once, with the first header that is not null. A
    // later call, even with null, only exchanges the remembered header and updates the visibility
    // of the line.
    if (view && !m_separatorView) {
        PMSourceListTopInset = 8.0;
        setViewportMargins(0, int(PMSourceListTopInset), 0, 0);
        m_separatorView = new PMMovieOutlineSeparatorView(this);
        m_separatorView->raise();
        layoutSeparator();
    }
    adjustScroll();
}

void PMMovieOutlineView::layoutSeparator()
{
    if (m_separatorView)
        m_separatorView->setGeometry(0, 0, width(), 1);
}

void PMMovieOutlineView::adjustScroll()
{
    if (!m_separatorView)
        return;
    // Hidden at the very top of a list as wide as its view; shown once scrolled.
    // (The top inset lies outside the scrolled area here, so the top is 0.)
    const bool atTop = verticalScrollBar()->value() < 1;
    m_separatorView->setVisible(!atTop);
}

void PMMovieOutlineView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    adjustScroll();
}

void PMMovieOutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    layoutSeparator();
    adjustScroll();
}

void PMMovieOutlineView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    // Up to 10 points above a revealed row (a section's gap) come into view too.
    const QRect r = visualRect(index);
    QScrollBar* bar = verticalScrollBar();
    // With a row's top at 4 the list scrolls back by another 6, so that the row ends up 10 below
    // the edge. The limit at 0 applies near the start of the list. Rows that are cut off at the
    // top or lie further down are left as the base class placed them.
    if (r.isValid() && r.top() >= 0 && r.top() < 10 && bar->value() > 0)
        bar->setValue(std::max(0, bar->value() - (10 - r.top())));
}

// ---- Dragging ----

void PMMovieOutlineView::setDraggingDestinationDropOnRow(qsizetype row)
{
    // A row number highlights that row, and -1 highlights none. Highlighting a row removes the
    // line between rows, so the two marks are not shown together. The early return avoids a
    // repaint for each mouse move over the same row.
    if (row == m_draggingDestinationDropOnRow)
        return;
    m_draggingDestinationDropOnRow = row;
    if (row >= 0)
        m_dropLineY = -1;
    viewport()->update();
}

// Tells whether a press may start a drag in any direction straight away: on a selected row, or
// within the first 20 points of the cell, where the icon is. At level 1 without corrections these
// are the positions from 19 up to 39. Elsewhere a vertical movement selects rows instead.
bool PMMovieOutlineView::dragImmediatelyWithMouseDown(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return false;
    const qsizetype row = rowForIndex(index);
    if (selectionModel()->isSelected(index))
        return true;
    const QRectF cell = frameOfCellAtColumn(row);
    return position.x() >= cell.x() && position.x() < cell.x() + 20;
}

Qt::DropActions PMMovieOutlineView::draggingSourceOperationMaskForLocal(bool local)
{
    return local ? Qt::CopyAction | Qt::MoveAction | Qt::LinkAction : Qt::CopyAction;
}

bool PMMovieOutlineView::shouldCollapseAutoExpandedItemsForDeposited(bool deposited) const
{
    // Opened folders stay open in one case only: after a drop between rows, where the user should
    // see the result in place. After a drop onto a row, or without a drop, they close again.
    return !deposited || m_draggingDestinationDropOnRow >= 0;
}

PMMainController::PMDraggingInfo PMMovieOutlineView::draggingInfo(const QDropEvent* event) const
{
    PMMainController::PMDraggingInfo info;
    info.draggingPasteboard = event->mimeData();
    // The source is the widget that was given to the QDrag, and null when the drag comes from
    // another program. In that case, and for unknown widgets, the field keeps its initial value.
    QObject* source = event->source();
    if (source == this)
        info.draggingSource = PMMainController::PMLibraryView::LibraryList;
    else if (qobject_cast<PMGroupView*>(source))
        info.draggingSource = PMMainController::PMLibraryView::GroupView;
    else if (qobject_cast<QTableView*>(source))
        info.draggingSource = PMMainController::PMLibraryView::GroupList;
    return info;
}

// Turns the mouse position into a proposal and lets the controller change it through the pointers.
// A child index of -1 means onto the container itself, any other a place between its children; a
// null item is the top level. The drop line is worked out from the answer, not from the mouse.
// Called again at the drop itself, so it must not change the library.
bool PMMovieOutlineView::validateDrop(QDropEvent* event, PMLibraryContainerPtr* item, qsizetype* childIndex)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    m_dropLineY = -1;
    if (!index.isValid()) {
        // Below the last row: at the end of the top level.
        *item = nullptr;
        *childIndex = m_model->rowCount();
    } else {
        const QRect r = visualRect(index);
        const Value target = itemForIndex(index);
        const bool container = PMContainer(target) != nullptr;
        // A container row is split into three zones. For one 24 high from y 100, the quarter is 6:
        // positions 106 to 116 drop onto it, those above go before it and those below after it.
        // Other rows have no middle zone and are divided at the centre. The minimum of 1 keeps an
        // edge zone on very low rows.
        const int quarter = std::max(1, r.height() / 4);
        const QModelIndex parent = index.parent();
        if (container && pos.y() >= r.top() + quarter && pos.y() < r.bottom() - quarter) {
            *item = PMContainerPtr(target);
            *childIndex = -1;
        } else {
            const bool below = pos.y() >= r.center().y();
            *item = PMContainerPtr(itemForIndex(parent));
            *childIndex = index.row() + (below ? 1 : 0);
        }
    }
    const int operation = m_controller.outlineView(PMMainController::PMLibraryView::LibraryList, draggingInfo(event), item, childIndex);
    if (operation == PMMainController::PMDragOperationNone) {
        m_controller.setDraggingDestinationDropOnRow(-1);
        viewport()->update();
        return false;
    }
    if (*childIndex >= 0) {
        // A drop between rows: a line where the rows would go.
        m_controller.setDraggingDestinationDropOnRow(-1);
        const QModelIndex parentIndex = *item ? m_model->indexForItem(Value(*item)) : QModelIndex();
        const int count = m_model->rowCount(parentIndex);
        const int level = parentIndex.isValid() ? levelForItem(Value(*item)) + 1 : 0;
        m_dropLineIndent = indentation() * level;
        // An empty or closed parent has no child row to place the line by, so it goes below the
        // parent itself. For an empty top level the rectangle is null and its bottom is -1, which
        // means no line.
        if (count == 0 || (parentIndex.isValid() && !isExpanded(parentIndex))) {
            const QRect r = visualRect(parentIndex);
            m_dropLineY = r.bottom();
        } else if (*childIndex < count) {
            m_dropLineY = visualRect(m_model->index(int(*childIndex), 0, parentIndex)).top();
        } else {
            // After the last child: below its last visible descendant.
            QModelIndex last = m_model->index(count - 1, 0, parentIndex);
            // The last child may be open. Its own descendants come before the place of the drop,
            // so the line has to go below the last row showing there.
            while (isExpanded(last) && m_model->rowCount(last) > 0)
                last = m_model->index(m_model->rowCount(last) - 1, 0, last);
            m_dropLineY = visualRect(last).bottom();
        }
    }
    viewport()->update();
    return true;
}

void PMMovieOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    PMLibraryContainerPtr item;
    qsizetype childIndex = -1;
    m_autoExpanded.clear();
    m_acceptsDrag = true;
    // The base class's enter handler is not called, so the state is set here. The handler for
    // opened rows relies on it to recognise rows that were opened by hovering.
    setState(DraggingState);
    if (validateDrop(event, &item, &childIndex)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->accept(); // keep receiving moves: another row may take the drop
        event->setDropAction(Qt::IgnoreAction);
    }
}

void PMMovieOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // Hovering over a collapsed container opens it after a while.
    QTreeView::dragMoveEvent(event);
    // The base class has just formed its own opinion on the drop. The result here replaces it, so
    // this has to come after the call above.
    PMLibraryContainerPtr item;
    qsizetype childIndex = -1;
    if (validateDrop(event, &item, &childIndex)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PMMovieOutlineView::collapseAutoExpandedItemsForDeposited(bool deposited)
{
    // The list is emptied even when the rows stay open, so that the next drag does not close them.
    const QList<QPersistentModelIndex> opened = std::exchange(m_autoExpanded, {});
    if (!shouldCollapseAutoExpandedItemsForDeposited(deposited))
        return;
    // The indexes are persistent because the drop may have changed the library. After a reset of
    // the model they are invalid and are passed over.
    for (const QPersistentModelIndex& index : opened)
        if (index.isValid())
            collapse(index);
}

void PMMovieOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTreeView::dragLeaveEvent(event);
    m_acceptsDrag = false;
    collapseAutoExpandedItemsForDeposited(false);
    m_dropLineY = -1;
    m_controller.setDraggingDestinationDropOnRow(-1);
    viewport()->update();
}

void PMMovieOutlineView::dropEvent(QDropEvent* event)
{
    PMLibraryContainerPtr item;
    qsizetype childIndex = -1;
    // The drop is checked once more at its final position, which also gives the target that is
    // handed to the controller for the actual work.
    const bool valid = validateDrop(event, &item, &childIndex);
    const bool accepted = valid && m_controller.outlineView(PMMainController::PMLibraryView::LibraryList, draggingInfo(event), item, childIndex);
    m_acceptsDrag = false;
    // Must run while the highlighted row is still set, because the decision to close depends on
    // it. It is cleared just below.
    collapseAutoExpandedItemsForDeposited(accepted);
    m_dropLineY = -1;
    m_controller.setDraggingDestinationDropOnRow(-1);
    // The view's own handling would move rows of the model: the controller did the work.
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // The base class's drop handler is not called, so its clean-up is done here. Without it the
    // list would go on scrolling by itself and stay in the dragging state.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void PMMovieOutlineView::startDrag(Qt::DropActions)
{
    const ArrayPtr items = selectedItems();
    if (items->isEmpty())
        return;
    auto* mime = new QMimeData;
    // The controller fills in the data. If it refuses, the object still belongs to this method and
    // has to be deleted; once given to the QDrag it belongs to that.
    if (!m_controller.outlineView(PMMainController::PMLibraryView::LibraryList, items, *mime)) {
        delete mime;
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The picture of the dragged rows.
    QRect bounds;
    for (qsizetype row : selectedRowIndexes())
        bounds = bounds.united(rectOfRow(row).toAlignedRect());
    // Only the visible part of the rows is pictured, since the picture is taken from the viewport.
    // The hot spot keeps it under the pointer where it was picked up.
    bounds = bounds.intersected(viewport()->rect());
    if (!bounds.isEmpty()) {
        drag->setPixmap(fadedDragPixmap(viewport(), bounds));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - bounds.topLeft());
    }
    // Outside the program a dragged item may only be copied: a move would take the
    // file away from the library. Inside, the controller decides what a drop does.
    // (Qt offers one set of operations to every target: the outside's.)
    drag->exec(draggingSourceOperationMaskForLocal(false), Qt::CopyAction);
    // The call above returns when the drag has ended, wherever it was dropped, so this is the
    // point to discard what was kept for it and to clear a leftover highlight.
    invalidateDraggedLibraryItemsCache();
    m_controller.setDraggingDestinationDropOnRow(-1);
}

// ---- Mouse ----

void PMMovieOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Set before any early return, since the double-click command reads the row from here. It is
    // -1 beside the rows.
    m_clickedRow = rowForIndex(index);
    // The order of the tests matters: a badge's cancel mark comes first, then the chevron, and
    // only then selection and dragging. A press taken by one of the first two leaves the selection
    // as it is.
    if (trackCancelButtonWithMouseDown(pos)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // A click on the disclosure chevron, with Alt+Shift, acts on every item.
        const QRectF outline = frameOfOutlineCellAtRow(m_clickedRow);
        if (!outline.isEmpty() && outline.contains(pos) && m_model->hasChildren(index)
            && m_controller.libraryWindowController().outlineViewShouldShowOutlineCellForItem(itemForIndex(index))) {
            const Qt::KeyboardModifiers modifiers = event->modifiers();
            const bool expanding = !isExpanded(index);
            if (modifiers.testFlag(Qt::AltModifier) && modifiers.testFlag(Qt::ShiftModifier)) {
                if (expanding)
                    expandAll();
                else
                    collapseAllButUndisclosedRows();
            } else {
                setExpanded(index, expanding);
            }
            event->accept();
            return;
        }
    }
    const bool immediate = event->button() == Qt::LeftButton && dragImmediatelyWithMouseDown(pos);
    setVerticalMotionCanBeginDrag(immediate);
    m_trackingPress = event->button() == Qt::LeftButton;
    m_pressPosition = pos;
    m_pressTimer.start();
    QTreeView::mousePressEvent(event);
    // The base class has selected the row by now. The state is forced afterwards so that the
    // following moves extend the selection until mouseMoveEvent() decides that they are a drag.
    if (m_trackingPress && !immediate && index.isValid())
        setState(DragSelectingState);
}

void PMMovieOutlineView::mouseMoveEvent(QMouseEvent* event)
{
    // The time counts from the press. With a drag distance of 10, a move of 7 across and 4 down is
    // 11 long and mostly sideways, so it drags. The same move with 4 across and 7 down selects
    // rows, unless the button has been down for 5 seconds.
    if (m_trackingPress && !m_verticalMotionCanBeginDrag && state() == DragSelectingState) {
        const QPoint delta = event->position().toPoint() - m_pressPosition;
        const bool held = m_pressTimer.isValid() && m_pressTimer.elapsed() >= kDragHoldMilliseconds;
        // Sideways motion, or motion after holding the button still, drags; vertical
        // motion selects a range of rows.
        if (delta.manhattanLength() >= QApplication::startDragDistance() && (held || std::abs(delta.x()) > std::abs(delta.y()))) {
            // startDrag() takes the selected rows. Moves that came before may have changed the
            // selection, so the pressed row is selected again if it has dropped out.
            const QModelIndex pressed = indexAt(m_pressPosition);
            if (pressed.isValid() && !selectionModel()->isSelected(pressed))
                selectRowIndexes({rowForIndex(pressed)}, false);
            // Cleared before the drag, which blocks until it is over, so that later moves are not
            // taken for part of this press.
            m_trackingPress = false;
            setState(NoState);
            startDrag(Qt::CopyAction);
            return;
        }
    }
    QTreeView::mouseMoveEvent(event);
}

void PMMovieOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    m_trackingPress = false;
    QTreeView::mouseReleaseEvent(event);
}

void PMMovieOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // A left double-click goes to the controller alone. The base class would treat it as a click
    // for editing or activation as well.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_clickedRow = rowForIndex(index);
    doDoubleClick();
    event->accept();
}

void PMMovieOutlineView::doDoubleClick()
{
    m_controller.libraryWindowController().tableViewDidReceiveDoubleClickInRow(m_clickedRow);
}

// A click on a selected row acts on the whole selection, while one on another row selects that row
// first. Rows that cannot be selected get the general menu, passed as null, except smart groups,
// which get a menu for their row without being selected. The lists passed by address live only
// until the call returns.
QMenu* PMMovieOutlineView::menuForEvent(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    const qsizetype row = rowForIndex(index);
    m_clickedRow = row;
    if (row < 0)
        return m_controller.libraryWindowController().contextMenuForLibraryListRowIndexes(nullptr);
    if (selectionModel()->isSelected(index)) {
        const QList<qsizetype> rows = selectedRowIndexes();
        return m_controller.libraryWindowController().contextMenuForLibraryListRowIndexes(&rows);
    }
    const Value item = itemForIndex(index);
    if (!m_controller.libraryWindowController().outlineViewShouldSelectItem(item)) {
        PMLibraryItem* i = PMItem(item);
        if (i && i->isSmartGroup()) {
            const QList<qsizetype> rows{row};
            return m_controller.libraryWindowController().contextMenuForLibraryListRowIndexes(&rows);
        }
        return m_controller.libraryWindowController().contextMenuForLibraryListRowIndexes(nullptr);
    }
    selectRowIndexes({row}, false);
    const QList<qsizetype> rows{row};
    return m_controller.libraryWindowController().contextMenuForLibraryListRowIndexes(&rows);
}

void PMMovieOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(viewport()->mapFrom(this, event->pos()));
    if (!menu)
        return;
    menu->exec(event->globalPos());
    menu->deleteLater();
}

// ---- Keys and commands ----

bool PMMovieOutlineView::canDelete() const
{
    return m_controller.canDeleteSelectedItemsFromCollectionView(PMMainController::PMLibraryView::LibraryList);
}

void PMMovieOutlineView::doDelete()
{
    m_controller.deleteSelectedItemsFromCollectionView(PMMainController::PMLibraryView::LibraryList);
}

bool PMMovieOutlineView::respondsToAction(const QString& action) const
{
    if (action == QLatin1String("delete") || action == QLatin1String("doDelete"))
        return canDelete();
    return action == QLatin1String("selectAll");
}

void PMMovieOutlineView::performAction(const QString& action, QObject* sender)
{
    Q_UNUSED(sender);
    if (action == QLatin1String("delete") || action == QLatin1String("doDelete"))
        doDelete();
    else if (action == QLatin1String("selectAll"))
        selectAll();
}

void PMMovieOutlineView::selectAll()
{
    // The controller is asked first and may deal with the request in its own way. The base class
    // selects everything only if it declines.
    if (!m_controller.handleSelectAllRequestFromCollectionView(PMMainController::PMLibraryView::LibraryList))
        QTreeView::selectAll();
}

void PMMovieOutlineView::moveRight()
{
    moveHorizontally(true);
}

void PMMovieOutlineView::moveLeft()
{
    moveHorizontally(false);
}

void PMMovieOutlineView::moveHorizontally(bool right)
{
    // With one selected row that can open (right) or close (left), do that; otherwise
    // the tree view's own move.
    const QList<qsizetype> rows = selectedRowIndexes();
    if (state() != EditingState && rows.size() == 1) {
        const QModelIndex index = indexAtRow(rows.first());
        // Right acts on a closed row and Left on an open one. In the opposite cases, such as Right
        // on a row that is already open, the key goes on to the base class.
        if (m_model->hasChildren(index) && isExpanded(index) != right) {
            setExpanded(index, right);
            return;
        }
    }
    QKeyEvent key(QEvent::KeyPress, right ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
    // Calls the base class's handler directly. Sent through this class's keyPressEvent(), the key
    // would come back here without end.
    QTreeView::keyPressEvent(&key);
}

void PMMovieOutlineView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // While a name is being edited these keys must not delete library items, so they go to the
        // base class.
        if (state() == EditingState)
            break;
        if (canDelete())
            doDelete();
        else
            platform::beep();
        event->accept();
        return;
    case Qt::Key_Right:
        // On macOS the arrow keys carry the keypad modifier, so it counts as no modifier. With
        // Shift or another modifier the base class handles the key.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            moveRight();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            moveLeft();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return renames the selected row, as in file managers' sidebars.
        if (state() != EditingState && currentIndex().isValid() && selectionModel()->isSelected(currentIndex())) {
            edit(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
            event->accept();
            return;
        }
        break;
    }
    QTreeView::keyPressEvent(event);
}

bool PMMovieOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // A click starts renaming only on the name, not on the icon or the badge.
    if (event && trigger != AllEditTriggers
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // One delegate object serves all rows and holds whatever it was last set up for. It must
        // be configured for this row, or the test would use another row's name and editability.
        m_cell->configureForIndex(index, this);
        if (!m_cell->hitTestsEditableTextArea(mouse->position(), frameOfCellAtColumn(rowForIndex(index))))
            return false;
    }
    return QTreeView::edit(index, trigger, event);
}

void PMMovieOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Return or Tab end the rename and leave the selection where it is.
    Q_UNUSED(hint);
    // The hint is dropped because the base class would otherwise open the editor on the next row
    // after Tab. Focus then returns to the list, so that the keys work on it again.
    QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus(Qt::OtherFocusReason);
}

void PMMovieOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // The whole viewport is repainted, not just the changed rows: adding or removing one row can
    // join or split the plates of its neighbours.
    viewport()->update();
    if (m_restoringSelection)
        return;
    Q_EMIT selectionDidChange();
}

void PMMovieOutlineView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void PMMovieOutlineView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

QModelIndex PMMovieOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // The arrow keys pass over section titles, which cannot be selected.
    const QModelIndex proposed = QTreeView::moveCursor(cursorAction, modifiers);
    // The search goes on in the direction of the key. Home landing on a title in row 0 goes
    // forward to row 1, and End landing on one goes backward. If no selectable row follows before
    // the end of the list, the current row stays.
    auto selectable = [&](const QModelIndex& index) { return index.isValid() && (m_model->flags(index) & Qt::ItemIsSelectable); };
    if (!proposed.isValid() || selectable(proposed))
        return proposed;
    int step = 0;
    switch (cursorAction) {
    case MoveDown:
    case MovePageDown:
    case MoveHome:
    case MoveNext:
        step = 1;
        break;
    case MoveUp:
    case MovePageUp:
    case MoveEnd:
    case MovePrevious:
        step = -1;
        break;
    default:
        return currentIndex();
    }
    const qsizetype rows = numberOfRows();
    for (qsizetype row = rowForIndex(proposed) + step; row >= 0 && row < rows; row += step)
        if (selectable(indexAtRow(row)))
            return indexAtRow(row);
    return currentIndex();
}

bool PMMovieOutlineView::event(QEvent* event)
{
    // The strip above the rows (the top inset) has the sidebar's colour too.
    if (event->type() == QEvent::Paint && viewportMargins().top() > 0) {
        // Painted on the view itself, because the margin lies outside the viewport and
        // paintEvent() does not reach it. The strip exists only once a window header has been set.
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), viewportMargins().top()), sidebarBackgroundColor());
    }
    return QTreeView::event(event);
}

bool PMMovieOutlineView::viewportEvent(QEvent* event)
{
    // Focus and window activation change the plates' colour.
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        viewport()->update();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}
