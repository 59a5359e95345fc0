/*
 * Checks how numbers and byte counts turn into text in English and German, how file names are
 * cleaned and shortened, and how free paths and total sizes are found on disk. The number tests
 * depend on process-wide state, namely the user locale, the user defaults and a shared formatter,
 * so the fixture puts these back after each test. The file tests work on real files in a temporary
 * folder and build on what earlier steps of the same test created.
 */
#include "foundation/NSFileManager+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "platform/Locale.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <unistd.h>

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

class Numbers : public testing::Test {
protected:
    void TearDown() override
    {
        // Clear the settings before use() resets the formatter, so that nothing a test stored
        // carries over into the next one.
        for (const char* key : {"Numbers: Fraction Digits", "Numbers: Disable Grouping Separator", "Numbers: Leave Unlocalized"})
            platform::UserDefaults::standard().setObject(platform::Value(), q(key));
        use("en_US");
    }
    void use(const char* locale)
    {
        platform::setUserLocale(q(locale));
        // The reset follows the locale change, so the next formatter is set up under the new
        // locale.
        resetSharedNumberFormatter();
    }
};

TEST_F(Numbers, SameValuesInEnglishAndGerman)
{
    // A digits value of -1 asks for an automatic count that shrinks as the value grows: 0.05 gets
    // three digits, 5 gets two and 12 gets one. With trim, trailing zeros go together with the
    // separator, so 2.0 at one digit reads "2" and not "2.0".
    struct Case { double value; int digits; bool trim; const char* english; const char* german; };
    const Case cases[] = {
        {2.5, 1, true, "2.5", "2,5"},
        {2.0, 1, true, "2", "2"},
        {2.0, 1, false, "2.0", "2,0"},
        {2.25, 1, true, "2.3", "2,3"},     // half up
        {-2.25, 1, true, "-2.3", "-2,3"},  // half away from zero
        {1234567.891, 2, false, "1,234,567.89", "1.234.567,89"},
        {0.05, -1, false, "0.050", "0,050"},   // automatic: 3 digits
        {5, -1, false, "5.00", "5,00"},        // 2 digits
        {12, -1, false, "12.0", "12,0"},       // 1 digit
        {0.0000001, -1, false, "0.00000010", "0,00000010"}, // 8 digits
        {-3, -1, false, "-3.00000000", "-3,00000000"},       // negative: 8 digits
    };
    for (const char* locale : {"en_US", "de_DE"}) {
        use(locale);
        const bool german = QString::fromLatin1(locale) == q("de_DE");
        for (const Case& c : cases)
            EXPECT_EQ(stringWithDouble(c.value, c.digits, c.trim), q(german ? c.german : c.english)) << locale << " " << c.value;
        EXPECT_EQ(stringWithInteger(1234), q(german ? "1.234" : "1,234"));
        // This is the largest 64-bit unsigned value. It fits neither a signed 64-bit integer nor,
        // exactly, a double, so a detour through either would change the digits.
        EXPECT_EQ(stringWithUnsignedInteger(18446744073709551615ULL), q(german ? "18.446.744.073.709.551.615" : "18,446,744,073,709,551,615"));
    }
    // A null value and a string both give empty text; "12" is not converted to a number.
    EXPECT_EQ(stringWithNumber(platform::Value(), 2, true), QString());
    EXPECT_EQ(stringWithNumber(platform::Value(q("12")), 2, true), QString());
    // The 3 is a minimum number of places, so 7 is padded with zeros to "007".
    EXPECT_EQ(stringWithNumber(platform::Value(7), 3, 0, true), q("007"));
}

TEST_F(Numbers, SettingsOfTheSharedFormatter)
{
    use("en_US");
    // This setting replaces the automatic count and works without a formatter reset: at 0 digits,
    // 2.5 rounds up to "3".
    platform::UserDefaults::standard().setObject(platform::Value(0), q("Numbers: Fraction Digits"));
    EXPECT_EQ(stringWithDouble(2.5, -1, false), q("3"));
    EXPECT_EQ(stringWithDouble(1234, -1, false), q("1,234"));
    EXPECT_EQ(stringWithDouble(2.5, 1, false), q("2.5")); // explicit digits win
    // A stored -1 brings the automatic count back, which is two digits for 2.5.
    platform::UserDefaults::standard().setObject(platform::Value(-1), q("Numbers: Fraction Digits"));
    EXPECT_EQ(stringWithDouble(2.5, -1, false), q("2.50"));

    platform::UserDefaults::standard().setObject(platform::Value(true), q("Numbers: Disable Grouping Separator"));
    // The grouping setting is followed by a formatter reset inside use(). Without the setting,
    // German would print "1.234,5".
    use("de_DE");
    EXPECT_EQ(stringWithDouble(1234.5, 1, false), q("1234,5"));
    platform::UserDefaults::standard().setObject(platform::Value(), q("Numbers: Disable Grouping Separator"));
    // The locale is still German here, yet the text uses the English separators. The grouping
    // setting is cleared first, so the comma between thousands returns.
    platform::UserDefaults::standard().setObject(platform::Value(true), q("Numbers: Leave Unlocalized"));
    resetSharedNumberFormatter();
    EXPECT_EQ(stringWithDouble(1234.5, 1, false), q("1,234.5"));
}

