// The AES and FF1 permutation against their standards' published samples and on whole spaces.
#include "aes128.h"
#include "ff1.h"
#include "random_source.h"

#include <QTest>

#include <cstring>
#include <vector>

namespace
{

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// The copy takes key.size() bytes with no check of the length, so the argument must hold at least
// that many. The callers pass 32 hex digits, which are 16 bytes.
Aes128::Key keyOf(const QByteArray &bytes)
{
    Aes128::Key key{};
    std::memcpy(key.data(), bytes.constData(), key.size());
    return key;
}

// __int128 is a compiler extension rather than standard C++; __extension__ keeps pedantic builds
// from warning about it.
__extension__ typedef unsigned __int128 u128;

// A digit's value is its place in this string, so '7' is 7 and 'a' is 10. halvesOf() and textOf()
// both rely on that order, and letters must be lower case.
constexpr char kDigits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The halves of a string of digits, as FF1 reads them.
Ff1::Halves halvesOf(const QByteArray &text, unsigned radix)
{
    // With an odd length the second half gets the extra digit: 19 digits split into 9 for a and 10
    // for b.
    const int u = text.size() / 2;
    Ff1::Halves x{0, 0};
    for (int i = 0; i < text.size(); ++i) {
        // The distance from the start of the table is the digit's value. Each character must be in
        // the table, as strchr gives null for others.
        const std::uint64_t digit = std::uint64_t(std::strchr(kDigits36, text[i]) - kDigits36);
        std::uint64_t &half = i < u ? x.a : x.b;
        // The most significant digit comes first. In radix 10, "0123456789" gives a = 1234 and b =
        // 56789; the leading zero leaves no trace in a, so textOf() has to be told the number of
        // digits.
        half = half * radix + digit;
    }
    return x;
}

// The inverse of halvesOf(). It writes each half from its last digit backwards and uses up its own
// copy of x. Places that the divisions leave at zero still get a '0', so a = 1234 over five places
// reads "01234".
QByteArray textOf(Ff1::Halves x, unsigned radix, int digits)
{
    const int u = digits / 2;
    QByteArray text(digits, '0');
    // The test comes before the decrement, so i runs from digits - 1 down to u.
    for (int i = digits; i-- > u;) {
        text[i] = kDigits36[x.b % radix];
        x.b /= radix;
    }
    for (int i = u; i-- > 0;) {
        text[i] = kDigits36[x.a % radix];
        x.a /= radix;
    }
    return text;
}

} // namespace

// QTest's columns and QFETCH carry values as QVariant, which needs this declaration. It has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Aes128::Instructions)

class tst_Ff1 : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, skipped and failed ones too. The limit is static, so
    // without this a row's choice would carry over into the tests that set none, such as
    // wholeSpaceOnce().
    void cleanup() { Aes128::limitTo(Aes128::Instructions::Vector512); }
    void aesVector_data();
    void aesVector();
    void nistSamples_data();
    void nistSamples();
    void reduceMatchesDivision();
    void wideRoundsMatchNarrow_data();
    void wideRoundsMatchNarrow();
    void wholeSpaceOnce_data();
    void wholeSpaceOnce();
    void inverseOfLongCodes();
    void decipheringBelowABound_data();
    void decipheringBelowABound();
};

// Rows for each set of instructions AES runs on: the 512-bit vector ones, the 256-bit
// ones, AES-NI alone, and libgcrypt (processors without AES instructions).
void addInstructions()
{
    QTest::addColumn<Aes128::Instructions>("instructions");
    QTest::newRow("vector") << Aes128::Instructions::Vector512;
    QTest::newRow("256-bit vector") << Aes128::Instructions::Vector256;
    QTest::newRow("AES-NI") << Aes128::Instructions::AesNi;
    QTest::newRow("library") << Aes128::Instructions::Library;
}

// Makes new Aes128s take these instructions, or skips where this processor lacks them.
#define USE_INSTRUCTIONS(instructions)                                                             \
    do {                                                                                           \
        if (Aes128::fastestInstructions() > (instructions))                                        \
            QSKIP("this processor lacks these instructions");                                      \
        Aes128::limitTo(instructions);                                                             \
    } while (false)

void tst_Ff1::aesVector_data()
{
    addInstructions();
}

