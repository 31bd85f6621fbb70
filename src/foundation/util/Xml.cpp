/*
 * Reads XML text into a tree of CXmlNode in one lenient forward pass, and supplies lookups, number
 * and time conversions, and writers for the reverse direction. CParser walks the bytes with one
 * cursor and keeps a stack of open elements. Text is stored as child nodes whose element flag is
 * false and whose text sits in name, and parsing stops once the first element closes. Each
 * finished element can be offered to a completion sink, which may drop it to keep memory small,
 * and a progress callback may cancel the read. Lookups ignore ASCII case, and FindNextChild and
 * FindNextElement resume from cursors kept by the caller or in the nodes.
 */
#include "foundation/util/Xml.h"

#include "foundation/NumberText.h"
#include "foundation/util/Files.h"
#include "foundation/util/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Treats vertical tab and form feed as blanks along with space, tab, LF and CR; the parser and the
// number and time readers all skip leading blanks with it.
bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Changes only A to Z, so bytes above 0x7F pass through and UTF-8 names compare byte for byte.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Returns false when fewer bytes than the prefix remain, so callers can test near the end of the
// text without reading past it.
bool StartsWithNoCase(const char* p, const char* end, std::string_view prefix)
{
    return static_cast<size_t>(end - p) >= prefix.size() &&
           EqualNoCase(std::string_view(p, prefix.size()), prefix);
}

// Returns end when the pattern is absent; callers compare the result with m_end to detect an
// unterminated construct.
const char* Find(const char* p, const char* end, std::string_view what)
{
    const char* hit = std::search(p, end, what.begin(), what.end());
    return hit;
}

std::string_view DropPrefix(std::string_view name)
{
    // Keeps the part after the last colon, so "svg:rect" becomes "rect". A name ending in a colon,
    // such as "a:", is kept whole because nothing follows it.
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos && colon + 1 < name.size())
        name.remove_prefix(colon + 1);
    return name;
}

// Tokens of an attribute text: blanks separate, '=' stands alone, a quoted
// run is one token without its quotes.
void ParseAttributes(std::string_view text, std::vector<std::pair<std::string, std::string>>& out)
{
    struct Token
    {
        std::string_view text;
        // Marks a bare '=' separator, so a quoted value "=" is not mistaken for one.
        bool equals;
    };
    std::vector<Token> tokens;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (IsXmlSpace(c)) {
            ++i;
        } else if (c == '=') {
            tokens.push_back({text.substr(i, 1), true});
            ++i;
        } else if (c == '"' || c == '\'') {
            size_t close = text.find(c, i + 1);
            // An unclosed quote takes the rest of the text as its token; i then becomes n + 1 and
            // the loop ends.
            if (close == std::string_view::npos)
                close = n;
            tokens.push_back({text.substr(i + 1, close - i - 1), false});
            i = close + 1;
        } else {
            size_t start = i;
            // A bare run also stops at '=' and quotes, so a="b" with no spaces still splits into
            // a, =, b.
            while (i < n && !IsXmlSpace(text[i]) && text[i] != '=' && text[i] != '"' && text[i] != '\'')
                ++i;
            tokens.push_back({text.substr(start, i - start), false});
        }
    }
    // Pairs tokens as a name, then an optional '=' and value. For example `a=1 b c="x"` gives
    // (a,1), (b,"") and (c,x); a stray '=' with no name before it is skipped.
    for (size_t k = 0; k < tokens.size();) {
        if (tokens[k].equals) {
            ++k;
            continue;
        }
        std::string_view attr_name = tokens[k].text;
        std::string_view value;
        ++k;
        if (k < tokens.size() && tokens[k].equals) {
            ++k;
            if (k < tokens.size() && !tokens[k].equals)
                value = tokens[k++].text;
        }
        // Names that come out empty, as from "" in name position, are dropped. Values are
        // entity-decoded, names are kept as written with any prefix, and duplicates are all kept.
        if (!attr_name.empty())
            out.emplace_back(std::string(attr_name), XmlDecodeEntities(value));
    }
}

