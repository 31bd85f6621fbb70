// The store "marks_routes.bin": a hand-checked byte dump, round trips, every
// truncation, refused files kept aside, failed saves, go-to and follow flags.
#include "foundation/AtomicFile.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/objectfile/Serializable.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"
#include "support/FixedClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Turns the annotated hex layout into bytes. Every character that is not a hex digit, such as the
// spaces between fields, is skipped, and the digits are then read in pairs. A lone digit left over
// at the end is dropped.
std::string FromHex(const std::string& hex)
{
    std::string out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// Gives two lowercase digits per byte, for example 0xBE becomes "be", so a mismatch against the
// layout prints as text that can be compared field by field.
std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's contents with the bytes exactly as given, so the file loader can be handed a
// golden store or a damaged one.
void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class MarkStore : public ::testing::Test
{
protected:
    // The manager is a shared singleton, so each test clears it when it starts and again when it
    // ends. The store lives in a fresh folder made by mkdtemp, which fills in the six X characters
    // of the pattern.
    void SetUp() override
    {
        manager.ClearForTesting();
        char pattern[] = "/tmp/markstoreXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/marks_routes.bin";
    }
    void TearDown() override
    {
        manager.ClearForTesting();
        ClearStatusMessage();
        // Removes the whole temporary folder, including any copy of a refused store kept aside
        // inside it.
        std::string cmd = "rm -rf '" + folder + "'";
        (void)std::system(cmd.c_str());
    }
    // Adds a named mark at the given position with a fixed sync id. It returns the pointer the
    // manager now owns, so tests can still act on the mark after the unique pointer has been
    // moved.
    COverlayMark* Mark(const std::string& name, double lat, double lon, uint64_t id)
    {
        auto m = std::make_unique<COverlayMark>();
        m->SetName(name);
        m->SetPosition(lat, lon);
        m->SetSyncId(id);
        return manager.AddMark(std::move(m));
    }
    // Builds a route whose points are named after it, "RP1", "RP2" and so on for a route "R",
    // placed at (1, 2), (2, 3) and onward. Each point is made while a RoutePointScope is alive.
    COverlayRoute* Route(const std::string& name, int points, uint64_t id)
    {
        auto r = std::make_unique<COverlayRoute>();
        r->SetName(name);
        r->SetSyncId(id);
        for (int i = 0; i < points; ++i) {
            CMarkManager::RoutePointScope scope;
            auto p = std::make_unique<COverlayMark>();
            p->SetName(name + "P" + std::to_string(i + 1));
            p->SetPosition(1 + i, 2 + i);
            r->AddPoint(std::move(p));
        }
        return manager.AddRoute(std::move(r));
    }
    // Two marks (the second a tombstone), a route of three points, a go-to.
    void MakeSmallStore()
    {
        // A becomes the go-to target below. B is added and at once deleted, which leaves a
        // tombstone whose name reads back empty.
        COverlayMark* a = Mark("A", 1.5, -2.0, 0x11);
        manager.DeleteMark(Mark("B", 3, 4, 0x22));
        Route("R", 3, 0x33);
        manager.GotoMark(a);
    }
    // Uses EXPECT rather than ASSERT, so a failed save still returns whatever bytes were produced
    // and the calling test goes on to compare them.
    std::string Save()
    {
        std::string bytes;
        EXPECT_TRUE(manager.SaveToBuffer(bytes, {}, nullptr, CMarkManager::kFileId));
        return bytes;
    }
    // Lists mark names first, then each route as "name/points". So {"A", "", "R/3"} means mark A,
    // the emptied tombstone, and a route R of three points.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& m : manager.Marks())
            names.push_back(m->GetName());
        for (const auto& r : manager.Routes())
            names.push_back(r->GetName() + "/" + std::to_string(r->PointCount()));
        return names;
    }

    CMarkManager& manager = CMarkManager::Get();
    // Holds the clock at one time for the whole test, so anything stamped from it is the same on
    // every run.
    tessatest::CFixedClock clock{1700000000.0};
    std::string folder;
    std::string path;
};

