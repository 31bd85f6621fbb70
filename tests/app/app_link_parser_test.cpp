// Links and hand-over messages are untrusted: the parser, the open planner,
// the first-bytes type test and the frame decoder, each over a table of the
// forms that real and hostile input takes.
#include "app/shell/InstanceFrames.h"
#include "app/shell/LinkCommand.h"

#include <gtest/gtest.h>

// The parser accepts only the exact lowercase scheme, lowercases the verb, drops a leading host
// and a .cmd suffix, and keeps the query as the argument.
TEST(LinkParser, CommandsPairsAndPositions)
{
    struct Case
    {
        const char* link;
        bool ours;
        const char* verb;
        const char* argument;
    };
    // A fragment is cut from the argument, and a refused link leaves verb and argument empty; a
    // trailing newline is enough to refuse a link.
    for (const Case& c : std::vector<Case>{
             {"tessro://view?lat=50.5&lon=-1.25&scale=50000", true, "view", "lat=50.5&lon=-1.25&scale=50000"},
             {"tessro:///Mark.cmd?lat=1", true, "mark", "lat=1"},
             {"tessro:open?/tmp/a.gpx#frag", true, "open", "/tmp/a.gpx"},
             {"tessro://host/FETCH?x", true, "fetch", "x"},
             {"TESSRO://view?lat=1", false, "", ""},
             {"http://view?lat=1", false, "", ""},
             {"tessro://view?lat=1\n", false, "", ""},
         }) {
        CLinkCommand command;
        EXPECT_EQ(ParseLinkCommand(c.link, command), c.ours) << c.link;
        EXPECT_EQ(command.verb, c.verb) << c.link;
        EXPECT_EQ(command.argument, c.argument) << c.link;
    }

    // Encoded '&' stays inside its value; bad pairs are dropped, not cut.
    const auto pairs = ParseLinkPairs(" name = Buoy+7%26B &=x&empty=&bad=a%01b&utf=%C3%28&ok=%C3%A9&lat");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].key, "name");
    EXPECT_EQ(pairs[0].value, "Buoy 7&B");
    EXPECT_EQ(pairs[1].value, "\xC3\xA9");

    struct Position
    {
        const char* query;
        bool ok;
        double scale;
    };
    // A negative or infinite scale still gives a position, with scale 0; a bad, missing or
    // out-of-range latitude or longitude refuses the whole position.
    for (const Position& p : std::vector<Position>{
             {"lat=50.5&lon=-1.25&scale=50000", true, 50000},
             {"lat=50.5&lon=-1.25&scale=-3", true, 0},
             {"lat=50.5&lon=-1.25&scale=inf", true, 0},
             {"lat=nan&lon=1", false, 0},
             {"lat=inf&lon=1", false, 0},
             {"lat=50x&lon=1", false, 0},
             {"lon=1", false, 0},
             {"lat=999&lon=1", false, 0},
             {"lat=1&lon=180.5", false, 0},
         }) {
        // The scale starts at 7 so that an expected 0 proves the parser wrote it.
        double lat = 0, lon = 0, scale = 7;
        EXPECT_EQ(LinkPosition(ParseLinkPairs(p.query), lat, lon, scale), p.ok) << p.query;
        if (p.ok) {
            EXPECT_EQ(scale, p.scale) << p.query;
        }
    }

    // Arguments that are links rather than file names.
    EXPECT_TRUE(HasURLScheme("tessro://view") && HasURLScheme("x-y+z.1:a"));
    EXPECT_FALSE(HasURLScheme("notes.gpx") || HasURLScheme("c:file") || HasURLScheme("/a:b") ||
                 HasURLScheme("1ab:c"));

    // Without a name the mark is called Mark.
    EXPECT_EQ(LinkMarkName({}), "Mark");
    // Control bytes and invalid bytes are dropped from the name.
    EXPECT_EQ(LinkMarkName({{"name", std::string("Bu\x01oy\x1B\xFF\xFE")}}), "Buoy");
    // 254 bytes, then a two-byte character that would end past 255.
    const std::string name = LinkMarkName({{"name", std::string(254, 'a') + "\xC3\xA9"}});
    // The name is cut at 255 bytes without splitting a character, so the two-byte character that
    // would end past the limit is dropped whole.
    EXPECT_EQ(name, std::string(254, 'a'));
}

