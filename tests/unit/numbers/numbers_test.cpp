// Unit tests of the number internals: the mpz library against reference results
// computed with CPython, the small-int floor helpers, float text formatting and parsing.
#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string>
#include <vector>
extern "C++" {
#include "py/runtime.h"
#include "py/gc.h"
#include "py/bigint.h"
#include "py/formatfloat.h"
#include "py/parsenum.h"
}

// The port hooks (collector roots, assertion and jump failure) come from the host port.

namespace {

// The tests share this one static area, and SetUp hands it to gc_init afresh for each of them.
// Nothing allocated in one test may therefore be used in the next.
alignas(16) unsigned char heap_mem[4 * 1024 * 1024];

// A collected heap with automatic collection off: the tests free what they allocate.
class NumbersTest : public ::testing::Test {
protected:
    // The order matters. The state record is cleared first so that what gc_init sets up is not
    // wiped, and the collection flag is cleared last, once the heap exists.
    void SetUp() override {
        memset(&zk_state_ctx, 0, sizeof(zk_state_ctx));
        gc_init(heap_mem, heap_mem + sizeof(heap_mem));
        // Digit storage is reachable only from C++ locals here. With automatic collection off, no
        // allocation in the middle of a calculation can start a collection that would need to find
        // those locals.
        ZK_STATE_MEM(gc_auto_collect_enabled) = 0;
    }
};

// Owns one mpz_t for the length of a scope: a constructor initialises it, the destructor
// deinitialises it. The tests use each instance in place and pass &z to the library; none copies
// an Mpz.
struct Mpz {
    mpz_t z;
    // Starts as a valid zero, so the object can serve directly as the destination of an mpz
    // operation.
    Mpz() { mpz_init_zero(&z); }
    // Reads a decimal literal with an optional leading minus. The sign is split off here and given
    // to the parser as a flag.
    explicit Mpz(const char *s) {
        mpz_init_zero(&z);
        // neg doubles as an offset of 0 or 1. For "-12" it is true, s + neg points at "12" and len
        // is 2; for "12" nothing is skipped.
        bool neg = *s == '-';
        size_t len = strlen(s + neg);
        // The parser returns how many characters it consumed, so a mistyped literal fails here and
        // not later as a wrong result. It has to be EXPECT: the ASSERT macros return from the
        // function and cannot be used in a constructor.
        EXPECT_EQ(mpz_set_from_str(&z, s + neg, len, neg, 10), len);
    }
    ~Mpz() { mpz_deinit(&z); }
    // Works in two steps: the string is created with the size the library asks for, filled in
    // place, then cut to the length really written. The 'a' makes digits above 9 lower case.
    // Returning std::string lets EXPECT_EQ compare text and not pointers.
    std::string str(unsigned base = 10, char sep = 0, const char *prefix = nullptr) const {
        std::string out(mpz_as_str_size(&z, base, prefix, sep), '\0');
        out.resize(mpz_as_str_inpl(&z, base, prefix, 'a', sep, &out[0]));
        return out;
    }
};

// a, b, a+b, a-b, a*b, a//b, a%b, a&b, a|b, a^b (CPython)
const char *const kReference[][10] = {
    {"-751028806734466077467165396411345616891058685476041579410479", "325435474863917659530", "-751028806734466077467165396411345616890733250001177661750949", "-751028806734466077467165396411345616891384120950905497070009", "-244411416356112409011096326047137359501858456152159961579498119105311654836214870", "-2307765639405206906019302323715813735730", "815965245956596421", "295440920665877660032", "-751028806734466077467165396411345616891028690921843539410981", "-751028806734466077467165396411345616891324131842509417071013"},
    {"884626973906701200970", "-1406036518018006134113033085062300580903177426193471139837938", "-1406036518018006134113033085062300580902292799219564438636968", "1406036518018006134113033085062300580904062053167377841038908", "-1243817830136583725410447703772628463255851556591500906416308621565767195768399860", "-1", "-1406036518018006134113033085062300580902292799219564438636968", "718306761410003601418", "-1406036518018006134113033085062300580903011105980974442238386", "-1406036518018006134113033085062300580903729412742384445839804"},
    {"1881643847395958814231415352276149107091200075864001373266954610019493334481376968128671930", "-1069635218794403882293489618836893455521323795059005059361498485895263684283124908896259785", "812008628601554931937925733439255651569876280804996313905456124124229650198252059232412145", "2951279066190362696524904971113042562612523870923006432628453095914757018764501877024931715", "-2012672528402520316044449671477024417206725017605074134821039910909458068977135334619976732559823185863284969010417642196766756476632449400834246549134491665151300302387796317335050", "-2", "-257626590192848950355563885397637803951447514254008745456042361771034034084872849663847640", "828049018052997363452284759580136588938686715871470254102863864677631350829676381695389746", "-16040389451442431514359026140880937368810435066473940197407740553401700631424322462977601", "-844089407504439794966643785721017526307497150937944194300271605231033051461100704158367347"},
    {"472511733930628902077064641299734934484", "26270", "472511733930628902077064641299734960754", "472511733930628902077064641299734908214", "12412883250357621257564488126944036728894680", "17986742821873958967531961983240766", "11664", "8852", "472511733930628902077064641299734951902", "472511733930628902077064641299734943050"},
    {"3338688791008127530617091576706130017038284313684822928027946370415385288806670473322662892174038988671135328644419866121387205344330982263295774092180674229", "1127754075054619724112161089310614047377120973505199690867330589539687518079312", "3338688791008127530617091576706130017038284313684822928027946370415385288806671601076737946793763100832224639258467243242360710544021849593885313779698753541", "3338688791008127530617091576706130017038284313684822928027946370415385288806669345568587837554314876510046018030372489000413700144640114932706234404662594917", "3765219889398597441434340869426228925789713318934444757454779781230482166694873228037633435737190123268462024586507573321430003101052924185997145316465343035209318429793380200221323258454700418146874904513491168419896598014607256450448", "2960475927206405485373558426902265586524987667693398807954414095263483438790302", "938495199195186271049435296552135970059376592212306767477277037366744408242005", "130403939805436985644239121742594627936586718943783432774575333157783147642896", "3338688791008127530617091576706130017038284313684822928027946370415385288806671470672798141356777456593102896663839306655641766760589075018552155996551110645", "3338688791008127530617091576706130017038284313684822928027946370415385288806671340268858335919791812353981154069211370068922822977156300443218998213403467749"},
    {"-5837822435639590655", "11969666579068851786", "6131844143429261131", "-17807489014708442441", "-69876788102413531253438875113905659830", "-1", "6131844143429261131", "11968527411336806400", "-5836683267907545269", "-17805210679244351669"},
    {"6713053048", "-19003305965364842191941103878164244732926570332852495434167", "-19003305965364842191941103878164244732926570332845782381119", "19003305965364842191941103878164244732926570332859208487215", "-127570201032869036308649228425795103748990658933141819008740862691016", "-1", "-19003305965364842191941103878164244732926570332845782381119", "4563406408", "-19003305965364842191941103878164244732926570332850345787527", "-19003305965364842191941103878164244732926570332854909193935"},
    {"304821527528823684983566624109737348011059532608187897876817555069279598835809165616386271569008554214135907837793354166", "-6533", "304821527528823684983566624109737348011059532608187897876817555069279598835809165616386271569008554214135907837793347633", "304821527528823684983566624109737348011059532608187897876817555069279598835809165616386271569008554214135907837793360699", "-1991399039345805133997640755308914094556251926529291536829249087267603619194341278971851512160332884680949885904303982766478", "-46658736802207819529093314573662536049450410624244282546581594224595070998899305926279851763203513579387097480145930", "-6524", "304821527528823684983566624109737348011059532608187897876817555069279598835809165616386271569008554214135907837793353778", "-6145", "-304821527528823684983566624109737348011059532608187897876817555069279598835809165616386271569008554214135907837793359923"},
    {"95076", "1", "95077", "95075", "95076", "95076", "0", "0", "95077", "95077"},
    {"300972341578673404251825671847337510938755856655635619927424155490357335225", "1347445763970536109753480661245497280607124978348300130329832721491428069", "302319787342643940361579152508583008219362981633983920057753988211848763294", "299624895814702868142072191186092013658148731677287319797094322768865907156", "405543906732476735259070128638978767180727392215170490490632466798589647706368480122878314890446223750203312686952366050384701266152950594607430525", "223", "491936213243851776799484389591617363366986483964690863871458597768875838", "442589021293862469703602874970353688324654830182317259611529988997644449", "301877198321350077891875549633612654531038326803801602798142458222851118845", "301434609300056215422171946758642300842713671973619285538530928233853474396"},
};

// Parses the two operands of each row and checks the eight results in column order. Everything is
// compared as decimal text, so the parser and the printer are exercised as well.
TEST_F(NumbersTest, MpzArithmeticMatchesReference) {
    for (const auto &row : kReference) {
        Mpz a(row[0]), b(row[1]);
        // r is reused for every operation but divmod, so each result must fully replace the sign
        // and length of the one before. In the first row a long negative product is followed by a
        // short positive AND.
        Mpz r, q, m;
        mpz_add_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[2]) << row[0] << " + " << row[1];
        mpz_sub_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[3]);
        mpz_mul_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[4]);
        // Division floors and the remainder takes the divisor's sign. In the second row a positive
        // number is divided by a larger negative one: the quotient is -1, so the remainder is a +
        // b, the same text as the sum column.
        mpz_divmod_inpl(&q.z, &m.z, &a.z, &b.z);
        EXPECT_EQ(q.str(), row[5]) << row[0] << " // " << row[1];
        EXPECT_EQ(m.str(), row[6]) << row[0] << " % " << row[1];
        // Negative operands act as two's complement with endless sign bits. In the row with -6533,
        // AND with a positive number is positive, while OR and XOR come out negative.
        mpz_and_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[7]);
        mpz_or_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[8]);
        mpz_xor_inpl(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), row[9]);
    }
}