// Single-use parser over a byte range; p is shared by Run and the Read and Skip helpers, each of
// which leaves it just past what it consumed.
class CParser
{
public:
    CParser(const char* begin, const char* end, const CXmlCompleteSink& sink,
            const CXmlProgressSink& progress)
        : p(begin), m_begin(begin), m_end(end), m_sink(sink), m_progress(progress)
    {
    }

    // Returns the root built so far even when the text ends early or progress cancels, so a
    // partial tree is possible; ReachedEnd tells the cases apart.
    std::unique_ptr<CXmlNode> Run()
    {
        std::unique_ptr<CXmlNode> root;
        std::vector<CXmlNode*> open;
        while (p < m_end) {
            // m_nextReport starts as null, so the first pass reports offset 0; after that a report
            // comes about every kReportBytes.
            if (m_progress && p >= m_nextReport) {
                if (!m_progress(static_cast<size_t>(p - m_begin)))
                    return root;
                // The min keeps the next report position from pointing past m_end.
                m_nextReport = p + std::min<size_t>(kReportBytes, static_cast<size_t>(m_end - p));
            }
            if (*p != '<') {
                const char* lt =
                    static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(m_end - p)));
                if (!lt)
                    lt = m_end;
                // Text before the root element has no parent and is dropped.
                if (!open.empty())
                    AddText(open.back(), p, lt, true);
                p = lt;
                continue;
            }
            if (StartsWithNoCase(p, m_end, "<!--")) {
                const char* close = Find(p + 4, m_end, "-->");
                // An unterminated comment consumes the rest of the text.
                p = close == m_end ? m_end : close + 3;
            } else if (StartsWithNoCase(p, m_end, "<?")) {
                const char* close = Find(p + 2, m_end, "?>");
                p = close == m_end ? m_end : close + 2;
            } else if (StartsWithNoCase(p, m_end, "<![CDATA[")) {
                const char* start = p + 9;
                const char* close = Find(start, m_end, "]]>");
                if (!open.empty())
                    AddText(open.back(), start, close, false);
                p = close == m_end ? m_end : close + 3;
            } else if (StartsWithNoCase(p, m_end, "<!")) {
                SkipDeclaration();
            } else if (StartsWithNoCase(p, m_end, "</")) {
                std::string_view closing = ReadClosingTag();
                // Unclosed elements end at an enclosing element's end tag; an
                // end tag that matches no open element is ignored.
                for (size_t k = open.size(); k-- > 0;) {
                    if (EqualNoCase(open[k]->name, closing)) {
                        // Innermost first: each is then its parent's last child.
                        for (size_t j = open.size(); j-- > std::max<size_t>(k, 1);)
                            Complete(open[j - 1], open[j]);
                        open.resize(k);
                        break;
                    }
                }
                // Only the root's end tag empties the stack, so parsing stops there and anything
                // after it is ignored.
                if (root && open.empty()) {
                    m_complete = !m_tagCut;
                    return root;
                }
            } else {
                bool empty = false;
                std::unique_ptr<CXmlNode> node = ReadStartTag(empty);
                // ReadStartTag has already moved p past the tag, so a nameless tag such as "<>" is
                // skipped.
                if (!node)
                    continue;
                CXmlNode* raw = node.get();
                if (!root) {
                    root = std::move(node);
                    if (empty) {
                        m_complete = !m_tagCut;
                        return root;
                    }
                    open.push_back(raw);
                    continue;
                }
                if (open.empty())
                    return root;
                open.back()->children.push_back(std::move(node));
                // Past kMaxXmlDepth a start tag is completed at once as an empty element, and any
                // content that follows attaches to the deepest open element.
                if (!empty && open.size() < kMaxXmlDepth)
                    open.push_back(raw);
                else
                    Complete(open.back(), raw);
            }
        }
        return root;
    }

    // The first element's end was reached before the text ended.
    bool ReachedEnd() const { return m_complete; }

