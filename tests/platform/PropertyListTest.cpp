/*
 * Tests the binary, XML and OpenStep property-list code in three ways: against python's plistlib,
 * against binary files assembled byte by byte, and against literal documents with their expected
 * values or error texts. Most comparisons go through canonical(), which turns a value into one
 * strict line of text that the embedded python script can also print. everyKind() supplies the
 * shared sample value, while RawBinary and patchTrailer() supply valid, unusual and damaged binary
 * files. Files passed to python or to the file reader live in one temporary directory per process,
 * so tests share its names. The python comparison needs a python3 that can be run by name.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <QtCore/QRandomGenerator>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>

using namespace platform;
using testsupport::runProcess;

namespace {

// A strict text form of a value that python prints the same way: type letters, the
// bits of reals, UTF-16 of strings in hex, dates in microseconds, keys in UTF-16 order.
std::string canonical(const Value& v)
{
    // The longest text formatted here is a real: "r", 16 hex digits and the terminator, 18 bytes
    // in all.
    char buffer[64];
    switch (v.type()) {
    case Value::Type::Bool:
        return v.boolean() ? "T" : "F";
    case Value::Type::Integer:
        // Python has a single integer type, so signed and unsigned values share the prefix "i".
        // The unsigned branch keeps values above the int64 range positive: 2^64-1 prints as
        // i18446744073709551615 and not as i-1.
        return v.isUnsignedInteger() ? "i" + std::to_string(v.unsignedInteger()) : "i" + std::to_string(v.integer());
    case Value::Type::Real: {
        const double d = v.real();
        quint64 bits;
        // Copying the bits avoids any rounding by decimal text and keeps -0.0 apart from 0.0. 1.5
        // gives r3ff8000000000000, the same digits that the script gets from struct.
        std::memcpy(&bits, &d, 8);
        std::snprintf(buffer, sizeof buffer, "r%016llx", (unsigned long long)bits);
        return buffer;
    }
    case Value::Type::String: {
        std::string out = "s";
        for (QChar c : v.string()) {
            // One UTF-16 unit gives four digits, so U+1F600 becomes d83dde00, as python's
            // utf-16-be does. Lone surrogates come out as plain units too, which the script
            // matches with 'surrogatepass'.
            std::snprintf(buffer, sizeof buffer, "%04x", uint(c.unicode()));
            out += buffer;
        }
        return out;
    }
    case Value::Type::Data:
        return "b" + v.data().toHex().toStdString();
    case Value::Type::Date:
        // Rounding and not truncating, because the product may land just beside a whole number of
        // microseconds. 1700000000.5 seconds gives d1700000000500000.
        return "d" + std::to_string(std::llround(v.date().secondsSince1970 * 1e6));
    case Value::Type::Array: {
        std::string out = "[";
        for (qsizetype i = 0; i < v.array()->count(); ++i)
            out += (i ? "," : "") + canonical(v.array()->at(i));
        return out + "]";
    }
    case Value::Type::Dictionary: {
        std::string out = "{";
        bool first = true;
        // The order has to match the script's sorted(v, key=u16). Code point order would differ
        // once keys lie outside the BMP: U+1F600 begins with the unit D83D and so sorts before
        // U+FEFF, though its code point is larger.
        for (const QString& k : v.dictionary()->sortedKeys()) {
            out += (first ? "" : ",") + canonical(Value(k)) + ":" + canonical(v.dictionary()->value(k));
            first = false;
        }
        return out + "}";
    }
    // Types outside the property-list ones all end up as the same text, so this form cannot tell
    // them apart. The script has no such output and raises TypeError instead.
    default:
        return "?";
    }
}

// Run with "-c", so the script's own arguments start at sys.argv[1]: "dump" and a path print the
// canonical text, "binary" or "xml" with two paths load the first file and save it again as the
// second. The test for bool must come before the one for int, because python's bool is a subclass
// of int and True would otherwise print as i1. Any change to a format here needs the same change
// in canonical().
const char* kPythonScript = R"PY(
import sys, plistlib, struct, datetime
EPOCH = datetime.datetime(1970, 1, 1)
def u16(s): return s.encode('utf-16-be', 'surrogatepass')
def c(v):
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'r%016x' % struct.unpack('>Q', struct.pack('>d', v))[0]
    if isinstance(v, str): return 's' + u16(v).hex()
    if isinstance(v, bytes): return 'b' + v.hex()
    if isinstance(v, datetime.datetime): return 'd%d' % ((v - EPOCH) // datetime.timedelta(microseconds=1))
    if isinstance(v, list): return '[' + ','.join(c(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(c(k) + ':' + c(v[k]) for k in sorted(v, key=u16)) + '}'
    raise TypeError(type(v))
with open(sys.argv[2], 'rb') as f:
    value = plistlib.load(f)
if sys.argv[1] == 'dump':
    sys.stdout.write(c(value))
else:
    fmt = plistlib.FMT_BINARY if sys.argv[1] == 'binary' else plistlib.FMT_XML
    with open(sys.argv[3], 'wb') as f:
        plistlib.dump(value, f, fmt=fmt, sort_keys=False)
)PY";

// Every kind of value, with edge cases of each; XML holds dates in whole seconds only.
Value everyKind(bool forXml)
{
    // 300 bytes are more than a one-byte count can express, so the binary writer needs a separate
    // two-byte count. As 7 is odd, the first 256 steps of i * 7 modulo 256 go through every byte
    // value once.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    // The integers lie on both sides of the storage sizes: 255 fits in one byte, 256 needs two,
    // 70000 four and 2^40 eight, while 2^63 is one more than int64 can hold. "data" passes its
    // length 3 explicitly because it starts with a zero byte, which would end a C string at once.
    DictionaryPtr d = Dictionary::make({
        {"string", "plain ascii"},
        {"unicode", QString::fromUtf8("Grüße, 日本語, emoji \xF0\x9F\x98\x80 and \xF0\x90\x8D\x88")},
        // Every character below 256: fits one byte a character, yet is no ASCII.
        {"latin-1 only", QString::fromUtf8("Caf\xC3\xA9")},
        {"empty string", ""},
        {"markup", "a & b < c > d \" ' \t tab\nline"},
        {"zero", 0},
        {"one byte", 255},
        {"two bytes", 256},
        {"four bytes", 70000},
        {"eight bytes", 1LL << 40},
        {"minus one", -1},
        {"int64 min", std::numeric_limits<qint64>::min()},
        {"int64 max", std::numeric_limits<qint64>::max()},
        {"uint64 max", std::numeric_limits<quint64>::max()},
        {"2^63", 1ULL << 63},
        {"tenth", 0.1},
        {"huge", 1e300},
        {"negative real", -2.5},
        {"whole real", 100.0},
        {"denormal", 5e-324},
        {"yes", true},
        {"no", false},
        {"date", Date{1700000000.0}},
        {"old date", Date{-1000000000.0}},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"empty data", QByteArray()},
        {"long data", bytes},
        {"array", Array::make({1, "two", Array::make({3.5, Dictionary::make({{"deep", true}})})})},
        {"empty array", Array::make()},
        {"empty dictionary", Dictionary::make()},
        {QString::fromUtf8("key \xF0\x9F\x98\x80"), "non-BMP key"},
    });
    // Half a second is exact in a double, so a difference here means that a writer or reader
    // dropped the fraction. In XML the value could not come back equal.
    if (!forXml)
        d->setValue("fractional date", Date{1700000000.5});
    return Value(d);
}

QString tempPath(const QString& name)
{
    // The static is set up on the first call and then kept, so tests running in one process write
    // to the same directory. Two tests that use the same file name would overwrite each other's
    // file.
    static const QString dir = testsupport::makeTempDir(QStringLiteral("plist"));
    return dir + u'/' + name;
}

std::string pythonDump(const QString& path)
{
    // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. After a
    // failed run the output so far is still returned, and the caller's comparison can fail as
    // well.
    const auto r = runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonScript), QStringLiteral("dump"), path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out.toStdString();
}

// A binary property list put together object by object, for files our writer would
// never produce.
struct RawBinary {
    // Complete encoded objects, marker byte included. The index in this vector is the number by
    // which other objects refer to an entry, and the references inside the bytes must already be
    // refSize wide, since build() copies them unchanged.
    std::vector<QByteArray> objects;
    // Width of one entry in the offset table. Offsets that do not fit lose their high bytes
    // without notice (300 in one byte becomes 0x2C), so files with objects beyond byte 255 must
    // raise it.
    int offsetSize = 1;
    // Goes into the trailer as it is. It does not change the objects, so it has to agree with the
    // width used when they were encoded.
    int refSize = 1;
    // Index of the root object; not checked against the number of objects.
    quint64 top = 0;

    // Lays the parts out in the order header, objects, offset table, trailer. Nothing is
    // validated, which lets the tests build cycles, bad references and cut-off objects.
    QByteArray build() const
    {
        // The header is 8 bytes long, so the first object is at offset 8. Offsets count from the
        // start of the file and are noted just before each object is appended.
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray& o : objects) {
            offsets.push_back(quint64(out.size()));
            out.append(o);
        }
        const quint64 table = quint64(out.size());
        for (quint64 o : offsets)
            appendBigEndian(out, o, offsetSize);
        // Six filler bytes, two size bytes and three 8-byte numbers make up the 32-byte trailer.
        // patchTrailer() and the size checks further down rely on these positions.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, offsets.size(), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, table, 8);
        return out;
    }

    // Writes the low n bytes of v, highest first: 300 with n = 2 gives 0x01 0x2C.
    static void appendBigEndian(QByteArray& out, quint64 v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            out.append(char(v >> (8 * i)));
    }
};

// Takes int so that values such as 0xA2 can stand in the braces; as char, which is signed on many
// platforms, they would be a narrowing error. Each number is cut to its low 8 bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Patches a trailer field of a built file: offset within the 32-byte trailer.
QByteArray patchTrailer(QByteArray file, int at, quint64 value, int n)
{
    // Positions in the trailer: 6 is the offset size, 7 the reference size, 8 the object count, 16
    // the top object and 24 the offset of the table; the last three are 8 bytes wide.
    const qsizetype base = file.size() - 32 + at;
    // Runs from the last byte to the first, because value gives up its lowest byte first and the
    // field is big-endian. The file was passed by value, so the caller's array stays as it was.
    for (int i = n - 1; i >= 0; --i) {
        file[base + i] = char(value);
        value >>= 8;
    }
    return file;
}

// Encodes the array ["a", 7] in 50 bytes: 0xA2 is an array of two references, 0x51 a one-character
// string, 0x10 a one-byte integer. The objects start at 8, 11 and 13, the offset table is at 15 to
// 17 and the trailer begins at 18. The patched cases below depend on this layout.
QByteArray smallBinary()
{
    RawBinary b;
    b.objects = {bytes({0xA2, 1, 2}), bytes({0x51, 'a'}), bytes({0x10, 7})};
    return b.build();
}

} // namespace

// Goes round in one chain for each format: our writer makes a file, python prints its contents,
// python saves it anew, and our reader loads that file. A mistake shared by our reader and our
// writer would pass a plain round trip but shows up here.
TEST(PropertyList, OurFilesReadByPythonAndPythonFilesReadByUs)
{
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        const Value value = everyKind(xml);
        QString error;
        const QByteArray file = xml ? writeXMLPropertyList(value, &error) : writeBinaryPropertyList(value, &error);
        ASSERT_FALSE(file.isEmpty()) << error.toStdString();
        const QString path = tempPath(xml ? "ours.xml.plist" : "ours.binary.plist");
        testsupport::writeFile(path, file);
        EXPECT_EQ(pythonDump(path), canonical(value));

        const QString pythonPath = tempPath(xml ? "python.xml.plist" : "python.binary.plist");
        const auto r = runProcess(QStringLiteral("python3"),
                                  {QStringLiteral("-c"), QString::fromUtf8(kPythonScript), xml ? QStringLiteral("xml") : QStringLiteral("binary"), path, pythonPath});
        // Must stop the test on failure, since without python's file the checks below would only
        // report a missing file and hide the real cause.
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const PropertyListReadResult read = readPropertyListFile(pythonPath);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.format, xml ? PropertyListFormat::XML : PropertyListFormat::Binary);
        // The canonical texts show where two values differ, down to the bits of reals. The next
        // check then exercises the library's own operator== on the same pair.
        EXPECT_EQ(canonical(read.value), canonical(value));
        EXPECT_EQ(read.value, value);
    }
}

TEST(PropertyList, WritersRoundTripThroughOurReaders)
{
    for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const Value value = everyKind(format == PropertyListFormat::XML);
        // The const Value holds a pointer to its dictionary, so the dictionary can still be
        // changed through it. These entries stay out of everyKind() and are not checked against
        // python. XML readers turn a bare carriage return into a newline, so the XML writer has to
        // escape it for this string to come back unchanged.
        value.dictionary()->setValue("carriage return", "a\r\nb\rc");
        // U+FEFF is also the byte order mark. At the start of a string it is ordinary text and
        // must not be dropped in decoding.
        value.dictionary()->setValue("leading U+FEFF", QString(QChar(0xFEFF)) + QStringLiteral("text"));
        // XML 1.0 cannot express U+0001, not even as a character reference, so the XML round gets
        // a harmless placeholder under the same key.
        value.dictionary()->setValue("control in binary only", format == PropertyListFormat::Binary ? "\x01\x1f" : "-");
        value.dictionary()->setValue("infinity", std::numeric_limits<double>::infinity());
        value.dictionary()->setValue("minus infinity", -std::numeric_limits<double>::infinity());
        // -0.0 == 0.0 holds, so only a comparison of bits, as canonical() makes
        // (r8000000000000000), notices a lost sign.
        value.dictionary()->setValue("minus zero", -0.0);
        value.dictionary()->setValue("max double", std::numeric_limits<double>::max());
        value.dictionary()->setValue("ancient date", Date{-62135596800.0}); // 0001-01-01
        QString error;
        const QByteArray file = writePropertyList(value, format, &error);
        ASSERT_FALSE(file.isEmpty()) << error.toStdString();
        const PropertyListReadResult read = readPropertyList(file);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.format, format);
        EXPECT_EQ(canonical(read.value), canonical(value));
        // Writing is deterministic: dictionary keys are ordered.
        EXPECT_EQ(writePropertyList(read.value, format), file);
    }
}

TEST(PropertyList, BinaryWriterHandsOnTheSameBytesInPieces)
{
    // Many small objects across several pieces, and data larger than a piece.
    auto items = Array::make();
    // Gives 60000 different paths but six ratings and two keys, so the paths and dictionaries are
    // what makes the file large.
    for (int i = 0; i < 60000; ++i)
        items->append(Value(Dictionary::make({{QStringLiteral("Path"), QStringLiteral("/media/films/movie %1.mov").arg(i)}, {QStringLiteral("Rating"), i % 6}})));
    items->append(QByteArray(3 << 20, 'x'));
    for (const Value& value : {everyKind(false), Value(items)}) {
        QString error;
        const QByteArray whole = writeBinaryPropertyList(value, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QByteArray pieces;
        int count = 0;
        // The overload with a sink returns the error text, empty on success. The sink gets a
        // pointer and a size that it copies at once, and returns true to go on.
        EXPECT_EQ(writeBinaryPropertyList(value, [&](const char* bytes, qsizetype size) {
                      pieces.append(bytes, size);
                      ++count;
                      return true;
                  }),
                  QString());
        EXPECT_EQ(pieces, whole);
        // True for the large list alone, whose 3 MiB of data and 60000 paths come to more than 4
        // MiB. The number of pieces for the small value is left open; for the large one at least
        // three are required.
        if (whole.size() > (4 << 20)) {
            EXPECT_GT(count, 2) << "never held whole";
        }
    }
    // A sink that fails stops the writer, which says so.
    int calls = 0;
    // The sink accepts the first piece and refuses the second. A count of exactly 2 shows that the
    // writer did not call it again after the refusal.
    const QString error = writeBinaryPropertyList(Value(items), [&](const char*, qsizetype) { return ++calls < 2; });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(calls, 2);
}

TEST(PropertyList, BinaryWriterSharesEqualValuesAndUsesSmallestSizes)
{
    // A library-like list: every record repeats the same keys and many values.
    ArrayPtr records = Array::make();
    // i % 5 and i % 10 limit the ratings to 5 and the names to 10 different values, while the ID
    // differs from record to record.
    for (int i = 0; i < 2000; ++i)
        records->append(Dictionary::make({{"Unique Library ID", QStringLiteral("ID-%1").arg(i)},
                                          {"A Rather Long Key That Repeats In Every Record", "shared value"},
                                          {"Rating", i % 5},
                                          {"Added", Date{1e9}},
                                          {"Name", QString::fromUtf8("Caf\xC3\xA9 %1").arg(i % 10)}}));
    // With sharing there are 4023 objects: the array, 2000 dictionaries, 2000 IDs, 5 keys, "shared
    // value", 5 ratings, one date and 10 names. A dictionary takes 1 + 10 * 2 = 21 bytes, so 42000
    // for all of them; the IDs add about 15000, the array about 4000 and the offset table about
    // 8000. That is some 69000 bytes, and the objects end near 61000.
    const QByteArray file = writeBinaryPropertyList(Value(records));
    EXPECT_EQ(file.count("A Rather Long Key That Repeats In Every Record"), 1);
    EXPECT_EQ(file.count("shared value"), 1);
    // 2000 records of 5 keys share 5 key strings, 5 ratings, one date, 10 names.
    EXPECT_LT(file.size(), 80000); // each record alone would take over 100 bytes of strings
    // Points at the trailer, the last 32 bytes. 4023 objects are too many for one-byte references,
    // and 61000 is too far for one-byte offsets, so two bytes are the smallest size for both.
    const uchar* trailer = reinterpret_cast<const uchar*>(file.constData()) + file.size() - 32;
    EXPECT_EQ(trailer[7], 2); // references: a few thousand objects
    EXPECT_EQ(trailer[6], 2); // offsets: the objects end below 64 KiB
    // Non-ASCII strings are UTF-16 (marker 0x6n), others ASCII (0x5n).
    EXPECT_TRUE(file.contains(QByteArray("\x66\x00\x43\x00\x61\x00\x66\x00\xe9", 9)));
    EXPECT_TRUE(file.contains(QByteArray("\x5c" "shared value")));

    const QByteArray tiny = writeBinaryPropertyList(Value(Array::make({"a", 1})));
    // Counted from the end, 26 back is trailer byte 6 (offset size) and 25 back is trailer byte 7
    // (reference size).
    EXPECT_EQ(tiny.at(tiny.size() - 26), 1);
    EXPECT_EQ(tiny.at(tiny.size() - 25), 1);
    EXPECT_EQ(readBinaryPropertyList(tiny, nullptr), Value(Array::make({"a", 1})));
}

TEST(PropertyList, WritersAndDeepCopyRefuseWhatIsNotAPropertyList)
{
    // An object that is neither array nor dictionary, so a Value can hold it but no format can
    // express it.
    struct Foreign : Object {};
    ArrayPtr cycle = Array::make({1});
    // The array now holds 1 and itself. Its own element keeps it alive, so it has to be emptied at
    // the end of the checks.
    cycle->append(Value(cycle));
    // nested(1) is one empty array and nested(n) has n arrays around each other. One level above
    // the limit must fail and the limit itself must pass. The expected text names 512, so it has
    // to follow if kPropertyListMaxDepth changes.
    auto nested = [](int levels) {
        Value v(Array::make());
        for (int i = 1; i < levels; ++i)
            v = Value(Array::make({v}));
        return v;
    };
    struct Case {
        const char* name;
        Value value;
        const char* error;
    };
    const Case cases[] = {
        {"null", Value(), "null"},
        {"null in an array", Value(Array::make({1, Value()})), "null"},
        {"foreign object", Value(Dictionary::make({{"x", Value(std::make_shared<Foreign>())}})), "not a property-list value"},
        {"too deep", nested(kPropertyListMaxDepth + 1), "deeper than 512"},
        {"cycle", Value(cycle), "contain themselves"},
    };
    // Both writers and the deep copy must refuse the same values for the same reasons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(writeBinaryPropertyList(c.value, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // Cleared so that a message left by the previous call cannot satisfy the next check.
        error.clear();
        EXPECT_TRUE(writeXMLPropertyList(c.value, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        error.clear();
        EXPECT_TRUE(deepCopyPropertyList(c.value, &error).isNull());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
    cycle->removeAll(); // break the cycle so the array can be freed

    // The deepest nesting the readers accept is written and read back.
    const Value deepest = nested(kPropertyListMaxDepth);
    for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const PropertyListReadResult read = readPropertyList(writePropertyList(deepest, format));
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.value, deepest);
    }

    // What XML cannot hold is refused, never written changed.
    const struct {
        Value value;
        const char* error;
    } xmlCases[] = {
        {Value("bell \x07"), "control character U+0007"},
        {Value(QString(QChar(0xD800))), "unpaired surrogate"},
        {Value(Date{1e300}), "outside the years"},
    };
    // The same three values must be accepted by the binary writer, which shows that the refusal
    // comes from the limits of XML and not from the values themselves.
    for (const auto& c : xmlCases) {
        QString error;
        EXPECT_TRUE(writeXMLPropertyList(c.value, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_FALSE(writeBinaryPropertyList(c.value).isEmpty());
    }
    QString error;
    // OpenStep text can be read but not written, and asking for it has to give an error together
    // with the empty result.
    EXPECT_TRUE(writePropertyList(Value(1), PropertyListFormat::OpenStep, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, DeepCopySharesNothing)
{
    const Value source = everyKind(false);
    // Filled beforehand to check that a successful copy empties the error string and does not
    // leave old text in it.
    QString error = QStringLiteral("stale");
    const Value copy = deepCopyPropertyList(source, &error);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(canonical(copy), canonical(source));
    // The contents were just found equal, so this and the following checks compare identity: the
    // containers must be different objects at the top and further down.
    EXPECT_NE(copy.dictionary(), source.dictionary());
    const ArrayPtr sourceArray = source.dictionary()->value("array").array();
    const ArrayPtr copyArray = copy.dictionary()->value("array").array();
    EXPECT_NE(copyArray, sourceArray);
    EXPECT_NE(copyArray->at(2).array(), sourceArray->at(2).array());
    // In the sample, "array" is [1, "two", [3.5, {deep: true}]], so at(2) and then at(1) reach the
    // innermost dictionary. A shallow copy would let this change show through in the source.
    copyArray->at(2).array()->at(1).dictionary()->setValue("deep", false);
    copyArray->append(Value(5));
    EXPECT_EQ(sourceArray->count(), 3);
    EXPECT_EQ(sourceArray->at(2).array()->at(1).dictionary()->value("deep"), Value(true));
}

TEST(PropertyList, BinaryReaderRefusesHostileFiles)
{
    const QByteArray valid = smallBinary();
    ASSERT_EQ(readBinaryPropertyList(valid, nullptr), Value(Array::make({"a", 7})));
    const quint64 size = quint64(valid.size());

    RawBinary cycle;
    // 0xA1 is an array with one reference, and that reference is 0, the array itself.
    cycle.objects = {bytes({0xA1, 0})};
    RawBinary indirectCycle;
    // Object 0 is an array holding object 1, a dictionary whose key is object 2 and whose value is
    // object 0 again. The reader must look at the whole path from the root, not just at the direct
    // parent.
    indirectCycle.objects = {bytes({0xA1, 1}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})};
    RawBinary hugeArray;
    // A low half of 0xF means that the count follows as an integer object. 0x13 announces eight
    // bytes, here 0x10 and seven zeros, which is 2^60. The count must be held against the bytes
    // present before memory is set aside for it.
    hugeArray.objects = {bytes({0xAF, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})};
    RawBinary hugeString;
    hugeString.objects = {bytes({0x5F, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0, 'a'})};
    RawBinary hugeDictionary;
    // 2^59 entries need 2^60 references, because a dictionary lists its keys first and then as
    // many values.
    hugeDictionary.objects = {bytes({0xDF, 0x13, 0x08, 0, 0, 0, 0, 0, 0, 0, 0})};
    RawBinary deep; // 100000 arrays, each holding the next
    // 100000 objects of five bytes need offsets far above 16 bits and references above 65535, so
    // both widths are four bytes.
    deep.offsetSize = 4;
    deep.refSize = 4;
    // Element i refers to i + 1, written as four bytes with the highest first. The last one is
    // 0xA0, an empty array. The reader must stop at its depth limit, since following the chain by
    // recursion could use up the stack.
    for (quint32 i = 0; i < 100000; ++i)
        deep.objects.push_back(i + 1 < 100000 ? bytes({0xA1, int(i + 1) >> 24, (int(i + 1) >> 16) & 0xFF, (int(i + 1) >> 8) & 0xFF, int(i + 1) & 0xFF})
                                               : bytes({0xA0}));
    RawBinary exponential; // each level refers twice to the next: 2^60 values
    // A file of under 300 bytes, without cycles and only 61 levels deep, so neither of those
    // checks catches it. A limit on the total number of values has to.
    for (int i = 0; i < 60; ++i)
        exponential.objects.push_back(bytes({0xA2, i + 1, i + 1}));
    exponential.objects.push_back(bytes({0x10, 1}));
    RawBinary badRef;
    badRef.objects = {bytes({0xA1, 9})};
    RawBinary intKey;
    // The dictionary uses object 1 both as key and as value, and that object is an integer.
    intKey.objects = {bytes({0xD1, 1, 1}), bytes({0x10, 1})};
    RawBinary bigInteger;
    // 0x14 announces 2^4 = 16 bytes. The upper eight hold 1 and the lower eight 0, which makes
    // 2^64, the first value too large for an unsigned 64-bit integer.
    bigInteger.objects = {bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})};
    RawBinary wideInteger;
    // 0x15 announces 2^5 = 32 bytes. The size is refused as such, although the file also has too
    // few bytes.
    wideInteger.objects = {bytes({0x15, 0, 0})};
    RawBinary uid;
    uid.objects = {bytes({0x80, 1})};
    RawBinary set;
    set.objects = {bytes({0xC0})};
    RawBinary countNotInteger;
    // The string's count should be an integer object, but 0x23 is an 8-byte real.
    countNotInteger.objects = {bytes({0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})};
    RawBinary truncatedReal;
    truncatedReal.objects = {bytes({0x23, 0, 0})};
    RawBinary oddUtf16;
    // Two UTF-16 units need four bytes and three are given. The fourth would come from the offset
    // table, which lies outside the object area.
    oddUtf16.objects = {bytes({0x62, 0, 'a', 0})};

    struct Case {
        const char* name;
        QByteArray file;
        const char* error;
    };
    // The patched cases work on the 50 bytes of smallBinary(). Byte size - 35 is entry 0 of the
    // offset table and is set to 240, past the end; byte size - 34 is entry 1 and is set to 16,
    // inside the table itself. The case of 2^60 objects also sets 8-byte references, since
    // one-byte references can tell only 256 objects apart and would be refused on that account, as
    // the case with 300 objects is.
    const Case cases[] = {
        {"empty", QByteArray(), "too short"},
        {"not a property list", QByteArray("hello world, this is text and not a property list"), "does not begin"},
        {"other version", QByteArray("bplist01") + valid.mid(8), "unsupported version"},
        {"header only", QByteArray("bplist00"), "too short"},
        {"offset size 0", patchTrailer(valid, 6, 0, 1), "offset size 0"},
        {"offset size 9", patchTrailer(valid, 6, 9, 1), "offset size 9"},
        {"reference size 0", patchTrailer(valid, 7, 0, 1), "reference size 0"},
        {"no objects", patchTrailer(valid, 8, 0, 8), "no objects"},
        {"2^60 objects", patchTrailer(patchTrailer(valid, 8, 1ULL << 60, 8), 7, 8, 1), "runs past the trailer"},
        {"more objects than references address", patchTrailer(valid, 8, 300, 8), "cannot be told apart"},
        {"top object out of range", patchTrailer(valid, 16, 3, 8), "top object 3"},
        {"table inside the trailer", patchTrailer(valid, 24, size - 20, 8), "offset table offset"},
        {"table inside the header", patchTrailer(valid, 24, 3, 8), "offset table offset"},
        {"table offset 2^64-1", patchTrailer(valid, 24, ~0ULL, 8), "offset table offset"},
        {"object offset past the end", [&] { QByteArray f = valid; f[f.size() - 32 - 3] = char(0xF0); return f; }(), "offset 240 outside the object area"},
        {"object offset in the offset table", [&] { QByteArray f = valid; f[f.size() - 32 - 2] = char(size - 34); return f; }(), "outside the object area"},
        {"reference cycle", cycle.build(), "contains itself"},
        {"indirect reference cycle", indirectCycle.build(), "contains itself"},
        {"array of 2^60", hugeArray.build(), "runs past the end of the object area"},
        {"string of 2^60", hugeString.build(), "runs past the end of the object area"},
        {"dictionary of 2^59", hugeDictionary.build(), "runs past the end of the object area"},
        {"nesting 100000 deep", deep.build(), "deeper than 512"},
        {"exponential sharing", exponential.build(), "too many values"},
        {"reference out of range", badRef.build(), "reference 9"},
        {"integer key", intKey.build(), "not a string"},
        {"integer above 64 bits", bigInteger.build(), "does not fit in 64 bits"},
        {"integer of 32 bytes", wideInteger.build(), "unsupported size"},
        {"UID", uid.build(), "UID"},
        {"set", set.build(), "unsupported marker 0xc0"},
        {"count of wrong type", countNotInteger.build(), "not an integer"},
        {"truncated real", truncatedReal.build(), "runs past"},
        {"odd UTF-16", oddUtf16.build(), "runs past"},
    };
    // A refusal means three things at once: a null value, the prefix that names the format, and
    // the particular cause. The cause shows that the intended check stopped the file and not some
    // other one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const Value v = readBinaryPropertyList(c.file, &error);
        EXPECT_TRUE(v.isNull());
        EXPECT_TRUE(error.startsWith(QLatin1String("binary property list: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

// A large file's long arrays are read by several threads at once: what they make must be
// what one reader makes, for awkward contents and for damaged files alike (the same
// error). The reader of keyed archives reads alone and serves as the reference.
TEST(PropertyList, LargeArraysReadSideBySideGiveWhatOneReaderGives)
{
    const auto readAlone = [](const QByteArray& file, QString* error) { return readBinaryPropertyListWithUIDs(file, error); };

    // A library-like tree: folders of records with odd keys, nested tags, file names that
    // are not UTF-8, lone surrogates, repeated and unique texts, empty containers, nulls'
    // neighbours of every kind.
    auto folders = Array::make();
    for (int f = 0; f < 300; ++f) {
        auto children = Array::make();
        for (int r = 0; r < 12; ++r) {
            // A number that runs from 0 to 3599 across the folders, so texts and values built from
            // it differ from record to record, while those built from n % 3 or n % 6 repeat.
            const int n = f * 12 + r;
            auto tags = Dictionary::make({{"genre", Dictionary::make({{"Tag", "Genre"}, {"Value", n % 3 ? "Drama, Comedy" : "Drama"}})},
                                          {"notes", Dictionary::make({{"Tag", "Notes"}, {"Value", QString("Notes, \"quoted\", \u6771\u4eac, \n%1").arg(n)}})}});
            // "Big" counts down from 2^64-1 and so stays above the int64 range. "Lone" starts with
            // half of a surrogate pair, which has no UTF-8 form but must survive as a UTF-16 unit.
            auto settings = Dictionary::make({{"Unique ID", QString("ID-%1-%2").arg(n).arg(QString(40, QChar(u'x')))},
                                              {"Tags", tags},
                                              {"", "empty key"},
                                              {"\u9375 \u00fc\u00efcode", n},
                                              {"Genre", "Genre"}, // a key that is also a value
                                              {"Lone", QString(QChar(0xD800)) + QString::number(n)},
                                              {"Rating", n % 6},
                                              {"Big", Value((unsigned long long)(~0ULL - quint64(n)))},
                                              {"Real", n * 0.25},
                                              {"Added", Date{1.6e9 + n}},
                                              {"Flag", n % 2 == 0},
                                              {"Empty", Array::make()},
                                              {"Nothing", Dictionary::make()}});
            children->append(Dictionary::make({{"Path", QString("~/Media/F%1/M\u00fcller %2.mp4").arg(f).arg(n)},
                                               {"Path Data", QByteArray("/media/F\xff\xfe/") + QByteArray::number(n)},
                                               {"User Settings", settings}}));
        }
        folders->append(Dictionary::make({{"Name", QString("Folder %1").arg(f)}, {"Children", children}}));
    }
    // One folder of many records too (its records' array is the long one).
    auto many = Array::make();
    // 3000 elements in a single array, against 12 in the children of the other folders, so the
    // long array sits deeper in the tree than "Library" itself.
    for (int r = 0; r < 3000; ++r)
        many->append(Dictionary::make({{"Path", QString("/m/%1").arg(r)}, {"User Settings", Dictionary::make({{"Rating", r % 6}})}}));
    folders->append(Dictionary::make({{"Name", "Many"}, {"Children", many}}));
    const Value tree(Dictionary::make({{"Library", folders}, {"Version", 2}}));
    QString error;
    const QByteArray file = writeBinaryPropertyList(tree, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Protects the purpose of the test: a tree made smaller would fail here instead of passing
    // without reading side by side.
    ASSERT_GT(file.size(), 1 << 20); // large enough to be read side by side

    QString aloneError;
    const Value alone = readAlone(file, &aloneError);
    const Value sideBySide = readBinaryPropertyList(file, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(canonical(sideBySide), canonical(alone));
    EXPECT_EQ(sideBySide, tree);

    // Damaged large files, built object by object: a top array of 300 elements and 1 MB
    // of data after them.
    const auto build = [](const std::function<QByteArray(int element)>& element, std::vector<QByteArray> extra) {
        RawBinary raw;
        // Objects after the 1 MiB blob lie beyond what two-byte offsets can reach. The references
        // are two bytes wide and must stay so, because the top array and pair() encode them by
        // hand.
        raw.offsetSize = 4;
        raw.refSize = 2;
        // 0xAF takes its count from the next object: 0x11 is a two-byte integer and 0x012C is 300.
        // The references that follow run from 1 to 300, as the top array is object 0.
        QByteArray top = bytes({0xAF, 0x11, 0x01, 0x2C}); // 300 references
        for (int i = 0; i < 300; ++i)
            top.append(char((i + 1) >> 8)).append(char((i + 1) & 0xFF));
        raw.objects.push_back(top);
        for (int i = 0; i < 300; ++i)
            raw.objects.push_back(element(i));
        // 0x4F is data with a separate count and 0x12 a four-byte integer: 0x00100000 is 1048576,
        // which is the 1 << 20 bytes appended next.
        QByteArray blob = bytes({0x4F, 0x12, 0x00, 0x10, 0x00, 0x00});
        blob.append(QByteArray(1 << 20, 'z'));
        raw.objects.push_back(blob);
        for (QByteArray& o : extra)
            raw.objects.push_back(std::move(o));
        return raw.build();
    };
    // Follows from the order in build(): the top array is 0, the elements are 1 to 300, the blob
    // is 301 and the extras start at 302. A change in the number of elements moves both.
    const int blobRef = 301, firstExtra = 302;
    // Each element is an array of the blob and (for some) one more object.
    const auto pair = [](int a, int b) { return bytes({0xA2, a >> 8, a & 0xFF, b >> 8, b & 0xFF}); };
    // A shared tree 2^14 values wide: each element alone stays within the budget, all
    // of them together do not.
    std::vector<QByteArray> wide;
    // Extra number k refers twice to number k + 1, and the last one is the integer 1. A full
    // expansion has 2^14 = 16384 integers and 16383 arrays, so 300 elements together come to
    // nearly ten million values.
    for (int level = 0; level < 14; ++level)
        wide.push_back(pair(firstExtra + level + 1, firstExtra + level + 1));
    wide.push_back(bytes({0x10, 1}));
    struct Case {
        const char* name;
        QByteArray file;
        const char* error; // null: reads
    };
    // The damage sits in the middle of the array, at elements 123, 200 and 250, away from the
    // first one read. In the case of the key, 0xD1 is followed by the key reference, which names
    // the blob, and then by object 1 as the value.
    const Case cases[] = {
        {"valid", build([&](int) { return pair(blobRef, blobRef); }, {}), nullptr},
        {"an element refers to the array that holds it", build([&](int i) { return pair(blobRef, i == 200 ? 0 : blobRef); }, {}), "contains itself"},
        {"an element refers past the objects", build([&](int i) { return pair(blobRef, i == 250 ? 9999 : blobRef); }, {}), "reference 9999"},
        {"an element's key is no string", build([&](int i) { return i == 123 ? bytes({0xD1, blobRef >> 8, blobRef & 0xFF, 0, 1}) : pair(blobRef, blobRef); }, {}),
         "not a string"},
        {"the elements together expand too far", build([&](int) { return pair(blobRef, firstExtra); }, wide), "too many values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), 1 << 20);
        QString expected, got;
        const Value reference = readAlone(c.file, &expected);
        const Value read = readBinaryPropertyList(c.file, &got);
        // Compares the complete messages, so reading with several threads may not change how the
        // damage is reported. Only after that is the expected cause looked for.
        EXPECT_EQ(got, expected);
        EXPECT_EQ(read, reference);
        if (c.error) {
            EXPECT_TRUE(read.isNull());
            EXPECT_TRUE(got.contains(QLatin1String(c.error))) << got.toStdString();
        } else {
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
            ASSERT_TRUE(read.isArray());
            EXPECT_EQ(read.array()->count(), 300);
        }
    }
}

TEST(PropertyList, BinaryReaderAcceptsWhatOtherWritersProduce)
{
    RawBinary shared; // one array referred to twice, one string key shared
    // 0xD2 lists the keys 3 and 4 and then the values 1 and 1, which gives {a: [5], b: [5]} with
    // one array object behind both values.
    shared.objects = {bytes({0xD2, 3, 4, 1, 1}), bytes({0xA1, 2}), bytes({0x10, 5}), bytes({0x51, 'a'}), bytes({0x51, 'b'})};
    RawBinary misc;
    // The top array refers to the six objects after it in order, one for each encoding. Integers
    // of four bytes are read as unsigned, so 0xFFFFFFFF is 4294967295, while the 16-byte form
    // carries a sign and can give -2.
    misc.objects = {bytes({0xA6, 1, 2, 3, 4, 5, 6}),
                    bytes({0x22, 0x3F, 0xC0, 0, 0}),                                  // 1.5 as a 4-byte real
                    bytes({0x53, 'c', 0xE9, 'z'}),                                    // 8-bit "ASCII" read as Latin-1
                    bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00}),                             // a surrogate pair
                    bytes({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), // -2
                    bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}),                            // 4 bytes are unsigned
                    bytes({0x4F, 0x10, 0x02, 0xAB, 0xCD})};                           // data with a separate count
    struct Case {
        const char* name;
        QByteArray file;
        Value expected;
    };
    const Case cases[] = {
        {"shared objects", shared.build(), Value(Dictionary::make({{"a", Array::make({5})}, {"b", Array::make({5})}}))},
        {"other encodings", misc.build(),
         Value(Array::make({1.5, QString::fromUtf8("c\xC3\xA9z"), QString::fromUtf8("\xF0\x9F\x98\x80"), -2, 4294967295LL, QByteArray("\xAB\xCD")}))},
        {"bare integer", [] { RawBinary b; b.objects = {bytes({0x10, 42})}; return b.build(); }(), Value(42)},
        // The null object is an absent value: its dictionary entry and array element go.
        {"null objects", [] {
             RawBinary b;
             // The keys are "a" and "b", the values objects 3 and 4. Object 3 is null, so "a"
             // disappears; object 4 is the array 5, 3, 5, which loses its middle element and
             // becomes [7, 7].
             b.objects = {bytes({0xD2, 1, 2, 3, 4}), bytes({0x51, 'a'}), bytes({0x51, 'b'}), bytes({0x00}), bytes({0xA3, 5, 3, 5}), bytes({0x10, 7})};
             return b.build();
         }(),
         Value(Dictionary::make({{"b", Array::make({7, 7})}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const Value v = readBinaryPropertyList(c.file, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // Compared as canonical text so that types count as well: an integer read as a real would
        // print with another letter.
        EXPECT_EQ(canonical(v), canonical(c.expected));
    }
    // A shared container becomes two separate containers: changing one leaves the other.
    const Value v = readBinaryPropertyList(shared.build(), nullptr);
    EXPECT_NE(v.dictionary()->value("a").array(), v.dictionary()->value("b").array());
}

TEST(PropertyList, DamagedFilesGiveErrorsNotCrashes)
{
    DictionaryPtr d = Dictionary::make({{"name", "Movie"}, {"rating", 3}, {"added", Date{1.5e9}}, {"size", 1e10},
                                        {"tags", Array::make({"a", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), true})},
                                        {"blob", QByteArray("\x01\x02\x03")}, {"big", 1ULL << 63}});
    for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "XML");
        const QByteArray file = writePropertyList(Value(d), format);
        ASSERT_FALSE(file.isEmpty());
        // An XML file is complete once its end tag is, so a prefix that lacks just the trailing
        // newline may read without error. The tag is 8 characters long, hence closing + 8 below.
        const qsizetype closing = file.lastIndexOf("</plist>");
        for (qsizetype n = 0; n < file.size(); ++n) {
            // Short prefixes of "bplist00" are valid text property lists: read each
            // with its own reader.
            QString error;
            const Value v = format == PropertyListFormat::Binary ? readBinaryPropertyList(file.left(n), &error)
                                                                 : readXMLPropertyList(file.left(n), &error);
            if (format == PropertyListFormat::Binary || n < closing + 8) {
                EXPECT_FALSE(error.isEmpty()) << "prefix of " << n << " bytes";
            }
            // Value and error must agree at each length: either a value and no error, or null and
            // an error.
            EXPECT_EQ(v.isNull(), !error.isEmpty());
        }
        // Every single bit flipped: whatever reads must also write and read back.
        int accepted = 0;
        // Bit / 8 chooses the byte and bit % 8 the bit in it. The damaged copy is made afresh each
        // time, so exactly one bit differs from the good file.
        for (qsizetype bit = 0; bit < file.size() * 8; ++bit) {
            QByteArray damaged = file;
            damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
            // Goes through format detection, since a flipped bit near the start can make the file
            // look like another format.
            const PropertyListReadResult r = readPropertyList(damaged);
            if (!r.ok())
                continue;
            ++accepted;
            QString error;
            // Written as binary whichever format was read, because binary can hold control
            // characters and lone surrogates that the XML writer refuses.
            const QByteArray again = writeBinaryPropertyList(r.value, &error);
            ASSERT_FALSE(again.isEmpty()) << error.toStdString();
            const Value back = readBinaryPropertyList(again, &error);
            // A flipped bit can turn a real into a NaN, which is not equal to itself; canonical()
            // compares the bits and is not affected.
            EXPECT_EQ(canonical(back), canonical(r.value));
        }
        // Some flips, such as one in a letter of a string, leave a readable file. With none
        // accepted, the checks on writing again would never have run.
        EXPECT_GT(accepted, 0);
    }
    // Random damage with a fixed seed, several bytes at a time.
    const QByteArray file = writeBinaryPropertyList(Value(d));
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    QRandomGenerator random(20261209);
    for (int round = 0; round < 20000; ++round) {
        QByteArray damaged = file;
        // The four positions may coincide and a byte may get its old value back, so a round can
        // leave the file readable. The check below therefore asks only that value and error agree.
        for (int k = 0; k < 4; ++k)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        QString error;
        const Value v = readBinaryPropertyList(damaged, &error);
        EXPECT_EQ(v.isNull(), !error.isEmpty());
    }
}

TEST(PropertyList, XMLReaderRefusesHostileDocuments)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    const QByteArray billionLaughs = "<?xml version=\"1.0\"?>\n"
                                     "<!DOCTYPE lolz [\n"
                                     " <!ENTITY lol \"lol\">\n"
                                     " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                     " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                                     " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
                                     " <!ENTITY lol9 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
                                     "]>\n"
                                     "<plist version=\"1.0\"><string>&lol9;</string></plist>\n";
    const QByteArray externalEntity = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
                                      "<plist><string>&xxe;</string></plist>";
    QByteArray deep = head;
    // An opening tag has 7 characters, so 512 of them fill 3584 columns and the 513th begins at
    // column 3585, the position expected below. No end tags are needed, as the reader must stop
    // long before the end.
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    struct Case {
        const char* name;
        QByteArray document;
        const char* error;
    };
    const Case cases[] = {
        {"billion laughs", billionLaughs, "line 9, column 30: unknown entity &lol9;"},
        {"external entity", externalEntity, "unknown entity &xxe;"},
        {"100000 deep", deep, "line 3, column 3585: containers nest deeper than 512 levels"},
        {"unclosed string", head + "<string>abc", "line 3, column 1: <string> is not closed"},
        {"unclosed dictionary", head + "<dict><key>a</key><string>b</string>", "unexpected end of the document"},
        {"mismatched end tag", head + "<array></dict></plist>", "<array> is closed by </dict>"},
        {"wrong end of string", head + "<string>a</key></plist>", "<string> is closed by </key>"},
        {"integer with letters", head + "<integer>12x</integer></plist>", "\"12x\" is not an integer"},
        {"empty integer", head + "<integer></integer></plist>", "is not an integer"},
        {"integer above 2^64", head + "<integer>18446744073709551616</integer></plist>", "does not fit in 64 bits"},
        {"integer below -2^63", head + "<integer>-9223372036854775809</integer></plist>", "does not fit in 64 bits"},
        {"fraction as integer", head + "<integer>1.5</integer></plist>", "is not an integer"},
        {"bad real", head + "<real>1.2.3</real></plist>", "is not a real number"},
        {"bad date", head + "<date>2020-13-01T00:00:00Z</date></plist>", "is not a date"},
        {"date without zone", head + "<date>2020-01-01T00:00:00</date></plist>", "is not a date"},
        {"bad base64", head + "<data>@@@@</data></plist>", "base64"},
        {"key without value", head + "<dict><key>a</key></dict></plist>", "key \"a\" has no value"},
        {"value without key", head + "<dict><string>a</string></dict></plist>", "without a <key>"},
        {"text in a dictionary", head + "<dict>oops<key>a</key><true/></dict></plist>", "unexpected text inside <dict>"},
        {"two values", head + "<true/><false/></plist>", "more than one value"},
        {"content after the end", head + "<true/></plist><true/>", "unexpected content after the property list"},
        {"unknown element", head + "<foo/></plist>", "unknown element <foo>"},
        {"key outside a dictionary", head + "<key>a</key></plist>", "<key> outside a dictionary"},
        {"element inside a string", head + "<string>a<b/></string></plist>", "unexpected element <b> inside <string>"},
        {"text in true", head + "<true>yes</true></plist>", "<true> holds text"},
        {"bare ampersand", head + "<string>a & b</string></plist>", "'&' that does not begin"},
        {"character reference 0", head + "<string>&#0;</string></plist>", "invalid character reference"},
        {"surrogate reference", head + "<string>&#xD800;</string></plist>", "invalid character reference"},
        {"invalid UTF-8", head + "<string>\xC3\x28</string></plist>", "line 3, column 9: the text is not valid UTF-8"},
        {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>", "unsupported encoding"},
        {"unterminated comment", head + "<!-- <true/></plist>", "unterminated comment"},
        {"empty plist", head + "</plist>", "holds no value"},
        {"no elements", "<?xml version=\"1.0\"?>\n", "holds no property list"},
    };
    // The prefix ends in "line ", so an error without a position fails even if it names the right
    // cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const Value v = readXMLPropertyList(c.document, &error);
        EXPECT_TRUE(v.isNull());
        EXPECT_TRUE(error.startsWith(QLatin1String("XML property list, line "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

TEST(PropertyList, XMLReaderReadsTheWholeFormat)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    struct Case {
        const char* name;
        QByteArray document;
        Value expected;
    };
    // A raw line end becomes a newline, but &#13; stays a carriage return, so "a\r\nb\rc&#13;"
    // reads as "a\nb\nc\r". Inside CDATA, &amp; is plain text and keeps its five characters. In
    // the last case the "]" within a comment must not be taken for the end of the DOCTYPE's inner
    // part.
    const Case cases[] = {
        {"references", head + "<string>&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#x000000000041;</string></plist>", Value(QString::fromUtf8("&<>\"'A\xF0\x9F\x98\x80" "A"))},
        {"CDATA and comments", head + "<string>a<![CDATA[<b>&amp;]]>c<!-- x -->d</string></plist>", Value("a<b>&amp;cd")},
        {"line ends", head + "<string>a\r\nb\rc&#13;</string></plist>", Value("a\nb\nc\r")},
        {"whitespace kept in strings", head + "<string>  two  words \n</string></plist>", Value("  two  words \n")},
        {"integers", head + "<array><integer>0x1F</integer><integer> 42 </integer><integer>-9223372036854775808</integer>"
                            "<integer>18446744073709551615</integer><integer>+7</integer></array></plist>",
         Value(Array::make({31, 42, std::numeric_limits<qint64>::min(), std::numeric_limits<quint64>::max(), 7}))},
        {"reals", head + "<array><real>1e300</real><real> 2.5 </real><real>-0.0</real><real>+infinity</real><real>-inf</real><real>7</real></array></plist>",
         Value(Array::make({1e300, 2.5, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 7.0}))},
        {"booleans", head + "<array><true/><false/><true></true></array></plist>", Value(Array::make({true, false, true}))},
        {"dates", head + "<array><date>2001-01-01T00:00:00Z</date><date>1969-12-31T23:59:59Z</date><date>2004-02-29Z</date></array></plist>",
         Value(Array::make({Date::fromReferenceDate(0), Date{-1}, Date{1078012800}}))},
        {"data", head + "<data>\n\tAAEC\n\t/w==\n</data></plist>", Value(QByteArray("\x00\x01\x02\xff", 4))},
        {"empty elements", head + "<array><string/><data/><dict/><array/><string></string></array></plist>",
         Value(Array::make({"", QByteArray(), Dictionary::make(), Array::make(), ""}))},
        {"duplicate keys: the last wins", head + "<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict></plist>",
         Value(Dictionary::make({{"a", 2}}))},
        {"no plist element", "<dict><key>a</key><integer>1</integer></dict>", Value(Dictionary::make({{"a", 1}}))},
        {"BOM, comments and attributes", "\xEF\xBB\xBF \n<?xml version='1.0'?><!-- c --><!DOCTYPE plist SYSTEM \"http://127.0.0.1:1/x.dtd\">"
                                          "<plist version=\"1.0\" note='a>b'><!-- c --><true/><!-- c --></plist><!-- c -->\n",
         Value(true)},
        {"parameter entities are never loaded", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p; <!-- ] -->]>"
                                                  "<plist><string>ok</string></plist>",
         Value("ok")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const Value v = readXMLPropertyList(c.document, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(canonical(v), canonical(c.expected));
    }
    QString error;
    // Kept apart from the table because a NaN has many bit patterns and is unequal to itself, so
    // neither canonical() nor == would be a dependable check.
    EXPECT_TRUE(std::isnan(readXMLPropertyList(head + "<real>nan</real></plist>", &error).real()));
}

TEST(PropertyList, XMLWriterOutputLooksLikeThePlatforms)
{
    // The entries are given with "b" before "a", yet the output must be sorted. The key U+00E9
    // comes last because its code lies above the ASCII letters.
    const Value v(Dictionary::make({{"b", Array::make({1, "x&y<z>"})},
                                    {"a", Dictionary::make()},
                                    {"c", Array::make()},
                                    {"d", QByteArray("\x00\x01\x02", 3)},
                                    {"e", true},
                                    {"f", 1.5},
                                    {"g", Date::fromReferenceDate(0)},
                                    {QString::fromUtf8("\xC3\xA9"), -3}}));
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n"
                                "<dict>\n"
                                "\t<key>a</key>\n"
                                "\t<dict/>\n"
                                "\t<key>b</key>\n"
                                "\t<array>\n"
                                "\t\t<integer>1</integer>\n"
                                "\t\t<string>x&amp;y&lt;z&gt;</string>\n"
                                "\t</array>\n"
                                "\t<key>c</key>\n"
                                "\t<array/>\n"
                                "\t<key>d</key>\n"
                                "\t<data>\n"
                                "\tAAEC\n"
                                "\t</data>\n"
                                "\t<key>e</key>\n"
                                "\t<true/>\n"
                                "\t<key>f</key>\n"
                                "\t<real>1.5</real>\n"
                                "\t<key>g</key>\n"
                                "\t<date>2001-01-01T00:00:00Z</date>\n"
                                "\t<key>\xC3\xA9</key>\n"
                                "\t<integer>-3</integer>\n"
                                "</dict>\n"
                                "</plist>\n";
    // Compared byte for byte, so tabs, line ends, empty element forms and the DOCTYPE count too.
    // As std::string, gtest can show the difference as readable text.
    EXPECT_EQ(writeXMLPropertyList(v).toStdString(), expected.toStdString());
}

TEST(PropertyList, OpenStepReader)
{
    struct Case {
        const char* name;
        QByteArray text;
        Value expected;
    };
    // This format has no numbers or booleans, so 1.5 and -2 stay strings. In the escapes, octal
    // 101 is "A", while octal 351 (0xE9) gives U+00D8 and not the U+00E9 of Latin-1; "\\q" is no
    // known escape and gives the letter itself.
    const Case cases[] = {
        {"dictionary", "{ key = value; \"quoted key\" = \"a\\nb\\t\\\"c\\\"\\\\\"; list = (a, \"b\", <0102 ff>); nested = { x = ( ); }; }",
         Value(Dictionary::make({{"key", "value"},
                                 {"quoted key", "a\nb\t\"c\"\\"},
                                 {"list", Array::make({"a", "b", QByteArray("\x01\x02\xff", 3)})},
                                 {"nested", Dictionary::make({{"x", Array::make()}})}}))},
        {"trailing comma", "( a, b, )", Value(Array::make({"a", "b"}))},
        {"comments", "// leading\n{ /* inside */ a = b; // after\n}", Value(Dictionary::make({{"a", "b"}}))},
        {"escapes", "\"\\U00e9\\u263A \\101\\351 \\' \\q\"", Value(QString::fromUtf8("\xC3\xA9\xE2\x98\xBA A\xC3\x98 ' q"))},
        {"numbers stay text", "( 1.5, -2, /usr/bin:x, $a_b )", Value(Array::make({"1.5", "-2", "/usr/bin:x", "$a_b"}))},
        {"single quotes", "'it\"s'", Value("it\"s")},
        {"quoted newline", "\"two\nlines\"", Value("two\nlines")},
        {"BOM", "\xEF\xBB\xBF{}", Value(Dictionary::make())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const Value v = readOpenStepPropertyList(c.text, &error);
        if (c.expected.isNull()) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(canonical(v), canonical(c.expected));
    }

    const struct {
        const char* name;
        QByteArray text;
        const char* error;
    } bad[] = {
        {"missing semicolon", "{ a = b }", "line 1: unexpected '}'; expected ';' after the value of \"a\""},
        {"unterminated dictionary", "{\n a = b;\n", "line 1: unterminated dictionary"},
        {"missing comma", "( a b )", "expected ',' or ')'"},
        {"bad hex", "<0g>", "'g' in data is not a hexadecimal digit"},
        {"odd hex", "<012>", "odd number"},
        {"unterminated string", "(\n\"abc)", "line 2: unterminated quoted string"},
        {"deep", QByteArray(100000, '('), "deeper than 512"},
        {"container key", "{ (a) = b; }", "key is not a string"},
        {"empty", "  // nothing\n", "holds no property list"},
        {"trailing text", "a b", "unexpected text after"},
        {"unterminated comment", "/* x", "unterminated comment"},
        {"error on line 3", "{\n a = b;\n c = ;\n}", "line 3: unexpected ';'"},
        {"invalid UTF-8", "\"\xFF\"", "not valid UTF-8"},
        {"bad octal", "\"\\777\"", "above \\377"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(readOpenStepPropertyList(c.text, &error).isNull());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

TEST(PropertyList, FormatDetectionAndFiles)
{
    const Value v(Dictionary::make({{"a", 1}}));
    // The format is detected from the content alone, even behind a byte order mark and white
    // space, or when the XML declaration is absent.
    const struct {
        QByteArray bytes;
        PropertyListFormat format;
    } cases[] = {
        {writeBinaryPropertyList(v), PropertyListFormat::Binary},
        {writeXMLPropertyList(v), PropertyListFormat::XML},
        {"\xEF\xBB\xBF\n  <plist><dict><key>a</key><integer>1</integer></dict></plist>", PropertyListFormat::XML},
        {"<!DOCTYPE plist><plist><dict><key>a</key><integer>1</integer></dict></plist>", PropertyListFormat::XML},
        {"{ a = 1; }", PropertyListFormat::OpenStep},
    };
    for (const auto& c : cases) {
        const PropertyListReadResult r = readPropertyList(c.bytes);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.format, c.format);
        // In OpenStep text the 1 is a string, so the result is not equal to the dictionary with
        // the integer 1.
        if (c.format != PropertyListFormat::OpenStep) {
            EXPECT_EQ(r.value, v);
        }
    }
    EXPECT_FALSE(readPropertyList(QByteArray()).ok());

    const QString path = tempPath("file.plist");
    testsupport::writeFile(path, writeBinaryPropertyList(v));
    PropertyListReadResult r = readPropertyListFile(path);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, v);

    r = readPropertyListFile(tempPath("missing.plist"));
    EXPECT_TRUE(r.value.isNull());
    // The message has to name the file it could not read, with the path in angle brackets.
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("cannot read <%1>").arg(tempPath("missing.plist")))) << r.error.toStdString();

    // The first bytes choose the binary reader although the rest is no valid file, so the error
    // must come from that reader and not from an attempt to read it as text.
    testsupport::writeFile(tempPath("bad.plist"), "bplist00 broken");
    r = readPropertyListFile(tempPath("bad.plist"));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QLatin1String("binary property list"))) << r.error.toStdString();

    // A directory instead of a file must give an error too, not an empty document.
    r = readPropertyListFile(testsupport::testHome());
    EXPECT_FALSE(r.ok());

    // A file above 2 GiB is refused before anything is read (a sparse file costs no disk).
    QFile huge(tempPath("huge.plist"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte above 2^31. The qint64 factor comes first because the product would overflow an
    // int. If the file system does not allow a file of this size, resize() returns false and the
    // check is left out.
    if (huge.resize(qint64(2) * 1024 * 1024 * 1024 + 1)) {
        // Closed before reading, so the reader opens the file by name with no writer still holding
        // it.
        huge.close();
        r = readPropertyListFile(huge.fileName());
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(QLatin1String("too large"))) << r.error.toStdString();
    }
    // Runs on both paths, whether or not the file could be enlarged, so that it does not stay in
    // the temporary directory.
    huge.remove();
}
