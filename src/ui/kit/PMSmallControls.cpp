/*
 * Gives the windows their small widgets, tying state that lives elsewhere to what is drawn or
 * shown. The greys and the check box ask for appearance and settings at each paint, so nothing is
 * cached and a repaint is enough to follow a change. The segmented control keeps its button group,
 * its own selected index and the stacked pages in step through setSelectedSegment. The panel
 * filters the whole application's events to get at its key presses, and the slider reports a drag
 * to its target as start, values, end.
 */
#include "ui/kit/PMSmallControls.h"

#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// Only picks which defaults key the slider reads; a change shows at the slider's next
// updateMaximumExtremeView.
bool PMIsCoverDisplayMode = false;

// ---- Grey backgrounds ----------------------------------------------------------------

PMGrayBackgroundView::PMGrayBackgroundView(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases behind the view, so paintEvent has to fill every exposed pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PMGrayBackgroundView::paintEvent(QPaintEvent* event)
{
    const double white = whiteLevel();
    QPainter painter(this);
    painter.fillRect(event->rect().intersected(rect()), QColor::fromRgbF(white, white, white));
}

double PMGrayView::grayWhite(const QWidget* view)
{
    const bool inverted = isInFullyInvertedDarkMode(view);
    // Increased contrast jumps to the far end of the scale: 0.8 becomes 0.05, and 0.25 in inverted
    // dark mode becomes 0.95.
    if (PMShouldIncreaseContrast())
        return inverted ? 0.95 : 0.05;
    return inverted ? 0.25 : 0.8;
}

double PMLightGrayView::grayWhite(const QWidget* view)
{
    return isInFullyInvertedDarkMode(view) ? 0.14 : 0.95;
}

// ---- The tag editor's check boxes --------------------------------------------------------

bool PMInvisibleButtonCell::drawsNothing() const
{
    // Only the drawing is skipped: the box stays a visible widget and keeps its place in the
    // layout.
    return !isEnabled() && !prefs::get(prefs::keys::ShowAllTagEditorCheckboxes);
}

void PMInvisibleButtonCell::paintEvent(QPaintEvent* event)
{
    if (!drawsNothing())
        QCheckBox::paintEvent(event);
}

// ---- Segments that drive pages -----------------------------------------------------------

PMTabSegmentedControl::PMTabSegmentedControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group.setExclusive(true);
    // (The group has checked the clicked button already; the selection is ours until then.)
    connect(&m_group, &QButtonGroup::idClicked, this, [this](int index) {
        Q_EMIT segmentWillBeSelected(index);
        setSelectedSegment(index);
    });
}

void PMTabSegmentedControl::setSegmentLabels(const QStringList& labels)
{
    // New labels start with nothing selected and leave the shown page alone; the caller selects a
    // segment afterwards.
    m_selected = -1;
    for (QAbstractButton* button : m_group.buttons()) {
        m_group.removeButton(button);
        delete button;
    }
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(platform::escapedMenuTitle(labels[i]), this);
        button->setCheckable(true);
        // Reached with Tab only, so a click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        // The selected segment shows in the selection colour, in light and dark alike.
        connect(button, &QAbstractButton::toggled, button, [button](bool on) {
            // Starting from a default palette each time drops the colours set while on, so an
            // unchecked button returns to the inherited ones.
            QPalette palette;
            if (on) {
                palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
                palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
            }
            button->setPalette(palette);
        });
        // The button's id is its index, which lets idClicked deliver an index and button(index)
        // find the segment.
        m_group.addButton(button, i);
        layout()->addWidget(button);
    }
}

void PMTabSegmentedControl::setSegmentLabel(int index, const QString& label)
{
    if (QAbstractButton* button = m_group.button(index))
        button->setText(platform::escapedMenuTitle(label));
}

QAbstractButton* PMTabSegmentedControl::segmentButton(int index) const
{
    return m_group.button(index);
}

int PMTabSegmentedControl::selectedSegment() const
{
    return m_selected;
}

void PMTabSegmentedControl::setSelectedSegment(int index)
{
    if (QAbstractButton* button = m_group.button(index)) {
        // Checking from code emits toggled, which recolours the button, but not idClicked, so
        // segmentWillBeSelected stays reserved for clicks.
        button->setChecked(true);
        m_selected = index;
    } else {
        m_selected = -1;
        if (QAbstractButton* checked = m_group.checkedButton()) {
            m_group.setExclusive(false); // an exclusive group keeps one checked
            checked->setChecked(false);
            m_group.setExclusive(true);
        }
    }
    // There may be fewer pages than segments; an index without a page leaves the shown page as it
    // is.
    if (_tabView && index >= 0 && index < _tabView->count())
        _tabView->setCurrentIndex(index);
}