private:
    // `element` is the last child of `parent`.
    void Complete(CXmlNode* parent, const CXmlNode* element)
    {
        // The sink sees only the element just finished; returning true removes it from its parent,
        // so the caller can consume records as they close and the tree stays small.
        if (m_sink && !parent->children.empty() && parent->children.back().get() == element &&
            m_sink(*parent, *element))
            parent->children.pop_back();
    }

    static void AddText(CXmlNode* parent, const char* start, const char* end, bool decode)
    {
        // Plain text loses leading blanks only, so whitespace-only runs between tags add no node
        // while trailing blanks stay. CDATA passes decode false and keeps everything.
        if (decode)
            while (start < end && IsXmlSpace(*start))
                ++start;
        size_t size = static_cast<size_t>(end - start);
        // Text longer than kMaxXmlText is dropped whole and the parent's cut flag records the
        // loss.
        if (size > kMaxXmlText)
            parent->cut = true;
        if (size == 0 || size > kMaxXmlText)
            return;
        auto text = std::make_unique<CXmlNode>();
        // A text node reuses name for its text and leaves element false, which AppendText and the
        // lookups rely on.
        text->name = decode ? XmlDecodeEntities(std::string_view(start, size)) : std::string(start, size);
        parent->children.push_back(std::move(text));
    }

    // <!DOCTYPE …> and other declarations, with an internal subset in brackets.
    void SkipDeclaration()
    {
        // Counting brackets lets a '>' inside an internal subset, as in "<!DOCTYPE x [<!ENTITY a
        // 'b'>]>", pass without ending the declaration. Without a final '>', p stops at m_end.
        int depth = 0;
        for (p += 2; p < m_end; ++p) {
            if (*p == '[')
                ++depth;
            else if (*p == ']' && depth > 0)
                --depth;
            else if (*p == '>' && depth == 0) {
                ++p;
                return;
            }
        }
    }

    std::string_view ReadClosingTag()
    {
        p += 2;
        while (p < m_end && IsXmlSpace(*p))
            ++p;
        const char* start = p;
        while (p < m_end && !IsXmlSpace(*p) && *p != '>' && *p != '<')
            ++p;
        std::string_view closing(start, static_cast<size_t>(p - start));
        // Anything after the name up to '>' is ignored. If '<' comes first, p stays on it so the
        // next tag is still read.
        while (p < m_end && *p != '>' && *p != '<')
            ++p;
        if (p < m_end && *p == '>')
            ++p;
        else if (p >= m_end)
            m_tagCut = true;
        return DropPrefix(closing);
    }

    std::unique_ptr<CXmlNode> ReadStartTag(bool& empty)
    {
        ++p;
        while (p < m_end && IsXmlSpace(*p))
            ++p;
        const char* name_start = p;
        // The name stops at '[' as well, which keeps "<!" forms that reached here from swallowing
        // their bracket.
        while (p < m_end && !IsXmlSpace(*p) && *p != '[' && *p != '<' && *p != '>')
            ++p;
        std::string_view name(name_start, static_cast<size_t>(p - name_start));
        const char* attr_start = p;
        // In "<br/>" the scan takes "br/" as the name; dropping the '/' and backing attr_start
        // onto it lets the check below see a self-closing tag.
        if (!name.empty() && name.back() == '/') {
            name.remove_suffix(1);
            attr_start = p - 1;
        }
        char quote = 0;
        // Quote tracking keeps a '>' inside an attribute value from ending the tag.
        while (p < m_end) {
            char c = *p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++p;
        }
        std::string_view attr_text(attr_start, static_cast<size_t>(p - attr_start));
        if (!attr_text.empty() && attr_text.back() == '/') {
            empty = true;
            attr_text.remove_suffix(1);
        }
        // Cut after the '/' is seen: an empty element stays empty.
        const bool cut = attr_text.size() > kMaxXmlText;
        if (cut)
            attr_text = {};
        if (p < m_end) {
            ++p; // '>'
        } else {
            // Text that ends inside a tag makes the element empty and marks the parse as not
            // complete.
            empty = true;
            m_tagCut = true;
        }
        // An oversized name empties the name, so the whole tag is skipped.
        if (name.size() > kMaxXmlText)
            name = {};
        name = DropPrefix(name);
        if (name.empty())
            return nullptr;
        auto node = std::make_unique<CXmlNode>();
        node->name.assign(name);
        node->element = true;
        node->cut = cut;
        ParseAttributes(attr_text, node->attributes);
        return node;
    }

    // One MiB between progress reports.
    static constexpr size_t kReportBytes = size_t(1) << 20;

    const char* p;
    const char* m_begin;
    const char* m_end;
    const char* m_nextReport = nullptr;
    // Held by reference, so both callables must outlive the parser; LoadText keeps them alive for
    // the whole run.
    const CXmlCompleteSink& m_sink;
    const CXmlProgressSink& m_progress;
    // Set only where Run returns on the root's own end, and then only when no tag was cut short.
    bool m_complete = false;
    bool m_tagCut = false; // the text ended inside a tag
};