// Lets the destination be one or both of the operands, which breaks any routine that overwrites
// digits it still has to read.
TEST_F(NumbersTest, MpzInPlaceOperandsMayAliasTheDestination) {
    Mpz a("123456789012345678901234567890"), b("-98765432109876543210");
    Mpz expect_sum("123456788913580246791358024680");
    mpz_add_inpl(&a.z, &a.z, &b.z);
    EXPECT_EQ(a.str(), expect_sum.str());
    // The hardest aliasing case: destination and both factors are the same object.
    mpz_mul_inpl(&a.z, &a.z, &a.z);
    EXPECT_EQ(a.str(), "15241578728852310532845603097393690028704465785431489102400");
    // 37 is not a multiple of 8, 16 or 32, so with digits of such a width both shifts must move
    // whole digits and also bits across digit borders. The left shift loses nothing, so shifting
    // back restores the value exactly.
    mpz_shl_inpl(&a.z, &a.z, 37);
    mpz_shr_inpl(&a.z, &a.z, 37);
    EXPECT_EQ(a.str(), "15241578728852310532845603097393690028704465785431489102400");
    // Bitwise NOT is -x - 1, so a negative number turns into its magnitude less one: ...210
    // becomes ...209.
    mpz_not_inpl(&b.z, &b.z);
    EXPECT_EQ(b.str(), "98765432109876543209");
}