// Remote paths containing /MVT/ map under the map-store folder with rl3 turned into rlt; other
// remote files go to the downloads folder by file name; local paths are percent-decoded.
TEST(LinkParser, OpenPlansStayInsideTheirFolders)
{
    const std::string mvt = "/data/MVT", dl = "/data/downloads";
    struct Case
    {
        std::string argument;
        bool ok;
        std::string local;
    };
    // Refused: dot-dot segments even when percent-encoded, encoded slashes and backslashes, NUL, a
    // trailing dot-dot, a directory, schemes other than http and https, user info, relative paths,
    // and a bad percent escape.
    for (const Case& c : std::vector<Case>{
             {"https://charts.test/maps/MVT/UK/chart.rl3", true, mvt + "/UK/chart.rlt"},
             {"http://charts.test:8080/files/track.GPX", true, dl + "/track.GPX"},
             {"http://charts.test/x/curl3", true, dl + "/curl3"},
             {"/home/me/My%20Chart.rld", true, "/home/me/My Chart.rlt"},
             {"https://charts.test/MVT/../../x", false, ""},
             {"https://charts.test/MVT/%2e%2e/%2E%2E/x", false, ""},
             {"https://charts.test/MVT/a%2Fb", false, ""},
             {"https://charts.test/MVT/a\\b", false, ""},
             {"https://charts.test/MVT/a%5cb", false, ""},
             {"https://charts.test/x%00.gpx", false, ""},
             {"https://charts.test/x/..", false, ""},
             {"https://charts.test/dir/", false, ""},
             {"ftp://charts.test/x.gpx", false, ""},
             {"https://user@charts.test/x.gpx", false, ""},
             {"relative/x.gpx", false, ""},
             {"/tmp/a%zz", false, ""},
         }) {
        COpenPlan plan;
        EXPECT_EQ(PlanOpen(c.argument, mvt, dl, plan), c.ok) << c.argument;
        if (c.ok) {
            EXPECT_EQ(plan.local, c.local) << c.argument;
        }
    }
    COpenPlan plan;
    ASSERT_TRUE(PlanOpen("https://charts.test:8443/maps/MVT/UK/chart.rl3", mvt, dl, plan));
    // https gives a secure remote plan, and the port from the link is kept.
    EXPECT_TRUE(plan.remote && plan.secure);
    EXPECT_EQ(plan.port, 8443);
    EXPECT_EQ(plan.remotePath, "/maps/MVT/UK/chart.rlt");
    // Without a chart list the map-store folder is not used.
    ASSERT_TRUE(PlanOpen("https://charts.test/maps/MVT/UK/chart.rl3", "", dl, plan));
    // An empty map-store folder sends even an MVT path to the downloads folder.
    EXPECT_EQ(plan.local, dl + "/chart.rlt");
}