bool IsLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64_t y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; callers check the month before calling.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Counts January and February as the end of the previous year so the leap day falls last.
    // Example: 2000-03-01 gives era 5, yoe 0, doy 0, and 5 * 146097 - 719468 = 11017 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of a year that starts on March 1: March gives (0 + 2) / 5 = 0, January gives (153 * 10 +
    // 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    // Inverse of DaysFromCivil. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1,
    // month 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Up to `max_digits` decimal digits; false when there is none.
bool ReadNumber(std::string_view text, size_t& i, int max_digits, int64_t& value)
{
    value = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Too many digits fails even though i has advanced, so a five-digit year such as "20245"
        // is refused.
        if (++digits > max_digits)
            return false;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    return digits > 0;
}

bool Expect(std::string_view text, size_t& i, char c)
{
    if (i < text.size() && text[i] == c) {
        ++i;
        return true;
    }
    return false;
}

} // namespace

namespace {

// Frees the nodes of `nodes` leaf by leaf, without allocating: each step walks
// down to a node whose last child has no children and frees that child. The
// depth is bounded by kMaxXmlDepth, so this costs at most that many steps a node.
void FreeWithoutAllocating(std::vector<std::unique_ptr<CXmlNode>>& nodes) noexcept
{
    while (!nodes.empty()) {
        std::vector<std::unique_ptr<CXmlNode>>* level = &nodes;
        while (!level->back()->children.empty())
            level = &level->back()->children;
        // A leaf's destructor moves an empty vector and loops zero times, so this step neither
        // allocates nor recurses.
        level->pop_back();
    }
}

} // namespace

// Freed without recursion, so a deep document cannot exhaust the stack.
CXmlNode::~CXmlNode()
{
    std::vector<std::unique_ptr<CXmlNode>> pending = std::move(children);
    try {
        while (!pending.empty()) {
            std::unique_ptr<CXmlNode> node = std::move(pending.back());
            pending.pop_back();
            // Moving a node's children onto the list before the node dies leaves every destructor
            // call with an empty children vector, so none of them recurses.
            while (!node->children.empty()) {
                pending.push_back(std::move(node->children.back()));
                node->children.pop_back();
            }
        }
    } catch (...) {
        // Out of memory while a failed parse unwinds: the list of nodes still
        // to free could not grow, so they are freed where they are.
        FreeWithoutAllocating(pending);
    }
}

std::unique_ptr<CXmlNode> CXmlNode::LoadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // Returns null when the file cannot be read; the text is parsed with no sink and no progress
    // callback.
    if (!ReadFileToBuffer(path, bytes))
        return nullptr;
    return LoadText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::unique_ptr<CXmlNode> CXmlNode::LoadText(std::string_view text, const CXmlCompleteSink& sink)
{
    bool complete = false;
    // Discards the completeness flag; callers that need to know whether the root closed use the
    // overload below.
    return LoadText(text, sink, complete);
}

std::unique_ptr<CXmlNode> CXmlNode::LoadText(std::string_view text, const CXmlCompleteSink& sink,
                                             bool& complete, const CXmlProgressSink& progress)
{
    CParser parser(text.data(), text.data() + text.size(), sink, progress);
    std::unique_ptr<CXmlNode> root = parser.Run();
    // True only when a root exists and its end tag was read with no tag cut off by the end of the
    // text.
    complete = root && parser.ReachedEnd();
    return root;
}

// Always searches from the first child, whatever cursor earlier calls used.
CXmlNode* CXmlNode::FindChild(const CXmlNode* node, std::string_view name)
{
    size_t cursor = 0;
    return FindNextChild(node, name, cursor);
}

