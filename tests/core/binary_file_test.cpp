/*
 * Checks BinaryFile, plain and gzip, against exact bytes on disk and by writing and reading back,
 * with particular care for values that cross buffer refills. The constructor's second argument is
 * true for writers, and its third selects gzip. The fixture gives each test its own temporary
 * directory and removes every path that Path handed out. Values are checked for encoding, byte
 * order, positions, appending, joining and failures.
 */
#include "core/binary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BinaryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests apart.
        dir_ = testing::TempDir() + "binary_file_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir_.c_str(), 0777);
    }
    void TearDown() override {
        for (const std::string &f : made_) std::remove(f.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string Path(const std::string &name) {
        std::string p = dir_ + "/" + name;
        made_.push_back(p);
        return p;
    }
    static void Put(const std::string &path, const Bytes &bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Writes raw bytes with standard streams, independent of BinaryFile.
        out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    static Bytes Get(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static int64_t SizeOnDisk(const std::string &path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    // Writes bytes through a gzip BinaryFile so that readers see them compressed.
    static void PutGz(const std::string &path, const Bytes &bytes) {
        BinaryFile f(path, true, true);
        ASSERT_TRUE(f.Open());
        f.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
        f.Close();
    }
    // Reads byte by byte until ReadByte reports the end.
    static Bytes ReadAll(BinaryFile &f) {
        Bytes out;
        uint8_t b;
        while (f.ReadByte(b)) out.push_back(b);
        return out;
    }

    std::string dir_;
    std::vector<std::string> made_;
};

struct ChainCase {
    int64_t value;
    Bytes bytes;
};

TEST_F(BinaryFileTest, ChainedIntegerBytes) {
    // Unsigned numbers take 7 bits per byte, low bits first, with the high bit set on every byte
    // but the last: 300 is 0101100 and 10, giving 0xAC, 0x02, and the largest 32-bit value needs
    // five bytes.
    const std::vector<ChainCase> unsignedCases = {{0, {0x00}},
                                                  {127, {0x7F}},
                                                  {128, {0x80, 0x01}},
                                                  {300, {0xAC, 0x02}},
                                                  {4294967295LL, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
    // Signed numbers shift the magnitude up one bit and put the sign in the lowest bit, then
    // encode as unsigned: -300 becomes 601, giving 0xD9, 0x04. INT_MIN becomes 2^32 + 1, five
    // bytes.
    const std::vector<ChainCase> signedCases = {{0, {0x00}},
                                                {-1, {0x03}},
                                                {63, {0x7E}},
                                                {64, {0x80, 0x01}},
                                                {300, {0xD8, 0x04}},
                                                {-300, {0xD9, 0x04}},
                                                {INT_MIN, {0x81, 0x80, 0x80, 0x80, 0x10}}};
    // Each number alone, after a nearly full buffer, and followed by more bytes: the writer and
    // reader take their word-wide, bytewise and refill paths.
    const int64_t leads[] = {0, BinaryFile::kBufferSize - 3};
    const int pads[] = {0, 8};
    for (bool isSigned : {false, true}) {
        for (const ChainCase &c : isSigned ? signedCases : unsignedCases) {
            for (int64_t lead : leads) {
                for (int pad : pads) {
                    SCOPED_TRACE(std::string(isSigned ? "signed " : "unsigned ") +
                                 std::to_string(c.value) + " after " + std::to_string(lead) +
                                 " pad " + std::to_string(pad));
                    std::string path = Path("chain");
                    BinaryFile w(path, true, false);
                    ASSERT_TRUE(w.Open());
                    for (int64_t i = 0; i < lead; ++i) w.PutByte(0x11);
                    if (isSigned)
                        w.WriteSigned(static_cast<int32_t>(c.value));
                    else
                        w.WriteUnsigned(static_cast<uint32_t>(c.value));
                    for (int i = 0; i < pad; ++i) w.PutByte(0x55);
                    w.Close();
                    Bytes expect(lead, 0x11);
                    expect.insert(expect.end(), c.bytes.begin(), c.bytes.end());
                    expect.insert(expect.end(), pad, 0x55);
                    EXPECT_EQ(Get(path), expect);

                    BinaryFile r(path, false, false);
                    ASSERT_TRUE(r.Open());
                    // One spare byte keeps the vector non-empty when lead is 0.
                    Bytes skipped(lead + 1);
                    ASSERT_EQ(r.ReadBytes(skipped.data(), static_cast<int>(lead)), lead);
                    int64_t back = isSigned ? static_cast<int64_t>(r.ReadSigned())
                                            : static_cast<int64_t>(r.ReadUnsigned());
                    EXPECT_EQ(back, c.value);
                    // Reading consumes exactly the number's bytes, whatever follows.
                    EXPECT_EQ(r.Tell(), lead + static_cast<int64_t>(c.bytes.size()));
                    if (isSigned) {
                        // And as a run of one.
                        ASSERT_TRUE(r.Seek(lead));
                        int32_t run = 0;
                        r.ReadSignedRun(&run, 1);
                        EXPECT_EQ(run, c.value);
                        EXPECT_EQ(r.Tell(), lead + static_cast<int64_t>(c.bytes.size()));
                    }
                    r.Close();
                }
            }
        }
    }
}

// A number with a sixth byte is rejected after consuming all six, whether it sits inside the
// buffer or runs across a refill; one cut off by the end of the file is rejected too. A signed
// number read alone or as the second of a run, after one that reads well.
TEST_F(BinaryFileTest, MalformedChainedIntegersThrow) {
    // Five continuation bytes then a sixth: longer than any 32-bit number.
    const Bytes six = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    struct Case {
        const char *what;
        int64_t offset;  // bytes of filler before the number
        Bytes number;
        int64_t tellAfter;  // -1: not checked
    };
    const std::vector<Case> cases = {
        {"six bytes in the buffer", 0, six, 6},
        {"six bytes with more after", 0, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01, 0x01, 0x01}, 6},
        {"six bytes across a refill", BinaryFile::kBufferSize - 3, six,
         BinaryFile::kBufferSize + 3},
        {"cut off inside", 10, {0x80, 0x80}, 12},
        {"cut off after five", 0, {0x80, 0x80, 0x80, 0x80, 0x80}, 5},
        {"nothing left", 7, {}, 7},
    };
    for (bool gz : {false, true}) {
        for (int way = 0; way < 3; ++way) {
            // Way 0 reads unsigned, way 1 signed alone, way 2 a signed run whose second number is
            // the bad one.
            const bool isSigned = way > 0, inRun = way == 2;
            for (const Case &c : cases) {
                std::string path = Path("bad");
                // A run follows two more bytes 0x11: one read alone, so that the buffer holds
                // what follows, and one that the run reads, a sound number.
                const int64_t lead = inRun ? 2 : 0;
                Bytes content(c.offset + lead, 0x11);
                content.insert(content.end(), c.number.begin(), c.number.end());
                if (gz)
                    PutGz(path, content);
                else
                    Put(path, content);
                BinaryFile r(path, false, gz);
                ASSERT_TRUE(r.Open());
                Bytes filler(c.offset);
                ASSERT_EQ(r.ReadBytes(filler.data(), static_cast<int>(c.offset)), c.offset);
                int32_t run[2] = {0, 0};
                uint8_t first;
                if (inRun) {
                    // The first lead byte is read alone; the run then reads the second one as a
                    // sound number.
                    ASSERT_TRUE(r.ReadByte(first));
                }
                try {
                    if (inRun)
                        r.ReadSignedRun(run, 2);
                    else if (isSigned)
                        r.ReadSigned();
                    else
                        r.ReadUnsigned();
                    ADD_FAILURE() << c.what << ": no error";
                } catch (const Error &e) {
                    EXPECT_STREQ(e.Message(), "Wrong Chained Integer format") << c.what;
                    EXPECT_STREQ(e.DomainText(), "BinaryIn");
                    // The error's code is 0.
                    EXPECT_EQ(e.Code(), 0);
                }
                EXPECT_EQ(r.Tell(), c.tellAfter + lead) << c.what << (gz ? " gzip" : " plain");
                // 0x11: magnitude 8, negative.
                if (inRun) {
                    EXPECT_EQ(run[0], -8) << c.what;
                }
                r.Close();
            }
        }
    }
}

TEST_F(BinaryFileTest, HostAndSwappedOrder) {
    std::string path = Path("order");
    // Bytes 01 02 read swapped give 0x0102; read in host order they give 0x0201, the expectation
    // of a little-endian host, as do the int32 reads that follow.
    Put(path, {0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04});
    BinaryFile r(path, false, false);
    ASSERT_TRUE(r.Open());
    int16_t s;
    int32_t i;
    ASSERT_TRUE(r.ReadInt16Swapped(s));
    EXPECT_EQ(s, 0x0102);
    ASSERT_TRUE(r.ReadInt16(s));
    EXPECT_EQ(s, 0x0201);
    ASSERT_TRUE(r.ReadInt32Swapped(i));
    EXPECT_EQ(i, 0x01020304);
    ASSERT_TRUE(r.ReadInt32(i));
    EXPECT_EQ(i, 0x04030201);
    // All twelve bytes are used up, so another read fails.
    EXPECT_FALSE(r.ReadInt16(s));
    r.Close();

    std::string out = Path("order_out");
    BinaryFile w(out, true, false);
    ASSERT_TRUE(w.Open());
    w.WriteInt16Swapped(0x0102);
    w.WriteInt32Swapped(0x01020304);
    w.WriteInt16(0x0102);
    w.Close();
    // The swapped writes come out as written in the number, the host-order int16 reversed.
    EXPECT_EQ(Get(out), (Bytes{0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x02, 0x01}));
}

// One way of carrying a random 32-bit pattern through the file: the part of it the value type
// holds, and how that value is written and read back.
struct Codec {
    const char *name;
    // Maps the random pattern to what survives the trip, so the read-back value can be compared
    // exactly.
    uint32_t (*carried)(uint32_t bits);
    void (*write)(BinaryFile &f, uint32_t bits);
    bool (*read)(BinaryFile &f, uint32_t &bits);
};

uint32_t Whole(uint32_t v) {
    return v;
}
uint32_t Low16(uint32_t v) {
    return v & 0xFFFF;
}
uint32_t Low8(uint32_t v) {
    return v & 0xFF;
}
int32_t Signed(uint32_t v) {
    return static_cast<int32_t>(v);
}
uint32_t Bits(int32_t v) {
    return static_cast<uint32_t>(v);
}

const Codec kCodecs[] = {
    {"unsigned", Whole, [](BinaryFile &f, uint32_t v) { f.WriteUnsigned(v); },
     [](BinaryFile &f, uint32_t &v) {
         v = f.ReadUnsigned();
         return true;
     }},
    {"signed", Whole, [](BinaryFile &f, uint32_t v) { f.WriteSigned(Signed(v)); },
     [](BinaryFile &f, uint32_t &v) {
         v = Bits(f.ReadSigned());
         return true;
     }},
    // Three numbers, the two after the first from its high bits.
    {"signed run", Whole,
     [](BinaryFile &f, uint32_t v) {
         f.WriteSigned(Signed(v));
         f.WriteSigned(static_cast<int32_t>(v >> 9));
         // The later two numbers hold 23 and 12 bits of the pattern, the last negated, so the run
         // carries both signs.
         f.WriteSigned(-static_cast<int32_t>(v >> 20));
     },
     [](BinaryFile &f, uint32_t &v) {
         int32_t run[3];
         f.ReadSignedRun(run, 3);
         v = Bits(run[0]);
         return run[1] == static_cast<int32_t>(v >> 9) && run[2] == -static_cast<int32_t>(v >> 20);
     }},
    {"int32", Whole, [](BinaryFile &f, uint32_t v) { f.WriteInt32(Signed(v)); },
     [](BinaryFile &f, uint32_t &v) {
         int32_t x;
         bool ok = f.ReadInt32(x);
         v = Bits(x);
         return ok;
     }},
    {"int32 swapped", Whole, [](BinaryFile &f, uint32_t v) { f.WriteInt32Swapped(Signed(v)); },
     [](BinaryFile &f, uint32_t &v) {
         int32_t x;
         bool ok = f.ReadInt32Swapped(x);
         v = Bits(x);
         return ok;
     }},
    {"int16", Low16, [](BinaryFile &f, uint32_t v) { f.WriteInt16(static_cast<int16_t>(v)); },
     [](BinaryFile &f, uint32_t &v) {
         int16_t x;
         bool ok = f.ReadInt16(x);
         v = static_cast<uint16_t>(x);
         return ok;
     }},
    {"int16 swapped", Low16,
     [](BinaryFile &f, uint32_t v) { f.WriteInt16Swapped(static_cast<int16_t>(v)); },
     [](BinaryFile &f, uint32_t &v) {
         int16_t x;
         bool ok = f.ReadInt16Swapped(x);
         v = static_cast<uint16_t>(x);
         return ok;
     }},
    {"long swapped", Whole, [](BinaryFile &f, uint32_t v) { f.WriteLongSwapped(Signed(v)); },
     [](BinaryFile &f, uint32_t &v) {
         long x;
         bool ok = f.ReadLongSwapped(x);
         v = Bits(static_cast<int32_t>(x));
         return ok;
     }},
    {"float", Low16, [](BinaryFile &f, uint32_t v) { f.WriteFloat(static_cast<float>(Low16(v))); },
     [](BinaryFile &f, uint32_t &v) {
         float x;
         bool ok = f.ReadFloat(x);
         v = static_cast<uint32_t>(x);
         return ok;
     }},
    {"double", Whole, [](BinaryFile &f, uint32_t v) { f.WriteDouble(v / 8.0); },
     [](BinaryFile &f, uint32_t &v) {
         double x;
         bool ok = f.ReadDouble(x);
         v = static_cast<uint32_t>(x * 8.0);
         return ok;
     }},
    {"byte", Low8, [](BinaryFile &f, uint32_t v) { f.PutByte(static_cast<uint8_t>(v)); },
     [](BinaryFile &f, uint32_t &v) {
         uint8_t x;
         bool ok = f.ReadByte(x);
         v = x;
         return ok;
     }},
};

// Every kind of value, random over its whole range, written and read back in the same order;
// the values run across many buffer boundaries. The writer's and the reader's buffers differ in
// size: an odd tiny one splits nearly every value across a refill, a big one holds the file.
TEST_F(BinaryFileTest, RandomRoundTrip) {
    const int kinds = sizeof kCodecs / sizeof kCodecs[0];
    const std::pair<int, int> buffers[] = {
        {BinaryFile::kBufferSize, BinaryFile::kBufferSize}, {13, 1 << 20}, {1 << 20, 13}};
    for (bool gz : {false, true}) {
        for (const auto &[writeBuffer, readBuffer] : buffers) {
            SCOPED_TRACE(std::string(gz ? "gzip" : "plain") + ", buffers " +
                         std::to_string(writeBuffer) + " / " + std::to_string(readBuffer));
            // Fixed seeds keep failures reproducible.
            std::mt19937 gen(gz ? 7 : 3);
            std::vector<std::pair<int, uint32_t>> items(60000);
            for (auto &[kind, bits] : items) {
                kind = static_cast<int>(gen() % kinds);
                bits = static_cast<uint32_t>(gen());
                // Small values are common too, as the formats mostly carry them.
                if (gen() % 3 == 0) bits >>= gen() % 32;
            }
            std::string path = Path(gz ? "round.gz" : "round");
            BinaryFile w(path, true, gz);
            w.SetBufferSize(writeBuffer);
            ASSERT_TRUE(w.Open());
            for (const auto &[kind, bits] : items) kCodecs[kind].write(w, bits);
            int64_t written = w.Tell();
            w.Close();
            if (!gz) {
                // For plain files, the writer's Tell equals the file size after closing.
                EXPECT_EQ(SizeOnDisk(path), written);
            }

            BinaryFile r(path, false, gz);
            r.SetBufferSize(readBuffer);
            ASSERT_TRUE(r.Open());
            for (size_t n = 0; n < items.size(); ++n) {
                const Codec &c = kCodecs[items[n].first];
                uint32_t back = 0;
                ASSERT_TRUE(c.read(r, back)) << c.name << " at " << n;
                ASSERT_EQ(back, c.carried(items[n].second)) << c.name << " at " << n;
            }
            EXPECT_EQ(r.Tell(), written);
            uint8_t extra;
            // Nothing is left after the last value.
            EXPECT_FALSE(r.ReadByte(extra));
            r.Close();
        }
    }
}

TEST_F(BinaryFileTest, WriterFlushesWholeBlocksAndTellCountsBufferedBytes) {
    std::string path = Path("blocks");
    BinaryFile w(path, true, false);
    ASSERT_TRUE(w.Open());
    for (int i = 0; i < 4097; ++i) {
        w.PutByte(static_cast<uint8_t>(i));
        ASSERT_EQ(w.Tell(), i + 1);
    }
    // With the default buffer, the first 4096 bytes are on disk after the 4097th is written; the
    // last byte stays buffered until Close.
    EXPECT_EQ(SizeOnDisk(path), 4096);
    EXPECT_EQ(w.Buffered(), 1);
    w.Close();
    EXPECT_EQ(SizeOnDisk(path), 4097);
}

// A second reader sees everything written before the flush, the writer staying open.
TEST_F(BinaryFileTest, FlushHandsBufferedBytesToTheFile) {
    for (bool gz : {false, true}) {
        std::string path = Path(gz ? "flush.gz" : "flush");
        BinaryFile w(path, true, gz);
        ASSERT_TRUE(w.Open());
        w.WriteBytes("abc", 3);
        w.Flush();
        // Flush empties the buffer but leaves Tell unchanged.
        EXPECT_EQ(w.Buffered(), 0);
        EXPECT_EQ(w.Tell(), 3);
        BinaryFile r(path, false, gz);
        ASSERT_TRUE(r.Open());
        EXPECT_EQ(ReadAll(r), (Bytes{'a', 'b', 'c'})) << (gz ? "gzip" : "plain");
        r.Close();
        // A write after a flush continues the same file.
        w.PutByte('d');
        w.Close();
        BinaryFile again(path, false, gz);
        ASSERT_TRUE(again.Open());
        EXPECT_EQ(ReadAll(again), (Bytes{'a', 'b', 'c', 'd'}));
        again.Close();
    }
    // Nothing to do for a reader or a closed file.
    BinaryFile closed(Path("never"), true, false);
    closed.Flush();
    EXPECT_FALSE(closed.IsOpen());
}

TEST_F(BinaryFileTest, ReaderTellIsLogicalPosition) {
    std::string path = Path("reader");
    Bytes content(5000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    Put(path, content);
    BinaryFile r(path, false, false);
    ASSERT_TRUE(r.Open());
    EXPECT_EQ(r.FileSize(), 5000);
    uint8_t ten[10];
    ASSERT_EQ(r.ReadBytes(ten, 10), 10);
    EXPECT_EQ(r.Tell(), 10);
    // The first read fills the buffer with 4096 bytes; Buffered counts the 4086 not yet delivered.
    EXPECT_EQ(r.Buffered(), 4086);
    r.Close();
}

TEST_F(BinaryFileTest, ReadBytesDeliversWholeRecordsAcrossRefills) {
    std::string path = Path("bytes");
    Bytes content(3 * BinaryFile::kBufferSize + 123);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + 1);
    for (bool gz : {false, true}) {
        if (gz)
            PutGz(path, content);
        else
            Put(path, content);
        BinaryFile r(path, false, gz);
        ASSERT_TRUE(r.Open());
        Bytes got(content.size() + 10);
        uint8_t first;
        ASSERT_TRUE(r.ReadByte(first));
        // A record longer than the buffer, starting mid-buffer.
        ASSERT_EQ(r.ReadBytes(got.data() + 1, 2 * BinaryFile::kBufferSize + 5),
                  2 * BinaryFile::kBufferSize + 5);
        int64_t at = 1 + 2 * BinaryFile::kBufferSize + 5;
        EXPECT_EQ(r.Tell(), at);
        // A short record straddling a refill.
        ASSERT_EQ(r.ReadBytes(got.data() + at, 4000), 4000);
        at += 4000;
        // Asking for more than is left delivers the rest, then nothing.
        int64_t rest = static_cast<int64_t>(content.size()) - at;
        ASSERT_EQ(r.ReadBytes(got.data() + at, 1000), rest);
        EXPECT_EQ(r.ReadBytes(got.data(), 10), 0);
        got[0] = first;
        got.resize(content.size());
        EXPECT_EQ(got, content) << (gz ? "gzip" : "plain");
        r.Close();
    }
}

TEST_F(BinaryFileTest, SeekAndTell) {
    Bytes content(10000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i % 251);
    std::string plain = Path("seek");
    std::string gzPath = Path("seek.gz");
    Put(plain, content);
    PutGz(gzPath, content);
    for (bool gz : {false, true}) {
        BinaryFile r(gz ? gzPath : plain, false, gz);
        ASSERT_TRUE(r.Open());
        uint8_t b;
        ASSERT_TRUE(r.ReadByte(b));
        // Inside the buffer, forward and back; then beyond it and back to the start.
        for (int64_t target : {100, 50, 4095, 4096, 9999, 3, 0, 8000}) {
            ASSERT_TRUE(r.Seek(target)) << target;
            EXPECT_EQ(r.Tell(), target);
            ASSERT_TRUE(r.ReadByte(b)) << target;
            EXPECT_EQ(b, content[target]) << target << (gz ? " gzip" : " plain");
            EXPECT_EQ(r.Tell(), target + 1);
        }
        // Seeking to the size is allowed; reading there fails.
        ASSERT_TRUE(r.Seek(10000));
        EXPECT_FALSE(r.ReadByte(b));
        if (gz) {
            ASSERT_TRUE(r.Seek(20));
            // A gzip reader cannot seek to its end; it reports false and keeps its position.
            EXPECT_FALSE(r.SeekEnd());
            EXPECT_EQ(r.Tell(), 20);
        } else {
            ASSERT_TRUE(r.SeekEnd());
            EXPECT_EQ(r.Tell(), 10000);
            EXPECT_FALSE(r.ReadByte(b));
        }
        r.Close();
    }
}

TEST_F(BinaryFileTest, GzipWriterTellCountsUncompressedBytes) {
    std::string path = Path("tell.gz");
    BinaryFile w(path, true, true);
    ASSERT_TRUE(w.Open());
    for (int i = 0; i < 10000; ++i) w.WriteInt32(0);
    // Tell counts the 40000 uncompressed bytes; the zeros compress to under 1000 on disk.
    EXPECT_EQ(w.Tell(), 40000);
    w.Close();
    EXPECT_LT(SizeOnDisk(path), 1000);
    BinaryFile r(path, false, true);
    ASSERT_TRUE(r.Open());
    EXPECT_EQ(ReadAll(r).size(), 40000u);
    r.Close();
}

TEST_F(BinaryFileTest, AppendKeepsExistingContent) {
    const Bytes old(100, 0xAB);
    for (bool append : {true, false}) {
        std::string path = Path("append");
        Put(path, old);
        BinaryFile w(path, true, false);
        // Append and output added to the default mode make Open keep the 100 bytes and start Tell
        // there; without them the file is truncated.
        if (append) w.SetOpenMode(w.OpenMode() | BinaryFile::kAppend | BinaryFile::kOutput);
        ASSERT_TRUE(w.Open());
        EXPECT_EQ(w.Tell(), append ? 100 : 0);
        w.WriteBytes("12345", 5);
        EXPECT_EQ(w.Tell(), append ? 105 : 5);
        w.Close();
        EXPECT_EQ(SizeOnDisk(path), append ? 105 : 5);
    }
}

TEST_F(BinaryFileTest, GzipAppendAddsAMemberInsteadOfTruncating) {
    std::string path = Path("append.gz");
    PutGz(path, {1, 2, 3});
    BinaryFile w(path, true, true);
    // The second write goes on as a further gzip member, and the reader reads both members as one
    // stream.
    w.SetOpenMode(w.OpenMode() | BinaryFile::kAppend | BinaryFile::kOutput);
    ASSERT_TRUE(w.Open());
    w.WriteBytes("\x04\x05", 2);
    w.Close();
    BinaryFile r(path, false, true);
    ASSERT_TRUE(r.Open());
    EXPECT_EQ(ReadAll(r), (Bytes{1, 2, 3, 4, 5}));
    r.Close();
}

TEST_F(BinaryFileTest, AppendFileCopiesTheUnreadRestOnce) {
    Bytes content(3 * BinaryFile::kBufferSize + 77);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31);
    std::string src = Path("src");
    Put(src, content);
    for (bool gzTarget : {false, true}) {
        std::string dst = Path(gzTarget ? "dst.gz" : "dst");
        if (gzTarget)
            PutGz(dst, {9, 9});
        else
            Put(dst, {9, 9});
        BinaryFile w(dst, true, gzTarget);
        w.SetOpenMode(w.OpenMode() | BinaryFile::kAppend | BinaryFile::kOutput);
        ASSERT_TRUE(w.Open());
        BinaryFile r(src, false, false);
        ASSERT_TRUE(r.Open());
        uint8_t skip[10];
        // AppendFile copies only what the reader has not yet read, then closes the reader.
        ASSERT_EQ(r.ReadBytes(skip, 10), 10);
        w.AppendFile(r);
        EXPECT_FALSE(r.IsOpen());
        w.Close();

        Bytes expect = {9, 9};
        expect.insert(expect.end(), content.begin() + 10, content.end());
        if (gzTarget) {
            BinaryFile back(dst, false, true);
            ASSERT_TRUE(back.Open());
            EXPECT_EQ(ReadAll(back), expect);
            back.Close();
        } else {
            EXPECT_EQ(Get(dst), expect);
        }
    }
}

// Joining a file onto itself stops at the size the source had when it was opened.
TEST_F(BinaryFileTest, AppendFileOntoItselfTerminates) {
    std::string path = Path("self");
    Bytes content(5 * BinaryFile::kBufferSize + 3, 0x5A);
    Put(path, content);
    BinaryFile w(path, true, false);
    w.SetOpenMode(w.OpenMode() | BinaryFile::kAppend | BinaryFile::kOutput);
    ASSERT_TRUE(w.Open());
    BinaryFile r(path, false, false);
    ASSERT_TRUE(r.Open());
    w.AppendFile(r);
    w.Close();
    // The copy stops after the original bytes, doubling the size.
    EXPECT_EQ(SizeOnDisk(path), 2 * static_cast<int64_t>(content.size()));
}

TEST_F(BinaryFileTest, WriteFailuresAreReported) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char *what;
        bool gz;
        int bytes;
    };
    // The 10000-byte case exceeds the buffer, so a write fails while writing; smaller ones fail by
    // Close at the latest.
    for (const Case &c : {Case{"small plain", false, 10}, Case{"large plain", false, 10000},
                          Case{"gzip", true, 10}}) {
        BinaryFile w("/dev/full", true, c.gz);
        ASSERT_TRUE(w.Open()) << c.what;
        bool thrown = false;
        try {
            for (int i = 0; i < c.bytes; ++i) w.PutByte(1);
            w.Close();
        } catch (const Error &e) {
            thrown = true;
            EXPECT_STREQ(e.DomainText(), "BinaryOut");
            // The message names the path that failed.
            EXPECT_NE(std::strstr(e.Message(), "/dev/full"), nullptr) << e.Message();
        }
        EXPECT_TRUE(thrown) << c.what;
        // A second Close after the error leaves the file closed.
        w.Close();
        EXPECT_FALSE(w.IsOpen());
    }
}

TEST_F(BinaryFileTest, OpenFailuresReturnFalse) {
    BinaryFile missing(Path("missing"), false, false);
    // Open failures return false rather than throwing.
    EXPECT_FALSE(missing.Open());
    BinaryFile missingGz(Path("missing.gz"), false, true);
    EXPECT_FALSE(missingGz.Open());
    BinaryFile noDir(dir_ + "/no/such/dir/file", true, false);
    EXPECT_FALSE(noDir.Open());
}

TEST_F(BinaryFileTest, WriteBytesOfZeroWritesText) {
    std::string path = Path("text");
    BinaryFile w(path, true, false);
    ASSERT_TRUE(w.Open());
    // A length of 0 writes the text up to its terminating null.
    w.WriteBytes("HEADER", 0);
    w.Close();
    EXPECT_EQ(Get(path), (Bytes{'H', 'E', 'A', 'D', 'E', 'R'}));
}

// Offsets beyond 4 GiB on a sparse file, on every build.
TEST_F(BinaryFileTest, PositionsBeyondFourGiB) {
    const int64_t far = (int64_t{1} << 32) + 12345;
    std::string path = Path("sparse");
    {
        BinaryFile w(path, true, false);
        ASSERT_TRUE(w.Open());
        // Seeking a writer far past the end leaves a hole.
        ASSERT_TRUE(w.Seek(far));
        EXPECT_EQ(w.Tell(), far);
        w.WriteInt32(0x11223344);
        w.WriteUnsigned(300);
        // The int32 takes four bytes and 300 two more.
        EXPECT_EQ(w.Tell(), far + 6);
        w.Close();
    }
    ASSERT_EQ(SizeOnDisk(path), far + 6);
    {
        BinaryFile w(path, true, false);
        w.SetOpenMode(w.OpenMode() | BinaryFile::kAppend | BinaryFile::kOutput);
        ASSERT_TRUE(w.Open());
        // Append reopens at the end beyond 4 GiB, not at a value truncated to 32 bits.
        EXPECT_EQ(w.Tell(), far + 6);
        w.PutByte(0x77);
        w.Close();
    }
    BinaryFile r(path, false, false);
    ASSERT_TRUE(r.Open());
    EXPECT_EQ(r.FileSize(), far + 7);
    ASSERT_TRUE(r.Seek(far));
    int32_t v;
    ASSERT_TRUE(r.ReadInt32(v));
    EXPECT_EQ(v, 0x11223344);
    EXPECT_EQ(r.ReadUnsigned(), 300u);
    uint8_t b;
    ASSERT_TRUE(r.ReadByte(b));
    EXPECT_EQ(b, 0x77);
    EXPECT_EQ(r.Tell(), far + 7);
    EXPECT_FALSE(r.ReadByte(b));
    ASSERT_TRUE(r.Seek(far - 2));
    ASSERT_TRUE(r.ReadByte(b));
    // A byte from inside the hole reads as zero.
    EXPECT_EQ(b, 0);
    r.Close();
}

}  // namespace