// Two marks (B a tombstone), route R of three points, a go-to to A.
const char* const kSmallStoreHex =
    "49f2ac73"                                                          // magic
    "be 09000000 f2cf004c"                                              // the store's identifier
    "be 3a020000"                                                       // the manager's chunk
    "00000000"                                                          // legacy list: empty
    "01000000"                                                          // one route
    "be 48010000 01000000 52"                                           // R
    "be 1d000000 00000000 00000000 00000000 0000803f 00000040 00000000" // line style
    "03000000"                                                          // three points, no sync blocks
    "be 51000000 03000000 525031 000000000000f03f 0000000000000040 00000040fc54d941 00000000 00000000 00 00"
    "  03000000 446f74 00000000 00000000 0000803f 0000803f 00000000 00000000 00000000"
    "be 51000000 03000000 525032 0000000000000040 0000000000000840 00000040fc54d941 00000000 00000000 00 00"
    "  03000000 446f74 00000000 00000000 0000803f 0000803f 00000000 00000000 00000000"
    "be 51000000 03000000 525033 0000000000000840 0000000000001040 00000040fc54d941 00000000 00000000 00 00"
    "  03000000 446f74 00000000 00000000 0000803f 0000803f 00000000 00000000 00000000"
    "00000000 00" // description, not followed
    "be 21000000 3300000000000000 00 00000040fc54d941 00 00000040fc54d941 01 00"
    "00000000" // category
    "02000000" // two marks
    "be 71000000 01000000 41 000000000000f83f 00000000000000c0 00000040fc54d941 00000000 00000000"
    "  01 00" // the go-to target, not locked
    "  04000000 466c6167 0000803f 00000000 00000000 0000803f 00000000 00000000"
    "  be 21000000 1100000000000000 00 00000040fc54d941 00 00000040fc54d941 01 00"
    "  00000000"
    "be 70000000 00000000 0000000000388f40 0000000000388f40 00000040fc54d941 00000000 00000000 00 00"
    "  04000000 466c6167 0000803f 00000000 00000000 0000803f 00000000 00000000"
    "  be 21000000 2200000000000000 00 00000040fc54d941 01 00000040fc54d941 00 00" // deleted
    "  00000000";

// The store bytes around a legacy list of the given objects and no routes or marks.
std::string LegacyStore(const std::vector<CSerializable*>& objects)
{
    // Writes the same framing as a saved store: a chunk holding the store's identifier, then one
    // chunk with the legacy object list followed by a zero route count and a zero mark count.
    CSerialStream s = CSerialStream::OpenWrite({}, nullptr);
    {
        CSerialChunk version(s);
        uint32_t id = CMarkManager::kFileId;
        version.Exchange(id);
    }
    {
        CSerialChunk chunk(s);
        chunk.WriteObjectList(objects);
        // The same zero is written twice, read first as the route count and then as the mark
        // count.
        uint32_t none = 0;
        chunk.Exchange(none);
        chunk.Exchange(none);
    }
    return s.Output();
}

TEST_F(MarkStore, SmallStoreMatchesItsBytesAndReadsBackTheSame)
{
    MakeSmallStore();
    // The save is compared as hex text, so a failure shows where the bytes part. The golden bytes
    // are then loaded through the file path rather than from a buffer.
    const std::string golden = FromHex(kSmallStoreHex);
    const std::string bytes = Save();
    EXPECT_EQ(ToHex(bytes), ToHex(golden));

    manager.ClearForTesting();
    WriteAll(path, golden);
    ASSERT_TRUE(manager.LoadStore(path));
    // Mark B keeps its place as a tombstone with an empty name, and the route comes back with all
    // three of its points.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "", "R/3"}));
    EXPECT_TRUE(manager.Marks()[1]->IsDeleted());
    // The go-to comes back with the store, on the mark read.
    EXPECT_EQ(manager.GetGoto().target, manager.Marks()[0].get());
    EXPECT_TRUE(manager.Marks()[0]->IsGotoTarget());
    // Saving what was read gives the golden bytes again, so a round trip loses or reorders
    // nothing.
    EXPECT_EQ(Save(), golden);
}

