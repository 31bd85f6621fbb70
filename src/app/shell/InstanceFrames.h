#pragma once
// What a second launch hands to the running instance: the argument count as a
// big-endian u32, then each argument as a big-endian u32 length and its bytes.
// The receiver reads whatever has arrived, never waiting for more; anything
// out of bounds ends the exchange. More arguments than one message holds go
// in further messages, one after another; the running instance keeps what it
// took in the same form on disk until it has opened it (CKeptHandOver).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstanceFrameDecoder
{
public:
    static constexpr size_t kMaxFrameBytes = 64 * 1024;
    static constexpr uint32_t kMaxArguments = 16;
    // The one byte the receiver answers a whole message with: taken, or not.
    // A refusal may be followed by its reason as text, until the end of the
    // connection (a sender that reads only the byte still understands it).
    static constexpr char kAcknowledge = 0x06;
    static constexpr char kRefuse = 0x15;

    enum class State { More, Done, Bad };

    // Takes the next bytes. Done once every argument arrived; Bad (for good)
    // for an oversized frame, too many arguments, an argument holding NUL or
    // invalid UTF-8, or bytes after the end.
    State Feed(const char* bytes, size_t size);
    State Current() const { return m_state; }
    const std::vector<std::string>& Arguments() const { return m_arguments; }

    // The message for `arguments`; "" when there are more than kMaxArguments
    // or one is longer than kMaxFrameBytes.
    static std::string Encode(const std::vector<std::string>& arguments);
    // `arguments` in groups of at most kMaxArguments, in order, one message
    // each (at least one group, empty for none).
    static std::vector<std::vector<std::string>> InMessages(const std::vector<std::string>& arguments);
    // Messages one after another for any number of arguments; "" when one is
    // longer than kMaxFrameBytes.
    static std::string EncodeAll(const std::vector<std::string>& arguments);
    // The arguments of messages one after another, in order. False (and none)
    // when one is not well formed or the last is cut short.
    static bool DecodeAll(const std::string& bytes, std::vector<std::string>& arguments);

private:
    State Fail();

    State m_state = State::More;
    bool m_haveCount = false;
    uint32_t m_count = 0;
    bool m_haveLength = false;
    uint32_t m_length = 0;
    std::string m_header; // the u32 being read
    std::string m_frame;  // the argument being read
    std::vector<std::string> m_arguments;
};

// One hand-over kept on disk: the link or file as it came, and for a mark
// link the identity its mark has (or will have) in the store, so that a mark
// saved before the kept list learnt of it is not made a second time.
struct CKeptHandOver
{
    std::string url;
    uint64_t markId = 0; // 0: none
    bool operator==(const CKeptHandOver&) const = default;
};

// The kept file: a first argument kKeptHeader, then for each entry its url
// and its mark's identity (hexadecimal, "" for none). A file without the
// header is the older form, urls alone.
inline constexpr const char* kKeptHeader = "tessaroute kept 2";
std::string EncodeKeptHandOvers(const std::vector<CKeptHandOver>& entries);
// False (and none) when the messages are not well formed or an entry is cut
// short; an identity that is not hexadecimal reads as none.
bool DecodeKeptHandOvers(const std::string& bytes, std::vector<CKeptHandOver>& entries);