void tst_Ff1::aesVector()
{
    QFETCH(Aes128::Instructions, instructions);
    // This must come before the Aes128 is built, since the limit acts on new objects. It must also
    // stand in the test function itself, because QSKIP works by returning from the function it is
    // written in. The comparison relies on the enumerators running from the fastest set to the
    // slowest.
    USE_INSTRUCTIONS(instructions);
    // FIPS-197, appendix C.1; as many blocks as take every path.
    const Aes128 aes(keyOf(fromHex("000102030405060708090a0b0c0d0e0f")));
    const QByteArray plain = fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // The counts fall on multiples of 8 and beside them: 7 and 8, 64 and 65, 71 and 72. Others
    // leave a remainder after larger groups, such as 99 = 64 + 32 + 3.
    for (std::size_t blocks : {1, 7, 8, 33, 64, 65, 71, 72, 99, 104}) {
        std::vector<std::uint8_t> data(blocks * 16);
        for (std::size_t i = 0; i < blocks; ++i)
            std::memcpy(&data[i * 16], plain.constData(), 16);
        // Input and output are the same buffer, so this covers encrypting in place. A block that
        // was left out would still hold the plaintext and fail the comparison below.
        aes.encrypt(data.data(), data.data(), blocks);
        for (std::size_t i = 0; i < blocks; ++i)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&data[i * 16]), 16), cipher);
    }
}

void tst_Ff1::nistSamples_data()
{
    // The rows below stream their values in the order of these columns, while QFETCH finds them by
    // name and type.
    QTest::addColumn<QByteArray>("tweak");
    QTest::addColumn<Aes128::Instructions>("instructions");
    QTest::addColumn<unsigned>("radix");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // NIST SP 800-38G's FF1 samples with AES-128.
    const std::pair<Aes128::Instructions, const char *> ways[] = {
        {Aes128::Instructions::Vector512, "vector"},
        {Aes128::Instructions::Vector256, "256-bit"},
        {Aes128::Instructions::AesNi, "AES-NI"},
        {Aes128::Instructions::Library, "library"}};
    // The name of the instructions goes into each row's tag, so that the twelve rows can be told
    // apart and run singly.
    for (const auto &[way, name] : ways) {
        QTest::addRow("sample 1, %s", name)
            << QByteArray() << way << 10u << QByteArray("0123456789") << QByteArray("2433477484");
        QTest::addRow("sample 2, %s", name) << fromHex("39383736353433323130") << way << 10u
                                            << QByteArray("0123456789") << QByteArray("6124200773");
        QTest::addRow("sample 3, %s", name)
            << fromHex("3737373770717273373737") << way << 36u << QByteArray("0123456789abcdefghi")
            << QByteArray("a9tv40mll9kdu509eum");
    }
}

void tst_Ff1::nistSamples()
{
    QFETCH(QByteArray, tweak);
    QFETCH(Aes128::Instructions, instructions);
    QFETCH(unsigned, radix);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    USE_INSTRUCTIONS(instructions);
    // The tweak is passed as a view of the QByteArray's bytes, which live until the function
    // returns. For sample 1 the view has length zero.
    const Ff1 ff1(keyOf(fromHex("2B7E151628AED2A6ABF7158809CF4F3C")), radix, plain.size(),
                  std::string_view(tweak.constData(), std::size_t(tweak.size())));
    // Enough copies to fill the wide rounds, and one more.
    std::vector<Ff1::Halves> x(33, halvesOf(plain, radix));
    // The array is enciphered in place, and the decryption below starts from this result, already
    // checked against the sample.
    ff1.encrypt(x.data(), x.size());
    for (const Ff1::Halves &y : x)
        QCOMPARE(textOf(y, radix, plain.size()), cipher);
    ff1.decrypt(x.data(), x.size());
    for (const Ff1::Halves &y : x)
        QCOMPARE(textOf(y, radix, plain.size()), plain);
}

void tst_Ff1::reduceMatchesDivision()
{
    RandomSource random(RandomSource::Key{7});
    const auto values = [&random] { return random.nextWord(); };
    // The moduli run from the smallest useful one to the largest 64-bit value, with powers of two
    // and numbers between them.
    for (std::uint64_t m : {std::uint64_t(2), std::uint64_t(3), std::uint64_t(1000000),
                            std::uint64_t(1) << 32, std::uint64_t(2821109907456), // 36^8
                            std::uint64_t(4738381338321616896u),                  // 36^12
                            std::uint64_t(1) << 63, ~std::uint64_t(0)}) {
        Ff1::Modulus modulus;
        modulus.set(m);
        for (int i = 0; i < 20000; ++i) {
            // The high word stays below 2^32, so y is below 2^96. The first four turns take the
            // corners: high is 0 for i = 0 and 1, and 0xffffffff for 2 and 3, while odd turns set
            // every bit of low. At i = 3, y is therefore 2^96 - 1.
            const std::uint64_t high = i < 4 ? (i < 2 ? 0 : 0xffffffffu) : values() >> 32;
            const std::uint64_t low = i % 2 ? ~std::uint64_t(0) : values();
            const u128 y = (u128(high) << 64) | low;
            // The compiler's own 128-bit remainder is the reference.
            QCOMPARE(modulus.reduce(high, low), std::uint64_t(y % m));
        }
    }
}

