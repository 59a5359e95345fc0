// Keyed archives of plain values, as very old versions stored a few settings.
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::Value;

namespace {

// A binary keyed archive of {"View": {"A": "{{0, 40}, {100, 50}}"}, "List": {"B": (a mutable
// string) "{{0, 220}, {600, 300}}"}}, made by another writer.
const char* const kArchiveHex =
    "62706c6973743030d401020304050633365924617263686976657258246f626a656374735424746f70582476657273696f6e5f100f4e534b"
    "657965644172636869766572ac07081314151b1c1d242a2b2f55246e756c6cd3090a0b0c0d105624636c617373574e532e6b6579735a4e53"
    "2e6f626a656374738007a20e0f80028003a21112800480085456696577544c697374d3090a0b1617198007a1188005a11a800651415f1014"
    "7b7b302c2034307d2c207b3130302c2035307d7dd21e1f20215824636c61737365735a24636c6173736e616d65a32122235f10134e534d75"
    "7461626c6544696374696f6e6172795c4e5344696374696f6e617279584e534f626a656374d3090a0b2526288007a1278009a129800a5142"
    "d2092c2d2e594e532e737472696e67800b5f10167b7b302c203232307d2c207b3630302c203330307d7dd21e1f3031a33132235f100f4e53"
    "4d757461626c65537472696e67584e53537472696e67d1343554726f6f74800112000186a000080011001b002400290032004400510057"
    "005e0065006d0078007a007d007f0081008400860088008d00920099009b009d009f00a100a300a500bc00c100ca00d500d900ef00fc0105"
    "010c010e01100112011401160118011d0127012901420147014b015d01660169016e0170000000000000020100000000000000370000000000"
    "0000000000000000000175";

// Each call decodes the text into a new array, so a test can damage its own copy without touching
// another's.
QByteArray archive()
{
    return QByteArray::fromHex(kArchiveHex);
}

} // namespace

TEST(KeyedArchive, ReadsDictionariesAndStringsOfABinaryArchive)
{
    QString error;
    // The reader follows the archive's references, so the result is plain nested dictionaries and
    // strings. The value in List was archived as a mutable string object and still arrives as an
    // ordinary string.
    const Value root = platform::unarchiveKeyedObject(archive(), &error);
    ASSERT_TRUE(root.isDictionary()) << error.toStdString();
    EXPECT_EQ(root.dictionary()->value(QStringLiteral("View")).dictionary()->value(QStringLiteral("A")).string(),
              QStringLiteral("{{0, 40}, {100, 50}}"));
    EXPECT_EQ(root.dictionary()->value(QStringLiteral("List")).dictionary()->value(QStringLiteral("B")).string(),
              QStringLiteral("{{0, 220}, {600, 300}}"));
    // A plain property list reader still refuses the UIDs.
    EXPECT_TRUE(platform::readBinaryPropertyList(archive(), &error).isNull());
    // The bytes are a well-formed property list, but references mean something only to the archive
    // reader, so the plain reader must fail with a message.
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeyedArchive, WhatIsNoArchiveOfPlainValuesGivesNothing)
{
    // Overwrites the first place where the text is found with one of the same length. The length
    // matters: a binary property list finds its objects through byte offsets, so a longer or
    // shorter text would break the file itself and the intended case would not be reached.
    auto changed = [](const char* from, const char* to) {
        QByteArray data = archive();
        const qsizetype at = data.indexOf(from);
        EXPECT_GE(at, 0) << from;
        data.replace(at, qsizetype(std::strlen(to)), to);
        return data;
    };
    // The cases go from no property list at all to a well-formed one with a bad reference. Cutting
    // at 200 bytes loses the offset table and trailer at the end. In the last case the root points
    // to object 7 while the list holds just one.
    const QByteArray cases[] = {
        QByteArray("old archive"),
        changed("NSMutableDictionary", "NSMutableDictionarX"), // a class that is not read
        changed("$top", "$toq"),                               // no root
        archive().left(200),                                   // cut short
        platform::writeXMLPropertyList(Value(platform::Dictionary::make(
            {{QStringLiteral("$objects"), Value(platform::Array::make({Value(QStringLiteral("$null"))}))},
             {QStringLiteral("$top"),
              Value(platform::Dictionary::make({{QStringLiteral("root"), Value(platform::Dictionary::make({{QStringLiteral("CF$UID"), Value(7)}}))}}))}}))),
    };
    for (const QByteArray& data : cases) {
        // The error is new for each case, so a message left by an earlier one cannot hide a silent
        // failure.
        QString error;
        EXPECT_TRUE(platform::unarchiveKeyedObject(data, &error).isNull()) << data.left(40).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}
