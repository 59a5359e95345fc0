/*
 * Shows the index sheet of one movie, with controls for its layout, and lets the user save the
 * sheet or act on a single frame of it. The window builder creates the controls and connects them;
 * an edit is checked, stored in user defaults and then applied at once or after a quiet second. A
 * rebuild composes the sheet directly, on a worker or through a grab of frames, and hands it to
 * the image setter, which also fits the window. A serial number raised by each rebuild and each
 * scheduled one voids background answers that come too late. The save button doubles as an update
 * button while a rebuild is pending, told apart by its "tag" property.
 */
#include "ui/images/PMIndexImageView.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/PMIndexImage.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/maintenance/PMListAppearance.h"
#include "platform/Alert.h"
#include "platform/InterfaceFiles.h"
#include "platform/SaveFile.h"
#include "platform/SavePanel.h"
#include "platform/UserDefaults.h"
#include "images/NSImage+PMBlurredImages.h"
#include "ui/kit/NSString+PMHelpManagerDrawing.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegularExpressionValidator>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::ImagePtr;
using platform::Value;
using namespace PMIndexImageSettingsKeys;

namespace {

QString localized(const char* text)
{
    return PMImageViewLocalized(text);
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The frame's time for file names: with milliseconds, colons as apostrophes ("0'05.161").
QString fileNameTime(const PMIndexImageWrapper& frame)
{
    // Windows refuses a colon in a file name, so the result can go straight into the names of
    // saved frames.
    return frame.timestampDescriptionIncludingMilliseconds(true).replace(u':', u'\'');
}

// Reads the colour text that changeSetting writes; a missing value, one that is not text or one
// that names no valid colour gives white.
QColor storedBorderColor(const DictionaryPtr& settings)
{
    const Value value = settings->value(borderColor);
    if (value.isString()) {
        const QColor colour = QColor::fromString(value.string());
        if (colour.isValid())
            return colour;
    }
    return QColor(Qt::white);
}

// The time badges of the sheet: the kit's badge over a blurred copy of the frame.
void installTimestampBadge()
{
    // The drawer is shared by all views, so the first view installs it and later ones leave it
    // alone.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    PMIndexImageTimestampBadgeDrawer() = [](QPainter& painter, const QString& text, const QRectF& cell, const ImagePtr& frameImage) {
        ImagePtr blurred;
        if (frameImage)
            blurred = blurredImageWithSize(frameImage, cell.size(), true, nullptr);
        // The pointer leads into `blurred`, which has to stay alive until the drawing call below
        // returns. Without a frame picture the badge gets a null background.
        const QImage* background = blurred ? &blurred->pixels() : nullptr;
        drawAsBadgeInRect(painter, text, cell, PMUsesLargeContentFont(), std::nullopt, PMBadgeBackground(), background, 0, 0, 0, 8, 8, -1, -1, false, true);
    };
}

} // namespace

// ---- Colour well

PMColorWell::PMColorWell(QWidget* parent) : QPushButton(parent)
{
    setFixedSize(44, 24);
    setToolTip(localized("Border Color"));
    // open() returns at once, so the answer arrives through colorSelected, which a cancelled
    // dialog does not send. The dialog deletes itself when it closes.
    connect(this, &QPushButton::clicked, this, [this] {
        auto* dialog = new QColorDialog(m_color, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& colour) {
            setColor(colour);
            Q_EMIT colorChosen();
        });
        dialog->open();
    });
}

// Emits nothing, so code can show a stored colour without it being taken for a choice of the user.
// An invalid colour becomes white.
void PMColorWell::setColor(const QColor& color)
{
    m_color = color.isValid() ? color : QColor(Qt::white);
    QWidget::update();
}

void PMColorWell::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(7, 6, -7, -6);
    painter.fillRect(swatch, m_color);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws the right and bottom edges one pixel outside the given rectangle;
    // shrinking it by one keeps the outline on the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

// ---- Pure rules

long long PMIndexImageValidatedFieldValue(long long typed, long long lowerBound)
{
    // Brings a typed number into its field's range. With a bound of 70, 7 becomes 70 and 5000
    // becomes 1000; with a bound of 0, -3 becomes 0.
    long long value = typed;
    // A field that takes negative numbers gives them a meaning of their own, and 0 belongs to
    // neither side, so it becomes 1. Where the bound is 0, a typed 0 stays.
    if (lowerBound < 0 && typed == 0)
        value = 1;
    if (value > 1000)
        value = 1000;
    if (value < lowerBound)
        value = lowerBound;
    return value;
}

