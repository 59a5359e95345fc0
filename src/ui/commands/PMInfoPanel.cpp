/*
 * Lays out the modal panel for tags, the details of one movie and the renaming of several, and
 * forwards what the user does in it to the info panel controller. The constructor builds the pages
 * first, because its connections use widgets that the build functions store in members. OK, Cancel
 * and the dialog's own accept and reject all end in the controller, which decides what happens to
 * the panel. The image wells change their picture themselves and then signal it, and the
 * batch-rename controls have the controller read all their fields again after a change. The
 * connections mostly use signals that Qt sends for user actions alone, so filling the panel from
 * code does not count as an edit.
 */
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMSelfSizingFieldsDelegate.h"
#include "ui/library_window/PMStatusFields.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanelController.h"
#include "platform/ResponderChain.h"
#include "platform/FileManager.h"
#include "platform/Image.h"
#include "ui/commands/PMInfoTagEditorView.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// An application's title with the part after its spaced dash in 11 points behind it.
class ApplicationTitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class draws the item with its title first. The suffix lives in a role of its own,
    // which the base class does not draw, so it is added on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString suffix = index.data(PMInfoPanel::kApplicationTitleSuffixRole).toString();
        if (suffix.isEmpty())
            return;
        QStyleOptionViewItem item = option;
        // The option handed in does not yet carry the item's text; this fills the copy with the
        // index's text and font, which the text rectangle and the title's width below depend on.
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        const int titleWidth = QFontMetrics(item.font).horizontalAdvance(item.text);
        QFont small = item.font;
        small.setPointSizeF(11);
        // The view uses the same painter for its other items, so font and pen are put back
        // afterwards.
        painter->save();
        painter->setFont(small);
        // The suffix follows the selection's text colour so that it stays readable on the
        // highlight, and is then faded to 60 per cent.
        QColor color = item.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        color.setAlphaF(0.6f);
        painter->setPen(color);
        // The suffix starts 6 pixels behind the title: with the text rectangle at 30 and a title
        // 80 wide, it begins at 116.
        painter->drawText(text.adjusted(titleWidth + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, suffix);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString suffix = index.data(PMInfoPanel::kApplicationTitleSuffixRole).toString();
        if (!suffix.isEmpty()) {
            QFont small = option.font;
            small.setPointSizeF(11);
            // The same 6 pixels and 11 points as in paint; change both together, or the popup gets
            // too narrow or too wide. A suffix 70 pixels wide adds 76.
            size.rwidth() += 6 + QFontMetrics(small).horizontalAdvance(suffix);
        }
        return size;
    }
};


// Pictures larger than this (in pixels) are refused: a pasted or dropped picture is held
// in memory until the panel is applied.
constexpr qint64 kMaximumPastedImagePixels = qint64(16384) * 16384;

} // namespace

// ---- Image wells

PMInfoImageWell::PMInfoImageWell(QWidget* parent) : PMDragSourceImageView(parent)
{
    setAcceptsImageDrops(true);
    // The well needs the focus, by click or Tab, for its paste, copy, cut and delete keys to
    // arrive.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(150, 110);
}

// Tries the base class's way of taking a picture first and the raw pixels second, and answers
// whether a picture was taken. It sends no signal itself, so that paste and drop each send exactly
// one.
bool PMInfoImageWell::takeImageFromMimeData(const QMimeData& data)
{
    const platform::ImagePtr before = image();
    // The base class's yes is not enough: the picture must really be another one, or the raw
    // pixels below get their turn.
    if (concludeDragOperation(data) && image() != before)
        return true;
    if (data.hasImage()) {
        const QImage pixels = qvariant_cast<QImage>(data.imageData());
        // The product is made in 64 bits, since 65536 by 65536 would overflow an int. The limit is
        // on the area and not on each side, so 32768 by 8192 just passes. Data that cannot be
        // turned into an image gives null pixels and is refused.
        if (pixels.isNull() || qint64(pixels.width()) * pixels.height() > kMaximumPastedImagePixels)
            return false;
        setImage(platform::Image::make(pixels));
        return true;
    }
    return false;
}

