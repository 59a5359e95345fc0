// The floor of the on-screen measures: the least a Qt window pays for what they ask of the
// program (a keystroke into a search field, a context menu and a choice from its submenu, a
// row chosen in a sidebar, a menu of the menu bar, a settings dialog, Page Down over an icon
// view of 20,000 items). Once shown it prints where its parts are, one "<part> <x> <y>" line
// each (global coordinates), the grid's rectangle as "grid <x> <y> <width> <height>", then
// "ready".
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace {

// The point is in the widget's own coordinates. Item rectangles of a list are relative to its
// viewport, so the viewport must be passed for them, not the list.
void report(const char* part, QWidget* widget, QPoint local)
{
    const QPoint p = widget->mapToGlobal(local);
    std::printf("%s %d %d\n", part, p.x(), p.y());
}

void reportRect(const char* part, QWidget* widget)
{
    const QPoint p = widget->mapToGlobal(QPoint(0, 0));
    std::printf("%s %d %d %d %d\n", part, p.x(), p.y(), widget->width(), widget->height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    // Made without a parent: the window takes ownership in setCentralWidget(), and the layouts and
    // the splitter adopt the other parts.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    auto* status = new QLabel(QStringLiteral("Nothing rated"));
    auto* top = new QHBoxLayout;
    top->addWidget(status, 1);
    top->addWidget(search);
    layout->addLayout(top);
    auto* splitter = new QSplitter;
    auto* sidebar = new QListWidget;
    for (int i = 0; i < 40; ++i)
        sidebar->addItem(QStringLiteral("Folder %1").arg(i));
    auto* grid = new QListWidget;
    grid->setViewMode(QListView::IconMode);
    // Lets the view measure one item and use that size for all 20,000.
    grid->setUniformItemSizes(true);
    grid->setGridSize(QSize(200, 150));
    grid->setResizeMode(QListView::Adjust);
    for (int i = 0; i < 20000; ++i)
        grid->addItem(QStringLiteral("Movie %1").arg(i));
    // Gives Page Down a fixed item to start from. The sidebar gets no current row here.
    grid->setCurrentRow(0);
    splitter->addWidget(sidebar);
    splitter->addWidget(grid);
    splitter->setSizes({300, 2000});
    layout->addWidget(splitter, 1);
    window.setCentralWidget(central);

    // Runs on every keystroke over the first 200 items; the rest stay visible. The match is
    // case-sensitive: "Movie 19" leaves 19 and 190 to 199 of those 200, while "movie" hides them
    // all. Clearing the field shows them again. The bound must not exceed the item count, as
    // item() answers null past the end.
    QObject::connect(search, &QLineEdit::textChanged, grid, [grid](const QString& text) {
        for (int i = 0; i < 200; ++i)
            grid->item(i)->setHidden(!text.isEmpty() && !grid->item(i)->text().contains(text));
    });
    QObject::connect(sidebar, &QListWidget::currentRowChanged, status, [status](int row) { status->setText(QStringLiteral("Folder %1").arg(row)); });

    // Without this policy the view does not emit the signal connected next.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built anew for each request and lives on the stack, which works because exec()
    // returns only after it has closed. For a scroll area the position is in viewport coordinates,
    // hence the mapping through viewport() at the end.
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid, [grid, status](const QPoint& at) {
        QMenu menu;
        for (const char* title : {"Play", "Open With", "Show in Folder", "Get Info", "Rename", "Move to Trash"})
            menu.addAction(QString::fromLatin1(title));
        QMenu* rating = menu.addMenu(QStringLiteral("Rating"));
        for (int stars = 0; stars <= 5; ++stars)
            QObject::connect(rating->addAction(QStringLiteral("%1 Stars").arg(stars)), &QAction::triggered, status,
                             [status, stars] { status->setText(QStringLiteral("Rated %1").arg(stars)); });
        menu.exec(grid->viewport()->mapToGlobal(at));
    });

    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    QAction* preferences = file->addAction(QStringLiteral("Preferences…"));
    preferences->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Each opening builds the whole dialog again, so its construction is part of what is measured
    // every time. exec() blocks until the dialog is closed.
    QObject::connect(preferences, &QAction::triggered, &window, [&window] {
        QDialog dialog(&window);
        dialog.setWindowTitle(QStringLiteral("Preferences"));
        auto* form = new QFormLayout(&dialog);
        for (int i = 0; i < 8; ++i)
            form->addRow(QStringLiteral("Setting %1").arg(i), new QCheckBox(QStringLiteral("On")));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        // The Close button has the reject role, so it arrives as rejected, not accepted.
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        dialog.exec();
    });
    QMenu* browse = window.menuBar()->addMenu(QStringLiteral("Browse"));
    for (int i = 0; i < 30; ++i)
        browse->addAction(QStringLiteral("Folder %1").arg(i));

    window.resize(1600, 1000);
    window.show();
    // Waits 300 ms after show() so that the window can be placed and laid out; positions taken
    // earlier could differ from those on screen. Capturing by reference works because main's
    // locals outlive app.exec().
    QTimer::singleShot(300, &window, [&] {
        report("search", search, search->rect().center());
        report("tile", grid->viewport(), grid->visualItemRect(grid->item(0)).center());
        // Row 20 differs from the initial state, so choosing it changes the current row and with
        // it the status text.
        report("folder", sidebar->viewport(), sidebar->visualItemRect(sidebar->item(20)).center());
        report("browse", window.menuBar(), window.menuBar()->actionGeometry(browse->menuAction()).center());
        // Two lines start with "grid": this one has the centre as two numbers, the next the
        // rectangle as four. A reader must tell them apart by their length or order.
        report("grid", grid->viewport(), grid->viewport()->rect().center());
        reportRect("grid", grid->viewport());
        std::printf("ready\n");
        // Output to a pipe is buffered in blocks, so a waiting script would not see "ready"
        // without the flush.
        std::fflush(stdout);
    });
    return app.exec();
}