// Finds the window frame that shows the picture as large as the screen allows, keeping its
// proportions. Chrome of 20 × 80 and a picture of 3000 × 1500 on a 1440 × 900 screen at the
// origin: the picture shrinks to 1420 × 710, the window becomes 1440 × 790, and its top lies at
// 27.
QRect PMIndexImageWindowFrame(QSize chrome, QSizeF imageSize, const QRect& screenArea, int minimumContentWidth)
{
    double imageWidth = imageSize.width(), imageHeight = imageSize.height();
    double width = chrome.width() + imageWidth;
    // The test for a positive width also keeps the division below from dividing by zero; the
    // height test further down does the same.
    if (width > screenArea.width() && imageWidth > 0) {
        const double available = screenArea.width() - chrome.width();
        imageHeight = std::ceil(imageHeight * available / imageWidth);
        imageWidth = available;
        width = screenArea.width();
    }
    double height = chrome.height() + imageHeight;
    if (height > screenArea.height() && imageHeight > 0) {
        // The whole picture is scaled, so the width shrinks by the same ratio (the frame
        // around it keeps its size).
        const double available = screenArea.height() - chrome.height();
        // Uses the height already reduced by the width step, so both limits hold together. With
        // the same chrome and screen, a picture of 1000 × 4000 gets 820 of height and a width of
        // 205.
        imageWidth = std::ceil(imageWidth * available / imageHeight);
        height = screenArea.height();
        width = chrome.width() + imageWidth;
    }
    // Comes after the scaling, so the window may end up wider than the picture needs, but the row
    // of controls is not squeezed. This minimum also wins over the screen's width.
    width = std::max(width, double(minimumContentWidth));
    height = std::max(height, 100.0);
    const int w = int(std::ceil(width)), h = int(std::ceil(height));
    const int x = screenArea.x() + int(std::floor((screenArea.width() - w) * 0.5));
    // Centred when it nearly fills the height, else in the upper part of the screen.
    const int freeHeight = screenArea.height() - h;
    // With 110 points free the window starts 27 below the top of the area; with 8 free it starts 4
    // below.
    const double fromTop = freeHeight < 10 ? 0.5 : 0.25;
    const int y = screenArea.y() + int(std::floor(freeHeight * fromTop));
    return QRect(x, y, w, h);
}

// ---- The view

PMIndexImageView::PMIndexImageView(QWidget* parent) : PMDragSourceImageView(parent)
{
    // Registers the default JPEG factor before this view can be asked for it.
    load();
    installTimestampBadge();
    // Single shot, because scheduleUpdate restarts it after each edit and one rebuild is enough
    // when the edits stop.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(1000);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { update(nullptr); });
    setMinimumSize(120, 100);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Removes the working settings kept with the record, as setMovieRepresentation does when the
// record changes; otherwise they would outlast the view they were made for.
PMIndexImageView::~PMIndexImageView()
{
    if (_movieRepresentation)
        setIndexImageSettings(*_movieRepresentation, nullptr);
}

// Registers 0.95 as the JPEG factor of this class, once per process. Without it the lookup would
// find no number and answer -1, which means PNG.
void PMIndexImageView::load()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DictionaryPtr registration = Dictionary::make();
    registration->setValue(JPEGCompressionUserDefaultsKey(QStringLiteral("PMIndexImageView")), Value(0.95));
    defaults().registerDefaults(registration);
}