CXmlNode* CXmlNode::FindNextChild(const CXmlNode* node, std::string_view name, size_t& cursor)
{
    if (!node)
        return nullptr;
    // Text nodes are skipped. With children [a, text, b, a] and name "a", calls return index 0 and
    // then index 3 with cursor 4, and a third returns null.
    for (size_t i = cursor; i < node->children.size(); ++i) {
        CXmlNode* child = node->children[i].get();
        if (child->element && EqualNoCase(child->name, name)) {
            cursor = i + 1;
            return child;
        }
    }
    // After a miss the cursor stays at the end, so later calls keep returning null until the
    // caller resets it.
    cursor = node->children.size();
    return nullptr;
}

void CXmlNode::Rewind(CXmlNode* node)
{
    if (node)
        node->cursor = 0;
}

// Pre-order search whose state lives in the nodes' cursor fields, so a tree holds one search at a
// time and every call must pass the same starting node. Each call rebuilds the path from the start
// by following cursors and resumes after the last node returned, descending into it. The start
// node itself is returned first if it matches.
CXmlNode* CXmlNode::FindNextElement(CXmlNode* node, std::string_view name)
{
    if (!node)
        return nullptr;
    // A cursor of 0 means the node itself is next; k > 0 means child k-1 is
    // being searched. A child's cursor is reset when its parent reaches it,
    // so Rewind touches only the root.
    std::vector<CXmlNode*> path{node};
    while (!path.empty()) {
        CXmlNode* n = path.back();
        if (n->cursor == 0) {
            n->cursor = 1;
            if (!n->children.empty())
                n->children[0]->cursor = 0;
            if (n->element && EqualNoCase(n->name, name))
                return n;
            continue;
        }
        size_t index = n->cursor - 1;
        if (index < n->children.size()) {
            path.push_back(n->children[index].get());
            continue;
        }
        // A finished node is popped; advancing its parent and resetting the next sibling's cursor
        // prepares that sibling for a fresh visit.
        path.pop_back();
        if (!path.empty()) {
            CXmlNode* parent = path.back();
            ++parent->cursor;
            if (parent->cursor - 1 < parent->children.size())
                parent->children[parent->cursor - 1]->cursor = 0;
        }
    }
    // The root's cursor now lies past its children, so further calls return null until Rewind.
    return nullptr;
}

const char* CXmlNode::GetAttribute(const CXmlNode* node, std::string_view name)
{
    if (!node)
        return nullptr;
    // Returns the first attribute with that name, ignoring case and including any prefix. The
    // pointer stays valid while the node's attributes are unchanged.
    for (const auto& [key, value] : node->attributes)
        if (EqualNoCase(key, name))
            return value.c_str();
    return nullptr;
}

double CXmlNode::GetAttributeDouble(const CXmlNode* node, std::string_view name, double fallback)
{
    const char* value = GetAttribute(node, name);
    // An attribute that is present but not numeric gives 0.0, not the fallback.
    return value ? XmlTextToDouble(value) : fallback;
}

int CXmlNode::GetAttributeInt(const CXmlNode* node, std::string_view name, int fallback)
{
    const char* value = GetAttribute(node, name);
    if (!value)
        return fallback;
    // XmlTextToInt saturates at 64 bits; the clamp then brings the value into int range, and
    // non-numeric text gives 0.
    return static_cast<int>(std::clamp<int64_t>(XmlTextToInt(value), INT_MIN, INT_MAX));
}

void CXmlNode::AppendText(const CXmlNode* node, std::string& out)
{
    if (!node)
        return;
    std::vector<const CXmlNode*> pending{node};
    while (!pending.empty()) {
        const CXmlNode* n = pending.back();
        pending.pop_back();
        if (!n->element) {
            out += n->name;
            continue;
        }
        // Children are pushed in reverse so they pop in document order; all text under the node is
        // joined with no separators.
        for (size_t i = n->children.size(); i-- > 0;)
            pending.push_back(n->children[i].get());
    }
}

bool CXmlNode::GetChildText(const CXmlNode* node, std::string_view name, std::string& out)
{
    const CXmlNode* child = FindChild(node, name);
    if (!child)
        return false;
    // out is cleared only when the child exists; on a miss it keeps its old contents.
    out.clear();
    AppendText(child, out);
    return true;
}