// Prints one number in each base from 2 to 36 and parses it back, then checks prefixes, digit
// grouping and where parsing stops.
TEST_F(NumbersTest, MpzTextInEveryBaseReadsBack) {
    // In binary this magnitude is a one, 127 zeros and a one, so a conversion that drops inner
    // zero digits is caught.
    Mpz n("-340282366920938463463374607431768211457");   // -(2**128 + 1)
    for (unsigned base = 2; base <= 36; ++base) {
        std::string s = n.str(base);
        ASSERT_EQ(s[0], '-');
        Mpz back;
        // The printed minus is skipped and passed as the flag, so the expected count is one less
        // than the text's length.
        EXPECT_EQ(mpz_set_from_str(&back.z, s.c_str() + 1, s.size() - 1, true, base), s.size() - 1);
        EXPECT_EQ(mpz_cmp(&back.z, &n.z), 0) << "base " << base << ": " << s;
    }
    EXPECT_EQ(n.str(16, 0, "0x"), "-0x100000000000000000000000000000001");
    Mpz g("1234567890");
    EXPECT_EQ(g.str(10, ','), "1,234,567,890");
    // Decimal digits are grouped in threes but hexadecimal ones in fours, counted from the right.
    // The prefix stands outside the grouping.
    EXPECT_EQ(g.str(16, '_', "0x"), "0x4996_02d2");
    Mpz zero("0");
    EXPECT_EQ(zero.str(16, 0, "0x"), "0x0");
    // parsing stops at the first non-digit and skips separators
    Mpz p;
    // The count of 9 includes both underscores: seven digits plus two separators, up to the 'x'.
    EXPECT_EQ(mpz_set_from_str(&p.z, "1_000_000x5", 11, false, 10), 9u);
    EXPECT_EQ(p.str(), "1000000");
}