// Builds the window with its controls and returns it hidden. It has no parent, so the caller owns
// it, and the view and controls go with it. Nothing here asks for deletion on close, so a closed
// window is merely hidden and can be shown again with a new record.
QWidget* PMIndexImageView::buildWindow(QObject* owner)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("IndexImage"));
    window->setWindowTitle(localized("Index Image"));
    auto* view = new PMIndexImageView(window);
    view->setObjectName(QStringLiteral("indexImageView"));

    const auto field = [window](const QString& tip, const QString& name) {
        auto* edit = new QLineEdit(window);
        edit->setObjectName(name);
        edit->setToolTip(tip);
        edit->setAlignment(Qt::AlignRight);
        // The pattern also accepts an empty field and a lone minus sign, since the user passes
        // through both while typing; controlTextDidChange counts them as 0. Six digits at most
        // keep the number far from overflowing.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,6}")), edit));
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-00000")) + 14);
        return edit;
    };
    view->_numberOfFramesField = field(localized("Number of frames (1 to 1000)"), QStringLiteral("numberOfFramesField"));
    view->_numberOfColumnsField =
        field(localized("Most columns (1 to 1000); negative: automatic, aiming at the width-to-height ratio of the value ÷ 100"),
              QStringLiteral("numberOfColumnsField"));
    view->_singleImageWidthField = field(localized("Width of one frame in points (70 to 1000)"), QStringLiteral("singleImageWidthField"));
    view->_spacingField = field(localized("Space between frames in points"), QStringLiteral("spacingField"));
    view->_borderField = field(localized("Border around each frame in points"), QStringLiteral("borderField"));
    view->_borderColorWell = new PMColorWell(window);
    view->_dropShadowSwitch = new QCheckBox(localized("Shadows"), window);
    view->_timestampSwitch = new QCheckBox(localized("Times"), window);
    view->_saveButton = new QPushButton(localized("Save..."), window);
    view->_saveButton->setAutoDefault(false);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    const auto labelled = [&](const QString& title, QWidget* control) {
        auto* label = new QLabel(title, window);
        label->setBuddy(control);
        controls->addWidget(label);
        controls->addWidget(control);
        controls->addSpacing(6);
    };
    labelled(localized("Frames:"), view->_numberOfFramesField);
    labelled(localized("Columns:"), view->_numberOfColumnsField);
    labelled(localized("Width:"), view->_singleImageWidthField);
    labelled(localized("Spacing:"), view->_spacingField);
    labelled(localized("Border:"), view->_borderField);
    controls->addWidget(view->_borderColorWell);
    controls->addSpacing(6);
    controls->addWidget(view->_dropShadowSwitch);
    controls->addWidget(view->_timestampSwitch);
    controls->addStretch(1);
    controls->addWidget(view->_saveButton);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(controls);
    // The stretch factor gives the view the spare height, so the controls keep theirs.
    layout->addWidget(view, 1);

    // textEdited is sent for typing but not for setText, so filling the fields or correcting a
    // value later does not come back here as a new edit.
    for (QLineEdit* edit : {view->_numberOfFramesField, view->_numberOfColumnsField, view->_singleImageWidthField, view->_spacingField,
                            view->_borderField})
        connect(edit, &QLineEdit::textEdited, view, [view, edit] { view->controlTextDidChange(edit); });
    connect(view->_borderColorWell, &PMColorWell::colorChosen, view, [view] { view->changeSetting(view->_borderColorWell); });
    // clicked, unlike toggled, is not sent by setChecked, so showing the stored state does not
    // store it again.
    connect(view->_dropShadowSwitch, &QCheckBox::clicked, view, [view] { view->changeSetting(view->_dropShadowSwitch); });
    connect(view->_timestampSwitch, &QCheckBox::clicked, view, [view] { view->changeSetting(view->_timestampSwitch); });
    connect(view->_saveButton, &QPushButton::clicked, view, [view] { view->save(view->_saveButton); });

    // The view hears of the window closing.
    struct CloseWatcher : QObject {
        PMIndexImageView* view;
        CloseWatcher(QObject* parent, PMIndexImageView* v) : QObject(parent), view(v) {}
        // Only listens: the event is passed on, so the window closes as usual after the view has
        // let go of its record.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                view->windowWillClose();
            return QObject::eventFilter(watched, event);
        }
    };
    window->installEventFilter(new CloseWatcher(window, view));

    // Has to follow the creation of the controls, which it fills from the stored settings.
    view->awakeFromNib();
    // The call above has already fitted and placed the hidden window; this replaces the size but
    // leaves the position.
    window->resize(900, 600);
    // With another kind of owner, or none, the window works the same but no library window
    // controller learns of the view.
    if (auto* controller = qobject_cast<PMMainController*>(owner))
        controller->libraryWindowController().setIndexImageWell(view);
    return window;
}

// Shows the stored settings in the controls. Each control is tested for null, because the
// constructor alone creates none of them.
void PMIndexImageView::awakeFromNib()
{
    const DictionaryPtr settings = indexImageSettings();
    const auto show = [&](QLineEdit* edit, const QString& key) {
        if (edit)
            edit->setText(QString::number(integerValueOfObjectForKey(settings, key)));
    };
    show(_numberOfFramesField, numberOfImages);
    show(_numberOfColumnsField, maximumNumberOfColumns);
    show(_singleImageWidthField, singleImageWidth);
    show(_spacingField, spacing);
    show(_borderField, border);
    if (_borderColorWell)
        _borderColorWell->setColor(storedBorderColor(settings));
    if (_dropShadowSwitch)
        _dropShadowSwitch->setChecked(boolValueOfObjectForKey(settings, dropShadows));
    if (_timestampSwitch)
        _timestampSwitch->setChecked(boolValueOfObjectForKey(settings, timestamps));
    // Also puts the save button into its resting state: "Save..." and disabled, as there is
    // nothing to save yet.
    setImage(nullptr);
}

PMMovieRepresentationPrototype* PMIndexImageView::movieRepresentation() const
{
    return _movieRepresentation.get();
}

QString PMIndexImageView::displayName() const
{
    return _movieRepresentation ? _movieRepresentation->displayNameWithExtension(false) : QString();
}

// A new image means that the sheet matches the controls again, so a button reading "Update" goes
// back to saving. An empty image disables it.
void PMIndexImageView::setImage(ImagePtr image)
{
    if (_saveButton) {
        _saveButton->setProperty("tag", 0);
        _saveButton->setText(localized("Save..."));
        _saveButton->setEnabled(bool(image));
    }
    // Must come before the next line, which moves the image away and would leave nothing to
    // measure.
    fitWindowToImage(image);
    PMDragSourceImageView::setImage(std::move(image));
}