TEST_F(MarkStore, EveryTruncationLeavesTheManagerAsItWasOrWhole)
{
    MakeSmallStore();
    const std::string golden = Save();
    manager.ClearForTesting();
    // Z and its go-to stand for state already held; each failed load below must leave both
    // untouched.
    COverlayMark* z = Mark("Z", 10, 10, 0x99);
    manager.GotoMark(z);
    // Tries every prefix, from empty up to one byte short of the whole. Each must fail and change
    // nothing, so a reader that applied partial results before reaching the end would show up
    // here.
    for (size_t n = 0; n < golden.size(); ++n) {
        const bool ok = manager.LoadFromBuffer(golden.data(), n, {}, nullptr, CMarkManager::kFileId);
        ASSERT_FALSE(ok) << n;
        ASSERT_EQ(manager.Marks().size(), 1u) << n;
        ASSERT_EQ(manager.Marks()[0].get(), z) << n;
        ASSERT_EQ(manager.GetGoto().target, z) << n;
    }
    // Only the complete buffer loads, and it replaces Z and its go-to with the store's own
    // contents.
    ASSERT_TRUE(manager.LoadFromBuffer(golden.data(), golden.size(), {}, nullptr, CMarkManager::kFileId));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "", "R/3"}));
    EXPECT_EQ(manager.GetGoto().target, manager.Marks()[0].get());
}

TEST_F(MarkStore, DamagedAndOddStores)
{
    const std::string golden = FromHex(kSmallStoreHex);
    // Offset of the route count: 4 bytes of magic, 9 for the identifier chunk (marker, length and
    // identifier), 5 for the manager chunk's marker and length, and 4 for the empty legacy list's
    // count, 22 in all.
    const size_t routeCount = 4 + 9 + 5 + 4;
    // Offset of the mark count, counted back from the end. The four-byte count is followed by the
    // two mark chunks, whose headers give their lengths as 0x71 and 0x70 bytes.
    const size_t markCountFromEnd = 0x71 + 0x70 + 4;
    // Returns a copy of the golden bytes with the four bytes at `at` overwritten by v in the
    // machine's byte order.
    auto withU32 = [&](size_t at, uint32_t v) {
        std::string b = golden;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The cases cover counts past ten million, counts larger than the remaining bytes allow, and a
    // legacy count of 0xFFFFFFFF. They also cover a first byte changed to 'x' and, at offset 9
    // (just past the magic and the identifier chunk's marker and length), the identifier the track
    // store tests write. Only the unchanged bytes load.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"routes 10,000,001", withU32(routeCount, 10000001u), false},
        {"routes beyond the bytes", withU32(routeCount, 3u), false},
        {"marks 10,000,001", withU32(golden.size() - markCountFromEnd, 10000001u), false},
        {"marks beyond the bytes", withU32(golden.size() - markCountFromEnd, 1000u), false},
        {"legacy list -1", withU32(4 + 9 + 5, 0xFFFFFFFFu), false},
        {"bad magic", "x" + golden.substr(1), false},
        {"another store's identifier", withU32(9, 0x43FB7211u), false},
        {"as written", golden, true},
    };
    // Each case starts from a manager holding only Z, so a refused store must leave exactly {"Z"}
    // and an accepted one must give the three stored names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.ClearForTesting();
        Mark("Z", 10, 10, 0x99);
        EXPECT_EQ(manager.LoadFromBuffer(c.bytes.data(), c.bytes.size(), {}, nullptr, CMarkManager::kFileId),
                  c.loads);
        EXPECT_EQ(Names(),
                  c.loads ? (std::vector<std::string>{"A", "", "R/3"}) : std::vector<std::string>{"Z"});
    }
}

