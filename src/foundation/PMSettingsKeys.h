// The program's settings: one typed key per user default, named after the stored key
// text (those texts are what the settings file and other programs rely on, so they never
// change), with the type its readers expect and, for the registered ones, the value it has
// until the user sets one. The registered defaults are built from these keys, so that each
// setting is written down in one place.
//
// A key converts to its text, so it goes wherever the user defaults take a key; the typed
// helpers below read and write the standard user defaults with the key's own type.
// Keys made at run time (per window, per viewer, per column) join a registered prefix or
// suffix with the varying part.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <memory>
#include <span>

namespace platform {
// Declared only, which is enough for the shared pointers and function declarations below. A source
// file that calls a function returning a Value, such as get(const ObjectKey&), has to include
// platform/Value.h itself, because the call needs the complete type.
class Array;
class Dictionary;
class Value;
using ArrayPtr = std::shared_ptr<Array>;
using DictionaryPtr = std::shared_ptr<Dictionary>;
} // namespace platform

namespace prefs {

// The type a key's value is read and written as. Object keys hold values of more than one
// type (or a type only their reader knows) and are read as values.
enum class Type { Flag, Integer, Real, String, Array, Dictionary, Data, Object };

// Holds the whole state of a key, so the subclasses add no fields and the class needs no virtual
// functions. A subclass fixes the type and says which default is allowed, and its static type
// selects the get or set overload. Through a plain Key pointer, as allKeys() hands out, that
// choice is lost and type() has to be asked instead.
class Key {
public:
    // The stored key text; the string shares the static text.
    QString name() const { return QString::fromRawData(m_name.data(), m_name.size()); }
    // Deliberately implicit, so a key can stand where a QString parameter is expected. C++ applies
    // just one such user-defined conversion per argument, so a parameter whose type must itself be
    // constructed from a QString needs name() written out.
    operator QString() const { return name(); }
    // Unlike name(), this can be used in constant expressions, for example to compare key texts at
    // compile time.
    constexpr QStringView view() const { return m_name; }
    // Set by the subclass constructor and never changed, so a loop over allKeys() can switch on it
    // to decide how to read a value.
    constexpr Type type() const { return m_type; }
    // Registered keys have a default in the registered domain; others read NO, 0 or nothing
    // until set.
    constexpr bool isRegistered() const { return m_registered; }
    // The registered default as a value (null for an unregistered key).
    platform::Value defaultValue() const;

protected:
    // Protected, so that keys are made through a subclass and the type cannot disagree with the
    // class. Flags and integers use the `integer` slot and reals the `real` slot; the slot that is
    // not used stays 0.
    constexpr Key(QStringView name, Type type, bool registered = false, std::int64_t integer = 0, double real = 0)
        : m_name(name), m_type(type), m_registered(registered), m_integer(integer), m_real(real) {}
    // A view, not a copy: the text has to outlive the key and the strings that name() returns. The
    // constants below meet this by using string literals, which live as long as the program.
    QStringView m_name;
    Type m_type;
    // Kept apart from the default because a registered default may itself be 0 or NO.
    // IgnoreITunesMovies, for instance, has m_integer 0 just like an unregistered flag, and only
    // this field tells the two apart.
    bool m_registered;
    // Signed, since a registered default can be negative:
    // PresentOnSeparateSpaceToggleButtonPriority has -1. For a flag it holds 1 or 0.
    std::int64_t m_integer;
    double m_real;
};

// The number of constructor arguments decides whether a flag is registered: with a second argument
// it is, even when that argument is false.
class FlagKey : public Key {
public:
    // Also serves for a text joined at run time, as in get(FlagKey(text)), provided the string
    // behind it stays alive while the key is used. Such a key answers false to isRegistered(),
    // even if a constant with the same text is registered.
    constexpr explicit FlagKey(QStringView name) : Key(name, Type::Flag) {}
    constexpr FlagKey(QStringView name, bool registeredDefault) : Key(name, Type::Flag, true, registeredDefault ? 1 : 0) {}
    // False for an unregistered flag as well as for one registered as false; ask isRegistered()
    // where the difference matters.
    constexpr bool defaultFlag() const { return m_integer != 0; }
};

// The constants are written with braces, so a fractional default such as 1.5 is rejected by the
// compiler as a narrowing conversion instead of being cut to 1.
class IntegerKey : public Key {
public:
    constexpr explicit IntegerKey(QStringView name) : Key(name, Type::Integer) {}
    constexpr IntegerKey(QStringView name, std::int64_t registeredDefault) : Key(name, Type::Integer, true, registeredDefault) {}
    // Gives the built-in default, not the current setting; get() is what reads the user's value.
    // For an unregistered key it is 0.
    constexpr std::int64_t defaultInteger() const { return m_integer; }
};

class RealKey : public Key {
public:
    constexpr explicit RealKey(QStringView name) : Key(name, Type::Real) {}
    // The 0 fills the integer slot so that the default lands in the real one. Without it, a
    // default of 1.5 would be converted to the integer 1 and defaultReal() would return 0.
    constexpr RealKey(QStringView name, double registeredDefault) : Key(name, Type::Real, true, 0, registeredDefault) {}
    constexpr double defaultReal() const { return m_real; }
};

// Has no constructor with a default, so a string setting cannot be registered through its key. Nor
// does a set overload take one: a writer passes the key's text to the user defaults itself.
class StringKey : public Key {
public:
    constexpr explicit StringKey(QStringView name) : Key(name, Type::String) {}
};

// Like strings, arrays cannot carry a registered default here, so a reader has to be ready for a
// setting that holds no array.
class ArrayKey : public Key {
public:
    constexpr explicit ArrayKey(QStringView name) : Key(name, Type::Array) {}
};

class DictionaryKey : public Key {
public:
    constexpr explicit DictionaryKey(QStringView name) : Key(name, Type::Dictionary) {}
};

class DataKey : public Key {
public:
    constexpr explicit DataKey(QStringView name) : Key(name, Type::Data) {}
};

// Used where a reader must look at the stored value before it knows what to do with it. Checking
// the value's type is then the reader's job, and a missing setting can be told from a stored 0 or
// NO, which the flag and number keys cannot do.
class ObjectKey : public Key {
public:
    constexpr explicit ObjectKey(QStringView name) : Key(name, Type::Object) {}
};

// The fixed part of a key made at run time: "Push-Start: " followed by a viewer's
// identifier, a window's class followed by ": Silent Save Directory".
class KeyPart {
public:
    // Explicit and without a conversion to QString, so a bare fragment cannot be passed as a key
    // by mistake. It has to be joined with the varying part first, and the result is an ordinary
    // QString with no type or default attached.
    constexpr explicit KeyPart(QStringView text) : m_text(text) {}
    QString text() const { return QString::fromRawData(m_text.data(), m_text.size()); }
    constexpr QStringView view() const { return m_text; }

private:
    // Borrowed like the text of a key: a KeyPart must be built from a string that outlives it,
    // such as a literal.
    QStringView m_text;
};
// Adds no separator, so colons and spaces have to be part of the fragment. The operators stand in
// the namespace of KeyPart, which lets callers elsewhere use them without a using directive.
inline QString operator+(const KeyPart& prefix, const QString& rest) { return prefix.text() + rest; }
// Lets a Latin-1 literal follow a prefix without being turned into a QString by the caller.
inline QString operator+(const KeyPart& prefix, QLatin1StringView rest) { return prefix.text() + rest; }
// The suffix form, with the varying part first. Because + groups from the left, prefix + middle +
// suffix also works: the first step yields a QString, which this overload then extends.
inline QString operator+(const QString& first, const KeyPart& suffix) { return first + suffix.text(); }

// Typed access to the standard user defaults.
bool get(const FlagKey& key);
// The overload is chosen at compile time from the key's class, so the caller needs no type
// argument. A `const Key&` matches none of them; code that walks allKeys() has to go by type().
std::int64_t get(const IntegerKey& key);
// For a key without a registered default, a result of 0 can mean either a stored 0 or no setting.
double get(const RealKey& key);
QString get(const StringKey& key);
// Test the pointer before use: an array key has no registered default to fall back on.
platform::ArrayPtr get(const ArrayKey& key);
platform::DictionaryPtr get(const DictionaryKey& key);
// Returns the value without settling on a type, so the caller checks for null and for the type it
// expects.
platform::Value get(const ObjectKey& key);
// The value converts implicitly to the type of the key, so any nonzero number passed for a flag is
// stored as true.
void set(const FlagKey& key, bool value);
// A fractional argument is cut without an error at run time: 1.5 passed for an IntegerKey arrives
// as 1. Choose a RealKey for a setting that needs fractions.
void set(const IntegerKey& key, std::int64_t value);
void set(const RealKey& key, double value);

// Every key, grouped by subsystem.
std::span<const Key* const> allKeys();
// The registered defaults: every registered key with its default.
platform::DictionaryPtr registeredDefaults();

namespace prefixes {
// The trailing colon and space belong to the key. Joined with "Files" it gives "Group Search
// Criterion: Files", the text of keys::GroupSearchCriterionFiles, so joined keys and constants
// reach the same entry.
inline constexpr KeyPart GroupSearchCriterion{u"Group Search Criterion: "};
// Ends in a space without a colon, the form in which AppKit stores a window's saved frame.
// Followed by "PMDedicatedPlayerWindow" it gives the text of
// keys::NSWindowFramePMDedicatedPlayerWindow.
inline constexpr KeyPart NSWindowFrame{u"NSWindow Frame "};
// With "com.apple.QuickTimePlayerX" appended this becomes a registered key whose default is YES.
// For an identifier with no constant below there is no registered default, so the setting reads NO
// until it is stored.
inline constexpr KeyPart PushStart{u"Push-Start: "};
// The varying part is a viewer's identifier here too: "org.videolan.vlc" leads to the one
// registered key with this prefix.
inline constexpr KeyPart ContinueOnMismatch{u"Continue: Monitor External Viewer: Continue On Mismatch: "};
} // namespace prefixes

namespace suffixes {
// Begins with the separator, so the part in front must not end in one: "Name" + RowsThreshold
// gives "Name: Rows Threshold".
inline constexpr KeyPart RowsThreshold{u": Rows Threshold"};
// No constant below ends in this text, so these keys have no declared type or default, and the
// joined string goes to the user defaults directly.
inline constexpr KeyPart SilentSaveDirectory{u": Silent Save Directory"};
} // namespace suffixes

namespace keys {

// Text, numbers, file names and the log
inline constexpr FlagKey IgnoreAVCHDBundles{u"Ignore AVCHD Bundles", true};
// `inline` gives a key one address in the whole program, so pointers in allKeys() can be compared
// with &keys::Blacklist. `constexpr` has it ready before any static object is constructed at run
// time. Declaring a constant does not enlist it anywhere: a new key must also be added to the list
// behind allKeys().
inline constexpr ArrayKey Blacklist{u"Blacklist"};
inline constexpr FlagKey NumbersDisableGroupingSeparator{u"Numbers: Disable Grouping Separator"};
// Read as a value, so that a stored 0 differs from no setting; an IntegerKey would give 0 for
// both.
inline constexpr ObjectKey NumbersFractionDigits{u"Numbers: Fraction Digits"};
inline constexpr FlagKey NumbersLeaveUnlocalized{u"Numbers: Leave Unlocalized"};
inline constexpr ObjectKey PMCSVParserDefaultFieldSeparator{u"PMCSVParser: Default Field Separator"};
// PMLogReaderSetUp() passes the same text to the log reader as a literal of its own. The two must
// stay equal, or the reader and PMDebugLogEnabled() would go by different defaults. Unregistered,
// so diagnostic lines are off until the user sets it.
inline constexpr FlagKey PMDebugLog{u"PMDebugLog"};
inline constexpr FlagKey PMJSONTextViewEscapesJSONSlashes{u"PMJSONTextViewEscapesJSONSlashes"};
inline constexpr FlagKey ShowFileExtensions{u"Show File Extensions"};
inline constexpr ArrayKey Whitelist{u"Whitelist"};

// The library model: names, tags, sorting, search
inline constexpr FlagKey GroupSearchCriterionFiles{u"Group Search Criterion: Files", true};
inline constexpr FlagKey GroupSearchCriterionName{u"Group Search Criterion: Name", true};
inline constexpr FlagKey GroupSearchCriterionMetadata{u"Group Search Criterion: Metadata", true};
inline constexpr FlagKey ImportMetadataPositiveNumbersOnly{u"Import Metadata: Positive Numbers Only", true};
// An integer with the default 1, not a flag: readers get a number and should compare it as one.
inline constexpr IntegerKey SubdivisionDateSortingPriority{u"Subdivision Date Sorting Priority", 1};
inline constexpr IntegerKey ResumeTimestampLimit{u"Resume: Timestamp Limit", 172800};
inline constexpr IntegerKey ContinueMode{u"Continue: Mode", 0};
inline constexpr IntegerKey ToolTipsTruncationThreshold{u"Tool Tips: Truncation Threshold", 500};
// The constant drops the hyphens because a C++ name cannot hold them. Elsewhere spaces, colons,
// slashes and brackets go the same way, so the quoted text, not the constant's name, is what to
// look for in a settings file.
inline constexpr FlagKey AutoAutoComplete{u"Auto-Auto-Complete"};
inline constexpr StringKey BatchRenameSequencePrefix{u"Batch Rename Sequence Prefix"};
inline constexpr StringKey BatchRenameSequenceSuffix{u"Batch Rename Sequence Suffix"};
inline constexpr FlagKey ContinueAlwaysStayFlat{u"Continue: Always Stay Flat"};
inline constexpr FlagKey DisableFuzzySearchNames{u"Disable Fuzzy Search: Names"};
inline constexpr FlagKey DisableFuzzySearchValues{u"Disable Fuzzy Search: Values"};
inline constexpr FlagKey DuplicateSearchIgnoreOutOfScopeItems{u"Duplicate Search: Ignore Out-Of-Scope Items"};
inline constexpr FlagKey DuplicateSearchIgnoreTrivialResults{u"Duplicate Search: Ignore Trivial Results"};
inline constexpr FlagKey DuplicateSearchImageHashIgnoreAspectRatio{u"Duplicate Search: Image Hash: Ignore Aspect Ratio"};
inline constexpr FlagKey EnableSmartPlaylistEmancipation{u"Enable Smart Playlist Emancipation"};
inline constexpr ObjectKey ExternalMediaKindSeparationLevel{u"External Media Kind Separation Level"};
inline constexpr FlagKey FilterTagEditor{u"Filter Tag Editor"};
// Unregistered, unlike Files, Name and Metadata above. With nothing stored, those three criteria
// read YES while this one and Location read NO.
inline constexpr FlagKey GroupSearchCriterionGroups{u"Group Search Criterion: Groups"};
inline constexpr FlagKey GroupSearchCriterionLocation{u"Group Search Criterion: Location"};
inline constexpr StringKey GroupSearchScope{u"Group Search Scope"};
inline constexpr FlagKey GroupSearchSortsByDuplicateQueryComponent{u"Group Search Sorts By Duplicate Query Component"};
inline constexpr FlagKey HideDownloadedWebclips{u"Hide Downloaded Webclips"};
inline constexpr FlagKey IgnoreBookmarksWhenFixingPaths{u"Ignore Bookmarks When Fixing Paths"};
inline constexpr FlagKey IgnoreExternalFolderStructure{u"Ignore External Folder Structure"};
inline constexpr StringKey ImplicitMultipleSelectionSearch{u"Implicit Multiple Selection Search"};
inline constexpr ObjectKey ImportMetadataNames{u"Import Metadata: Names"};
inline constexpr FlagKey IncludeApertureMovies{u"Include Aperture Movies"};
inline constexpr IntegerKey ItemCountMode{u"Item Count Mode"};
inline constexpr ArrayKey LastWatched{u"Last Watched"};
inline constexpr ObjectKey LastWatchedCount{u"Last Watched Count"};
inline constexpr FlagKey MissingMoviesModeHideAllHideEmptySmartGroups{u"Missing Movies Mode: Hide All: Hide Empty Smart Groups"};
inline constexpr StringKey OriginalNameTag{u"Original Name Tag"};
inline constexpr DictionaryKey PersistentTags{u"Persistent Tags"};
inline constexpr FlagKey PrependTieredSettings{u"Prepend Tiered Settings"};
inline constexpr IntegerKey PropertySortingPriority{u"Property Sorting Priority"};
// Has no default, so it reads 0 until set, whereas ResumeTimestampLimit starts from a registered
// number.
inline constexpr RealKey ResumeDurationThreshold{u"Resume: Duration Threshold"};
inline constexpr FlagKey SearchCheckReadablePathRepresentation{u"Search: Check Readable Path Representation"};
inline constexpr FlagKey ShowAllTagEditorCheckboxes{u"Show All Tag Editor Checkboxes"};
inline constexpr StringKey SmartGroupsStorageName{u"Smart Groups Storage Name"};
inline constexpr StringKey SubgroupPreviewsPositionTreatSubgroupsAsFilesNameEquivalent{u"Subgroup Previews Position: Treat Subgroups As Files: Name Equivalent"};
inline constexpr IntegerKey ToggleTagValuesViaContextMenuMatchSeparationMode{u"Toggle Tag Values Via Context Menu: Match Separation Mode"};
inline constexpr FlagKey ToolTipsSkipDatesAndCounter{u"Tool Tips: Skip Dates And Counter"};
inline constexpr ObjectKey UniqueID{u"Unique ID"};

// Loading, saving, updating and organising the library
inline constexpr FlagKey MenuSearchCriterionName{u"Menu Search Criterion: Name", true};
inline constexpr FlagKey MenuSearchCriterionMetadata{u"Menu Search Criterion: Metadata", true};
// Registered as NO, which reads the same as an unregistered flag. The difference is that
// isRegistered() is true and that the key appears in registeredDefaults().
inline constexpr FlagKey IgnoreITunesMovies{u"Ignore iTunes Movies", false};
inline constexpr FlagKey IgnoreIPhotoMovies{u"Ignore iPhoto Movies", false};
inline constexpr FlagKey ImportMetadataInternal{u"Import Metadata: Internal", true};
inline constexpr FlagKey ImportMetadataExternal{u"Import Metadata: External", true};
inline constexpr FlagKey ImportMetadataName{u"Import Metadata: Name", true};
// The default is negative, so readers must keep the signed type: converted to an unsigned number,
// -1 would become the largest value and win a comparison it should lose.
inline constexpr IntegerKey PresentOnSeparateSpaceToggleButtonPriority{u"Present On Separate Space: Toggle Button Priority", -1};
inline constexpr FlagKey PreloadPreviews{u"Preload Previews", true};
inline constexpr FlagKey MosaicBalanceRowHeight{u"Mosaic: Balance Row Height", true};
// The text extends that of CycleThroughIndexImageOnHover, but user defaults are a flat list: the
// colon creates no nesting, and storing or removing one of these keys leaves the others as they
// are.
inline constexpr RealKey CycleThroughIndexImageOnHoverInterval{u"Cycle Through Index Image On Hover: Interval", 1.0};
inline constexpr IntegerKey OptionalOrnamentPriority{u"Optional Ornament Priority", 2};
inline constexpr FlagKey ShowThumbnailPopover{u"Show Thumbnail Popover", true};
inline constexpr FlagKey SubdivideByTagFastTrack{u"Subdivide By Tag: Fast Track", true};
inline constexpr FlagKey SubdivideByBooleanTagUseAlternates{u"Subdivide By Boolean Tag: Use Alternates", true};
inline constexpr FlagKey SubdivideByBooleanTagSubdivideByValues{u"Subdivide By Boolean Tag: Subdivide By Values", true};
// Reads YES by default, as do the two shorter keys it extends. Its own value says nothing about
// theirs, so code for which the broader switches matter has to read them as well.
inline constexpr FlagKey SubdivideByBooleanTagSubdivideByValuesShowCombinedNames{u"Subdivide By Boolean Tag: Subdivide By Values: Show Combined Names", true};
inline constexpr FlagKey SubdivideByLibraryFolderIndicateAvailability{u"Subdivide By Library Folder: Indicate Availability", true};
// Must equal prefixes::PushStart plus the identifier exactly, capitals included; otherwise the
// joined key would miss this default and read NO.
inline constexpr FlagKey PushStartComAppleQuickTimePlayerX{u"Push-Start: com.apple.QuickTimePlayerX", true};
inline constexpr FlagKey ConvertAnimatedImagesToMovies{u"Convert Animated Images To Movies", true};
inline constexpr FlagKey ContinueStartSlideshowAfterMovie{u"Continue: Start Slideshow After Movie", true};
// Spelled out so that one viewer's key can have a default of YES. The text has to stay equal to
// prefixes::ContinueOnMismatch followed by the identifier.
inline constexpr FlagKey ContinueMonitorExternalViewerContinueOnMismatchOrgVideolanVlc{u"Continue: Monitor External Viewer: Continue On Mismatch: org.videolan.vlc", true};
inline constexpr FlagKey PMHelpManagerListAnchorsInSubmenus{u"PMHelpManager: List Anchors In Submenus", true};
inline constexpr FlagKey DetermineFuzzyOldestDateUseCreationDate{u"Determine Fuzzy Oldest Date: Use Creation Date", true};
// From here to the end of this group no key has a registered default, so flags read NO and numbers
// read 0 until something is stored.
inline constexpr FlagKey AlwaysUpdateMissingStatusOnInvalidation{u"Always Update Missing Status On Invalidation"};
inline constexpr FlagKey BatchRenameResumePrefixGroupSequences{u"Batch Rename: Resume Prefix Group Sequences"};
inline constexpr FlagKey BatchRenameSequencesPreferSeriesPrefix{u"Batch Rename: Sequences Prefer Series Prefix"};
inline constexpr StringKey BatchRenameSequencesPreferSeriesPrefixIndexSeparator{u"Batch Rename: Sequences Prefer Series Prefix: Index Separator"};
inline constexpr FlagKey BatchRenameSuppressSingleItemSequences{u"Batch Rename: Suppress Single-Item Sequences"};
inline constexpr FlagKey CheckForNonLibraryFilesViaTopLevelModificationDate{u"Check For Non-Library Files Via Top-Level Modification Date"};
inline constexpr FlagKey ClearPlaylistOnClose{u"Clear Playlist On Close"};
inline constexpr IntegerKey ContentFontSize{u"Content Font Size"};
inline constexpr FlagKey DebugNonLibraryNameDuplicates{u"Debug Non-Library Name Duplicates"};
inline constexpr FlagKey DecodeBatchRenamePrefixAndSuffixSeparately{u"Decode Batch Rename Prefix And Suffix Separately"};
inline constexpr FlagKey DetermineFuzzyNewestDateUseSortingContext{u"Determine Fuzzy Newest Date: Use Sorting Context"};
inline constexpr FlagKey DetermineFuzzyOldestDate{u"Determine Fuzzy Oldest Date"};
inline constexpr FlagKey DetermineNamesAutomatically{u"Determine Names Automatically"};
// The negative wording fits the missing default: unset reads NO, so nothing is switched off. A
// positively worded replacement would need a registered default of true to keep the same behavior
// for users who never touched the setting.
inline constexpr FlagKey DoNotCheckExternalVolumesForNonLibraryFiles{u"Do Not Check External Volumes For Non-Library Files"};
inline constexpr FlagKey DoNotCheckForNonLibraryFiles{u"Do Not Check For Non-Library Files"};
inline constexpr FlagKey DoNotEncapsulateSettings{u"Do Not Encapsulate Settings"};
inline constexpr FlagKey DoNotForgetPlaylistOnQuit{u"Do Not Forget Playlist On Quit"};
// A separate entry from the key above, not a newer form of it: the text in parentheses is part of
// the stored key, and setting one leaves the other unchanged.
inline constexpr FlagKey DoNotForgetPlaylistOnQuitConfirmed{u"Do Not Forget Playlist On Quit (Confirmed)"};
inline constexpr FlagKey DoNotListenToRemoteControl{u"Do Not Listen To Remote Control"};
inline constexpr FlagKey DoNotOrganizeLibraryFolder{u"Do Not Organize Library Folder"};
inline constexpr FlagKey DoNotShowWindowOnStartup{u"Do Not Show Window On Startup"};
inline constexpr StringKey DownloadsContainer{u"Downloads Container"};
// The ampersand is stored as it stands; only the constant's name leaves it out.
inline constexpr IntegerKey DragDropStrictness{u"Drag & Drop Strictness"};
inline constexpr FlagKey DumbDownDecodedBatchRenameCSV{u"Dumb Down Decoded Batch Rename CSV"};
inline constexpr FlagKey EnableFanOutFineTuning{u"Enable Fan-Out Fine Tuning"};
inline constexpr FlagKey EnableMetaReferenceTextAccess{u"Enable Meta Reference Text Access"};
inline constexpr ObjectKey Filter{u"Filter"};
inline constexpr FlagKey ForgetPlaylistOnAddHidden{u"Forget Playlist On Add (Hidden)"};
inline constexpr FlagKey ImportNonMovieExternalMedia{u"Import Non-Movie External Media"};
inline constexpr StringKey Inbox{u"Inbox"};
inline constexpr FlagKey InboxStrict{u"Inbox: Strict"};
inline constexpr FlagKey IncludeNonLibraryFilesWithoutPrompt{u"Include Non-Library Files Without Prompt"};
// Holds an array, whereas the similarly named Libraries below holds a dictionary. The two are
// different entries and cannot replace each other.
inline constexpr ArrayKey Library{u"Library"};
inline constexpr IntegerKey ListFontSize{u"List Font Size"};
// An integer although the text reads like a switch, so test it against particular numbers rather
// than treating it as YES or NO.
inline constexpr IntegerKey LoopGroupMovies{u"Loop Group Movies"};
inline constexpr IntegerKey MissingMoviesMode{u"Missing Movies Mode"};
inline constexpr FlagKey MoveFilesToTrashWithoutConfirmation{u"Move Files To Trash Without Confirmation"};
inline constexpr FlagKey MoveCopyToLibrary{u"Move/Copy To Library"};
// Goes with the flag MoveCopyToLibrary but is stored apart from it, so a change to one does not
// bring the other into line.
inline constexpr IntegerKey MoveCopyToLibraryMode{u"Move/Copy To Library Mode"};
inline constexpr StringKey MusicLibraryPath{u"Music Library Path"};
// A setting of macOS itself, for the row size of sidebar lists. AppKit defines the text, so it
// cannot be renamed here, and the value can change without the program having written it.
inline constexpr IntegerKey NSTableViewDefaultSizeMode{u"NSTableViewDefaultSizeMode"};
inline constexpr FlagKey OriginalURLsTagged{u"Original URLs Tagged"};
inline constexpr FlagKey PreferPromisedFilesOverURLs{u"Prefer Promised Files Over URLs"};
inline constexpr FlagKey PreventMovingOfOriginalsViaProxy{u"Prevent Moving Of Originals Via Proxy"};
inline constexpr IntegerKey PreviewLayout{u"Preview Layout"};
inline constexpr FlagKey PseudoIndexKeepAllSubdivisions{u"Pseudo-Index: Keep All Subdivisions"};
inline constexpr FlagKey ScalePreviewsToFit{u"Scale Previews To Fit"};
inline constexpr ObjectKey SecondaryLibraryPaths{u"Secondary Library Paths"};
inline constexpr FlagKey Serialize{u"Serialize"};
inline constexpr FlagKey ShowProgressForBackgroundChecks{u"Show Progress For Background Checks"};
inline constexpr FlagKey ShowRemoteControlInterfaceOnStartup{u"Show Remote Control Interface On Startup"};
inline constexpr StringKey SmartPlaylistNameCriterionPathIndicatorPrefix{u"Smart Playlist Name Criterion: Path Indicator Prefix"};
inline constexpr IntegerKey SourceListDisplayMode{u"Source List Display Mode"};
inline constexpr FlagKey SubdivideByBooleanTagIncludeNotes{u"Subdivide By Boolean Tag: Include Notes"};
inline constexpr FlagKey SubdivideByBooleanTagUseAlternatesRaiseLateSeparateOthers{u"Subdivide By Boolean Tag: Use Alternates: Raise Late: Separate Others"};
inline constexpr FlagKey SubdivideByBooleanTagUseAlternatesSkipPreviouslyUsedAlternates{u"Subdivide By Boolean Tag: Use Alternates: Skip Previously Used Alternates"};
inline constexpr FlagKey SubdivideByLibraryFolderGroupByVolumeName{u"Subdivide By Library Folder: Group By Volume Name"};
inline constexpr FlagKey SubdivideByTagAcknowledgeValueCase{u"Subdivide By Tag: Acknowledge Value Case"};
inline constexpr FlagKey SubdivideByTagEmulateOtherSubdivisionTypes{u"Subdivide By Tag: Emulate Other Subdivision Types"};
inline constexpr FlagKey SubdivisionLimitsDisable{u"Subdivision Limits: Disable"};
inline constexpr FlagKey SubdivisionLimitsStripWhitespace{u"Subdivision Limits: Strip Whitespace"};
inline constexpr IntegerKey SubgroupPreviewsPosition{u"Subgroup Previews Position"};
inline constexpr FlagKey SubgroupPreviewsPositionAllowBlending{u"Subgroup Previews Position: Allow Blending"};
inline constexpr FlagKey SubgroupSettingsCheckPseudoAncestors{u"Subgroup Settings: Check Pseudo-Ancestors"};
inline constexpr IntegerKey SubgroupSettingsCleaningZeal{u"Subgroup Settings: Cleaning Zeal"};
inline constexpr FlagKey UseSimplifiedCacheForExternalVolumeFileChecks{u"Use Simplified Cache For External Volume File Checks"};
inline constexpr DictionaryKey Libraries{u"Libraries"};
inline constexpr ObjectKey PMZiruderShiftButtonLeftWidthPlaylistDivider{u"PMZiruderShiftButton Left Width PlaylistDivider"};
inline constexpr ObjectKey CoverWidth{u"Cover Width"};
inline constexpr ObjectKey PreviewWidth{u"Preview Width"};
inline constexpr ArrayKey PMGroupTableViewColumns{u"PMGroupTableViewColumns"};
inline constexpr ObjectKey IgnoreOnlineMovies{u"Ignore Online Movies"};
inline constexpr StringKey BrowseDirectory{u"Browse Directory"};

// Covers, previews and index images
inline constexpr FlagKey LoadFrameImages{u"Load Frame Images", true};
inline constexpr FlagKey DrawColorThumbnailPlaceholders{u"Draw Color Thumbnail Placeholders", true};
inline constexpr FlagKey CycleThroughIndexImageOnHover{u"Cycle Through Index Image On Hover", true};
inline constexpr ObjectKey CycleThroughIndexImageOnHoverJPEGCompressionFactor{u"Cycle Through Index Image On Hover: JPEG Compression Factor"};
// Unregistered, as is the size below: 0 is what a reader gets when nothing is stored, so it has to
// bring its own fallback number.
inline constexpr IntegerKey CycleThroughIndexImageOnHoverNumberOfImages{u"Cycle Through Index Image On Hover: Number Of Images"};
inline constexpr IntegerKey CycleThroughIndexImageOnHoverSize{u"Cycle Through Index Image On Hover: Size"};
inline constexpr FlagKey DisableIconPreviews{u"Disable Icon Previews"};
inline constexpr FlagKey DisableUnderscoreImages{u"Disable Underscore Images"};
inline constexpr FlagKey DoNotPlayOnOpen{u"Do Not Play On Open"};
inline constexpr FlagKey EnableRotationBlur{u"Enable Rotation Blur"};
inline constexpr FlagKey LoadTIFFImages{u"Load TIFF Images"};
inline constexpr FlagKey SaveTIFFImages{u"Save TIFF Images"};
inline constexpr ObjectKey UnderscoreImageArea{u"Underscore Image Area"};
inline constexpr ObjectKey LoadFrameImagesFraction{u"Load Frame Images: Fraction"};

// Playback, players and external viewers
inline constexpr RealKey SlideshowInterval{u"Slideshow Interval", 1.5};
inline constexpr FlagKey NavigationAreaPlayPause{u"Navigation Area: Play/Pause", true};
inline constexpr FlagKey FallBackToDefaultApplication{u"Fall Back To Default Application", true};
inline constexpr FlagKey ContinueMonitorExternalViewerDetectPreview{u"Continue: Monitor External Viewer: Detect Preview", true};
inline constexpr IntegerKey SelectAreaMode{u"Select Area: Mode", 1};
inline constexpr FlagKey AlwaysDrawTimeSliderTextAsBadges{u"Always Draw Time Slider Text As Badges"};
inline constexpr FlagKey ContinueMonitorExternalViewer{u"Continue: Monitor External Viewer"};
inline constexpr FlagKey ContinueMonitorExternalViewerContinueOnReopen{u"Continue: Monitor External Viewer: Continue On Reopen"};
inline constexpr FlagKey PauseOnUserSwitch{u"Pause On User Switch"};
inline constexpr FlagKey SelectFirstItemOnReopen{u"Select First Item On Reopen"};
inline constexpr StringKey ContinueMonitorExternalViewerDetectPreviewDirectory{u"Continue: Monitor External Viewer: Detect Preview: Directory"};
inline constexpr StringKey ContinueMonitorExternalViewerDetectPreviewPattern{u"Continue: Monitor External Viewer: Detect Preview: Pattern"};
// A string, like ControlsBezelY, so a reader that needs a number must convert the text and cope
// with an empty or non-numeric one.
inline constexpr StringKey ControlsBezelX{u"Controls Bezel X"};
inline constexpr StringKey ControlsBezelY{u"Controls Bezel Y"};
inline constexpr FlagKey DoNotAnimateRemoteControlInterface{u"Do Not Animate Remote Control Interface"};
inline constexpr FlagKey DoNotContinueWithNextGroupMovie{u"Do Not Continue With Next Group Movie"};
inline constexpr FlagKey DoNotPlayOnPresent{u"Do Not Play On Present"};
inline constexpr FlagKey DoubleClickReturnsToLibrary{u"Double-Click Returns To Library"};
inline constexpr FlagKey HideLibrary{u"Hide Library"};
inline constexpr RealKey HoverPlaybackControlsOpacity{u"Hover Playback Controls Opacity"};
inline constexpr IntegerKey HoverPlaybackControlsPriority{u"Hover Playback Controls Priority"};
inline constexpr IntegerKey ImageSelectionMovieFramesPerSecond{u"Image Selection Movie: Frames Per Second"};
inline constexpr FlagKey IncreaseConsecutiveSteps{u"Increase Consecutive Steps"};
inline constexpr FlagKey InvertRemoteControlInterface{u"Invert Remote Control Interface"};
inline constexpr FlagKey KeepSelectionWhenCurrentMovieParentChanges{u"Keep Selection When Current Movie Parent Changes"};
// Unregistered, while the shorter NavigationAreaPlayPause is YES by default; with nothing stored
// the two therefore disagree.
inline constexpr FlagKey NavigationAreaPlayPauseAlways{u"Navigation Area: Play/Pause: Always"};
inline constexpr FlagKey NavigationAreaPlayPauseHighlight{u"Navigation Area: Play/Pause: Highlight"};
inline constexpr ObjectKey NavigationAreaSize{u"Navigation Area: Size"};
inline constexpr FlagKey OpenImagesInPresentationMode{u"Open Images In Presentation Mode"};
inline constexpr FlagKey PauseOnWindow{u"Pause On Window"};
inline constexpr IntegerKey PlaybackEndLoopThreshold{u"Playback End: Loop Threshold"};
inline constexpr IntegerKey PlaybackEndWindowClosingPriority{u"Playback End: Window Closing Priority"};
// A RealKey, unlike CoverWidth and PreviewWidth, which are read as values. A reader of this one
// cannot tell a missing width from a stored 0.
inline constexpr RealKey PlayerWidth{u"Player Width"};
inline constexpr IntegerKey PlayerWidthPreservationPriority{u"Player Width: Preservation Priority"};
inline constexpr FlagKey PlayerWidthResizeFromLeft{u"Player Width: Resize From Left"};
inline constexpr IntegerKey PlayerWindowAspectRatioButtonPriority{u"Player Window: Aspect Ratio Button Priority"};
inline constexpr FlagKey PlayerWindowDarkAlways{u"Player Window: Dark: Always"};
inline constexpr FlagKey PlayerWindowDarkDisableHoverException{u"Player Window: Dark: Disable Hover Exception"};
inline constexpr ObjectKey PMFullScreenMessageWindowAnimationInterval{u"PMFullScreenMessageWindowAnimationInterval"};
inline constexpr IntegerKey PresentationMode{u"Presentation Mode"};
inline constexpr IntegerKey PresentationPlaybackControls{u"Presentation Playback Controls"};
inline constexpr FlagKey PresentationPlaybackControlsShowIndex{u"Presentation Playback Controls Show Index"};
inline constexpr FlagKey PresentationPlaybackControlsShowScale{u"Presentation Playback Controls Show Scale"};
inline constexpr FlagKey QuitOnClose{u"Quit On Close"};
inline constexpr RealKey RemoteControlInterfaceLineHeight{u"Remote Control Interface Line Height"};
inline constexpr FlagKey RemoteDoesNotTriggerPresentation{u"Remote Does Not Trigger Presentation"};
inline constexpr FlagKey RotateAnythingViaContextMenu{u"Rotate Anything Via Context Menu"};
inline constexpr FlagKey RotateByDragging{u"Rotate By Dragging"};
inline constexpr FlagKey RotateByDraggingDirectional{u"Rotate By Dragging: Directional"};
inline constexpr FlagKey RotateCounterclockwise{u"Rotate Counterclockwise"};
inline constexpr IntegerKey SelectAreaAspectRatioPriorityOriginal{u"Select Area: Aspect Ratio Priority: Original"};
inline constexpr IntegerKey SelectAreaAspectRatioPriorityThumbnail{u"Select Area: Aspect Ratio Priority: Thumbnail"};
inline constexpr IntegerKey SelectAreaCrosshairsPriority{u"Select Area: Crosshairs Priority"};
inline constexpr FlagKey ShowFullPathInMainWindowTitle{u"Show Full Path In Main Window Title"};
inline constexpr FlagKey SingleWindowMode{u"Single Window Mode"};
inline constexpr FlagKey SingleWindowModeDoNotPauseOnClose{u"Single Window Mode: Do Not Pause On Close"};
inline constexpr FlagKey StaticMainWindowTitle{u"Static Main Window Title"};
inline constexpr FlagKey StayInFront{u"Stay In Front"};
// Whole numbers only, in contrast to SlideshowInterval with its default of 1.5: set(StepInterval,
// 1.5) would store 1.
inline constexpr IntegerKey StepInterval{u"Step Interval"};
inline constexpr FlagKey UnrestrictedCrosshairs{u"Unrestricted Crosshairs"};
inline constexpr FlagKey VariableAspectRatio{u"Variable Aspect Ratio"};
// Holds property-list text rather than a structure. Pass the string to objectValueFromString(),
// which detects the format, and expect a null value when the text is blank or cannot be read.
inline constexpr StringKey ViewerRules{u"Viewer Rules"};
inline constexpr RealKey VisibleImageAreaExtensionHorizontal{u"Visible Image Area Extension: Horizontal"};
inline constexpr ObjectKey Volume{u"Volume"};
inline constexpr IntegerKey WindowPlaybackControls{u"Window Playback Controls"};
inline constexpr FlagKey WindowPlaybackControlsCannotHideChrome{u"Window Playback Controls: Cannot Hide Chrome"};
inline constexpr FlagKey WindowPlaybackControlsShowLocationBar{u"Window Playback Controls: Show Location Bar"};
inline constexpr IntegerKey WindowVanishInterval{u"Window Vanish Interval"};
// AppKit's entry for the frame saved under the name PMDedicatedPlayerWindow, stored as a string.
// If that name changes, this text has to change with it, or the saved frame is no longer found.
inline constexpr StringKey NSWindowFramePMDedicatedPlayerWindow{u"NSWindow Frame PMDedicatedPlayerWindow"};
// The preferences toolbar's items as the user arranged them ("TB Item Identifiers").
inline constexpr DictionaryKey NSToolbarConfigurationPreferencesToolbar4013{u"NSToolbar Configuration Preferences Toolbar 4013"};

// Window and control helpers
inline constexpr FlagKey DrawBadgesAsPills{u"Draw Badges As Pills"};
inline constexpr FlagKey DrawMenuHeadersAtNormalSize{u"Draw Menu Headers At Normal Size"};
// Read as a value, like PMEnableMenuActionImages below, so that a stored NO can be told from no
// setting at all. A FlagKey would report NO in both cases.
inline constexpr ObjectKey NSMenuEnableActionImages{u"NSMenuEnableActionImages"};
inline constexpr ObjectKey PMEnableMenuActionImages{u"PMEnableMenuActionImages"};
inline constexpr IntegerKey PMVisibleFrameExtraDockSpacing{u"PMVisibleFrameExtraDockSpacing"};
inline constexpr ObjectKey PMWindowFadingDuration{u"PMWindowFadingDuration"};
inline constexpr FlagKey PathLinkDisplayModeCanBeToggled{u"Path Link Display Mode Can Be Toggled"};

// The library window
inline constexpr FlagKey PresentOnSeparateSpace{u"Present On Separate Space", true};
inline constexpr FlagKey AlwaysApplyDefaultPlayerSize{u"Always Apply Default Player Size"};
inline constexpr FlagKey AlwaysCancelSelectionViaMainWindowStatus{u"Always Cancel Selection Via Main Window Status"};
inline constexpr FlagKey AlwaysShowLibraryToolbar{u"Always Show Library Toolbar"};
// Stored by macOS, not by this program: it is the user's system-wide choice for a double-click on
// a title bar. It can be missing, so readers need a behavior for an empty string.
inline constexpr StringKey AppleActionOnDoubleClick{u"AppleActionOnDoubleClick"};
inline constexpr FlagKey AutomaticallyHideAndShowSidebarFilter{u"Automatically Hide And Show Sidebar: Filter"};
// The text says "1:1" where the constant has 11; the colon must stay in the text.
inline constexpr FlagKey AverageMedianAspectRatioFallBackTo11{u"Average/Median Aspect Ratio: Fall Back To 1:1"};
inline constexpr FlagKey ContainerHistoryNavigationAlwaysAddsToHeap{u"Container History Navigation Always Adds To Heap"};
inline constexpr RealKey CoverAspectRatio{u"Cover Aspect Ratio"};
inline constexpr IntegerKey CoverLayout{u"Cover Layout"};
inline constexpr RealKey CoverOverlayAlpha{u"Cover Overlay Alpha"};
inline constexpr RealKey CoverOverlayPosition{u"Cover Overlay Position"};
inline constexpr ObjectKey CustomSize{u"Custom Size"};
inline constexpr FlagKey DrawScopeBarIcons{u"Draw Scope Bar Icons"};
// Worded like a flag but read as a value, as are PositionLabelsBelowThumbnails and
// SimplifyToolbarButtons. get() returns a Value rather than a bool, and the typed set() does not
// accept these keys.
inline constexpr ObjectKey EmphasizeItemCountBadges{u"Emphasize Item Count Badges"};
inline constexpr ObjectKey ExpandedLibraryContainers{u"Expanded Library Containers"};
inline constexpr IntegerKey GoldStarPriority{u"Gold Star Priority"};
inline constexpr IntegerKey GroupContentDisplayMode{u"Group Content Display Mode"};
inline constexpr IntegerKey GroupListPillPriority{u"Group List: Pill Priority"};
// The square brackets are literal characters of the stored key, not a placeholder to be filled in.
inline constexpr FlagKey GroupSearchScopeAllUseDefaultReference{u"Group Search Scope: [All]: Use Default Reference"};
// A flag, so it can tell just two directions apart, and the one that NO stands for applies until
// the user chooses. The criterion is kept separately, as a string, in GroupSortingCriterion.
inline constexpr FlagKey GroupSortingDirection{u"Group Sorting Direction"};
inline constexpr FlagKey HideMainWindowTitlebarRetainFooter{u"Hide Main Window Titlebar: Retain Footer"};
inline constexpr FlagKey HideMainWindowTitlebarToneDownTitle{u"Hide Main Window Titlebar: Tone Down Title"};
inline constexpr FlagKey HidePreviewRatings{u"Hide Preview Ratings"};
inline constexpr FlagKey HighlightSortingIssues{u"Highlight Sorting Issues"};
inline constexpr FlagKey IndividualPreviewWidths{u"Individual Preview Widths"};
inline constexpr StringKey LibrarySelection{u"Library Selection"};
inline constexpr ObjectKey MosaicExpandLastRow{u"Mosaic: Expand Last Row"};
inline constexpr RealKey MosaicMinimumAspectRatio{u"Mosaic: Minimum Aspect Ratio"};
inline constexpr FlagKey OnlyCountTopLevelChildrenInPreviewMode{u"Only Count Top-Level Children In Preview Mode"};
inline constexpr IntegerKey PathLinkDisplayMode{u"Path Link Display Mode"};
inline constexpr ObjectKey PMGroupTableViewVisibleColumnsGroupViewList{u"PMGroupTableView Visible Columns GroupViewList"};
inline constexpr ObjectKey PositionLabelsBelowThumbnails{u"Position Labels Below Thumbnails"};
inline constexpr RealKey PreviewAspectRatio{u"Preview Aspect Ratio"};
inline constexpr IntegerKey PreviewSingleClickBehavior{u"Preview Single-Click Behavior"};
inline constexpr FlagKey PreviewSingleClickBehaviorApplyToSubgroups{u"Preview Single-Click Behavior: Apply To Subgroups"};
inline constexpr RealKey PreviewSpacing{u"Preview Spacing"};
inline constexpr RealKey SearchDelay{u"Search Delay"};
inline constexpr FlagKey ShowDummyPathLinks{u"Show Dummy Path Links"};
inline constexpr FlagKey ShowZeroItemCounts{u"Show Zero Item Counts"};
inline constexpr ObjectKey SimplifyToolbarButtons{u"Simplify Toolbar Buttons"};
inline constexpr FlagKey SimplifyToolbarButtonsDrawBezelOnHover{u"Simplify Toolbar Buttons: Draw Bezel On Hover"};
inline constexpr IntegerKey SlowMotionAnimationDuration{u"Slow-Motion Animation Duration"};
inline constexpr FlagKey SourceListArrowsReflectCurrentMovieDepth{u"Source List Arrows Reflect Current Movie Depth"};
inline constexpr RealKey ThumbnailCornerRadius{u"Thumbnail Corner Radius"};
inline constexpr ObjectKey VariableHeightCenterVertically{u"Variable Height: Center Vertically"};
// Matches prefixes::NSWindowFrame followed by "PMMPPlayerWindow", so code that joins the key from
// a window's name reaches this same entry.
inline constexpr StringKey NSWindowFramePMMPPlayerWindow{u"NSWindow Frame PMMPPlayerWindow"};
// Distinct from VisibleRects below. A value written under one text is not seen under the other, so
// the suffix in parentheses must not be dropped.
inline constexpr ObjectKey VisibleRects4703{u"Visible Rects (4703)"};
inline constexpr ObjectKey VisibleRects{u"Visible Rects"};

// Menus, preferences and commands
inline constexpr IntegerKey ThumbnailAppearance{u"Thumbnail Appearance", 1};
inline constexpr FlagKey HoverCoverHeaders{u"Hover Cover Headers", true};
inline constexpr IntegerKey AdjustCoverSize{u"Adjust Cover Size", 1};
// Default 1, but an integer like AdjustCoverSize: a bool passed to set() would be stored as 1 or
// 0, and other numbers remain possible.
inline constexpr IntegerKey AdjustPreviewSize{u"Adjust Preview Size", 1};
// Independent of the Interval key in an earlier group, which has its own default of 1.0; a change
// to one does not scale the other.
inline constexpr RealKey CycleThroughIndexImageOnHoverDelay{u"Cycle Through Index Image On Hover: Delay", 2.0};
inline constexpr FlagKey AutomaticallyToggleManualSorting{u"Automatically Toggle Manual Sorting", true};
inline constexpr FlagKey ToggleTagValuesViaContextMenu{u"Toggle Tag Values Via Context Menu", true};
inline constexpr IntegerKey SubmenuThreshold{u"Submenu Threshold", 5};
inline constexpr ObjectKey AlignDateDefault{u"Align Date: Default"};
inline constexpr FlagKey AlwaysZoomQuickLook{u"Always Zoom Quick Look"};
inline constexpr FlagKey ArrowKeysJump{u"Arrow Keys Jump"};
inline constexpr FlagKey AutomaticallyHideAndShowSidebar{u"Automatically Hide And Show Sidebar"};
inline constexpr IntegerKey BatchRenameAction4521{u"Batch Rename Action (4521)"};
inline constexpr IntegerKey BatchRenameDefaultDigits{u"Batch Rename Default Digits"};
inline constexpr FlagKey BatchRenameSequencesFallBackToPrefixIdentifier{u"Batch Rename Sequences Fall Back To Prefix Identifier"};
inline constexpr ObjectKey DetermineNamesAutomaticallyPattern{u"Determine Names Automatically: Pattern"};
inline constexpr FlagKey EnableImageHashDeltaSorting{u"Enable Image Hash Delta Sorting"};
inline constexpr FlagKey EnableSmartPlaylistEmancipationMenuIncludeFiles{u"Enable Smart Playlist Emancipation: Menu: Include Files"};
inline constexpr StringKey GroupSortingCriterion{u"Group Sorting Criterion"};
inline constexpr FlagKey HideInaccessibleLibraries{u"Hide Inaccessible Libraries"};
inline constexpr FlagKey HideItemCounts{u"Hide Item Counts"};
inline constexpr FlagKey HideSubgroupsInPreviewMode{u"Hide Subgroups In Preview Mode"};
inline constexpr FlagKey HideSubgroupsInPreviewModeFlattenedOnly{u"Hide Subgroups In Preview Mode: Flattened Only"};
// Reads NO until set, while HoverCoverHeaders is registered as YES, so covers and previews start
// out differently.
inline constexpr FlagKey HoverPreviewHeaders{u"Hover Preview Headers"};
inline constexpr ObjectKey LibraryPath{u"Library Path"};
inline constexpr FlagKey NavigateWithSwappedSpaceAndReturn{u"Navigate With Swapped Space And Return"};
inline constexpr FlagKey NavigateWithWASD{u"Navigate With WASD"};
inline constexpr ArrayKey OpenWithHiddenApplications{u"Open With: Hidden Applications"};
inline constexpr FlagKey OtherContextsAlwaysIncludeReference{u"Other Contexts: Always Include Reference"};
inline constexpr IntegerKey OtherContextsIndexPriority{u"Other Contexts: Index Priority"};
inline constexpr FlagKey PlayGIFsAsMoviesExport{u"Play GIFs As Movies: Export"};
inline constexpr FlagKey PMMenuItemSwitchDisableMouseDragSwitching{u"PMMenuItemSwitch: Disable Mouse Drag Switching"};
inline constexpr ObjectKey PMMenuItemSwitchMaximumWidth{u"PMMenuItemSwitch: Maximum Width"};
inline constexpr IntegerKey PMTagValueSwitchGeneratorDefaultSmallFontThreshold{u"PMTagValueSwitchGenerator: Default Small Font Threshold"};
inline constexpr FlagKey PopUpPropertyValuesAfterDelay{u"Pop Up Property Values After Delay"};
inline constexpr FlagKey ScalePreviewsToFitIndividually{u"Scale Previews To Fit Individually"};
inline constexpr FlagKey ShowExperimentalViewMenu{u"Show Experimental View Menu"};
inline constexpr FlagKey SimilarIncludeNotes{u"Similar: Include Notes"};
// Unregistered and therefore 0 at first, although ThumbnailAppearance itself starts at 1.
inline constexpr IntegerKey ThumbnailAppearanceGlass{u"Thumbnail Appearance: Glass"};
// NO until set, even though ToggleTagValuesViaContextMenu, whose text it extends, is YES by
// default.
inline constexpr FlagKey ToggleTagValuesViaContextMenuIncludeNotes{u"Toggle Tag Values Via Context Menu: Include Notes"};
inline constexpr FlagKey UseTraditionalFullScreenKeyboardEquivalent{u"Use Traditional Full Screen Keyboard Equivalent"};

// Help, updates and the log reader
inline constexpr FlagKey ILRCacheDebugLogSilently{u"ILRCacheDebugLogSilently"};
inline constexpr FlagKey ILRIntegratedLogReaderDisableCoalescing{u"ILRIntegratedLogReaderDisableCoalescing"};
inline constexpr FlagKey ILRIntegratedLogReaderHideSender{u"ILRIntegratedLogReaderHideSender"};
inline constexpr FlagKey PMHelpManagerCenterQuickAccess{u"PMHelpManager: Center Quick Access"};
inline constexpr StringKey PMHelpManagerOpenRelativePath{u"PMHelpManager: Open Relative Path"};
// Differs from the next key by a single space: "PMSparkleWrapper Status" against
// "PMSparkleWrapperStatus". They are two entries, which is why the constant's name has an extra
// word; tidying the space away would make both constants name the same setting.
inline constexpr ObjectKey PMSparkleWrapperSpacedStatus{u"PMSparkleWrapper Status"};
inline constexpr ObjectKey PMSparkleWrapperStatus{u"PMSparkleWrapperStatus"};
// A string, while the two status keys above are read as values, so the three are not
// interchangeable in a call to get().
inline constexpr StringKey PMSparkleWrapperUpdateStatus{u"PMSparkleWrapperUpdateStatus"};
inline constexpr FlagKey PMSparkleWrapperMuted{u"PMSparkleWrapperMuted"};
} // namespace keys

} // namespace prefs