void PMInfoImageWell::paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard may have no data to offer, and data that is refused leaves the well as it was,
    // without a signal.
    if (data && takeImageFromMimeData(*data))
        Q_EMIT imageChangedByUser();
}

void PMInfoImageWell::clear()
{
    // Clearing an empty well is no change, so no signal goes out.
    if (!image())
        return;
    // The picture is removed before the signal, so that a receiver reading the well finds it
    // already empty.
    setImage(nullptr);
    Q_EMIT imageChangedByUser();
}

void PMInfoImageWell::dragEnterEvent(QDragEnterEvent* event)
{
    PMDragSourceImageView::dragEnterEvent(event);
    // What the base class turns down is still welcome if it carries pixels. The enter event has to
    // be accepted here, since Qt sends no drop to a widget that refused the drag.
    if (!event->isAccepted() && event->mimeData()->hasImage()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void PMInfoImageWell::dropEvent(QDropEvent* event)
{
    // A picture dragged out of this very well stays where it is.
    if (event->source() == this) {
        event->ignore();
        return;
    }
    if (takeImageFromMimeData(*event->mimeData())) {
        // Reporting a copy tells the source to keep its picture; a move could make it delete the
        // original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        Q_EMIT imageChangedByUser();
    } else {
        event->ignore();
    }
}

// The editing keys are used up even when the well is empty and nothing happens, so they do not
// travel on to the panel. Other keys go to the base class.
void PMInfoImageWell::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (image())
            copy();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        if (image()) {
            // Copy has to come first, because clear takes away the picture it reads.
            copy();
            clear();
        }
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        clear();
        return;
    }
    PMDragSourceImageView::keyPressEvent(event);
}

void PMInfoImageWell::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The well's sunken frame; focus shows in the highlight colour.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen paints half its width on each side of the path, so with the frame inset by half a
    // pixel the plain 1-pixel line fills just the outermost pixels.
    painter.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid), hasFocus() ? 2 : 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(frame, 4, 4);
    const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
    if (!image()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, tr("Drop or paste a picture"));
        return;
    }
    // The picture scaled down into the well inside its frame, centred.
    const QSizeF size = image()->size();
    // An empty picture size would divide by zero below, and a well smaller than its margins has no
    // room to draw in.
    if (size.isEmpty() || inner.isEmpty())
        return;
    // The 1.0 keeps small pictures from being enlarged. In a well of 150 by 110 the inner area is
    // 138 by 98, so a picture of 600 by 300 gets the smaller of 0.23 and 0.327 and is drawn 138 by
    // 69, with 14.5 pixels free above and below.
    const double scale = std::min({1.0, inner.width() / size.width(), inner.height() / size.height()});
    QRectF target(QPointF(), size * scale);
    target.moveCenter(inner.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image()->pixels());
    Q_UNUSED(event);
}

std::unique_ptr<QMenu> PMInfoImageWell::menuForEvent(QPoint position)
{
    std::unique_ptr<QMenu> menu = PMDragSourceImageView::menuForEvent(position);
    // The base class may have no menu to give; Paste and Remove are offered all the same. The
    // caller owns the result.
    if (!menu)
        menu = std::make_unique<QMenu>(this);
    menu->addSeparator();
    // The guarded pointer turns null when the well is destroyed, so an entry triggered after that
    // does nothing.
    QPointer<PMInfoImageWell> self = this;
    QAction* paste = menu->addAction(tr("Paste"), this, [self] {
        if (self)
            self->paste();
    });
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // This looks only at the formats on the clipboard while the menu is made; paste can still
    // refuse the contents, for example a picture over the pixel limit.
    paste->setEnabled(data && (data->hasImage() || data->hasUrls()));
    QAction* remove = menu->addAction(tr("Remove"), this, [self] {
        if (self)
            self->clear();
    });
    remove->setEnabled(bool(image()));
    return menu;
}

// ---- The panel

