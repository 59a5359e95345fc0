/*
 * Fits text widgets to the height of their text and keeps the stack beneath them packed. The text
 * is measured at the widget's present width, and the result is clamped between a minimum and a
 * maximum that a registered delegate may override. The difference from the old height is carried
 * as one delta, positive when the field shrinks: either the parent's layout is given the new fixed
 * size, or the siblings move by the delta and the field is resized after them. Delegates sit in
 * one process-wide table without a lock, keyed by widget.
 */
#include "ui/kit/PMSizeAdjustingTextField.h"

#include "ui/kit/PMAppearance.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <cmath>

PMSizeAdjustingTextFieldDelegate::~PMSizeAdjustingTextFieldDelegate() = default;

PMSelfSizingTextField::~PMSelfSizingTextField() = default;

std::optional<double> PMSizeAdjustingTextFieldDelegate::minimumHeightForTextField(QWidget*)
{
    return std::nullopt;
}

std::optional<double> PMSizeAdjustingTextFieldDelegate::maximumHeightForTextField(QWidget*)
{
    return std::nullopt;
}

bool PMSizeAdjustingTextFieldDelegate::textFieldDidResizeAndMoveSiblingsByDelta(QWidget*, double)
{
    return false;
}

namespace {

// Holds raw pointers and owns neither side. An entry goes when its field is destroyed or its
// delegate is set to null, so a delegate that dies before its field must be unregistered first, or
// the next fit would call a dangling pointer.
QHash<const QWidget*, PMSizeAdjustingTextFieldDelegate*>& delegates()
{
    static QHash<const QWidget*, PMSizeAdjustingTextFieldDelegate*> table;
    return table;
}

// Searches nested layouts as well. For an item that holds a widget, item->layout() is null, and
// the loop condition ends that recursion at once.
bool layoutHolds(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || layoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}

// Whether a layout of the parent places the widget.
bool isInLayout(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    return parent && !widget->isWindow() && layoutHolds(parent->layout(), widget);
}

} // namespace

void setTextFieldDelegate(QWidget* textField, PMSizeAdjustingTextFieldDelegate* delegate)
{
    if (!textField)
        return;
    if (!delegate) {
        delegates().remove(textField);
        return;
    }
    // Connected only while the field has no entry, so replacing one delegate with another adds no
    // second connection. The lambda uses the pointer merely as a key, because the field is already
    // being torn down by then.
    if (!delegates().contains(textField))
        QObject::connect(textField, &QObject::destroyed, [textField] { delegates().remove(textField); });
    delegates().insert(textField, delegate);
}

PMSizeAdjustingTextFieldDelegate* textFieldDelegate(const QWidget* textField)
{
    return delegates().value(textField, nullptr);
}