// The wide rounds take their remainders from floating-point quotients: on each
// set of instructions, for every length they take, they must give what the
// exact integer rounds give (those of the library's AES).
void tst_Ff1::wideRoundsMatchNarrow_data()
{
    // The library has no row here because it is the side the others are compared with.
    QTest::addColumn<Aes128::Instructions>("instructions");
    QTest::newRow("512-bit") << Aes128::Instructions::Vector512;
    QTest::newRow("256-bit") << Aes128::Instructions::Vector256;
    QTest::newRow("AES-NI") << Aes128::Instructions::AesNi;
}

void tst_Ff1::wideRoundsMatchNarrow()
{
    QFETCH(Aes128::Instructions, instructions);
    USE_INSTRUCTIONS(instructions);
    // Without AVX2 both sides would run the integer rounds, and their agreement would show nothing
    // about the wide ones.
    if (instructions != Aes128::Instructions::Vector512 && !Aes128::hasAvx2())
        QSKIP("this processor lacks AVX2: its rounds are the integer ones");
    RandomSource random(RandomSource::Key{3});
    // The sections' radices, and others whose moduli round their inverses
    // up and down.
    for (unsigned radix : {3u, 7u, 10u, 11u, 26u, 36u, 97u, 1000u}) {
        // Two digits is the shortest length that gives each half a digit; maxDigits() is itself
        // included.
        for (int digits = 2; digits <= Ff1::maxDigits(radix); ++digits) {
            const Aes128::Key key = keyOf(fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
            // The limit is set anew before each constructor, so that the two Ff1 objects, alike in
            // key, radix and length, differ only in the instructions they were built under.
            Aes128::limitTo(instructions);
            const Ff1 wideFf1(key, radix, digits);
            Aes128::limitTo(Aes128::Instructions::Library);
            const Ff1 narrowFf1(key, radix, digits);
            std::vector<Ff1::Halves> plain(4096);
            for (std::size_t i = 0; i < plain.size(); ++i) {
                // The ends of the range too, where the remainders' corrections are.
                const std::uint64_t a = i % 4 == 0 ? wideFf1.firstModulus() - 1 : random.nextWord();
                // The two ends never meet in one value, since i % 8 == 1 rules out i % 4 == 0. The
                // largest a thus goes with a random b, and a zero b with a random a.
                const std::uint64_t b = i % 8 == 1 ? 0 : random.nextWord();
                // Each half must be below its own modulus. The remainder brings random words into
                // range and leaves the chosen ends as they are.
                plain[i] = {a % wideFf1.firstModulus(), b % wideFf1.secondModulus()};
            }
            // Decryption gets the same plain values, not the ciphertext: FF1 permutes the whole
            // space, so any pair in range is a valid input both ways.
            for (bool decrypt : {false, true}) {
                std::vector<Ff1::Halves> wide = plain, narrow = plain;
                // Both runs below happen under this limit, so the comparison relies on narrowFf1
                // keeping the AES it was built with.
                Aes128::limitTo(instructions);
                decrypt ? wideFf1.decrypt(wide.data(), wide.size())
                        : wideFf1.encrypt(wide.data(), wide.size());
                decrypt ? narrowFf1.decrypt(narrow.data(), narrow.size())
                        : narrowFf1.encrypt(narrow.data(), narrow.size());
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    if (wide[i].a != narrow[i].a || wide[i].b != narrow[i].b)
                        QFAIL(qPrintable(QStringLiteral("radix %1, %2 digits, value %3")
                                             .arg(radix)
                                             .arg(digits)
                                             .arg(i)));
                }
            }
        }
    }
}

void tst_Ff1::wholeSpaceOnce_data()
{
    QTest::addColumn<unsigned>("radix");
    QTest::addColumn<int>("digits");
    QTest::newRow("radix 10, 6 digits") << 10u << 6;
    QTest::newRow("radix 26, 5 digits") << 26u << 5;
    QTest::newRow("radix 36, 4 digits") << 36u << 4;
}