PMInfoPanel::PMInfoPanel(PMMainController& controller, QWidget* parent) : PMPropertyEditorPanel(parent, Qt::Dialog), m_controller(controller)
{
    // The panel holds the controller by reference and calls it from nearly every connection, so
    // the controller must outlive it.
    setObjectName(QStringLiteral("Meta"));
    setModal(true);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    // The chapter selector, centred in its own row.
    infoChapterSelectorContainer = new QWidget(this);
    auto* chapterRow = new QHBoxLayout(infoChapterSelectorContainer);
    chapterRow->setContentsMargins(0, 0, 0, 0);
    infoChapterSelector = new PMTabSegmentedControl(infoChapterSelectorContainer);
    infoChapterSelector->setSegmentLabels({tr("Tags"), tr("Info")});
    chapterRow->addStretch();
    chapterRow->addWidget(infoChapterSelector);
    chapterRow->addStretch();
    layout->addWidget(infoChapterSelectorContainer);

    // The name, above every chapter of one movie.
    infoNameRow = new QWidget(this);
    auto* nameRow = new QHBoxLayout(infoNameRow);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(new QLabel(tr("Name:"), infoNameRow));
    infoNameField = new QLineEdit(infoNameRow);
    infoNameField->setObjectName(QStringLiteral("infoNameField"));
    nameRow->addWidget(infoNameField, 1);
    layout->addWidget(infoNameRow);

    chapterView = new QStackedWidget(this);
    // The pages follow the order of the segment labels: 0 is the tags chapter, 1 the info chapter.
    // Inside the info chapter, page 0 is for a single movie and page 1 for renaming.
    chapterView->addWidget(buildTagsChapter());
    infoSingleMultipleTabView = new QStackedWidget(chapterView);
    infoSingleMultipleTabView->addWidget(buildSingleMovieTab());
    infoSingleMultipleTabView->addWidget(buildRenamingTab());
    chapterView->addWidget(infoSingleMultipleTabView);
    layout->addWidget(chapterView, 1);
    infoChapterSelector->setTabView(chapterView);

    // Previous and next on the left, Cancel and OK on the right.
    auto* buttons = new QHBoxLayout;
    infoPreviousButton = new QPushButton(QIcon::fromTheme(QStringLiteral("go-previous")), QString(), this);
    infoPreviousButton->setToolTip(tr("Previous"));
    // Push buttons in a dialog are auto-default, so one with the focus would take Enter. This is
    // switched off for each button here except OK.
    infoPreviousButton->setAutoDefault(false);
    infoNextButton = new QPushButton(QIcon::fromTheme(QStringLiteral("go-next")), QString(), this);
    infoNextButton->setToolTip(tr("Next"));
    infoNextButton->setAutoDefault(false);
    // Without a matching icon theme the icon is null and the button would be blank, so an arrow
    // character takes its place.
    if (infoPreviousButton->icon().isNull())
        infoPreviousButton->setText(QStringLiteral("◀"));
    if (infoNextButton->icon().isNull())
        infoNextButton->setText(QStringLiteral("▶"));
    buttons->addWidget(infoPreviousButton);
    buttons->addWidget(infoNextButton);
    buttons->addStretch();
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setAutoDefault(false);
    okButton = new QPushButton(tr("OK"), this);
    okButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);

    // The button does not close the panel itself; the controller gets the click and the button it
    // came from.
    connect(okButton, &QPushButton::clicked, this, [this] { m_controller.infoPanelController().infoOK(okButton); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { m_controller.infoPanelController().infoCancel(cancelButton); });
    // Both step buttons call the same method, and the button passed along is what tells previous
    // from next.
    connect(infoPreviousButton, &QPushButton::clicked, this, [this] { m_controller.infoPanelController().infoStep(infoPreviousButton); });
    connect(infoNextButton, &QPushButton::clicked, this, [this] { m_controller.infoPanelController().infoStep(infoNextButton); });
    // The selector shows the chapter's page itself; the chapter being left is told first.
    connect(infoChapterSelector, &PMTabSegmentedControl::segmentWillBeSelected, this,
            [this](int index) { m_controller.infoPanelController().infoWillSelectChapter(index); });
    // textEdited is sent for the user's typing but not for setText, so showing another movie's
    // name does not look like an edit.
    connect(infoNameField, &QLineEdit::textEdited, this, [this] { m_controller.controlTextDidChange(infoNameField); });
    // "Show in File Manager": the movie's file selected in its folder.
    connect(infoLocationField, &QLabel::linkActivated, this, [](const QString& link) {
        const QUrl url(link);
        // Links that do not point to a local file are ignored.
        if (url.isLocalFile())
            platform::revealInFileManager({url.toLocalFile()});
    });
    connect(infoCoverImageWell, &PMInfoImageWell::imageChangedByUser, this, [this] { m_controller.infoPanelController().infoChangeImage(infoCoverImageWell); });
    connect(infoPreviewImageWell, &PMInfoImageWell::imageChangedByUser, this, [this] { m_controller.infoPanelController().infoChangeImage(infoPreviewImageWell); });
    // activated comes from a choice by the user, also when the same entry is chosen again, and not
    // from setting the index in code.
    connect(infoApplicationSelector, qOverload<int>(&QComboBox::activated), this, [this] { m_controller.infoPanelController().infoChangeApplication(infoApplicationSelector); });
    // A change of the stars, its end and a click on the switch all mark the rating as touched. The
    // switch uses clicked and not toggled, so setting it from code leaves the mark alone.
    connect(infoRatingSelector, &PMRatingView::ratingDidChange, this, [this] { m_controller.infoPanelController().setInfoRatingTouched(true); });
    connect(infoRatingSelector, &PMRatingView::ratingDidEndChange, this, [this] { m_controller.infoPanelController().setInfoRatingTouched(true); });
    connect(infoRatingSwitch, &QCheckBox::clicked, this, [this] { m_controller.infoPanelController().setInfoRatingTouched(true); });

    // While the panel is open the main menu is out of reach: its info commands work here
    // too (the same command again switches between information and renaming).
    for (const auto& [keys, tag] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_I), 1}, std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), 11}}) {
        auto* command = new QAction(this);
        command->setShortcut(keys);
        // The tag is how showMovieInfo can tell the two commands apart: 1 for Ctrl+I, 11 for
        // Ctrl+Shift+I.
        platform::setMenuItemTag(command, tag);
        connect(command, &QAction::triggered, this, [this, command] { m_controller.showMovieInfo(command); });
        // A shortcut works only once its action belongs to a widget; added to the panel, it is
        // live while the panel's window is active.
        addAction(command);
    }

    resize(560, 520);
}