// Sizes the window around the image at its full size or as much as fits the screen. It does
// nothing when the view is itself the window, or when a visible window loses its image: the window
// then keeps its size instead of jumping between two sheets.
void PMIndexImageView::fitWindowToImage(const ImagePtr& image)
{
    QWidget* w = window();
    if (!w || w == this || (!image && w->isVisible()))
        return;
    const QSize frame = w->isVisible() ? w->frameGeometry().size() : w->size();
    // What the window needs besides the view: a frame of 900 × 630 around a view of 880 × 560
    // leaves 20 × 70.
    const QSize chrome = frame - size();
    const QSizeF wanted = image ? image->size() : QSizeF(size());
    const QRect area = visibleFrameWithExtraDockSpacing(screenForWindow(w));
    // The layout's minimum covers the client area, so the width of the window's own borders is
    // added to compare like with like.
    const int minimumWidth = w->layout() ? w->layout()->minimumSize().width() + (frame.width() - w->width()) : 0;
    const QRect target = PMIndexImageWindowFrame(chrome, wanted, area, minimumWidth);
    // The frame's own margins (title bar, border) are outside the client geometry.
    const QMargins margins(w->geometry().left() - w->frameGeometry().left(), w->geometry().top() - w->frameGeometry().top(),
                           w->frameGeometry().right() - w->geometry().right(), w->frameGeometry().bottom() - w->geometry().bottom());
    // A hidden window has no dependable frame yet, so its target is used as the client area
    // unchanged.
    const QRect client = target.marginsRemoved(w->isVisible() ? margins : QMargins());
    if (!w->isVisible()) {
        if (w->geometry() != client)
            w->setGeometry(client);
        return;
    }
    // Only the size is compared, so a new sheet of the same size leaves the window where the user
    // has moved it.
    if (client.size() != w->size()) {
        // paintEvent returns at once while this is set, so a paint during the resize does not draw
        // the old picture at the new size. The caller sets the new image right afterwards.
        _disableDrawing = true;
        w->setGeometry(client);
        _disableDrawing = false;
    }
}

// Switches to another record, or to none, and rebuilds. Passing the record already shown skips the
// clearing but still rebuilds.
void PMIndexImageView::setMovieRepresentation(PMMovieRepresentationPrototype* record)
{
    const Value shown = _movieRepresentation ? _movieRepresentation->nonProxySelf() : Value();
    const Value given = record ? record->nonProxySelf() : Value();
    // Compares the objects behind the proxies, so two proxies of one record count as the same
    // record.
    if (shown.object() != given.object()) {
        // Has to run while the member still names the old record.
        if (_movieRepresentation)
            setIndexImageSettings(*_movieRepresentation, nullptr);
        _movieRepresentation = record ? std::shared_ptr<PMMovieRepresentationPrototype>(record->original().proxy()) : nullptr;
        // Calls the base class directly: the window is not refitted and the button not reset here,
        // since the update below does both through setImage.
        PMDragSourceImageView::setImage(nullptr);
    }
    update(nullptr);
}

// Rebuilds the sheet from the stored settings. Without a record it clears the view; otherwise it
// takes one of three ways, depending on whether the movie can play and whether its frames are
// already at hand.
void PMIndexImageView::update(QObject*)
{
    // This rebuild covers whatever the timer was waiting to do.
    m_updateTimer.stop();
    ++m_updateCount;
    // Kept by value for the background answer. If this rebuild is number 7 and an edit raises the
    // counter to 8, the answer compares 7 with 8 and is dropped.
    const quint64 serial = ++m_rebuildSerial;
    // A reference of its own keeps the record alive during the composition and in the callback,
    // even if the view switches records meanwhile.
    std::shared_ptr<PMMovieRepresentationPrototype> record = _movieRepresentation;
    const DictionaryPtr settings = indexImageSettings();
    if (!record || record->canPlay()) {
        // An earlier movie that could not play may have locked this field on its own frame count;
        // the stored number comes back before the field is opened again.
        if (_numberOfFramesField && !_numberOfFramesField->isEnabled()) {
            _numberOfFramesField->setText(QString::number(integerValueOfObjectForKey(settings, numberOfImages)));
            _numberOfFramesField->setEnabled(true);
        }
        if (!record) {
            setImage(nullptr);
            return;
        }
        // A record that holds its frames composes in the background, so that typing stays
        // smooth; the shown sheet stays until the new one is there, and a later rebuild
        // makes this one's answer void.
        const PMIndexImageWorkingSettingsPtr working = ::indexImageSettings(*record);
        const long long n = std::max<long long>(integerValueOfObjectForKey(settings, numberOfImages), 1);
        QPointer<PMIndexImageView> self = this;
        // The frames can be reused only if they exist, no grab is under way and their number is
        // the one asked for. With 20 frames at hand and 24 wanted, the way below is taken instead.
        if (working && working->wrappers && !working->currentIndex && qsizetype(working->wrappers->size()) == n) {
            compositeIndexImageInBackground(*record, settings, [self, serial](ImagePtr sheet) {
                if (self && self->m_rebuildSerial == serial && sheet)
                    self->setImage(sheet);
            });
            return;
        }
        QString error;
        // Unlike the background way, the final callback checks the record and not the serial, so
        // the sheet of a grab is still accepted after layout edits made while it ran.
        ImagePtr result = compositeIndexImageForMovieRepresentation(
            *record, settings, [self](long long, long long) {
                // Named with its class because this class's own update() hides it and would start
                // another rebuild; here a repaint of the progress bar is enough.
                if (self)
                    self->QWidget::update();
            },
            [self, record](ImagePtr sheet) {
                // The end of a grab: its sheet is shown unless another record is shown now.
                if (self && self->_movieRepresentation == record && sheet)
                    self->setImage(sheet);
                else if (self && self->_movieRepresentation == record)
                    self->QWidget::update();
            },
            &error);
        if (!error.isEmpty())
            PMLog("cannot compose index image: %@", error);
        // An empty result matters too: it clears the view, and paintEvent shows the progress bar
        // only when there is no image.
        setImage(result);
        return;
    }
    // A movie that cannot play shows its saved hover frames, as many as there are.
    QPointer<QLineEdit> framesField = _numberOfFramesField;
    // The field shows the number of frames there really are and is locked, as another number could
    // not be met. The sheet is taken from the return value, so no final callback is given.
    ImagePtr result = compositeIndexImageForMovieRepresentation(*record, settings, [framesField](long long, long long total) {
        if (framesField) {
            framesField->setEnabled(false);
            framesField->setText(QString::number(total));
        }
    }, {});
    setImage(result);
}