int PMTabSegmentedControl::indexOfSelectedItem() const
{
    return std::max(0, selectedSegment());
}

// ---- Table and panel -------------------------------------------------------------------

PMNoKeyTableView::PMNoKeyTableView(QWidget* parent) : QTableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

PMPropertyEditorPanel::PMPropertyEditorPanel(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    // A filter on the application sees each event before its receiver does, so eventFilter has to
    // turn away everything foreign to this panel.
    qApp->installEventFilter(this);
}

PMPropertyEditorPanel::~PMPropertyEditorPanel()
{
    qApp->removeEventFilter(this);
}

bool PMPropertyEditorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    // The key's first receiver only, not each parent it propagates to.
    QWidget* first = QApplication::focusWidget();
    if (widget != (first && first->window() == this ? first : this))
        return false;
    // True stops the event here, so the focused widget never gets a key the panel took.
    return offerKeyDown(static_cast<QKeyEvent*>(event));
}

// ---- The preview-size slider ------------------------------------------------------------

PMPreviewSizeSlider::PMPreviewSizeSlider(QWidget* parent) : PMSizeToFitSlider(parent) {}

PMPreviewSizeSlider::~PMPreviewSizeSlider() = default;

void PMPreviewSizeSlider::updateMaximumExtremeView()
{
    if (!_maximumExtremeView)
        return;
    // The untinted image is kept from the first call that finds one, and tints start from it;
    // tinting the label's current pixmap would stack tint on tint.
    if (_maximumExtremeImage.isNull())
        _maximumExtremeImage = _maximumExtremeView->pixmap();
    const QString key = PMIsCoverDisplayMode ? QStringLiteral("Adjust Cover Size") : QStringLiteral("Adjust Preview Size");
    if (window()->isActiveWindow() && platform::UserDefaults::standard().integerForKey(key) >= 1 && !_maximumExtremeImage.isNull()) {
        QColor color = backwardsCompatibleControlAccentColor();
        double opacity = 0.92;
        if (_isDragging) {
            color = isInFullyInvertedDarkMode(this) ? Qt::white : Qt::black;
            opacity = 0.7;
        }
        _maximumExtremeView->setPixmap(QPixmap::fromImage(PMTintedImage(_maximumExtremeImage.toImage(), color, opacity)));
    } else {
        _maximumExtremeView->setPixmap(_maximumExtremeImage);
    }
}

void PMPreviewSizeSlider::setDoubleValue(double value)
{
    // Halves round away from zero: 2.5 becomes 3. The image is refreshed explicitly because
    // setting an unchanged value causes no sliderChange.
    setValue(int(PMRoundHalfAwayFromZero(value)));
    updateMaximumExtremeView();
}

bool PMPreviewSizeSlider::event(QEvent* event)
{
    const bool result = PMSizeToFitSlider::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        updateMaximumExtremeView();
    return result;
}

void PMPreviewSizeSlider::sliderChange(SliderChange change)
{
    PMSizeToFitSlider::sliderChange(change);
    updateMaximumExtremeView();
}

// Sends a value once, however many mouse events arrive while the knob rests on it, and nothing
// outside a drag.
void PMPreviewSizeSlider::sendIfMoved()
{
    if (_isDragging && value() != m_lastSentValue) {
        m_lastSentValue = value();
        m_targetAction.send(this, this);
    }
}

void PMPreviewSizeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_targetAction.targetAnswers(this)) {
        _isDragging = true;
        m_lastSentValue = value();
        // The start goes out before the base class handles the press, which may already move the
        // knob; the value noted above lets sendIfMoved detect that jump.
        m_targetAction.send(this, PMNullObject()); // a drag starts
        updateMaximumExtremeView();
    }
    PMSizeToFitSlider::mousePressEvent(event);
    sendIfMoved();
}

void PMPreviewSizeSlider::mouseMoveEvent(QMouseEvent* event)
{
    PMSizeToFitSlider::mouseMoveEvent(event);
    sendIfMoved();
}

void PMPreviewSizeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    PMSizeToFitSlider::mouseReleaseEvent(event);
    // The last value has to go out while _isDragging is still true, as sendIfMoved is silent
    // otherwise; the target thus hears it before the end.
    sendIfMoved();
    if (_isDragging && event->button() == Qt::LeftButton) {
        _isDragging = false;
        m_targetAction.send(this, nullptr); // the drag ended
    }
    updateMaximumExtremeView();
}