QWidget* PMInfoPanel::buildTagsChapter()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* ratingRow = new QHBoxLayout;
    infoRatingSwitch = new PMOnStateViaActionSwitch(page);
    infoRatingSwitch->setText(tr("Rating:"));
    infoRatingSwitch->setToolTip(tr("On: every movie gets this rating. Off: every movie keeps its own."));
    infoRatingSelector = new PMRatingView(page);
    // Ties stars and switch together, so the two need to be created in this order, the switch
    // first.
    infoRatingSelector->setOnStateSwitch(infoRatingSwitch);
    // The label stands in for the switch while the switch is hidden.
    auto* ratingLabel = new QLabel(tr("Rating:"), page);
    // No member keeps this label, so code that shows or hides it has to find it by this name.
    ratingLabel->setObjectName(QStringLiteral("infoRatingLabel"));
    ratingRow->addWidget(ratingLabel);
    ratingRow->addWidget(infoRatingSwitch);
    ratingRow->addWidget(infoRatingSelector);
    ratingRow->addStretch();
    layout->addLayout(ratingRow);

    infoTagEditor = new PMInfoTagEditorView(page);
    layout->addWidget(infoTagEditor, 1);
    return page;
}

QWidget* PMInfoPanel::buildSingleMovieTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    infoLocationField = new QLabel(page);
    infoLocationField->setObjectName(QStringLiteral("infoLocationField"));
    infoLocationField->setTextFormat(Qt::RichText);
    // With these flags a link in the text can be clicked or reached by keyboard, and its
    // activation arrives at the constructor's connection. As the text is rich text, whoever sets
    // it must escape characters such as & and < in a path.
    infoLocationField->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    form->addRow(tr("Location:"), infoLocationField);
    infoSizeField = new QLabel(page);
    infoSizeField->setObjectName(QStringLiteral("infoSizeField"));
    infoSizeField->setWordWrap(true);
    infoSizeField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Size:"), infoSizeField);
    infoApplicationSelector = new QComboBox(page);
    infoApplicationSelector->setObjectName(QStringLiteral("infoApplicationSelector"));
    infoApplicationSelector->addItem(tr("Default Application"));
    // The delegate draws the entries of the popup list; the closed box paints its current title
    // without it. The selector is its parent and deletes it.
    infoApplicationSelector->setItemDelegate(new ApplicationTitleDelegate(infoApplicationSelector));
    form->addRow(tr("Open with:"), infoApplicationSelector);
    layout->addLayout(form);

    auto* wells = new QHBoxLayout;
    // The well is passed as a reference to the member pointer, so the helper fills in the member
    // itself; the constructor's connections rely on that.
    const auto wellColumn = [&](const QString& title, PMInfoImageWell*& well, const char* name) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(title, page);
        label->setAlignment(Qt::AlignCenter);
        well = new PMInfoImageWell(page);
        well->setObjectName(QString::fromLatin1(name));
        column->addWidget(label);
        column->addWidget(well, 1);
        wells->addLayout(column, 1);
    };
    wellColumn(tr("Cover"), infoCoverImageWell, "infoCoverImageWell");
    wellColumn(tr("Preview"), infoPreviewImageWell, "infoPreviewImageWell");
    layout->addLayout(wells, 1);
    return page;
}