bool CXmlNode::GetChildDouble(const CXmlNode* node, std::string_view name, double& out)
{
    std::string text;
    if (!GetChildText(node, name, text))
        return false;
    out = XmlTextToDouble(text);
    return true;
}

bool CXmlNode::GetChildFloat(const CXmlNode* node, std::string_view name, float& out)
{
    double value = 0;
    if (!GetChildDouble(node, name, value))
        return false;
    // Narrowing to float can round or turn a large double into infinity.
    out = static_cast<float>(value);
    return true;
}

bool CXmlNode::GetChildInt(const CXmlNode* node, std::string_view name, uint32_t& out)
{
    std::string text;
    if (!GetChildText(node, name, text))
        return false;
    out = static_cast<uint32_t>(std::clamp<int64_t>(XmlTextToInt(text), INT_MIN, INT_MAX));
    return true;
}

bool CXmlNode::GetChildShort(const CXmlNode* node, std::string_view name, uint16_t& out)
{
    std::string text;
    if (!GetChildText(node, name, text))
        return false;
    out = static_cast<uint16_t>(std::clamp<int64_t>(XmlTextToInt(text), INT_MIN, INT_MAX));
    return true;
}

double XmlTextToDouble(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsXmlSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Only a decimal number: "inf", "nan" and hex floats read as 0.
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        return 0.0;
    double value = 0;
    // Parsing stops at the first character that cannot continue the number, so "  -2.5e3abc" gives
    // -2500.
    auto [ptr, ec] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // strtod tells a tiny number (read as 0 or a denormal) from a huge one
        // (infinity, which the caller's range check refuses).
        const std::string number(text.data() + i, ptr);
        // The C locale makes strtod read '.' as the decimal point whatever the process locale is.
        CCLocaleScope c_locale;
        value = std::strtod(number.c_str(), nullptr);
    } else if (ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

int64_t XmlTextToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsXmlSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Returns the limit of the sign before value * 10 + 9 could exceed INT64_MAX. Text with no
        // digits gives 0.
        if (value > (INT64_MAX - 9) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string XmlCleanText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Drops control characters other than tab, LF and CR; DEL is kept.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // Also rejects a sequence cut short at the end of the text, as well as continuation bytes
        // and 0xF8 and above as lead bytes.
        bool valid = len > 0 && n - i >= len;
        for (size_t k = 1; valid && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        // Only the bad lead byte is replaced and scanning resumes at the next byte. The overlong
        // "\xC0\x80" gives two U+FFFD: one for C0 and one for the lone 80.
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // U+FFFE and U+FFFF are dropped without a replacement.
        if (cp != 0xFFFE && cp != 0xFFFF)
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

bool WriteXmlElement(FILE* file, const char* name, const char* text)
{
    // A null text writes nothing and reports success.
    if (!text)
        return true;
    return WriteXmlElement(file, name, std::string(text));
}

bool WriteXmlElement(FILE* file, const char* name, const std::string& text)
{
    if (!file)
        return false;
    std::string clean = XmlCleanText(text);
    // CDATA is used for markup characters and newlines; other text is written as it is.
    bool cdata = clean.find_first_of("<>&\n") != std::string::npos;
    std::string out;
    out.reserve(clean.size() + 2 * std::strlen(name) + 20);
    out += '<';
    out += name;
    out += '>';
    if (cdata) {
        out += "<![CDATA[";
        size_t start = 0;
        // Each "]]>" is split across two sections: "a]]>b" becomes <![CDATA[a]]]]><![CDATA[>b]]>,
        // which the parser reads as "a]]" and ">b" and AppendText joins back into "a]]>b".
        for (size_t hit; (hit = clean.find("]]>", start)) != std::string::npos; start = hit + 2) {
            out.append(clean, start, hit + 2 - start);
            out += "]]><![CDATA[";
        }
        out.append(clean, start, std::string::npos);
        out += "]]>";
    } else {
        out += clean;
    }
    out += "</";
    out += name;
    out += ">\n";
    // Success requires every byte of the element to be written.
    return std::fwrite(out.data(), 1, out.size(), file) == out.size();
}

std::string XmlEscapeAmpersands(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '&')
            out += "amp;";
    }
    return out;
}

std::string XmlUnescapeAmpersands(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '&' && text.substr(i + 1, 4) == "amp;")
            i += 4;
    }
    return out;
}