TEST_F(NumbersTest, MpzShiftRightRoundsTowardMinusInfinity) {
    // Bits shifted out of a negative number push the result down, not toward zero. -1099511627777
    // is -(2**40 + 1), so shifting by 40 leaves just under -1 and gives -2, while -(2**40) divides
    // exactly and gives -1. Shifting -1 by any amount stays -1.
    struct { const char *v; size_t n; const char *r; } cases[] = {
        {"-1", 100, "-1"}, {"-1099511627776", 41, "-1"}, {"1099511627776", 41, "0"},
        {"-1099511627776", 40, "-1"}, {"-1099511627777", 40, "-2"}, {"-65536", 16, "-1"},
        {"-65537", 16, "-2"}, {"-131072", 17, "-1"}, {"12345678901234567890", 3, "1543209862654320986"},
    };
    for (const auto &c : cases) {
        Mpz v(c.v), r;
        mpz_shr_inpl(&r.z, &v.z, c.n);
        EXPECT_EQ(r.str(), c.r) << c.v << " >> " << c.n;
    }
}

TEST_F(NumbersTest, MpzBytesAreTwosComplement) {
    Mpz v("-2");
    byte buf[4];
    // The first flag picks big endian, the second is set for the signed value. Little endian puts
    // 0xfe, the low byte of -2, first, and the sign fills the rest with 0xff.
    EXPECT_TRUE(mpz_as_bytes(&v.z, false, true, 4, buf));
    EXPECT_EQ(std::vector<byte>(buf, buf + 4), (std::vector<byte>{0xfe, 0xff, 0xff, 0xff}));
    Mpz w("4294967296");   // 2**32 does not fit 4 bytes
    EXPECT_FALSE(mpz_as_bytes(&w.z, true, false, 4, buf));
    Mpz x("66051");        // 0x010203
    // The value needs only three bytes; the fourth is padded with zero at the most significant
    // end, which comes first in big endian.
    EXPECT_TRUE(mpz_as_bytes(&x.z, true, false, 4, buf));
    EXPECT_EQ(std::vector<byte>(buf, buf + 4), (std::vector<byte>{0, 1, 2, 3}));
    const byte in[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    Mpz y;
    // Five bytes do not fill a whole number of 16- or 32-bit digits, so the last, partly filled
    // digit is covered too. The same bytes are then read in the other order into the same object.
    mpz_set_from_bytes(&y.z, true, sizeof(in), in);
    EXPECT_EQ(y.str(16), "102030405");
    mpz_set_from_bytes(&y.z, false, sizeof(in), in);
    EXPECT_EQ(y.str(16), "504030201");
}

TEST_F(NumbersTest, MpzPowersAndFloatConversion) {
    Mpz base("3"), exp("100"), mod("1000000007"), r;
    mpz_pow_inpl(&r.z, &base.z, &exp.z);
    EXPECT_EQ(r.str(), "515377520732011331036461129765621272702107522001");
    mpz_pow3_inpl(&r.z, &base.z, &exp.z, &mod.z);
    EXPECT_EQ(r.str(), "886041711");
    Mpz big("1267650600228229401496703205376");   // 2**100
    // A power of two is exact in a float, so plain equality is right here.
    EXPECT_EQ(mpz_as_float(&big.z), ldexpf(1.0f, 100));
    mpz_set_from_float(&r.z, -ldexpf(1.5f, 70));
    EXPECT_EQ(r.str(), "-1770887431076116955136");
    // Conversion from a float drops the fraction toward zero: 0.75 gives 0 and -1.5 gives -1. This
    // differs from the right shift, which rounds down.
    mpz_set_from_float(&r.z, 0.75f);
    EXPECT_EQ(r.str(), "0");
    mpz_set_from_float(&r.z, -1.5f);
    EXPECT_EQ(r.str(), "-1");
    zk_int_t v;
    // -2**31 is refused although a 32-bit two's complement integer could hold it; the lowest
    // accepted value is one above it. v is read only after a successful conversion.
    Mpz edge("-2147483648");
    EXPECT_FALSE(mpz_as_int_checked(&edge.z, &v));
    Mpz fits("-2147483647");
    EXPECT_TRUE(mpz_as_int_checked(&fits.z, &v));
    EXPECT_EQ(v, -2147483647);
}

// Covers all sign combinations, exact and inexact, then the one quotient that leaves the small-int
// range.
TEST_F(NumbersTest, SmallIntFloorHelpersFollowPythonSemantics) {
    for (zk_int_t a = -40; a <= 40; ++a) {
        for (zk_int_t b = -9; b <= 9; ++b) {
            // A zero divisor has no reference result, so the helpers are not called with one.
            if (b == 0) {
                continue;
            }
            // For a = -7 and b = 2, -3.5 floors to -4 and the expected remainder is -7 + 8 = 1.
            // With a = 7 and b = -2 the quotient is again -4 and the remainder is -1.
            zk_int_t q = (zk_int_t)floor((double)a / b);
            EXPECT_EQ(zk_small_int_floor_divide(a, b), q) << a << " // " << b;
            EXPECT_EQ(zk_small_int_modulo(a, b), a - q * b) << a << " % " << b;
        }
    }
    // The result, 1073741824, is one more than the largest small int. The helper therefore has to
    // return it as a plain integer.
    EXPECT_EQ(zk_small_int_floor_divide(ZK_SMALL_INT_MIN, -1), -ZK_SMALL_INT_MIN);
    EXPECT_EQ(zk_small_int_modulo(ZK_SMALL_INT_MIN, -1), 0);
}

// Formats one float and returns the text. With sign left at 0 no plus is printed; '+' puts one
// before values that are not negative.
std::string fmt(float f, char c, int prec, size_t size = 33, char sign = 0) {
    char buf[64];
    int n = zk_format_float(f, buf, size, c, prec, sign);
    // The returned length must agree with the terminator's position, so this checks both on every
    // call.
    EXPECT_EQ((size_t)n, strlen(buf));
    return buf;
}

TEST_F(NumbersTest, FormatFloatTable) {
    // Precision 99 with 'g' yields the shortest text, such as "0.1", and switches to an exponent
    // only from 1e16; -1 means six digits and switches at 1e6. Precision 0 with 'g' still prints
    // one digit. An upper-case format letter also changes "inf" and the exponent mark. 1e30 with
    // 'f' needs 38 characters, hence its larger size.
    struct { float f; char c; int prec; size_t size; const char *text; } cases[] = {
        {1.0f, 'g', 99, 33, "1"}, {0.1f, 'g', 99, 33, "0.1"}, {-0.0f, 'g', 99, 33, "-0"},
        {1e16f, 'g', 99, 33, "1e+16"}, {1e15f, 'g', 99, 33, "1000000000000000"},
        {0.0001f, 'g', 99, 33, "0.0001"}, {0.00001f, 'g', 99, 33, "1e-05"},
        {INFINITY, 'g', 99, 33, "inf"}, {-INFINITY, 'G', 99, 33, "-INF"}, {NAN, 'f', -1, 33, "nan"},
        {0.0f, 'e', -1, 33, "0.000000e+00"}, {10.0f, 'g', 0, 33, "1e+01"},
        {100000.0f, 'g', -1, 33, "100000"}, {1000000.0f, 'g', -1, 33, "1e+06"},
        {1.0f, 'f', 3, 33, "1.000"}, {1e-10f, 'f', -1, 33, "0.000000"}, {1e30f, 'f', -1, 64, "1000000015047466219876688855040.000000"},
        {0.5f, 'f', -1, 33, "0.500000"}, {0.00123f, 'f', -1, 33, "0.001230"}, {3.25f, 'f', 1, 33, "3.2"},
        {12345.678f, 'e', 3, 33, "1.235e+04"}, {1.5f, 'E', -1, 33, "1.500000E+00"},
        {1e-10f, 'G', -1, 33, "1E-10"}, {5.0f, 'f', 0, 33, "5"}, {1e20f, 'f', -1, 33, "100000002004087734272.000000"},
        {1.5f, 'e', 10, 33, "1.5000000000e+00"}, {1e-38f, 'g', 99, 33, "1e-38"}, {123456.0f, 'g', 99, 19, "123456"},
        {1.5e30f, 'e', -1, 19, "1.500000e+30"}, {2.5e-5f, 'g', 99, 19, "2.5e-05"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt(c.f, c.c, c.prec, c.size), c.text) << c.f << " " << c.c << c.prec;
    }
    EXPECT_EQ(fmt(1.5f, 'f', 2, 33, '+'), "+1.50");
    EXPECT_EQ(fmt(NAN, 'f', -1, 33, '+'), "+nan");
    EXPECT_EQ(fmt(-2.0f, 'g', -1, 33, '+'), "-2");
}

// Passes a float through the value word, which drops its two low mantissa bits and refills them on
// reading. The result is a float that a word can really return.
float to_word_precision(float f) {
    return zk_obj_float_get(zk_obj_new_float(f));
}

// Takes random bit patterns and checks that each printed text leads back to the same word and uses
// no more than nine significant digits.
TEST_F(NumbersTest, ReprOfEveryKindOfFloatReadsBackToTheSameWord) {
    // The standard fixes this generator's output, so the seed gives the same sequence on every
    // platform and a failure can be repeated.
    std::mt19937 gen(20261220);
    for (int i = 0; i < 100000; ++i) {
        uint32_t bits = gen();
        float f;
        memcpy(&f, &bits, 4);
        if (!isfinite(f)) {
            continue;
        }
        // Done before printing, since the text must describe a value that a word can hold.
        f = to_word_precision(f);
        std::string s = fmt(f, 'g', ZK_FLOAT_REPR_PREC);
        // The sign is kept away from the parser and applied afterwards. Negating also restores
        // -0.0, whose word differs from that of 0.0.
        const char *p = s.c_str() + (s[0] == '-');
        float back = 0;
        ASSERT_NE(zk_parse_float_internal(p, strlen(p), &back), nullptr) << s;
        if (s[0] == '-') {
            back = -back;
        }
        // Compares words and not floats: a text that parses to a neighbouring float still passes
        // if both are stored as the same word.
        EXPECT_EQ(zk_obj_new_float(back), zk_obj_new_float(f)) << s;
        std::string digits;
        // Collects the mantissa digits only, passing over the point and stopping before the
        // exponent.
        for (const char *q = p; *q && *q != 'e'; ++q) {
            if (*q >= '0' && *q <= '9') {
                digits += *q;
            }
        }
        // Zeros at either end only place the decimal point: "0.00123" leaves "123". For a zero
        // value the first erase empties the string, and the second then gets npos + 1, which wraps
        // to 0 and is valid on an empty string.
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        EXPECT_LE(digits.size(), 9u) << s;   // never more significant digits than the float holds
    }
}

TEST_F(NumbersTest, ParseFloatScannerTable) {
    // The second column is how far the scanner got, so trailing text such as the 'x' in "0.5x" is
    // left for the caller. Values out of range are not errors: 1e39 becomes infinity, and 1e-46,
    // less than half the smallest subnormal, becomes zero.
    struct { const char *text; size_t consumed; float value; } cases[] = {
        {"1e5", 3, 1e5f}, {"1_0.5", 5, 10.5f}, {"0.5x", 3, 0.5f}, {".25", 3, 0.25f}, {"5.", 2, 5.0f},
        {"1e-3", 4, 0.001f}, {"123.4e+2", 8, 12340.0f}, {"1e39", 4, INFINITY}, {"1e-46", 5, 0.0f},
        {"1e1000", 6, INFINITY}, {"1e-1000", 7, 0.0f}, {"00012", 5, 12.0f}, {"", 0, 0.0f},
        {"0.1000000000000000000000000000001", 33, 0.1f}, {"340282346638528859811704183484516925440", 39, 3.4028235e38f},
    };
    for (const auto &c : cases) {
        // No case expects -1, so a result that was never written shows up as a mismatch.
        float v = -1;
        const char *end = zk_parse_float_internal(c.text, strlen(c.text), &v);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // An exponent mark without digits rejects the whole text; the scanner does not fall back to
    // the "1" before it. A mantissa needs at least one digit as well.
    for (const char *bad : {"1e", "1e+", "2E-", ".", ".e5"}) {
        float v;
        EXPECT_EQ(zk_parse_float_internal(bad, strlen(bad), &v), nullptr) << bad;
    }
}

// The host C library prints a float's exact value correctly rounded (half to even), and
// its strtof rounds correctly: both serve as the reference for our own conversions, which
// must agree with them on every format and precision, subnormals included.
TEST_F(NumbersTest, FloatTextIsCorrectlyRounded) {
    std::mt19937 gen(20270103);
    char ref[512];
    for (int i = 0; i < 20000; ++i) {
        // Clears the sign bit, so only non-negative values are compared.
        uint32_t bits = gen() & 0x7fffffffu;
        // The mask leaves exponent bits 24 to 27, so the exponent field is an even number from 0
        // to 30 and the value stays below 2**-96. A field of 0, about one in sixteen of these, is
        // a zero or subnormal.
        if (i % 4 == 0) {
            bits &= 0x007fffffu | 0x0f000000u;   // many subnormals and tiny values
        }
        float f;
        memcpy(&f, &bits, 4);
        if (!isfinite(f)) {
            continue;
        }
        for (char c : {'e', 'f', 'g'}) {
            for (int prec : {0, 1, 3, 6, 9, 12, 20}) {
                // Plain notation grows with the value. These limits keep it to 21 integer digits,
                // a point and 12 decimals.
                if (c == 'f' && (fabsf(f) > 1e20f || prec > 12)) {
                    continue;
                }
                // Builds "%.*e", "%.*f" or "%.*g"; the star takes the precision from the argument
                // list. Widening the float to double is exact, so the reference sees the same
                // value.
                char pattern[8] = {'%', '.', '*', c, 0};
                snprintf(ref, sizeof(ref), pattern, prec, (double)f);
                EXPECT_EQ(fmt(f, c, prec, 200), ref) << bits << " " << c << prec;
            }
        }
    }
    // exact halves round to even
    EXPECT_EQ(fmt(0.125f, 'f', 2, 33), "0.12");
    // 0.375 lies exactly between 0.37 and 0.38 and goes to the even 8, whereas 0.125 above goes
    // down to the even 2.
    EXPECT_EQ(fmt(0.375f, 'f', 2, 33), "0.38");
    EXPECT_EQ(fmt(2.5f, 'f', 0, 33), "2");
    // 2**-10 has exactly ten decimals, so nothing may be rounded here.
    EXPECT_EQ(fmt(ldexpf(1.0f, -10), 'f', 10, 33), "0.0009765625");
    EXPECT_EQ(fmt(1e30f, 'f', -1, 100), "1000000015047466219876688855040.000000");
}

TEST_F(NumbersTest, FloatParsingIsCorrectlyRounded) {
    std::mt19937 gen(20270104);
    // Texts on or beside rounding borders. Half the smallest subnormal lies between the two
    // 7.0064...e-46 texts, so one gives zero and the other the subnormal. 16777217 is midway
    // between two floats and goes to the even 16777216, while 16777219 goes up to 16777220. The
    // last text is just above the midpoint after 1.0 and must round up because of its final digit.
    // The long runs of zeros or nines all come to 1 once the exponent is applied.
    std::vector<std::string> texts = {"1e-45", "7e-46", "7.006492321624085e-46", "7.006492321624086e-46",
        "1.1754942e-38", "3.4028235e38", "3.4028236e38", "3.40282357e38", "16777217", "16777219",
        "0.1", "0." + std::string(200, '0') + "1e201", "1" + std::string(150, '0') + "e-150",
        "9" + std::string(130, '9') + "e-131", "33554431", "1.00000005960464477539062501"};
    for (int i = 0; i < 20000; ++i) {
        // random digit strings of up to 30 digits with exponents across the float range
        std::string t;
        int nd = 1 + (int)(gen() % 30);
        for (int k = 0; k < nd; ++k) {
            t += (char)('0' + gen() % 10);
        }
        // The position runs from 1 to nd, so a digit always precedes the point, though none need
        // follow it.
        t.insert(1 + gen() % nd, ".");
        // Exponents run from -55 to 44, so some texts overflow to infinity and others underflow to
        // zero.
        t += "e" + std::to_string((int)(gen() % 100) - 55);
        texts.push_back(t);
    }
    for (const auto &t : texts) {
        float v = -1;
        ASSERT_NE(zk_parse_float_internal(t.c_str(), t.size(), &v), nullptr) << t;
        float want = strtof(t.c_str(), nullptr);
        // Compares the bytes, so there is no tolerance and even the sign of a zero would count.
        EXPECT_EQ(memcmp(&v, &want, 4), 0) << t << " got " << v << " want " << want;
    }
}

} // namespace