TEST_F(MarkStore, LegacyListKeepsMarksOnlyAndTheLastFlagWins)
{
    // The old object list holds a mark carrying the go-to flag and a route that is not a mark.
    // Only the mark is kept, and its flag sets the go-to.
    COverlayMark legacyMark;
    legacyMark.SetName("Old");
    legacyMark.SetPosition(5, 6);
    legacyMark.SetGotoTarget(true);
    COverlayRoute notAMark;
    notAMark.SetName("NotAMark");
    const std::string legacy = LegacyStore({&legacyMark, &notAMark});
    ASSERT_TRUE(manager.LoadFromBuffer(legacy.data(), legacy.size(), {}, nullptr, CMarkManager::kFileId));
    EXPECT_EQ(Names(), std::vector<std::string>{"Old"});
    EXPECT_EQ(manager.GetGoto().target, manager.Marks()[0].get());

    // A followed route read after a go-to mark... and a mark read after the route.
    manager.ClearForTesting();
    // Routes are written before marks, so on reading the followed route comes first and the go-to
    // mark after it. The later flag wins, which leaves the mark as target, no go-to route, and the
    // route not followed.
    COverlayRoute* r = Route("R", 2, 0x33);
    COverlayMark* a = Mark("A", 1, 1, 0x11);
    r->SetFollowed(true);
    a->SetGotoTarget(true);
    std::string both = Save();
    manager.ClearForTesting();
    ASSERT_TRUE(manager.LoadFromBuffer(both.data(), both.size(), {}, nullptr, CMarkManager::kFileId));
    EXPECT_EQ(manager.GetGoto().target, manager.Marks()[0].get());
    EXPECT_EQ(manager.GetGoto().route, nullptr);
    EXPECT_FALSE(manager.Routes()[0]->IsFollowed());

    // With the mark's flag cleared, the followed route alone sets the go-to as a route and stays
    // followed after reloading.
    manager.Marks()[0]->SetGotoTarget(false);
    manager.Routes()[0]->SetFollowed(true);
    both = Save();
    manager.ClearForTesting();
    ASSERT_TRUE(manager.LoadFromBuffer(both.data(), both.size(), {}, nullptr, CMarkManager::kFileId));
    EXPECT_EQ(manager.GetGoto().route, manager.Routes()[0].get());
    EXPECT_TRUE(manager.Routes()[0]->IsFollowed());
}

TEST_F(MarkStore, RefusedFileIsKeptAsideAndFailedSavesKeepTheOldFile)
{
    // Saved, then a save that cannot write: the old file stays.
    MakeSmallStore();
    ASSERT_TRUE(manager.SaveStore(path));
    const std::string saved = ReadAll(path);
    Mark("C", 7, 7, 0x77);
    // Makes the atomic writer fail, and switches it back before anything else. The save must fill
    // in the error text and leave the file holding the earlier save.
    CAtomicFileWriter::SetWriteFailureForTesting(true);
    std::string error;
    EXPECT_FALSE(manager.SaveStore(path, &error));
    CAtomicFileWriter::SetWriteFailureForTesting(false);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(path), saved);

    // A store that would be too large to be read back is not written, and the
    // reason reaches the caller.
    const std::string page(CSerialStream::kMaxStringLength, 'x');
    for (uint32_t n = 0; n <= CSerialStream::kMaxChunkLength / page.size(); ++n)
        Mark("Long", 8, 8, 0x1000 + n)->SetDescription(page);
    error.clear();
    EXPECT_FALSE(manager.SaveStore(path, &error));
    // The error names the byte size that is too large, and the file on disk still holds the
    // earlier save.
    EXPECT_NE(error.find("bytes is too large to be read back"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), saved);

    // A damaged file: refused, reported, kept aside before the next save.
    const std::string damaged = saved.substr(0, saved.size() / 2);
    WriteAll(path, damaged);
    manager.ClearForTesting();
    Mark("Z", 10, 10, 0x99);
    ClearStatusMessage();
    EXPECT_FALSE(manager.LoadStore(path, &error));
    EXPECT_EQ(Names(), std::vector<std::string>{"Z"});
    EXPECT_TRUE(IsStatusLineShown());
    EXPECT_NE(GetStatusMessage().find("kept aside"), std::string::npos);
    // The next save first keeps the refused bytes, exactly as they were, under RefusedStoreKeptAs,
    // then writes the store. That store loads back as Z.
    ASSERT_TRUE(manager.SaveStore(path));
    ASSERT_FALSE(manager.RefusedStoreKeptAs().empty());
    EXPECT_EQ(ReadAll(manager.RefusedStoreKeptAs()), damaged);
    manager.ClearForTesting();
    EXPECT_TRUE(manager.LoadStore(path));
    EXPECT_EQ(Names(), std::vector<std::string>{"Z"});

    // No file is no failure.
    EXPECT_TRUE(manager.LoadStore(folder + "/none.bin"));
}

} // namespace