// Announces a rebuild without doing it yet. The button becomes "Update" with tag 1, which makes
// saveWithModifiers rebuild at once instead of saving.
void PMIndexImageView::scheduleUpdate()
{
    if (_saveButton) {
        _saveButton->setProperty("tag", 1);
        _saveButton->setText(localized("Update"));
        _saveButton->setEnabled(true);
    }
    // A rebuild on its way is void from now on; the new one waits for a quiet second.
    ++m_rebuildSerial;
    // Starting a running timer begins its second anew: edits at 0 and 0.6 seconds lead to one
    // rebuild at 1.6.
    m_updateTimer.start();
}

// Stores changed settings and decides how soon they show. Priority 0 rebuilds at once, 1 waits for
// a pause in typing, and 2, used for the number of frames, also ends a grab that is under way.
void PMIndexImageView::absorbSettings(const DictionaryPtr& settings, unsigned priority)
{
    // Stores a copy, so later changes to the caller's dictionary do not reach the stored one.
    defaults().setObject(Value(std::make_shared<Dictionary>(*settings)), defaultsKey);
    PMMovieRepresentationPrototype* record = _movieRepresentation.get();
    if (!record) {
        if (priority == 0)
            update(nullptr);
        else
            scheduleUpdate();
        return;
    }
    if (currentIndexImageGenerationIndex(*record) != kPMNotFound) {
        // Frames are being grabbed: the layout applies when they are composed.
        if (priority < 2)
            return;
        // The running grab was started for another number of frames, so it is given up. The
        // repaint removes its progress bar, and the new grab waits for the quiet second.
        stopIndexImageGeneration(*record);
        QWidget::update();
        scheduleUpdate();
        return;
    }
    if (priority == 0)
        update(nullptr);
    else
        scheduleUpdate();
}

// Stores the state of the colour well or a checkbox and rebuilds at once, since a click, unlike
// typing, is complete in itself.
void PMIndexImageView::changeSetting(QObject* sender)
{
    const DictionaryPtr settings = indexImageSettings();
    // The test for null matters when the controls do not exist: a null sender would otherwise
    // equal a null control.
    if (sender && sender == _borderColorWell) {
        const QColor colour = _borderColorWell->color();
        // An opaque colour is written as #RRGGBB, a translucent one as #AARRGGBB;
        // storedBorderColor reads both.
        settings->setValue(borderColor, Value(colour.name(colour.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb)));
    } else if (sender && sender == _dropShadowSwitch) {
        settings->setValue(dropShadows, Value(_dropShadowSwitch->isChecked()));
    } else if (sender && sender == _timestampSwitch) {
        settings->setValue(timestamps, Value(_timestampSwitch->isChecked()));
    } else {
        PMLog("unknown sender: %@", sender ? sender->objectName() : QStringLiteral("(none)"));
        platform::beep();
        return;
    }
    absorbSettings(settings, 0);
}