TEST_F(Numbers, FileSizes)
{
    // Units step by 1000, and larger units allow more digits: 1536000 becomes "1.5 MB", 2345678901
    // becomes "2.35 GB" and 1234567890123 becomes "1.235 TB". Trailing zeros are dropped, as in "2
    // GB". A nonzero overall size leaves out the unit when both share it: 1200000 of 3400000 is
    // "1.2", but against 3400000000 it stays "1.2 MB".
    struct Case { unsigned long long bytes; unsigned long long overall; const char* english; const char* german; };
    const Case cases[] = {
        {0, 0, "-", "-"},
        {999, 0, "999 Bytes", "999 Bytes"},
        {1000, 0, "1 KB", "1 KB"},
        {1536000, 0, "1.5 MB", "1,5 MB"},
        {2345678901ULL, 0, "2.35 GB", "2,35 GB"},
        {2000000000ULL, 0, "2 GB", "2 GB"},
        {1234567890123ULL, 0, "1.235 TB", "1,235 TB"},
        {1200000, 3400000, "1.2", "1,2"},
        {1200000, 3400000000ULL, "1.2 MB", "1,2 MB"},
        {18446744073709551615ULL, 0, "18.44674 EB", "18,44674 EB"},
    };
    for (const char* locale : {"en_US", "de_DE"}) {
        use(locale);
        const bool german = QString::fromLatin1(locale) == q("de_DE");
        for (const Case& c : cases)
            EXPECT_EQ(partialFileSizeDescriptionWithBytesCount(c.bytes, c.overall), q(german ? c.german : c.english)) << c.bytes;
    }
    EXPECT_EQ(fileSizeDescriptionWithBytesCount(1000), q("1 KB"));
}