PMSizeAdjustingTextField::PMSizeAdjustingTextField(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

double PMSizeAdjustingTextField::defaultMinimumHeight(const QWidget* textField)
{
    const double oneLine = controlSize(textField) == PMControlSize::Regular ? 22.0 : 19.0;
    // An editable one-line field is never made lower than the toolkit draws one line.
    if (const auto* line = qobject_cast<const QLineEdit*>(textField))
        return std::max(oneLine, double(line->sizeHint().height()));
    return oneLine;
}

double PMSizeAdjustingTextField::defaultMaximumHeight(const QWidget* textField)
{
    return controlSize(textField) == PMControlSize::Regular ? 85.0 : 75.0;
}

// Wraps the text at the bounds' width less the margin on both sides, then adds frame and margins
// back: bounds 200 wide with a margin of 4 wrap at 192. The huge height keeps the rectangle from
// limiting the text, and the floor of 1 keeps the wrap width positive in a very narrow field.
QSizeF PMSizeAdjustingTextField::textFieldCellSizeForBounds(const QRectF& bounds) const
{
    const QSizeF margins(width() - contentsRect().width() + 2 * margin(), height() - contentsRect().height() + 2 * margin());
    const QFontMetricsF metrics(font());
    const int flags = Qt::TextWordWrap | int(alignment());
    const QRectF text = metrics.boundingRect(QRectF(0, 0, std::max(1.0, bounds.width() - 2 * margin()), 1e6), flags,
                                             textFormat() == Qt::RichText ? QString() : this->text());
    return QSizeF(std::ceil(text.width()) + margins.width(), std::ceil(text.height()) + margins.height());
}

// The order of the tests matters: self-sizing fields are asked first, since
// PMSizeAdjustingTextField is itself a QLabel and would otherwise take the plain label branch. A
// widget of no known kind answers its size hint, whatever the bounds.
QSizeF PMSizeAdjustingTextField::cellSizeForBounds(const QWidget* textField, const QRectF& bounds)
{
    if (const auto* field = dynamic_cast<const PMSelfSizingTextField*>(textField))
        return field->textFieldCellSizeForBounds(bounds);
    // The frame's height comes from contentsRect and not from the bounds, because
    // adjustHeightOfTextField passes bounds whose height is already stretched towards the maximum.
    const QSizeF frame(textField->width() - bounds.width(), textField->height() - textField->contentsRect().height());
    if (const auto* label = qobject_cast<const QLabel*>(textField)) {
        const QFontMetricsF metrics(label->font());
        const int flags = (label->wordWrap() ? Qt::TextWordWrap : 0) | int(label->alignment());
        const QRectF text = metrics.boundingRect(QRectF(0, 0, std::max(1.0, bounds.width() - 2 * label->margin()), 1e6), flags, label->text());
        return QSizeF(std::ceil(text.width()) + 2 * label->margin() + frame.width(), std::ceil(text.height()) + 2 * label->margin() + frame.height());
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(textField)) {
        const QFontMetricsF metrics(line->font());
        return QSizeF(std::ceil(metrics.horizontalAdvance(line->text())) + frame.width() + 8, line->sizeHint().height());
    }
    QTextDocument* document = nullptr;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(textField))
        document = plain->document();
    else if (const auto* rich = qobject_cast<const QTextEdit*>(textField))
        document = rich->document();
    if (document) {
        // A scratch document is laid out, so the visible one keeps its own text width. Font and
        // margin are copied because both change the line breaks and the height.
        QTextDocument measured;
        measured.setDefaultFont(document->defaultFont());
        measured.setDocumentMargin(document->documentMargin());
        measured.setPlainText(document->toPlainText());
        measured.setTextWidth(bounds.width());
        return QSizeF(std::ceil(measured.idealWidth()) + frame.width(), std::ceil(measured.size().height()) + frame.height());
    }
    return textField->sizeHint();
}