// Turns the text of a field into a valid setting. The stored value is valid from the first
// keystroke, while the text itself is corrected only later, so the user can finish typing.
void PMIndexImageView::controlTextDidChange(QLineEdit* field)
{
    QString key;
    long long lowerBound = 0;
    unsigned priority = 1;
    if (field && field == _numberOfFramesField) {
        key = numberOfImages;
        lowerBound = 1;
        priority = 2;
    } else if (field && field == _numberOfColumnsField) {
        key = maximumNumberOfColumns;
        // Negative numbers stay allowed here as they ask for automatic columns: -178 aims at a
        // sheet 1.78 times as wide as high.
        lowerBound = -10000;
    } else if (field && field == _singleImageWidthField) {
        key = singleImageWidth;
        lowerBound = 70;
    } else if (field && field == _spacingField) {
        key = spacing;
    } else if (field && field == _borderField) {
        key = border;
    } else {
        PMLog("unknown text field: %@", field ? field->objectName() : QStringLiteral("(none)"));
        platform::beep();
        return;
    }
    // A field's integer value: its leading number (nothing typed yet counts as 0).
    const QString text = field->text();
    static const QRegularExpression leading(QStringLiteral("^\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = leading.match(text);
    bool ok = false;
    long long typed = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    if (!ok)
        typed = 0;
    const long long value = PMIndexImageValidatedFieldValue(typed, lowerBound);
    const DictionaryPtr settings = indexImageSettings();
    // Text that gives the number already stored, such as "070" for 70, starts no rebuild.
    if (value != integerValueOfObjectForKey(settings, key)) {
        settings->setValue(key, Value(value));
        absorbSettings(settings, priority);
    }
    if (value != typed) {
        // Shown a second later, unless the user has typed on meanwhile.
        const QString typedText = text;
        QPointer<QLineEdit> edit = field;
        // Typing 120 as the width passes through "1" and "12", both stored as 70. Their timers
        // find that the text has changed and leave it; had the user stopped at "12", it would turn
        // into 70. The field is the timer's context, so nothing runs once it is gone.
        QTimer::singleShot(1000, field, [edit, typedText, value] {
            if (edit && edit->text() == typedText)
                edit->setText(QString::number(value));
        });
    }
}

// The shown sheet is saved as PNG when there is space between its frames, whatever factor is
// stored. Single frames and sheets without spacing follow the base class.
double PMIndexImageView::JPEGCompressionFactorForImage(const ImagePtr& image) const
{
    if (image && image == this->image() && integerValueOfObjectForKey(indexImageSettings(), spacing) > 0)
        return -1.0;
    return PMDragSourceImageView::JPEGCompressionFactorForImage(image);
}

void PMIndexImageView::save(QObject* sender)
{
    saveWithModifiers(sender, QGuiApplication::queryKeyboardModifiers());
}

// Decides what the button means now: rebuild while it reads "Update", save single frames with Alt
// held, else save the sheet.
void PMIndexImageView::saveWithModifiers(QObject* sender, Qt::KeyboardModifiers modifiers)
{
    if (sender && sender->property("tag").toInt() == 1) {
        update(nullptr);
        return;
    }
    if (modifiers & Qt::AltModifier) {
        PMIndexImageWrappers frames;
        for (const PMIndexImageWrapperPtr& frame : indexImageWrappers(image()))
            if (frame->image())
                frames.push_back(frame);
        // If no frame has a picture, Alt has no effect and the sheet is saved as usual.
        if (!frames.empty()) {
            saveFrames(frames);
            return;
        }
    }
    // The sheet is brought up to date with the settings first.
    if (_movieRepresentation) {
        const PMIndexImageWorkingSettingsPtr working = ::indexImageSettings(*_movieRepresentation);
        const DictionaryPtr settings = indexImageSettings();
        // The sheet is out of date if the record has no working settings or one stored value
        // differs from the one the sheet was made with. Keys that begin with an underscore are not
        // compared.
        bool differs = !working;
        for (auto it = settings->begin(); !differs && it != settings->end(); ++it)
            if (!it.key().startsWith(u'_') && !(working->settings->value(it.key()) == it.value()))
                differs = true;
        if (differs) {
            // Neither a waiting nor a running rebuild may replace the sheet while it is being
            // saved.
            m_updateTimer.stop();
            ++m_rebuildSerial;
            // Composes on the spot, without callbacks. If no sheet comes back, the one on show is
            // saved.
            if (ImagePtr sheet = compositeIndexImageForMovieRepresentation(*_movieRepresentation, settings, {}, {}))
                setImage(sheet);
        }
    }
    PMDragSourceImageView::save(sender);
}

// Writes each frame as a file of its own into a new folder chosen in a sheet. One frame that fails
// does not stop the others; the reasons are collected and shown together at the end.
void PMIndexImageView::saveFrames(const PMIndexImageWrappers& frames)
{
    platform::SavePanel panel;
    panel.title = localized("Save Files");
    panel.proposedName = cleanFilename(localized("%1 (Index Images)").arg(displayName()));
    panel.window = window();
    // Asks the base class directly, because the spacing rule of this class concerns the sheet and
    // not its frames.
    const double factor = PMDragSourceImageView::JPEGCompressionFactorForImage(nullptr);
    QPointer<PMIndexImageView> self = this;
    // The answer may come after the view is gone. The frames are held by the callback itself, so
    // they are still written; only the alerts lose their window.
    platform::beginSavePanelSheet(panel, [self, frames, factor](const QString& chosen) {
        if (chosen.isEmpty())
            return;
        // Nothing that is there is removed: an existing name gets a free one beside it.
        const QString folder = QFileInfo::exists(chosen) ? availablePath(chosen) : chosen;
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            PMLog("cannot free up <%@>", chosen);
            platform::Alert alert;
            alert.messageText = localized("The frames could not be saved.");
            alert.informativeText = localized("The folder “%1” could not be made.").arg(QDir::toNativeSeparators(folder.isEmpty() ? chosen : folder));
            alert.window = self ? self->window() : nullptr;
            platform::runAlert(alert);
            return;
        }
        QStringList failures;
        unsigned long number = 0;
        for (const PMIndexImageWrapperPtr& frame : frames) {
            ++number;
            // The running number keeps the names apart even for frames with equal times: "3 —
            // 0'05.161" with a time, plain "3" without one.
            const QString name = frame->timestamp() >= 0 ? QStringLiteral("%1 — %2").arg(number).arg(fileNameTime(*frame)) : QString::number(number);
            const QString path = QDir(folder).filePath(cleanFilename(name) + (factor < 0 ? QStringLiteral(".png") : QStringLiteral(".jpg")));
            const QByteArray bytes = factor < 0 ? PNGRepresentation(frame->image()) : JPEGRepresentationWithCompressionFactor(frame->image(), factor);
            // An empty text means success, both here and in what saveFile returns.
            const QString failure = bytes.isEmpty() ? localized("The picture could not be encoded.") : platform::saveFile(path, bytes);
            if (!failure.isEmpty()) {
                PMLog("cannot save index image frame to <%@>: %@", path, failure);
                failures.append(failure);
            }
        }
        if (!failures.isEmpty()) {
            platform::Alert alert;
            alert.messageText = localized("Some frames could not be saved.");
            alert.informativeText = failures.constFirst();
            alert.accessoryText = failures.join(u'\n');
            alert.window = self ? self->window() : nullptr;
            platform::runAlert(alert);
        }
    });
}

// ---- Frames

PMIndexImageWrapperPtr PMIndexImageView::wrapperAtPoint(QPoint position, int* getPosition, QRectF* getCell) const
{
    // Finds the frame under a point of the view, with its place in the sheet and its cell in view
    // coordinates. Frames without a picture cannot be hit.
    const ImagePtr sheet = image();
    if (!sheet)
        return nullptr;
    const PMIndexImageWrappers frames = indexImageWrappers(sheet);
    const QRectF shown = imageRect();
    if (frames.empty() || !shown.contains(position) || shown.width() <= 0)
        return nullptr;
    // Sheet points per view point: a sheet 1200 wide shown 600 wide gives 2. The width was tested
    // above, so there is no division by zero.
    const double scale = sheet->size().width() / shown.width();
    const double sheetHeight = sheet->size().height();
    int place = 0;
    for (const PMIndexImageWrapperPtr& frame : frames) {
        // Counted before the picture is tested, so the place is the frame's position among all
        // frames, starting at 1.
        ++place;
        if (!frame->image())
            continue;
        // Cells are kept with the origin at the lower left of the sheet.
        const QRectF cell = frame->frame();
        // Turns the vertical axis over. In a sheet 800 high at scale 2, drawn from the view's
        // corner, a cell at (10, 20) of 180 × 100 starts at x = 5 and y = (800 - 20 - 100) / 2 =
        // 340, and measures 90 × 50.
        const QRectF inView(shown.x() + cell.x() / scale, shown.y() + (sheetHeight - cell.y() - cell.height()) / scale, cell.width() / scale,
                            cell.height() / scale);
        if (inView.contains(position)) {
            if (getPosition)
                *getPosition = place;
            if (getCell)
                *getCell = inView;
            return frame;
        }
    }
    return nullptr;
}

// Builds the menu of the frame under the point, or returns nothing when there is none, which lets
// menuForEvent fall back to the menu of the whole sheet.
std::unique_ptr<QMenu> PMIndexImageView::individualWrapperMenuForEvent(QPoint position)
{
    int place = 0;
    QRectF cell;
    const PMIndexImageWrapperPtr frame = wrapperAtPoint(position, &place, &cell);
    if (!frame)
        return nullptr;
    // The frame keeps its ring while its menu is open.
    _highlightRect = cell;
    // Paints at once rather than at the next turn of the event loop, so the ring is there before
    // the menu opens.
    repaint();
    QPointer<PMIndexImageView> self = this;
    auto menu = std::make_unique<QMenu>(localized("Index"), this);
    const auto unmark = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->invalidateHighlightRect();
        });
    };
    // Both signals are needed: a menu that is destroyed without having been shown never hides.
    // Clearing the ring twice does no harm.
    connect(menu.get(), &QMenu::aboutToHide, this, unmark);
    connect(menu.get(), &QObject::destroyed, this, unmark);
    const ImagePtr frameImage = frame->image();
    // The actions hold the record and the picture themselves, so they still concern this frame if
    // the view has moved on to another movie or sheet.
    std::shared_ptr<PMMovieRepresentationPrototype> record = _movieRepresentation;
    if (record) {
        menu->addAction(localized("Use as Preview"), this, [record, frameImage] {
            record->setPosterImage(frameImage);
            PMMainController::mainController().updatePreviewForMovieRepresentation(record->nonProxySelf());
        });
        menu->addSeparator();
        const QString time = frame->timestamp() >= 0 ? fileNameTime(*frame) : QString::number(place);
        // Both texts go in with one call, so a "%2" within the movie's name is not mistaken for
        // the second placeholder.
        const QString name = localized("%1 (%2)").arg(record->displayNameWithExtension(false), time);
        menu->addAction(localized("Save..."), this, [self, frameImage, name] {
            if (self)
                self->saveImage(frameImage, QString(), name, nullptr);
        });
    }
    menu->addAction(localized("Copy"), this, [frameImage] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // The clipboard takes ownership of the data object.
        QGuiApplication::clipboard()->setMimeData(new PMImagePasteboardData(frameImage));
    });
    if (!frameImage->associatedSourcePath.isEmpty() && canRevealSource()) {
        menu->addSeparator();
        menu->addAction(localized("Show in File Manager"), this, [frameImage] { revealAssociatedSource(frameImage); });
    }
    if (record && frame->timestamp() >= 0) {
        // The record as its container shows it, so that it plays within that container.
        PMMovieRepresentationPrototype* target = nullptr;
        // Declared outside the block below because `target` may point to the object it holds,
        // which has to last until the menu items are added.
        Value found;
        if (!_containerID.isEmpty() && true) {
            found = PMMainController::mainController().movieRepresentationWithUniqueLibraryID(record->uniqueLibraryID(), _containerID);
            target = PMMovie(found);
        }
        // Without a container, or when the record is not found in it, the record itself is used.
        if (!target)
            target = record.get();
        target->addGoToTimestampMenuItemsToMenu(menu.get(), frame->timestamp(), frame->timestampDescriptionIncludingMilliseconds(true), nullptr,
                                                true, true);
    }
    return menu;
}