TEST(FileNames, CleanFilename)
{
    // In the first case the outer dots go, the colon and tab collapse into one blank, the slash
    // becomes "|" and the star leaves nothing behind. A name made only of dots ends up empty, so
    // an empty result is possible. The case with the NUL passes its length of 3, because the
    // conversion would otherwise stop at the NUL.
    struct Case { QString in; QString out; };
    const Case cases[] = {
        {q("..Movie:\tPart/2*.."), q("Movie Part|2")},
        {q("  a \n\r b  "), q("a b")},
        {q("..."), q("")},
        {QString::fromUtf8("a\0b", 3), q("ab")},
        {q("Zoë: the movie.mov"), q("Zoë the movie.mov")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanFilename(c.in), c.out) << c.in.toStdString();

    // Linux limits a name to 255 bytes: long names are cut at a character boundary and
    // keep their extension.
    const QString longName = QString(200, QChar(0x00E9)) + q(".mov"); // 400 bytes of "é"
    const QString cut = cleanFilename(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(q(".mov")));
    // The extension takes 4 of the 255 bytes. The other 251 hold 125 two-byte characters, so the
    // result is 254 bytes long.
    EXPECT_EQ(cut, QString(125, QChar(0x00E9)) + q(".mov"));
    const QString emoji = QString(100, QChar(0x0061)) + QString::fromUtf8("😀").repeated(60);
    const QString cutEmoji = cleanFilename(emoji);
    EXPECT_LE(cutEmoji.toUtf8().size(), 255);
    // An emoji is a surrogate pair in a QString, so a name that ends in a high surrogate has lost
    // half a character.
    EXPECT_FALSE(cutEmoji.back().isHighSurrogate());
}

TEST(FileNames, AvailablePathAndTotalSize)
{
    const QString dir = testsupport::makeTempDir(q("free"));
    testsupport::writeFile(dir + q("/Movie.mov"), "12345");
    // With "Movie" and "Movie 1" both taken, the first free number is 2.
    testsupport::writeFile(dir + q("/Movie 1.mov"), "x");
    QDir(dir).mkpath(q("Extras/.hidden"));
    // The file in the hidden folder has to count towards the size of Extras: 100 + 20 = 120 bytes.
    testsupport::writeFile(dir + q("/Extras/.hidden/a"), QByteArray(100, 'a'));
    testsupport::writeFile(dir + q("/Extras/b"), QByteArray(20, 'b'));

    // It starts as true, so the false below must have been written by the call.
    bool match = true;
    EXPECT_EQ(availablePathWithCurrentPath(dir + q("/New.mov"), QString(), &match), dir + q("/New.mov"));
    EXPECT_FALSE(match);
    EXPECT_EQ(availablePath(dir + q("/Movie.mov")), dir + q("/Movie 2.mov"));
    // A folder name without an extension gets the number at its very end; a file gets it before
    // the extension.
    EXPECT_EQ(availablePath(dir + q("/Extras")), dir + q("/Extras 1"));
    EXPECT_EQ(availablePathWithCurrentPath(dir + q("/Movie.mov"), dir + q("/Movie.mov"), &match), dir + q("/Movie.mov"));
    EXPECT_TRUE(match);
    // The search meets the current path while counting up and stops there, although that file
    // exists. A file already named "Movie 1" is therefore not moved on to "Movie 2".
    EXPECT_EQ(availablePathWithCurrentPath(dir + q("/Movie.mov"), dir + q("/Movie 1.mov"), &match), dir + q("/Movie 1.mov"));
    EXPECT_TRUE(match);
    // Linux names are case-sensitive: another case is another file.
    EXPECT_EQ(availablePathWithCurrentPath(dir + q("/Movie.mov"), dir + q("/movie.mov"), &match), dir + q("/Movie 2.mov"));
    EXPECT_FALSE(match);

    // A drive that ignores letter case answers both spellings with one file (two hard
    // links stand in for it): a current path that differs only in letter case is where the
    // file already is, for the wanted name and for a numbered one alike.
    testsupport::writeFile(dir + q("/Name.ext"), "n");
    ASSERT_EQ(::link(QFile::encodeName(dir + q("/Name.ext")).constData(), QFile::encodeName(dir + q("/name.ext")).constData()), 0);
    testsupport::writeFile(dir + q("/Taken.ext"), "t");
    testsupport::writeFile(dir + q("/Taken 1.ext"), "t1");
    ASSERT_EQ(::link(QFile::encodeName(dir + q("/Taken 1.ext")).constData(), QFile::encodeName(dir + q("/taken 1.ext")).constData()), 0);
    const struct {
        // The answer keeps the spelling of the current path, not that of the wanted one. In the
        // last case "Taken.ext" is another file, so the search goes on to "Taken 1.ext" and finds
        // the current file there under a different case.
        const char* wanted;
        const char* current;
        const char* answer;
    } cases[] = {
        {"/name.ext", "/Name.ext", "/Name.ext"},
        {"/Name.ext", "/name.ext", "/name.ext"},
        {"/Taken.ext", "/taken 1.ext", "/taken 1.ext"},
    };
    for (const auto& k : cases) {
        // Reset it, so a true from the previous case cannot pass for this one.
        match = false;
        EXPECT_EQ(availablePathWithCurrentPath(dir + q(k.wanted), dir + q(k.current), &match), dir + q(k.answer)) << k.wanted;
        EXPECT_TRUE(match) << k.wanted;
    }

    // A name at the length limit (255 bytes): the numbered name shortens the name, at a
    // character boundary, never past the limit, and is a name the file system takes.
    const QString longName = QString(120, QChar(0x00E9)) + q("abcdefghijk.mov"); // 240 + 11 + 4 bytes
    ASSERT_EQ(longName.toUtf8().size(), 255);
    testsupport::writeFile(dir + u'/' + longName, "taken");
    for (int i = 1; i <= 2; ++i) {
        const QString free = availablePath(dir + u'/' + longName);
        const QString name = free.mid(dir.size() + 1);
        // The blank and the digit add two bytes to a name that already fills the limit, so the
        // stem has to give up at least two.
        EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(" %1.mov").arg(i))) << name.toStdString();
        EXPECT_TRUE(name.startsWith(QString(100, QChar(0x00E9))));
        EXPECT_TRUE(QString::fromUtf8(name.toUtf8()) == name) << "cut inside a character";
        // Opening for writing creates the file. That shows the file system accepts the name, and
        // it also takes the name, so the second round must arrive at number 2.
        QFile file(free);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    }

    EXPECT_EQ(totalFileSizeAtPath(dir + q("/Movie.mov")), 5u);
    EXPECT_EQ(totalFileSizeAtPath(dir + q("/Extras")), 120u);
    // A missing or empty path has no size at all, which callers can tell apart from the 0 of an
    // empty folder.
    EXPECT_EQ(totalFileSizeAtPath(dir + q("/missing")), std::nullopt);
    EXPECT_EQ(totalFileSizeAtPath(QString()), std::nullopt);
    QDir(dir).mkdir(q("Empty"));
    EXPECT_EQ(totalFileSizeAtPath(dir + q("/Empty")), 0u);
}

} // namespace