// With limits of 22 and 85, a field 60 high whose text needs 34 gets a delta of 26: the siblings
// move up 26. If the text needs 120, the height stops at 85 and a delta of -25 pushes them down.
// This overload takes the maximum from the caller and asks the delegate only for the minimum.
bool PMSizeAdjustingTextField::adjustHeightOfTextField(QWidget* textField, bool minimizeWidth, double maximumHeight)
{
    if (!textField)
        return false;
    const double bw = textField->width();
    const double bh = textField->height();
    // The area the text is laid out in.
    const QRectF r = textField->contentsRect();
    PMSizeAdjustingTextFieldDelegate* delegate = textFieldDelegate(textField);
    double minimum = defaultMinimumHeight(textField);
    if (delegate) {
        if (const std::optional<double> answer = delegate->minimumHeightForTextField(textField); answer && *answer >= 0)
            minimum = *answer;
    }
    // std::clamp requires its lower limit not to exceed the upper one. The minimum wins: 90
    // against a maximum of 75 gives a field 90 high.
    maximumHeight = std::max(maximumHeight, minimum);
    // The height passed is that of the contents area if the field had its maximum height: 56
    // inside a field of 60, with a maximum of 85, gives 81.
    const QSizeF size = cellSizeForBounds(textField, QRectF(r.x(), r.y(), r.width(), r.height() + maximumHeight - bh));
    const double height = std::clamp(size.height(), minimum, maximumHeight);
    const double dw = bw - size.width();
    // A fit that changes nothing ends here, before siblings move or the delegate is told. A
    // difference in width counts only with minimizeWidth.
    if (std::abs(bh - height) <= 0.1 && !(minimizeWidth && std::abs(dw) > 0.1))
        return false;
    const double delta = bh - height;
    if (isInLayout(textField)) {
        // A layout places the field: it takes the height as fixed and moves what is below.
        textField->setFixedHeight(int(std::lround(bh - delta)));
        if (minimizeWidth)
            textField->setFixedWidth(int(std::lround(bw - dw)));
        // Takes effect at once instead of at the next layout pass, so the delegate called below
        // already sees the new size.
        textField->resize(minimizeWidth ? int(std::lround(bw - dw)) : textField->width(), int(std::lround(bh - delta)));
    } else {
        // Must come before the field's own resize: siblings are compared with its present bottom
        // edge, and a changed edge could select different ones.
        moveSiblingsBelowUpByDelta(textField, delta);
        // The top edge stays; the field loses (or gains) the difference at the bottom.
        QRect frame = textField->geometry();
        frame.setHeight(int(std::lround(bh - delta)));
        if (minimizeWidth)
            frame.setWidth(int(std::lround(bw - dw)));
        textField->setGeometry(frame);
    }
    if (delegate)
        delegate->textFieldDidResizeAndMoveSiblingsByDelta(textField, delta);
    return true;
}

bool PMSizeAdjustingTextField::adjustHeightOfTextField(QWidget* textField, bool minimizeWidth)
{
    double maximum = defaultMaximumHeight(textField);
    if (PMSizeAdjustingTextFieldDelegate* delegate = textFieldDelegate(textField)) {
        if (const std::optional<double> answer = delegate->maximumHeightForTextField(textField); answer && *answer >= 0)
            maximum = *answer;
    }
    return adjustHeightOfTextField(textField, minimizeWidth, maximum);
}

bool PMSizeAdjustingTextField::adjustHeightOfTextField(QWidget* textField)
{
    return adjustHeightOfTextField(textField, false);
}

bool PMSizeAdjustingTextField::adjustTextFieldHeight()
{
    return adjustHeightOfTextField(this);
}

void PMSizeAdjustingTextField::setStringValue(const QString& string)
{
    setText(string);
    adjustTextFieldHeight();
}

bool adjustTextFieldHeightsOfSuitableSubviews(QWidget* view)
{
    if (!view)
        return false;
    bool changed = false;
    for (QWidget* subview : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The calls stand left of ||, so an earlier change never short-circuits the fit of a later
        // field. A self-sizing field is not searched for further fields inside it.
        if (auto* field = dynamic_cast<PMSelfSizingTextField*>(subview))
            changed = field->adjustTextFieldHeight() || changed;
        else
            changed = adjustTextFieldHeightsOfSuitableSubviews(subview) || changed;
    }
    return changed;
}

void moveSiblingsBelowUpByDelta(QWidget* view, double delta)
{
    QWidget* parent = view ? view->parentWidget() : nullptr;
    if (!parent)
        return;
    const QList<QWidget*> siblings = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (siblings.size() < 2)
        return;
    // Qt's y grows downwards: "below" is a larger y, and moving up subtracts.
    const bool hidden = view->isHidden();
    const double reference = hidden ? view->y() : view->y() + view->height();
    const int shift = int(std::lround(delta));
    for (QWidget* sibling : siblings) {
        // A child that is a window is positioned on the screen, not in the parent, so it stays out
        // of the shift.
        if (sibling == view || sibling->isWindow())
            continue;
        // A sibling beside the view moves too if it ends lower. For a view at y 10, 20 high, the
        // reference is 30: a sibling at y 5, 40 high, ends at 45 and moves, while one ending
        // exactly at 30 stays.
        const double edge = hidden ? sibling->y() : sibling->y() + sibling->height();
        if (edge > reference)
            sibling->move(sibling->x(), sibling->y() - shift);
    }
}