QWidget* PMInfoPanel::buildRenamingTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    infoMultipleItemsSizeField = new QLabel(page);
    infoMultipleItemsSizeField->setObjectName(QStringLiteral("infoMultipleItemsSizeField"));
    layout->addWidget(infoMultipleItemsSizeField);

    auto* top = new QHBoxLayout;
    infoBatchRenameSwitch = new QCheckBox(tr("Batch rename:"), page);
    infoBatchRenameActionSelector = new QComboBox(page);
    // The item's data is its tag, which is also the index of its options.
    const std::pair<const char*, int> actions[] = {{"Find and Replace", 1}, {"Add Prefix and Suffix", 2}, {"Number Sequentially", 0},
                                                   {"Compose", 6},          {"Uppercase", 3},             {"Lowercase", 4},
                                                   {"Capitalize", 5}};
    // The entries are not in tag order, so the row must not be used to choose the options page:
    // "Find and Replace" is row 0 with tag 1, and "Compose" is row 3 with tag 6.
    for (const auto& [title, tag] : actions)
        infoBatchRenameActionSelector->addItem(tr(title), tag);
    top->addWidget(infoBatchRenameSwitch);
    top->addWidget(infoBatchRenameActionSelector, 1);
    layout->addLayout(top);

    infoBatchRenameOptionsTabView = new QStackedWidget(page);
    // A field whose text may hold meta references: the "+" at its right edge (and Ctrl++)
    // inserts them, a paste or drop keeps them whole; its height follows its text.
    const auto tokenField = [page](const char* placeholder) {
        // The field starts as a child of the page and moves to its options widget when it is added
        // to the form there.
        auto* field = new PMMetaReferenceTokenField(page);
        field->setPlaceholderText(tr(placeholder));
        setTextFieldDelegate(field, &PMSelfSizingFieldsDelegate::shared());
        return field;
    };
    // 0: numbering.
    {
        auto* options = new QWidget(page);
        auto* form = new QFormLayout(options);
        form->setContentsMargins(0, 0, 0, 0);
        infoBatchRenameNPrefixField = tokenField("Prefix");
        infoBatchRenameNSuffixField = tokenField("Suffix");
        infoBatchRenameNIdentifierField = tokenField("");
        infoBatchRenameNStartSelector = new QComboBox(options);
        for (int i = 0; i <= 10; ++i)
            infoBatchRenameNStartSelector->addItem(QString::number(i));
        // The start list begins at 0, so row and value are the same and this preselects 1. The
        // step list begins at 1, so its first row, selected by default, means 1 and a value is its
        // row plus one.
        infoBatchRenameNStartSelector->setCurrentIndex(1);
        infoBatchRenameNIncrementSelector = new QComboBox(options);
        for (int i = 1; i <= 10; ++i)
            infoBatchRenameNIncrementSelector->addItem(QString::number(i));
        infoBatchRenameNDigitsSelector = new QComboBox(options);
        // Row 0 is the automatic width, which makes each later row equal to its number of digits:
        // row 3 means 3.
        infoBatchRenameNDigitsSelector->addItem(tr("Automatic"));
        for (int i = 1; i <= 6; ++i)
            infoBatchRenameNDigitsSelector->addItem(QString::number(i));
        form->addRow(tr("Prefix:"), infoBatchRenameNPrefixField);
        form->addRow(tr("Suffix:"), infoBatchRenameNSuffixField);
        form->addRow(tr("Group by:"), infoBatchRenameNIdentifierField);
        auto* numbers = new QHBoxLayout;
        numbers->addWidget(new QLabel(tr("Start:"), options));
        numbers->addWidget(infoBatchRenameNStartSelector);
        numbers->addWidget(new QLabel(tr("Step:"), options));
        numbers->addWidget(infoBatchRenameNIncrementSelector);
        numbers->addWidget(new QLabel(tr("Digits:"), options));
        numbers->addWidget(infoBatchRenameNDigitsSelector);
        numbers->addStretch();
        form->addRow(numbers);
        infoBatchRenameOptionsTabView->addWidget(options);
    }
    // 1: find and replace.
    {
        auto* options = new QWidget(page);
        auto* form = new QFormLayout(options);
        form->setContentsMargins(0, 0, 0, 0);
        // In regular-expression mode its light says whether the expression compiles.
        infoBatchRenameFFindField = new PMStatusIndicatorTextField(page);
        infoBatchRenameFFindField->setPlaceholderText(tr("Find"));
        // This field is of another type than the helper above makes, so it gets its placeholder
        // and the shared sizing delegate by hand, and further down a connection of its own.
        setTextFieldDelegate(infoBatchRenameFFindField, &PMSelfSizingFieldsDelegate::shared());
        infoBatchRenameFReplaceField = tokenField("Replace with");
        infoBatchRenameFIgnoreCaseSwitch = new QCheckBox(tr("Ignore case"), options);
        infoBatchRenameFRegExSwitch = new QCheckBox(tr("Regular expression"), options);
        form->addRow(tr("Find:"), infoBatchRenameFFindField);
        form->addRow(tr("Replace:"), infoBatchRenameFReplaceField);
        auto* switches = new QHBoxLayout;
        switches->addWidget(infoBatchRenameFIgnoreCaseSwitch);
        switches->addWidget(infoBatchRenameFRegExSwitch);
        switches->addStretch();
        form->addRow(switches);
        infoBatchRenameOptionsTabView->addWidget(options);
    }
    // 2: prefix and suffix.
    {
        auto* options = new QWidget(page);
        auto* form = new QFormLayout(options);
        form->setContentsMargins(0, 0, 0, 0);
        infoBatchRenameAPrefixField = tokenField("Prefix");
        infoBatchRenameASuffixField = tokenField("Suffix");
        form->addRow(tr("Prefix:"), infoBatchRenameAPrefixField);
        form->addRow(tr("Suffix:"), infoBatchRenameASuffixField);
        infoBatchRenameOptionsTabView->addWidget(options);
    }
    // 3 to 5: letter case, nothing to set.
    for (int i = 3; i <= 5; ++i)
        infoBatchRenameOptionsTabView->addWidget(new QWidget(page));
    // 6: compose.
    {
        auto* options = new QWidget(page);
        auto* form = new QFormLayout(options);
        form->setContentsMargins(0, 0, 0, 0);
        // The placeholder is only shown as an example while the field is empty; it is not its
        // text.
        infoBatchRenameCComposeField = tokenField("<?meta:Title?>");
        form->addRow(tr("Name:"), infoBatchRenameCComposeField);
        // The empty pages for the letter-case actions are needed so that this one lands on index
        // 6, the tag of "Compose".
        infoBatchRenameOptionsTabView->addWidget(options);
    }
    layout->addWidget(infoBatchRenameOptionsTabView);

    infoBatchRenameList = new PMAutoCompleteTableView(page);
    infoBatchRenameList->setObjectName(QStringLiteral("infoBatchRenameList"));
    infoBatchRenameList->setTableColumns({PMTableColumn::make(QStringLiteral("Old"), tr("Old"), PMTableColumn::Cell::Text, 240, false),
                                          PMTableColumn::make(QStringLiteral("New"), tr("New"), PMTableColumn::Cell::Text, 240, false)});
    // "Old" and "New" share the width equally, whatever the panel's size.
    infoBatchRenameList->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(infoBatchRenameList, 1);
    infoBatchRenameStatusField = new QLabel(page);
    infoBatchRenameStatusField->setObjectName(QStringLiteral("infoBatchRenameStatusField"));
    layout->addWidget(infoBatchRenameStatusField);

    // Any change of a batch-rename control is read at once; typing turns renaming on.
    const auto changed = [this](bool turnOn) {
        // The switch is set before the fields are read, so the controller sees renaming already
        // on. setChecked does not send clicked, so the switch's own connection stays quiet and the
        // fields are read once. A disabled switch is left alone.
        if (turnOn && infoBatchRenameSwitch->isEnabled())
            infoBatchRenameSwitch->setChecked(true);
        m_controller.infoPanelController().readInfoBatchRenameFields();
    };
    // Only edits by the user arrive here, so filling the fields from code does not turn renaming
    // on.
    connect(infoBatchRenameFFindField, &QLineEdit::textEdited, this, [changed] { changed(true); });
    for (PMMetaReferenceTokenField* field : {infoBatchRenameAPrefixField, infoBatchRenameASuffixField, infoBatchRenameFReplaceField,
                                             infoBatchRenameNIdentifierField, infoBatchRenameNPrefixField, infoBatchRenameNSuffixField,
                                             infoBatchRenameCComposeField}) {
        connect(field, &QLineEdit::textEdited, this, [changed] { changed(true); });
        // A reference put in from the menu is typing too.
        connect(field, &PMMetaReferenceTokenField::controlTextDidChange, this, [changed] { changed(true); });
    }
    for (QCheckBox* box : {infoBatchRenameFIgnoreCaseSwitch, infoBatchRenameFRegExSwitch})
        connect(box, &QCheckBox::clicked, this, [changed] { changed(true); });
    for (QComboBox* box : {infoBatchRenameNDigitsSelector, infoBatchRenameNIncrementSelector, infoBatchRenameNStartSelector})
        connect(box, qOverload<int>(&QComboBox::activated), this, [changed] { changed(true); });
    // The click has already put the switch where the user wants it; passing true would turn it
    // straight back on when it is switched off.
    connect(infoBatchRenameSwitch, &QCheckBox::clicked, this, [changed] { changed(false); });
    // Choosing another action takes a path of its own in the controller and does not touch the
    // switch here.
    connect(infoBatchRenameActionSelector, qOverload<int>(&QComboBox::activated), this,
            [this] { m_controller.infoPanelController().infoChangeBatchRenameAction(infoBatchRenameActionSelector); });
    return page;
}

void PMInfoPanel::reject()
{
    // Escape and the window's close button arrive here in a Qt dialog. The base class is not
    // called, so the panel stays open unless the controller closes it, and Cancel is passed as the
    // sender just as for a click.
    m_controller.infoPanelController().infoCancel(cancelButton);
}

bool PMInfoPanel::offerKeyDown(QKeyEvent* event)
{
    // The controller gets the key together with the panel it was pressed in, and its answer goes
    // back unchanged.
    return m_controller.infoPanelController().handlePopertyEditorKeyDown(event, this);
}

void PMInfoPanel::accept()
{
    // Like reject, this replaces the dialog's own closing: accepting by any route runs the same
    // controller method as a click on OK.
    m_controller.infoPanelController().infoOK(okButton);
}

