/*
 * Encodes and decodes the messages a second launch hands to the running instance, and the kept
 * hand-over file built from the same messages. CInstanceFrameDecoder is a state machine that Feed
 * drives: a 4-byte count, then for each argument a 4-byte length and its bytes, moving from More
 * to Done, or to Bad, which it never leaves. Encode builds one message; EncodeAll uses InMessages
 * to split longer lists into messages of at most kMaxArguments. DecodeAll runs fresh decoders over
 * messages placed one after another. The kept-file functions put a header argument first, then
 * alternate each url with a hexadecimal mark identity.
 */
#include "app/shell/InstanceFrames.h"

#include "foundation/util/StringUtil.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// Most significant byte first: 0x00000102 gives 00 00 01 02.
void AppendWord(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// With the four bytes Feed passes, 00 00 01 02 reads as 258.
uint32_t ReadWord(const std::string& bytes)
{
    uint32_t value = 0;
    for (char c : bytes)
        value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

} // namespace

// Partial data is dropped, so a failed decoder never exposes half a message.
CInstanceFrameDecoder::State CInstanceFrameDecoder::Fail()
{
    m_state = State::Bad;
    m_frame.clear();
    m_arguments.clear();
    return m_state;
}

CInstanceFrameDecoder::State CInstanceFrameDecoder::Feed(const char* bytes, size_t size)
{
    size_t at = 0;
    while (at < size) {
        // Any byte that arrives once the decoder is Done or Bad fails it; this is how bytes after
        // a complete message are refused.
        if (m_state != State::More)
            return Fail();
        // m_header gathers a u32 across calls. The first completed word is the count; later words
        // are lengths.
        if (!m_haveCount || !m_haveLength) {
            const size_t take = std::min(size - at, size_t(4) - m_header.size());
            m_header.append(bytes + at, take);
            at += take;
            if (m_header.size() < 4)
                break;
            const uint32_t value = ReadWord(m_header);
            m_header.clear();
            if (!m_haveCount) {
                if (value > kMaxArguments)
                    return Fail();
                m_haveCount = true;
                m_count = value;
                // A count of 0 completes the message at once, so any further byte fails it.
                if (m_count == 0)
                    m_state = State::Done;
                continue;
            }
            if (value > kMaxFrameBytes)
                return Fail();
            m_haveLength = true;
            m_length = value;
        }
        // A length of 0 takes no bytes and completes an empty argument immediately.
        const size_t take = std::min(size - at, size_t(m_length) - m_frame.size());
        m_frame.append(bytes + at, take);
        at += take;
        if (m_frame.size() < m_length)
            break;
        // Checked only once the whole argument is in, since a UTF-8 sequence may be split across
        // Feed calls.
        if (m_frame.find('\0') != std::string::npos || !IsValidUTF8(m_frame))
            return Fail();
        m_arguments.push_back(std::move(m_frame));
        m_frame.clear();
        m_haveLength = false;
        if (m_arguments.size() == m_count)
            m_state = State::Done;
    }
    return m_state;
}

std::string CInstanceFrameDecoder::Encode(const std::vector<std::string>& arguments)
{
    if (arguments.size() > kMaxArguments)
        return {};
    std::string out;
    AppendWord(out, static_cast<uint32_t>(arguments.size()));
    for (const std::string& argument : arguments) {
        if (argument.size() > kMaxFrameBytes)
            return {};
        AppendWord(out, static_cast<uint32_t>(argument.size()));
        out += argument;
    }
    return out;
}

std::vector<std::vector<std::string>>
CInstanceFrameDecoder::InMessages(const std::vector<std::string>& arguments)
{
    std::vector<std::vector<std::string>> parts;
    size_t at = 0;
    do {
        // No arguments still give one empty group; 35 arguments give groups of 16, 16 and 3.
        const size_t count = std::min(arguments.size() - at, size_t(kMaxArguments));
        parts.emplace_back(arguments.begin() + long(at), arguments.begin() + long(at + count));
        at += count;
    } while (at < arguments.size());
    return parts;
}

std::string CInstanceFrameDecoder::EncodeAll(const std::vector<std::string>& arguments)
{
    std::string out;
    for (const std::vector<std::string>& part : InMessages(arguments)) {
        const std::string message = Encode(part);
        // Even an empty group encodes to its 4-byte count, so "" here means an argument was too
        // long.
        if (message.empty())
            return {};
        out += message;
    }
    return out;
}

bool CInstanceFrameDecoder::DecodeAll(const std::string& bytes, std::vector<std::string>& arguments)
{
    arguments.clear();
    CInstanceFrameDecoder decoder;
    // One byte at a time, so each message ends exactly where the next begins. A decoder that is
    // Done hands over its arguments and is replaced before the next byte.
    for (const char& byte : bytes) {
        if (decoder.Current() == State::Done) {
            arguments.insert(arguments.end(), decoder.m_arguments.begin(), decoder.m_arguments.end());
            decoder = CInstanceFrameDecoder();
        }
        if (decoder.Feed(&byte, 1) == State::Bad) {
            arguments.clear();
            return false;
        }
    }
    if (decoder.Current() != State::Done) {
        arguments.clear();
        // Empty input is a valid empty list; a last message cut short is not.
        return bytes.empty();
    }
    arguments.insert(arguments.end(), decoder.m_arguments.begin(), decoder.m_arguments.end());
    return true;
}

std::string EncodeKeptHandOvers(const std::vector<CKeptHandOver>& entries)
{
    std::vector<std::string> arguments{kKeptHeader};
    for (const CKeptHandOver& entry : entries) {
        arguments.push_back(entry.url);
        // Identity 0 leaves "", and 255 gives "00000000000000ff".
        char id[17] = "";
        if (entry.markId)
            std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(entry.markId));
        arguments.emplace_back(id);
    }
    return CInstanceFrameDecoder::EncodeAll(arguments);
}

bool DecodeKeptHandOvers(const std::string& bytes, std::vector<CKeptHandOver>& entries)
{
    entries.clear();
    std::vector<std::string> arguments;
    if (!CInstanceFrameDecoder::DecodeAll(bytes, arguments))
        return false;
    // Without the header, each argument is an older-form url with no mark identity.
    if (arguments.empty() || arguments[0] != kKeptHeader) {
        for (std::string& url : arguments)
            entries.push_back({std::move(url), 0});
        return true;
    }
    // The header plus url/identity pairs makes an odd count; an even count means an entry lost its
    // identity.
    if (arguments.size() % 2 == 0)
        return false;
    for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
        const std::string& id = arguments[i + 1];
        uint64_t markId = 0;
        const char* end = id.data() + id.size();
        const auto [stop, error] = std::from_chars(id.data(), end, markId, 16);
        // An identity that is empty, longer than 16 digits, or holds other characters reads as 0.
        const bool hex = id.size() <= 16 && stop == end && error == std::errc();
        entries.push_back({std::move(arguments[i]), hex ? markId : 0});
    }
    return true;
}