void tst_Ff1::wholeSpaceOnce()
{
    QFETCH(unsigned, radix);
    QFETCH(int, digits);
    const Ff1 ff1(keyOf(fromHex("0f0e0d0c0b0a09080706050403020100")), radix, digits);
    // The product fits easily in 64 bits for these rows. The largest is 26^5 = 11881376 values,
    // about 190 MB at 16 bytes a pair.
    const std::uint64_t space = ff1.firstModulus() * ff1.secondModulus();
    std::vector<Ff1::Halves> values(space);
    // A pair stands for the index a * secondModulus + b. With radix 10 and 6 digits, index 123456
    // becomes {123, 456}.
    for (std::uint64_t i = 0; i < space; ++i)
        values[i] = {i / ff1.secondModulus(), i % ff1.secondModulus()};
    ff1.encrypt(values.data(), values.size());
    std::vector<bool> seen(space);
    std::uint64_t fixedPoints = 0;
    for (std::uint64_t i = 0; i < space; ++i) {
        const Ff1::Halves x = values[i];
        // The range check must come first, as it keeps the index into seen within bounds. With as
        // many outputs as places and none repeated, every place is hit once, which makes the map a
        // permutation.
        QVERIFY(x.a < ff1.firstModulus() && x.b < ff1.secondModulus());
        const std::uint64_t image = x.a * ff1.secondModulus() + x.b;
        QVERIFY2(!seen[image], "a value came out twice");
        seen[image] = true;
        fixedPoints += image == i;
    }
    // A random permutation has about one; the identity would have them all.
    QVERIFY(fixedPoints < 20);
    // Entry i still holds the image of i, so deciphering in place must bring back the indices in
    // order.
    ff1.decrypt(values.data(), values.size());
    for (std::uint64_t i = 0; i < space; ++i)
        QCOMPARE(values[i].a * ff1.secondModulus() + values[i].b, i);
}

// The longest codes have far too many values to walk as wholeSpaceOnce() does, so random ones make
// the round trip instead.
void tst_Ff1::inverseOfLongCodes()
{
    RandomSource random(RandomSource::Key{11});
    const auto values = [&random] { return random.nextWord(); };
    for (unsigned radix : {10u, 26u, 36u}) {
        const int digits = Ff1::maxDigits(radix);
        const Ff1 ff1(keyOf(fromHex("00112233445566778899aabbccddeeff")), radix, digits);
        std::vector<Ff1::Halves> plain(1000);
        for (auto &x : plain)
            x = {values() % ff1.firstModulus(), values() % ff1.secondModulus()};
        std::vector<Ff1::Halves> data = plain;
        ff1.encrypt(data.data(), data.size());
        // The round trip alone would also pass if both directions did nothing. In spaces this
        // large a chance fixed point is practically impossible, so none is allowed.
        int unchanged = 0;
        for (std::size_t i = 0; i < data.size(); ++i)
            unchanged += data[i].a == plain[i].a && data[i].b == plain[i].b;
        QCOMPARE(unchanged, 0);
        ff1.decrypt(data.data(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i) {
            QCOMPARE(data[i].a, plain[i].a);
            QCOMPARE(data[i].b, plain[i].b);
        }
    }
}

void tst_Ff1::decipheringBelowABound_data()
{
    addInstructions();
}

// Deciphering a file's codes needs only the indices below a batch's reach:
// those come out exact, and the others either exact or marked, with their
// b exact, when a whole group of them is above it.
void tst_Ff1::decipheringBelowABound()
{
    QFETCH(Aes128::Instructions, instructions);
    USE_INSTRUCTIONS(instructions);
    RandomSource random(RandomSource::Key{12});
    // Sixteen digits of radix 36 give two halves of eight, each modulo 36^8. An index below 5000
    // therefore has a = 0 and b below 5000.
    const Ff1 ff1(keyOf(fromHex("00112233445566778899aabbccddeeff")), 36, 16);
    const std::uint64_t bound = 5000;
    // Groups of 64 codes all above the bound, then some below it among
    // codes above it, and a tail shorter than any group.
    std::vector<Ff1::Halves> plain(64 * 4 + 5);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // b is at least the bound, so the index is not below it whatever a is, even 0.
        const std::uint64_t b = bound + random.uniform(ff1.secondModulus() - bound);
        plain[i] = {random.uniform(ff1.firstModulus()), b};
    }
    // Starting at 128 leaves the first two groups wholly above the bound. Steps of 13 put codes
    // below it in both later groups and, at 258, in the tail of five.
    for (std::size_t i = 64 * 2; i < plain.size(); i += 13)
        plain[i] = {0, random.uniform(bound)};
    std::vector<Ff1::Halves> data = plain;
    ff1.encrypt(data.data(), data.size());
    ff1.decryptBelow(data.data(), data.size(), bound);
    int marked = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const bool below = plain[i].a == 0 && plain[i].b < bound;
        const bool exact = data[i].a == plain[i].a && data[i].b == plain[i].b;
        const bool markedHere = data[i].a == Ff1::kNotBelow && data[i].b == plain[i].b;
        // A code below the bound has to be exact; one above it may also be marked, provided its b
        // is right.
        QVERIFY2(below ? exact : exact || markedHere, qPrintable(QString::number(i)));
        marked += markedHere;
        // Exact results would satisfy the check above everywhere, so this one makes sure that the
        // first two groups really take the short way.
        if (i < 64 * 2)
            QVERIFY2(markedHere, "a group all above the bound was deciphered whole");
    }
    QVERIFY(marked < int(plain.size()));
}

// The tests need no event loop, so no application object is made. The moc file is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_APPLESS_MAIN(tst_Ff1)
#include "tst_ff1.moc"
