/*
 * Helper functions for the widgets the windows share: measuring how far down a view's contents
 * reach, showing and centring views, selecting table rows, finding combo box items, tinting button
 * icons, reading numbers and releasing web views. They keep no state of their own and work on the
 * widgets passed in. The height functions rest on one recursive walk over the subviews. The two
 * icon functions call each other, each handing over a case that the other can finish.
 */
#include "ui/kit/NSView+PMExtensions.h"

#include "foundation/PMLog.h"
#include "platform/PlatformProfile.h"
#include "ui/kit/PMSizeAdjustingTextField.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableView>

#include <cmath>

namespace {

// An editable line edit counts even when empty, because the user still sees it and types in it.
bool isEmptyReadOnlyTextField(const QWidget* view)
{
    if (const auto* label = qobject_cast<const QLabel*>(view))
        return label->text().isEmpty();
    if (const auto* field = qobject_cast<const QLineEdit*>(view))
        return field->isReadOnly() && field->text().isEmpty();
    return false;
}

// Only ever raises `lowest`, so the caller's starting value is the result when no subview counts.
void collectLowestEdge(const QWidget* view, const QWidget* reference, bool checkSubviews, double& lowest)
{
    for (const QWidget* subview : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // isHidden, not isVisible: the children of a window that is not shown yet are invisible
        // but not hidden, so a window can be measured before it opens.
        if (subview->isWindow() || subview->isHidden() || isEmptyReadOnlyTextField(subview))
            continue;
        // Compares the exact class, so only bare QWidget containers are entered; a label or button
        // is measured by its own frame. An empty container adds nothing.
        if (checkSubviews && subview->metaObject() == &QWidget::staticMetaObject) {
            collectLowestEdge(subview, reference, checkSubviews, lowest);
            continue;
        }
        // The bottom edge is the top plus the height: a subview at y 20 that is 30 high gives 50.
        const double bottom = subview->mapTo(reference, QPoint(0, subview->height())).y();
        lowest = std::max(lowest, bottom);
    }
}

QPixmap tinted(const QPixmap& pixmap, const QColor& color)
{
    QPixmap result = pixmap;
    QPainter painter(&result);
    // SourceIn keeps the alpha of the pixmap and replaces its colours, so the shape of the icon
    // survives in a single colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QColor emphasisColor(int emphasis)
{
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    if (emphasis == 0)
        return Qt::white;
    // Every value but 0 and 1 ends in the darker colour, negative ones too.
    return emphasis == 1 ? highlight : highlight.darker(130);
}

} // namespace

double minimumYCoordinateComparedToHeightOfView(const QWidget* view, const QWidget* comparedToHeightOfView, bool checkSubviews)
{
    if (!view)
        return 0;
    // mapTo needs the reference to be the view itself or one of its ancestors.
    const QWidget* reference = comparedToHeightOfView ? comparedToHeightOfView : view;
    double lowest = view->mapTo(reference, QPoint(0, 0)).y();
    collectLowestEdge(view, reference, checkSubviews, lowest);
    return lowest;
}

double heightDifferenceNecessaryToFitSubviewsWithBottomMargin(const QWidget* view, double bottomMargin,
                                                              const QWidget* comparedToHeightOfView, bool checkSubviews)
{
    if (!view)
        return 0;
    const QWidget* reference = comparedToHeightOfView ? comparedToHeightOfView : view;
    // With a height of 200, a lowest edge of 150 and a margin of 20 the result is 30; with a
    // margin of 60 it is -10, so 10 are lacking.
    return reference->height() - minimumYCoordinateComparedToHeightOfView(view, reference, checkSubviews) - bottomMargin;
}

void centerHorizontallyRelativeToSuperview(QWidget* view)
{
    // floor rounds down for a view wider than its parent too: (50 - 101) / 2 gives -26, where the
    // plain cast would give -25.
    if (view && view->parentWidget())
        view->move(int(std::floor((view->parentWidget()->width() - view->width()) / 2.0)), view->y());
}

bool setVisible(QWidget* view, bool visible, double moveSiblingBelowByDelta)
{
    // An unchanged state returns early, as the siblings would otherwise be moved by the delta once
    // more on each repeated call.
    if (!view || view->isHidden() == !visible)
        return false;
    // The delta counts upwards here, hence the sign: with 24, showing passes -24 and hiding passes
    // 24.
    moveSiblingsBelowUpByDelta(view, visible ? -moveSiblingBelowByDelta : moveSiblingBelowByDelta);
    view->setHidden(!visible);
    return true;
}

void setNeedsDisplayRecursively(QWidget* view)
{
    if (!view)
        return;
    view->update();
    for (QWidget* subview : view->findChildren<QWidget*>())
        subview->update();
}

bool isBelowMouseOutsideOfEventStream(const QWidget* view)
{
    // Asks for the pointer's current position, so it also works when no mouse event is being
    // handled.
    return view && view->window() && view->rect().contains(view->mapFromGlobal(QCursor::pos()));
}

void selectAndRevealRow(QTableView* table, int row)
{
    if (!table || row < 0 || !table->model() || row >= table->model()->rowCount(table->rootIndex()))
        return;
    // selectRow alone may add to the selection in a table that allows several rows, so the old
    // selection goes first.
    table->clearSelection();
    table->selectRow(row);
    table->scrollTo(table->model()->index(row, 0, table->rootIndex()));
}

bool drawsActiveWindowContent(const QWidget* table)
{
    if (!table || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    return table->window() == QApplication::activeWindow();
}

int indexOfItemWithRepresentedDictionaryWithString(const QComboBox* popUp, const QString& string, const QString& forKey)
{
    // Only null strings are turned away; an empty but non-null string is searched for like any
    // other.
    if (!popUp || string.isNull() || forKey.isNull())
        return -1;
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant data = popUp->itemData(i);
        const QVariant value = data.typeId() == QMetaType::QVariantMap    ? data.toMap().value(forKey)
                               : data.typeId() == QMetaType::QVariantHash ? data.toHash().value(forKey)
                                                                          : QVariant();
        // The type is checked first, so a number stored under the key does not match its written
        // form.
        if (value.typeId() == QMetaType::QString && value.toString() == string)
            return i;
    }
    return -1;
}

void setImageWithSystemSymbolName(QAbstractButton* button, const QString& symbolName, const QString& fallbackName, int emphasis)
{
    if (!button)
        return;
    const QSize size(18, 18);
    const QIcon symbol = symbolName.isEmpty() ? QIcon() : QIcon::fromTheme(symbolName);
    if (!symbol.isNull()) {
        button->setIcon(QIcon(tinted(symbol.pixmap(size, button->devicePixelRatioF()), emphasisColor(emphasis))));
        button->setIconSize(size);
        return;
    }
    if (fallbackName.isEmpty())
        return;
    // The symbol name is passed on empty, so the other form goes straight to its fallback image
    // and the two cannot call each other endlessly.
    setImageWithSystemSymbolName(button, QString(), QIcon::fromTheme(fallbackName), emphasis);
}

void setImageWithSystemSymbolName(QAbstractButton* button, const QString& symbolName, const QIcon& fallbackImage, int emphasis)
{
    if (!button)
        return;
    // Hands over only when the theme has the symbol; the other form then finds it and returns
    // before it needs a fallback.
    if (!symbolName.isEmpty() && !QIcon::fromTheme(symbolName).isNull()) {
        setImageWithSystemSymbolName(button, symbolName, QString(), emphasis);
        return;
    }
    if (fallbackImage.isNull())
        return;
    // A fallback image keeps the icon size the button already has, while themed symbols are set to
    // 18 by 18.
    const QSize size = button->iconSize().isValid() ? button->iconSize() : QSize(18, 18);
    const QPixmap pixmap = fallbackImage.pixmap(size, button->devicePixelRatioF());
    // With emphasis 0 the fallback keeps its own colours; it is not painted white as a themed
    // symbol is.
    button->setIcon(emphasis >= 1 ? QIcon(tinted(pixmap, emphasisColor(emphasis))) : fallbackImage);
    button->setIconSize(size);
}

void setHiddenAndDisabled(QWidget* control, bool flag)
{
    if (!control)
        return;
    // Both states follow the flag, so showing the control again also enables it, whatever it was
    // before.
    control->setEnabled(!flag);
    control->setHidden(flag);
}

qint64 numberValueWithIntegerMinimum(const QWidget* control, qint64 minimum)
{
    // The minimum is also the answer for a null control or one of another kind. Text that is no
    // number reads as 0, so "abc" gives 1 with a minimum of 1, but 0 with a minimum of -5.
    qint64 value = minimum;
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        value = spin->value();
    else if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        value = slider->value();
    else if (const auto* field = qobject_cast<const QLineEdit*>(control))
        value = field->text().trimmed().toLongLong();
    if (value <= minimum)
        return minimum;
    return std::min<qint64>(value, 2147483647);
}

void stopLoadingAndReleaseWhenDone(QWidget* webView)
{
    if (!webView)
        return;
    webView->close();
    struct Attempt {
        // Runs once at once and then after each interval, with `remaining` counting down to 0. The
        // QPointer notices when someone else deletes the view in between.
        static void run(QPointer<QWidget> view, int remaining)
        {
            if (!view)
                return;
            // A widget without this property yields false and is released on the first pass.
            if (!view->property("loading").toBool()) {
                view->deleteLater();
                return;
            }
            if (remaining <= 0) {
                PMLog("giving up waiting for web view %@ to stop loading", view->objectName());
                view->deleteLater();
                return;
            }
            QMetaObject::invokeMethod(view, "stop");
            // The view is the timer's context, so a retry still pending is dropped with it.
            QTimer::singleShot(int(platform::profile::webViewReleaseRetryInterval * 1000), view,
                               [view, remaining] { run(view, remaining - 1); });
        }
    };
    Attempt::run(webView, platform::profile::webViewReleaseAttempts);
}

QPixmap pixmapWithOpacity(const QPixmap& pixmap, double opacity)
{
    QPixmap faded(pixmap.size());
    // The size is in device pixels; without the same ratio the source would be drawn at the wrong
    // scale on a high-density screen.
    faded.setDevicePixelRatio(pixmap.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(opacity);
    p.drawPixmap(0, 0, pixmap);
    p.end();
    return faded;
}

QPixmap fadedDragPixmap(QWidget* widget, const QRect& bounds)
{
    return pixmapWithOpacity(widget->grab(bounds), 0.7);
}