std::string XmlEscapeAttribute(std::string_view text)
{
    std::string out;
    // Text is cleaned first. The apostrophe is left as it is, so the result belongs inside double
    // quotes.
    for (char c : XmlCleanText(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string XmlDecodeEntities(std::string_view text)
{
    // Fast path: text with no '&' is copied unchanged.
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    static const struct
    {
        std::string_view name;
        char c;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::string_view rest = text.substr(i + 1);
        bool done = false;
        // Named entities are case-sensitive; an unknown one such as "&nbsp;" stays literal.
        for (const auto& e : named) {
            if (rest.substr(0, e.name.size()) == e.name) {
                out += e.c;
                i += 1 + e.name.size();
                done = true;
                break;
            }
        }
        if (!done && !rest.empty() && rest[0] == '#') {
            bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            size_t k = hex ? 2 : 1;
            uint32_t cp = 0;
            size_t digits = 0;
            // At most eight digits, which keeps cp within 32 bits in either base.
            for (; k < rest.size() && digits < 8; ++k, ++digits) {
                char c = rest[k];
                int v = c >= '0' && c <= '9'                            ? c - '0'
                        : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                        : -1;
                if (v < 0)
                    break;
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
            // Needs at least one digit, a ';' right after, and a code point XML allows. "&#65;"
            // gives 'A' and advances i by 5, while "&#0;" fails the check and stays literal.
            if (digits > 0 && k < rest.size() && rest[k] == ';' && allowed) {
                AppendUTF8(out, cp);
                i += 1 + k + 1;
                done = true;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

double ParseXmlTime(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsXmlSpace(text[i]))
        ++i;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Only the form YYYY-MM-DDThh:mm:ss is accepted; any failure returns 0.0, which cannot be told
    // apart from the epoch itself.
    if (!ReadNumber(text, i, 4, year) || !Expect(text, i, '-') || !ReadNumber(text, i, 2, month) ||
        !Expect(text, i, '-') || !ReadNumber(text, i, 2, day))
        return 0.0;
    if (!(Expect(text, i, 'T') || Expect(text, i, 't')) || !ReadNumber(text, i, 2, hour) ||
        !Expect(text, i, ':') || !ReadNumber(text, i, 2, minute) || !Expect(text, i, ':') ||
        !ReadNumber(text, i, 2, second))
        return 0.0;
    // A second of 60 is allowed and simply counts into the next minute.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
        hour > 23 || minute > 59 || second > 60)
        return 0.0;
    // Fractional seconds are skipped, so the result is always whole seconds.
    if (Expect(text, i, '.'))
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
    int64_t offset = 0;
    // Only an offset of the form +hh or +hh:mm is applied. 'Z', no suffix, or any other trailing
    // text means UTC.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        int sign = text[i++] == '-' ? -1 : 1;
        int64_t oh = 0, om = 0;
        if (!ReadNumber(text, i, 2, oh))
            return 0.0;
        if (Expect(text, i, ':') && !ReadNumber(text, i, 2, om))
            return 0.0;
        if (oh > 14 || om > 59)
            return 0.0;
        offset = sign * (oh * 3600 + om * 60);
    }
    int64_t days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
    // The offset is subtracted to give UTC: "2000-01-01T01:00:00+01:00" gives 10957 * 86400 =
    // 946684800.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset);
}

std::string FormatXmlTime(double seconds)
{
    // Years 1 to 9999.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds >= 253402300800.0)
        return std::string();
    // trunc moves fractions toward zero, so -0.5 formats as 1970-01-01T00:00:00Z.
    int64_t t = static_cast<int64_t>(std::trunc(seconds));
    // Floor division keeps rest in 0 to 86399: t = -1 gives days -1 and rest 86399, which is
    // 1969-12-31T23:59:59Z.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t rest = t - days * 86400;
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), month, day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return buffer;
}