TEST(LinkParser, FileTypesFromNamesAndFirstBytes)
{
    // The extension comes from the last path component only and is lowercased, so curl3, which has
    // no dot, has none.
    EXPECT_EQ(LowerExtension("/a.b/Chart.RL3"), "rl3");
    EXPECT_EQ(LowerExtension("/a.b/curl3"), "");
    // Extensions match without regard to case; rl3 maps to no document type.
    EXPECT_EQ(TypeFromExtension("TSPKG"), CDocumentType::Package);
    EXPECT_EQ(TypeFromExtension("rl3"), CDocumentType::None);
    struct Case
    {
        std::string bytes;
        CDocumentType type;
    };
    const std::string layout("\x49\xF2\xAC\x73\xBE\x20\x00\x00\x00\x3B\x82\x85\x9D", 13);
    std::string otherTag = layout;
    // Changing a single byte of the 13-byte layout header is enough to refuse it, as is cutting
    // its last byte.
    otherTag[9] = 0x3C;
    // The type is decided from the first bytes only when enough of them are present: three bytes
    // of the GPX start are not enough, and only two variants of the chart's first byte pass.
    for (const Case& c : std::vector<Case>{
             {"", CDocumentType::None},
             {"<gp", CDocumentType::None},
             {"<gpx", CDocumentType::Gpx},
             {std::string("\xFF\xD5\x23\x14", 4), CDocumentType::Chart},
             {std::string("\xFE\xD5\x23\x14", 4), CDocumentType::Chart},
             {std::string("\xFD\xD5\x23\x14", 4), CDocumentType::None},
             {std::string("\x13\x86\x9E\x31", 4), CDocumentType::Package},
             {layout, CDocumentType::Layout},
             {layout.substr(0, 12), CDocumentType::None},
             {otherTag, CDocumentType::None},
         })
        EXPECT_EQ(SniffType(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.type)
            << c.bytes.size();
}

TEST(InstanceFrames, WholeMessagesOnlyAndBoundsRefused)
{
    const std::vector<std::string> arguments = {"tessro://mark?lat=1&lon=2", "", "/home/me/a b.gpx"};
    // Three arguments, one of them empty and one containing a space, must survive encoding
    // unchanged.
    const std::string message = CInstanceFrameDecoder::Encode(arguments);
    // Byte by byte, as a slow sender delivers it.
    CInstanceFrameDecoder slow;
    // Every prefix short of the whole message asks for more, and only the final byte completes it.
    for (size_t i = 0; i + 1 < message.size(); ++i)
        ASSERT_EQ(slow.Feed(&message[i], 1), CInstanceFrameDecoder::State::More) << i;
    ASSERT_EQ(slow.Feed(&message.back(), 1), CInstanceFrameDecoder::State::Done);
    EXPECT_EQ(slow.Arguments(), arguments);
    // Seventeen arguments are too many for one message, and Encode gives an empty string.
    EXPECT_EQ(CInstanceFrameDecoder::Encode(std::vector<std::string>(17, "x")), "");

    // Writes a 32-bit value in big-endian byte order, as the frame headers read.
    auto word = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    for (const std::string& bad : {
             word(17),                                    // too many arguments
             word(1) + word(64 * 1024 + 1),               // an oversized frame
             word(1) + word(2) + std::string("\xC3(", 2), // invalid UTF-8
             word(1) + word(2) + std::string("a\0", 2),   // NUL
             message + "x",                               // bytes after the end
         }) {
        CInstanceFrameDecoder decoder;
        EXPECT_EQ(decoder.Feed(bad.data(), bad.size()), CInstanceFrameDecoder::State::Bad);
        // A bad message leaves no arguments behind.
        EXPECT_TRUE(decoder.Arguments().empty());
    }

    // Any number of arguments, as messages one after another (as kept on disk).
    std::vector<std::string> many(40, "x");
    many[16] = "";
    const std::string all = CInstanceFrameDecoder::EncodeAll(many);
    std::vector<std::string> back;
    ASSERT_TRUE(CInstanceFrameDecoder::DecodeAll(all, back));
    EXPECT_EQ(back, many);
    // An empty input decodes to no arguments and is accepted.
    EXPECT_TRUE(CInstanceFrameDecoder::DecodeAll("", back) && back.empty());
    // A cut last message, a bad header after a good message and a stray trailing byte each fail
    // the whole decode and leave the output empty.
    for (const std::string& bad : {all.substr(0, all.size() - 1), message + word(17), message + "x"}) {
        EXPECT_FALSE(CInstanceFrameDecoder::DecodeAll(bad, back));
        EXPECT_TRUE(back.empty());
    }
    // One oversized argument makes the whole encoding empty rather than dropping it.
    EXPECT_EQ(CInstanceFrameDecoder::EncodeAll({"a", std::string(64 * 1024 + 1, 'x')}), "");
}