std::unique_ptr<QMenu> PMIndexImageView::menuForEvent(QPoint position)
{
    if (std::unique_ptr<QMenu> menu = individualWrapperMenuForEvent(position))
        return menu;
    return PMDragSourceImageView::menuForEvent(position);
}

// Lets a plain click open the frame's menu. A press held for more than half a second is not taken
// as a click. exec() waits until the menu has closed, after which the menu is freed.
void PMIndexImageView::pressReleasedWithoutDrag(QPoint position, qint64 heldMs)
{
    if (heldMs > 500)
        return;
    if (std::unique_ptr<QMenu> menu = individualWrapperMenuForEvent(position))
        menu->exec(mapToGlobal(position));
}

// Letting go of the record also runs update(), which stops the timer and voids a background
// rebuild, so no late sheet from it appears in the closed window.
void PMIndexImageView::windowWillClose()
{
    setMovieRepresentation(nullptr);
    _containerID.clear();
}

void PMIndexImageView::invalidateHighlightRect()
{
    _highlightRect = QRectF();
    QWidget::update();
}

// ---- Drawing

void PMIndexImageView::paintEvent(QPaintEvent*)
{
    // Draws the first of three things that applies: the sheet with the ring of a chosen frame, the
    // progress of a grab, or a text saying there is no image.
    if (_disableDrawing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor grey(128, 128, 128, 128);
    if (image()) {
        drawImage(painter);
        if (!_highlightRect.isEmpty()) {
            QPen ring(palette().color(QPalette::Highlight), 3);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            // Half of the pen's width of 3 is added on each side, so the ring lies around the cell
            // and does not cover its picture.
            painter.drawRoundedRect(_highlightRect.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
        }
        return;
    }
    PMMovieRepresentationPrototype* record = _movieRepresentation.get();
    const long long done = record ? currentIndexImageGenerationIndex(*record) : kPMNotFound;
    if (record && done != kPMNotFound) {
        // The grab's progress: an outlined bar filling from the left.
        const double w = std::round(width() * 0.4), h = std::min(std::round(height() * 0.4), 50.0);
        const QRectF bar(std::round((width() - w) / 2), std::round((height() - h) / 2), w, h);
        const double line = std::clamp(2 * std::round(0.015 * std::min(w, h)), 2.0, 10.0);
        const double radius = std::min(w, h) / 2;
        painter.setPen(QPen(grey, line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bar, radius, radius);
        const long long n = std::max<long long>(integerValueOfObjectForKey(indexImageSettings(), numberOfImages), 1);
        // The index counts from 0, so one is added: index 24 of 100 fills a quarter, 90 of 360.
        // The clip is set after the outline is drawn, which therefore stays whole.
        if (n > done + 1)
            painter.setClipRect(QRectF(bar.x(), bar.y(), std::round(w * double(done + 1) / double(n)), h));
        const QRectF inner = bar.adjusted(2 * line, 2 * line, -2 * line, -2 * line);
        const double innerRadius = std::min(inner.width(), inner.height()) / 2;
        QPainterPath path;
        path.addRoundedRect(inner, innerRadius, innerRadius);
        painter.fillPath(path, grey);
        return;
    }
    const PMIndexImageWorkingSettingsPtr working = record ? ::indexImageSettings(*record) : nullptr;
    // With a generator present, frames may still be on their way, so the view stays blank instead
    // of claiming that there is no image.
    if (!record || !working || !working->generator)
        fitAndDrawInRect(painter, localized("No Image"), QRectF(rect()), nullptr, grey, nullptr, 48);
}
