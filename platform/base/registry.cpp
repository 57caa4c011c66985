/*
 * Keeps typed values in a tree of keys for each hive, and stores each hive as one text file that
 * is read whole for every query and rewritten whole for every change. Reads go through LoadHive,
 * which parses the file into a fresh Node tree; the tree is empty when the file is missing or
 * damaged. FindNode then locates the key in that tree. Changes go through Mutate: it takes the
 * hive's lock, reloads the file, lets a callback edit the tree, moves a damaged file aside and
 * writes Serialize's output. Key handles hold only the hive, a normalised path and the access, so
 * every call goes back to the file, and the profile functions wrap Key for the current user.
 */
#include "platform/base/registry.h"
#include "platform/base/profilewrites.h"

#include "platform/base/cp1251.h"
#include "platform/base/hex.h"
#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace registry
{
const char* const kProfileKey = "Software\\Tarvix\\Tarvix2\\Workspace";

namespace
{
// Hive file text: this header, then "[key\path]" lines each followed by
// its value lines: "name"="text", "name"=dword:0000000a, "name"=hex:01,ff,
// then the end line. Text stays in CP1251; control bytes, quotes and
// backslashes are escaped, so no key or value line can read as the end line.
// The end line makes a file cut at a line boundary read as damaged. Files of
// the first format have no end line and are read as they are; the header
// tells the two apart, so a file of the second format without its end line
// is a cut one, never taken for an old one.
constexpr std::string_view kHeader = "Tarvix2 registry 2 windows-1251";
// Header of the first format: Parse accepts it and reads to the last byte without asking for an
// end line, while Serialize never writes it.
constexpr std::string_view kHeaderWithoutEnd = "Tarvix2 registry 1 windows-1251";
// Serialize writes this line last; for kHeader files Parse requires the text to end with a
// newline, this line and a newline.
constexpr std::string_view kEndLine = "; end";

// Holds the reason for LastErrorText; because it is thread_local, concurrent callers never see
// each other's reasons.
thread_local std::string t_lastError;

// Keys nest at most this deep: the tree is walked, written and freed
// recursively, so a damaged file with a key line of endless levels must not
// reach it, and no key is written that the reader would refuse.
constexpr size_t kMaxKeyDepth = 512;

// One key. The name keeps the case it was created with. Both maps are keyed by cp1251::Lower,
// which makes lookups ignore case and sets the order that writing and enumeration follow. Children
// are owned through unique_ptr, so dropping a root frees its whole subtree.
struct Node
{
    std::string name;
    std::map<std::string, NamedValue> values;              // by lower-case name
    std::map<std::string, std::unique_ptr<Node>> children; // by lower-case name
};

// Every call sets the thread's last error, but each distinct text reaches stderr only once per
// process. The set and mutex are shared by all threads; t_lastError needs no lock because it is
// per thread.
void ReportError(const std::string& text)
{
    t_lastError = text;
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(text).second)
        std::fprintf(stderr, "registry: %s\n", text.c_str());
}

// Splits on backslashes and drops empty components, so "\A\\b\" gives {"A","b"} and the empty path
// gives no parts, which is the root. The loop runs while start <= size so that the final component
// is still visited. It fails on a zero byte in a component, or as soon as there are more than
// kMaxKeyDepth components.
bool SplitPath(std::string_view path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.find('\0') != std::string_view::npos)
            return false;
        if (!part.empty())
            parts.emplace_back(part);
        if (parts.size() > kMaxKeyDepth)
            return false;
        start = end + 1;
    }
    return true;
}

// Inverse of SplitPath for normalised parts, with no leading, trailing or doubled separators; no
// parts gives the empty root path.
std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string r;
    for (const std::string& p : parts)
    {
        if (!r.empty())
            r += '\\';
        r += p;
    }
    return r;
}

// Walks down from root by lower-cased component and returns nullptr at the first missing one; with
// no parts it returns the root itself.
Node* FindNode(Node& root, const std::vector<std::string>& parts)
{
    Node* n = &root;
    for (const std::string& p : parts)
    {
        auto it = n->children.find(cp1251::Lower(p));
        if (it == n->children.end())
            return nullptr;
        n = it->second.get();
    }
    return n;
}

// Works like FindNode but inserts missing nodes, each keeping the case given here. operator[]
// first inserts an empty pointer, which the check then fills. created is only ever set to true, so
// callers must start it at false.
Node* MakeNode(Node& root, const std::vector<std::string>& parts, bool& created)
{
    Node* n = &root;
    for (const std::string& p : parts)
    {
        std::unique_ptr<Node>& child = n->children[cp1251::Lower(p)];
        if (!child)
        {
            child = std::make_unique<Node>();
            child->name = p;
            created = true;
        }
        n = child.get();
    }
    return n;
}

// --- writing ---------------------------------------------------------------

const char kHex[] = "0123456789ABCDEF";

// Two upper-case hex digits, high nibble first: 0x0A gives "0A".
void AppendHexByte(std::string& out, unsigned char c)
{
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Escapes as %XX the bytes a key line cannot carry as they are: control bytes (so a newline never
// splits the line), DEL, '%' itself, and the brackets that frame the line. For example, "a[1]" is
// written as "a%5B1%5D". A backslash is never escaped, because names never hold one: SplitPath
// splits on it and ParseKeyLine refuses %5C.
void AppendKeyComponent(std::string& out, std::string_view s)
{
    for (char ch : s)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']')
        {
            out += '%';
            AppendHexByte(out, c);
        }
        else
            out += ch;
    }
}

// Quote and backslash get a leading backslash, control bytes and DEL become \xXX, and bytes from
// 0x80 up stay as raw CP1251. A value holding a newline between a and b is therefore written
// "a\x0Ab" and never ends the line early.
void AppendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    for (char ch : s)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\')
        {
            out += '\\';
            out += ch;
        }
        else if (c < 0x20 || c == 0x7F)
        {
            out += "\\x";
            AppendHexByte(out, c);
        }
        else
            out += ch;
    }
    out += '"';
}

// Writes a key line for every node except the root, so empty keys survive a round trip. The root
// gets one ("[]") only when it has values, because the reader needs a key line before any value
// line. chain holds the nodes from below the root down to n and gives the full path. The node's
// values come before its children, so a value never lands under a child key. Recursion depth is
// bounded because no tree is deeper than kMaxKeyDepth.
void WriteNode(std::string& out, const Node& n, std::vector<const Node*>& chain, bool isRoot)
{
    if (!isRoot || !n.values.empty())
    {
        out += '[';
        for (size_t i = 0; i < chain.size(); ++i)
        {
            if (i)
                out += '\\';
            AppendKeyComponent(out, chain[i]->name);
        }
        out += "]\n";
    }
    for (const auto& [lower, nv] : n.values)
    {
        AppendQuoted(out, nv.name);
        out += '=';
        switch (nv.value.type)
        {
        case ValueType::Dword:
        {
            char buf[16];
            // Always writes eight digits, which ParseValueLine requires: 10 becomes
            // dword:0000000A. The 16-byte buffer fits 6 + 8 characters plus the terminating NUL.
            std::snprintf(buf, sizeof buf, "dword:%08X", unsigned(nv.value.number));
            out += buf;
            break;
        }
        case ValueType::String:
            AppendQuoted(out, nv.value.bytes);
            break;
        case ValueType::Binary:
            // An empty binary value is written as a bare "hex:", which the reader reads back as
            // empty bytes.
            out += "hex:";
            for (size_t i = 0; i < nv.value.bytes.size(); ++i)
            {
                if (i)
                    out += ',';
                AppendHexByte(out, static_cast<unsigned char>(nv.value.bytes[i]));
            }
            break;
        }
        out += '\n';
    }
    for (const auto& [lower, child] : n.children)
    {
        chain.push_back(child.get());
        WriteNode(out, *child, chain, false);
        chain.pop_back();
    }
}

// Writes the header, the tree and the end line, each ending with a newline. An empty root gives
// only the header line and the end line; CheckHive writes exactly that on a reset.
std::string Serialize(const Node& root)
{
    std::string out(kHeader);
    out += '\n';
    std::vector<const Node*> chain;
    WriteNode(out, root, chain, true);
    out += kEndLine;
    out += '\n';
    return out;
}

// --- reading ---------------------------------------------------------------

bool ReadHexByte(std::string_view s, size_t pos, unsigned char& out)
{
    // Fails when fewer than two characters remain at pos or when either one is not a hex digit;
    // the caller advances pos itself.
    if (pos + 2 > s.size())
        return false;
    int hi = HexDigitValue(s[pos]), lo = HexDigitValue(s[pos + 1]);
    if (hi < 0 || lo < 0)
        return false;
    out = static_cast<unsigned char>(hi * 16 + lo);
    return true;
}

// Parses a quoted text starting at pos (at the opening quote); pos ends after
// the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out)
{
    out.clear();
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    while (pos < line.size())
    {
        char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        if (e == '"' || e == '\\')
            out += e;
        else if (e == 'x')
        {
            unsigned char b;
            if (!ReadHexByte(line, pos, b))
                return false;
            out += char(b);
            pos += 2;
        }
        else
            return false;
    }
    // The line ended without a closing quote.
    return false;
}

// Reverses AppendKeyComponent; the caller has already seen '[' at the start. It refuses empty
// components (from a leading, trailing or doubled backslash), raw brackets or zero bytes, and %XX
// codes that decode to zero or a backslash. "[]" gives no parts, which is the root.
bool ParseKeyLine(std::string_view line, std::vector<std::string>& parts)
{
    if (line.size() < 2 || line.back() != ']')
        return false;
    std::string_view body = line.substr(1, line.size() - 2);
    parts.clear();
    if (body.empty())
        return true;
    std::string cur;
    for (size_t i = 0; i < body.size(); ++i)
    {
        char c = body[i];
        if (c == '\\')
        {
            // Allows at most kMaxKeyDepth components, the same limit SplitPath keeps. A line with
            // 513 components fails at its 512th separator, when parts already holds 511.
            if (cur.empty() || parts.size() + 1 >= kMaxKeyDepth)
                return false;
            parts.push_back(std::move(cur));
            cur.clear();
        }
        else if (c == '%')
        {
            // A name holds neither a zero byte nor the separator: neither could be written back.
            unsigned char b;
            if (!ReadHexByte(body, i + 1, b) || b == 0 || b == '\\')
                return false;
            cur += char(b);
            i += 2;
        }
        else if (c == '[' || c == ']' || c == '\0')
            return false;
        else
            cur += c;
    }
    if (cur.empty())
        return false;
    parts.push_back(std::move(cur));
    return true;
}

// The line is a quoted name, then '=', then one of three forms chosen by its first characters: a
// quote for text, which must end the line; "dword:" plus exactly eight hex digits; or "hex:" with
// comma-separated byte pairs. Anything else fails. Names holding a zero byte are refused, as
// SetValue refuses them.
bool ParseValueLine(std::string_view line, NamedValue& nv)
{
    size_t pos = 0;
    if (!ReadQuoted(line, pos, nv.name) || nv.name.find('\0') != std::string::npos)
        return false;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    std::string_view rest = line.substr(pos + 1);
    if (!rest.empty() && rest[0] == '"')
    {
        size_t p = 0;
        nv.value.type = ValueType::String;
        return ReadQuoted(rest, p, nv.value.bytes) && p == rest.size();
    }
    if (rest.substr(0, 6) == "dword:")
    {
        std::string_view digits = rest.substr(6);
        if (digits.size() != 8)
            return false;
        DWORD v = 0;
        for (char c : digits)
        {
            int d = HexDigitValue(c);
            if (d < 0)
                return false;
            // Eight digits shifted in four bits at a time fill exactly 32 bits: 0000000A gives 10.
            v = (v << 4) | DWORD(d);
        }
        nv.value.type = ValueType::Dword;
        nv.value.number = v;
        return true;
    }
    if (rest.substr(0, 4) == "hex:")
    {
        std::string_view hex = rest.substr(4);
        nv.value.type = ValueType::Binary;
        nv.value.bytes.clear();
        // Each byte is two digits followed by a comma unless it is the last one: "01,ff" gives two
        // bytes. A trailing comma, a missing comma or a one-digit byte fails.
        for (size_t i = 0; i < hex.size();)
        {
            unsigned char b;
            if (!ReadHexByte(hex, i, b))
                return false;
            nv.value.bytes += char(b);
            i += 2;
            if (i < hex.size())
            {
                if (hex[i] != ',' || i + 1 == hex.size())
                    return false;
                ++i;
            }
        }
        return true;
    }
    return false;
}

bool Parse(std::string_view text, Node& root, std::string& error)
{
    // On failure root may hold the lines read so far; LoadHive clears it again.
    root = Node();
    if (text.empty())
    {
        error = "empty file";
        return false;
    }
    // Without a newline the whole text is taken as the header.
    const std::string_view header = text.substr(0, text.find('\n'));
    if (header == kHeader)
    {
        // The end line must close the file: anything short of it was cut.
        const std::string ending = "\n" + std::string(kEndLine) + "\n";
        // The size check keeps the header and the end line from overlapping: header, newline, ";
        // end" and newline is the shortest text that passes.
        if (text.size() < header.size() + ending.size() || text.substr(text.size() - ending.size()) != ending)
        {
            error = "no end line (the file was cut short)";
            return false;
        }
        // Cuts off "; end\n" but keeps the newline before it, so the last value line still ends
        // with its newline.
        text = text.substr(0, text.size() - ending.size() + 1);
    }
    else if (header != kHeaderWithoutEnd)
    {
        error = "unknown header";
        return false;
    }
    size_t pos = 0;
    size_t lineNo = 0;
    Node* current = nullptr;
    std::vector<std::string> parts;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1)
            continue; // the header, checked above
        // Blank lines are skipped.
        if (line.empty())
            continue;
        if (line[0] == '[')
        {
            if (!ParseKeyLine(line, parts))
            {
                error = "bad key line " + std::to_string(lineNo);
                return false;
            }
            bool created = false;
            // A repeated key line reopens the same node and adds values to it.
            current = MakeNode(root, parts, created);
            continue;
        }
        NamedValue nv;
        // A value line before any key line has no key to go to, so it fails.
        if (current == nullptr || !ParseValueLine(line, nv))
        {
            error = "bad value line " + std::to_string(lineNo);
            return false;
        }
        std::string lower = cp1251::Lower(nv.name);
        // When names repeat, in any case, the last line's name and value win.
        current->values[lower] = std::move(nv);
    }
    return true;
}

// --- hive files --------------------------------------------------------------

std::string EnvDir(const char* name)
{
    // Unset and empty both count as not set and give the empty string.
    const char* v = std::getenv(name);
    return v && *v ? paths::FromOs(v) : std::string();
}

// Reads and parses a hive; Damaged leaves root empty.
Status LoadHive(Hive hive, Node& root)
{
    // A missing file is an empty hive and returns Ok, so the first write creates it. A file that
    // exists but cannot be read gives IoError; one that does not parse gives Damaged with an empty
    // tree.
    std::string file = HiveFile(hive);
    std::string bytes;
    root = Node();
    if (!paths::Exists(file))
        return Status::Ok;
    if (!paths::ReadFile(file, bytes))
    {
        ReportError("cannot read " + file);
        return Status::IoError;
    }
    std::string error;
    if (!Parse(bytes, root, error))
    {
        root = Node();
        ReportError("damaged hive " + file + ": " + error + "; it reads as empty");
        return Status::Damaged;
    }
    return Status::Ok;
}

// Holds an exclusive flock on a separate "<hive>.lock" file for the object's lifetime. Because the
// hive is replaced by rename, a lock on the hive file itself would stay with the old file. If open
// or flock fails, Locked() is false and nothing is held; a wait interrupted by a signal is
// retried.
class HiveLock
{
public:
    explicit HiveLock(const std::string& file)
    {
        std::string os = paths::ToOs(file + ".lock");
        m_fd = ::open(os.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Renames a damaged hive to "<hive>.bad" (".bad2", ... when taken); the name
// it got into keptAs.
bool MoveAside(const std::string& file, std::string* keptAs = nullptr)
{
    // Searches .bad, .bad2, .bad3 and onward, stopping at .bad999.
    std::string target = file + ".bad";
    for (int n = 2; paths::Exists(target) && n < 1000; ++n)
        target = file + ".bad" + std::to_string(n);
    if (std::rename(paths::ToOs(file).c_str(), paths::ToOs(target).c_str()) != 0)
        return false;
    // Makes the rename durable before the new hive is written under the old name.
    paths::SyncDirectory(paths::Directory(file));
    ReportError("damaged hive kept as " + target);
    if (keptAs)
        *keptAs = target;
    return true;
}

// Applies a change to a hive under its lock. The change returns its status
// and sets `changed` when the hive must be written.
Status Mutate(Hive hive, const std::function<Status(Node&, bool& changed)>& change)
{
    // The order is folder, then lock, then load, so the tree that is changed is the latest on disk
    // and no other writer can write between the load and the write. An IoError load stops before
    // the change runs. A Damaged load hands the change an empty tree, and the damaged file is
    // moved aside only when something will actually be written.
    std::string dir = HiveDirectory(hive);
    std::string file = HiveFile(hive);
    if (!paths::MakeDirectories(dir))
    {
        ReportError("cannot make folder " + dir);
        return Status::IoError;
    }
    HiveLock lock(file);
    if (!lock.Locked())
    {
        ReportError("cannot lock " + file);
        return Status::IoError;
    }
    Node root;
    Status loaded = LoadHive(hive, root);
    if (loaded == Status::IoError)
        return loaded;
    bool changed = false;
    Status s = change(root, changed);
    // A change that returns an error, or that leaves changed false, writes nothing and leaves a
    // damaged file where it is.
    if (s != Status::Ok || !changed)
        return s;
    if (loaded == Status::Damaged && !MoveAside(file))
    {
        ReportError("cannot move damaged hive " + file + " aside; not written");
        return Status::IoError;
    }
    // The user hive is readable by its owner only; the machine hives are readable by all.
    unsigned mode = hive == Hive::CurrentUser ? 0600 : 0644;
    if (!paths::WriteFileAtomic(file, Serialize(root), mode))
    {
        ReportError("cannot write " + file);
        return Status::IoError;
    }
    return Status::Ok;
}

bool IsMachineHive(Hive h)
{
    // LocalMachine and ClassesRoot both count as machine hives.
    return h != Hive::CurrentUser;
}

std::string SubPath(const std::string& base, std::string_view sub)
{
    // Adds the separator only when both sides are non-empty: SubPath("A", "") gives "A" and
    // SubPath("", "b") gives "b".
    std::string r = base;
    if (!r.empty() && !sub.empty())
        r += '\\';
    r += sub;
    return r;
}
// Reads the hive and finds the key's node in it; n stays valid while root lives.
Status ReadNode(Hive hive, const std::string& path, Node& root, Node*& n)
{
    // m_path is already normalised, so SplitPath's result needs no check. NotFound means the key
    // is gone, for example because it was deleted after the handle was opened.
    std::vector<std::string> parts;
    SplitPath(path, parts);
    Status s = LoadHive(hive, root);
    if (s != Status::Ok)
        return s;
    n = FindNode(root, parts);
    return n ? Status::Ok : Status::NotFound;
}
} // namespace

const char* StatusText(Status s)
{
    switch (s)
    {
    case Status::Ok:
        return "ok";
    case Status::NotFound:
        return "not found";
    case Status::WrongType:
        return "value of another type";
    case Status::AccessDenied:
        return "access denied";
    case Status::NotEmpty:
        return "key has sub-keys";
    case Status::InvalidName:
        return "invalid name";
    case Status::NotOpen:
        return "key not open";
    case Status::Damaged:
        return "hive file damaged";
    case Status::IoError:
        return "input/output error";
    }
    // Reached only for values outside the listed enumerators.
    return "unknown";
}

std::string HiveDirectory(Hive hive)
{
    // Machine hives use their override variable, otherwise a registry folder beside the program.
    // The user hive uses its own override, then XDG_CONFIG_HOME, then $HOME/.config, and
    // /tmp/.config when HOME is unset.
    if (IsMachineHive(hive))
    {
        std::string d = EnvDir("TARVIX_MACHINE_REGISTRY_DIR");
        return d.empty() ? paths::Join(paths::ProgramDir(), "registry") : d;
    }
    std::string d = EnvDir("TARVIX_REGISTRY_DIR");
    if (!d.empty())
        return d;
    std::string config = EnvDir("XDG_CONFIG_HOME");
    if (config.empty())
    {
        std::string home = EnvDir("HOME");
        config = (home.empty() ? std::string("/tmp") : home) + "/.config";
    }
    return config + "/Tarvix2/registry";
}

std::string HiveFile(Hive hive)
{
    // Any hive other than CurrentUser or LocalMachine maps to classes.reg.
    const char* name = hive == Hive::CurrentUser    ? "user.reg"
                       : hive == Hive::LocalMachine ? "machine.reg"
                                                    : "classes.reg";
    return paths::Join(HiveDirectory(hive), name);
}

std::string LastErrorText()
{
    return t_lastError;
}

bool RewriteHiveText(std::string_view text, std::string& out, std::string& error)
{
    // Parse followed by Serialize: a first-format file comes out in the current format with its
    // end line, and damaged text leaves out empty.
    Node root;
    out.clear();
    if (!Parse(text, root, error))
        return false;
    out = Serialize(root);
    return true;
}

HiveCheck CheckHive(Hive hive)
{
    HiveCheck check;
    check.file = HiveFile(hive);
    const std::string dir = HiveDirectory(hive);
    std::string bytes;
    // An existing file that cannot be read is reported as Unreadable before any folder is made or
    // any lock taken.
    if (paths::Exists(check.file) && !paths::ReadFile(check.file, bytes))
    {
        ReportError("cannot read " + check.file);
        check.state = HiveState::Unreadable;
        return check;
    }
    if (!paths::MakeDirectories(dir))
    {
        ReportError("cannot make folder " + dir);
        check.state = HiveState::Unwritable;
        return check;
    }
    HiveLock lock(check.file);
    if (!lock.Locked())
    {
        ReportError("cannot lock " + check.file);
        check.state = HiveState::Unwritable;
        return check;
    }
    Node root;
    // Ok covers both a sound file and a missing one, and in that case nothing is written.
    const Status loaded = LoadHive(hive, root);
    if (loaded == Status::IoError)
        check.state = HiveState::Unreadable;
    else if (loaded == Status::Damaged)
    {
        // Kept aside and replaced by an empty hive now, so the reset happens
        // once, here, where the caller can tell the user.
        if (!MoveAside(check.file, &check.keptAs))
            check.state = HiveState::Unreadable;
        else if (!paths::WriteFileAtomic(check.file, Serialize(Node()),
                                         hive == Hive::CurrentUser ? 0600 : 0644))
            check.state = HiveState::Unwritable;
        else
            check.state = HiveState::Reset;
    }
    return check;
}

// --- Key ---------------------------------------------------------------------

Status Key::Open(Hive hive, std::string_view path, Access access)
{
    // Closing first means a failed Open leaves the handle closed. Machine hives refuse ReadWrite
    // but accept Read and Register. The hive is read only to confirm the key exists, so a damaged
    // hive returns Damaged rather than NotFound. The stored path is normalised but keeps the
    // caller's case: "\A\\b" is stored as "A\b".
    Close();
    std::vector<std::string> parts;
    if (!SplitPath(path, parts))
        return Status::InvalidName;
    if (IsMachineHive(hive) && access == Access::ReadWrite)
        return Status::AccessDenied;
    Node root;
    Status s = LoadHive(hive, root);
    if (s != Status::Ok)
        return s;
    if (!FindNode(root, parts))
        return Status::NotFound;
    m_hive = hive;
    m_path = JoinPath(parts);
    m_access = access;
    m_open = true;
    return Status::Ok;
}

Status Key::Create(Hive hive, std::string_view path, Access access)
{
    Close();
    std::vector<std::string> parts;
    if (!SplitPath(path, parts))
        return Status::InvalidName;
    // Machine hives accept only Register here, so Read is refused there as well as ReadWrite.
    if (IsMachineHive(hive) && access != Access::Register)
        return Status::AccessDenied;
    Node root;
    Status loaded = LoadHive(hive, root);
    // A lock-free read first: when the key already exists, nothing is written. Otherwise (key
    // missing, or hive damaged or unreadable) Mutate searches the freshly loaded tree again under
    // the lock and writes only if a node was actually added.
    if (loaded != Status::Ok || !FindNode(root, parts))
    {
        Status s = Mutate(hive,
                          [&](Node& r, bool& changed)
                          {
                              MakeNode(r, parts, changed);
                              return Status::Ok;
                          });
        if (s != Status::Ok)
            return s;
    }
    m_hive = hive;
    m_path = JoinPath(parts);
    m_access = access;
    m_open = true;
    return Status::Ok;
}

Status Key::OpenSubKey(std::string_view subPath, Key& out, Access access) const
{
    // When this handle is closed, out is left untouched; otherwise out.Open closes and reopens it.
    if (!m_open)
        return Status::NotOpen;
    return out.Open(m_hive, SubPath(m_path, subPath), access);
}

Status Key::CreateSubKey(std::string_view subPath, Key& out, Access access) const
{
    if (!m_open)
        return Status::NotOpen;
    // A read-only handle cannot create sub-keys.
    if (m_access == Access::Read)
        return Status::AccessDenied;
    return out.Create(m_hive, SubPath(m_path, subPath), access);
}

void Key::Close()
{
    // Hive and access are kept; every call checks m_open first.
    m_open = false;
    m_path.clear();
}

Status Key::CheckWritable() const
{
    if (!m_open)
        return Status::NotOpen;
    // Read handles never write, and on machine hives only Register handles do.
    if (m_access == Access::Read || (IsMachineHive(m_hive) && m_access != Access::Register))
        return Status::AccessDenied;
    return Status::Ok;
}

Status Key::QueryValue(std::string_view name, Value& out) const
{
    if (!m_open)
        return Status::NotOpen;
    // Each query reads the whole hive file again, so it sees changes made through other handles
    // and by other processes.
    Node root;
    Node* n = nullptr;
    if (Status s = ReadNode(m_hive, m_path, root, n); s != Status::Ok)
        return s;
    auto it = n->values.find(cp1251::Lower(name));
    if (it == n->values.end())
        return Status::NotFound;
    out = it->second.value;
    return Status::Ok;
}

Status Key::QueryTyped(std::string_view name, ValueType type, Value& out) const
{
    Status s = QueryValue(name, out);
    // out is already filled even when the type differs; the typed wrappers copy it only on Ok.
    if (s == Status::Ok && out.type != type)
        return Status::WrongType;
    return s;
}

Status Key::QueryDword(std::string_view name, DWORD& out) const
{
    Value v;
    Status s = QueryTyped(name, ValueType::Dword, v);
    if (s == Status::Ok)
        out = v.number;
    return s;
}

Status Key::QueryString(std::string_view name, std::string& out) const
{
    Value v;
    Status s = QueryTyped(name, ValueType::String, v);
    if (s == Status::Ok)
        out = std::move(v.bytes);
    return s;
}

Status Key::QueryBinary(std::string_view name, std::string& out) const
{
    Value v;
    Status s = QueryTyped(name, ValueType::Binary, v);
    if (s == Status::Ok)
        out = std::move(v.bytes);
    return s;
}

Status Key::SetValue(std::string_view name, const Value& v) const
{
    if (Status s = CheckWritable(); s != Status::Ok)
        return s;
    // ParseValueLine refuses zero bytes in names, so such a name could never be read back. The
    // empty name is allowed and is the key's default value.
    if (name.find('\0') != std::string_view::npos)
        return Status::InvalidName;
    std::vector<std::string> parts;
    SplitPath(m_path, parts);
    return Mutate(m_hive,
                  [&](Node& root, bool& changed)
                  {
                      // The key is looked up in the tree just loaded under the lock, because it
                      // may have been deleted after the handle was opened.
                      Node* n = FindNode(root, parts);
                      if (!n)
                          return Status::NotFound;
                      NamedValue& slot = n->values[cp1251::Lower(name)];
                      // An existing value keeps the case of its first name; only a new slot takes
                      // this spelling.
                      if (slot.name.empty())
                          slot.name = std::string(name);
                      slot.value = v;
                      // The file stores only the number for a Dword, so bytes are dropped here as
                      // well.
                      if (v.type == ValueType::Dword)
                          slot.value.bytes.clear();
                      changed = true;
                      return Status::Ok;
                  });
}

Status Key::SetDword(std::string_view name, DWORD v) const
{
    Value val;
    val.type = ValueType::Dword;
    val.number = v;
    return SetValue(name, val);
}

Status Key::SetString(std::string_view name, std::string_view v) const
{
    Value val;
    val.type = ValueType::String;
    val.bytes = v;
    return SetValue(name, val);
}

Status Key::SetBinary(std::string_view name, std::string_view bytes) const
{
    Value val;
    val.type = ValueType::Binary;
    val.bytes = bytes;
    return SetValue(name, val);
}

Status Key::DeleteValue(std::string_view name) const
{
    if (Status s = CheckWritable(); s != Status::Ok)
        return s;
    std::vector<std::string> parts;
    SplitPath(m_path, parts);
    return Mutate(m_hive,
                  [&](Node& root, bool& changed)
                  {
                      Node* n = FindNode(root, parts);
                      // A missing key or value gives NotFound and nothing is written.
                      if (!n || n->values.erase(cp1251::Lower(name)) == 0)
                          return Status::NotFound;
                      changed = true;
                      return Status::Ok;
                  });
}

Status Key::EnumKeys(std::vector<std::string>& names) const
{
    names.clear();
    if (!m_open)
        return Status::NotOpen;
    Node root;
    Node* n = nullptr;
    if (Status s = ReadNode(m_hive, m_path, root, n); s != Status::Ok)
        return s;
    // Names come out in lower-case order but in their stored case.
    for (const auto& [lower, child] : n->children)
        names.push_back(child->name);
    return Status::Ok;
}

Status Key::EnumValues(std::vector<NamedValue>& values) const
{
    values.clear();
    if (!m_open)
        return Status::NotOpen;
    Node root;
    Node* n = nullptr;
    if (Status s = ReadNode(m_hive, m_path, root, n); s != Status::Ok)
        return s;
    for (const auto& [lower, nv] : n->values)
        values.push_back(nv);
    return Status::Ok;
}

namespace
{
// base plus subPath must name something below base. An empty or separator-only subPath gives no
// more parts than base and so returns InvalidName: with base "A\b" and subPath "", both have two
// parts. A handle therefore can never delete its own key or the root.
Status DeleteKey(Hive hive, const std::string& base, std::string_view subPath, bool recursive)
{
    std::vector<std::string> parts;
    if (!SplitPath(SubPath(base, subPath), parts))
        return Status::InvalidName;
    std::vector<std::string> baseParts;
    SplitPath(base, baseParts);
    if (parts.size() <= baseParts.size())
        return Status::InvalidName; // no sub-key named
    return Mutate(hive,
                  [&](Node& root, bool& changed)
                  {
                      // Taking the last component pops parts, so the change runs at most once per
                      // Mutate.
                      std::string last = cp1251::Lower(parts.back());
                      parts.pop_back();
                      Node* parent = FindNode(root, parts);
                      if (!parent)
                          return Status::NotFound;
                      auto it = parent->children.find(last);
                      if (it == parent->children.end())
                          return Status::NotFound;
                      // Values do not count toward NotEmpty; erasing the entry frees the whole
                      // subtree.
                      if (!recursive && !it->second->children.empty())
                          return Status::NotEmpty;
                      parent->children.erase(it);
                      changed = true;
                      return Status::Ok;
                  });
}
} // namespace

Status Key::DeleteSubKey(std::string_view subPath) const
{
    if (Status s = CheckWritable(); s != Status::Ok)
        return s;
    return DeleteKey(m_hive, m_path, subPath, false);
}

Status Key::DeleteTree(std::string_view subPath) const
{
    if (Status s = CheckWritable(); s != Status::Ok)
        return s;
    return DeleteKey(m_hive, m_path, subPath, true);
}

// --- profile -----------------------------------------------------------------

namespace
{
std::string ProfilePath(std::string_view section)
{
    // The section is appended as given, and SplitPath later splits any backslashes in it, so a
    // section can name a nested key.
    std::string p = kProfileKey;
    if (!section.empty())
    {
        p += '\\';
        p += section;
    }
    return p;
}
} // namespace

UINT GetProfileInt(std::string_view section, std::string_view entry, int defaultValue)
{
    Key k;
    DWORD v = 0;
    // Returns the stored DWORD as UINT. A missing key or value, a wrong type or a damaged hive
    // give defaultValue converted to UINT, so -1 becomes 0xFFFFFFFF.
    if (k.Open(Hive::CurrentUser, ProfilePath(section)) == Status::Ok && k.QueryDword(entry, v) == Status::Ok)
        return v;
    return UINT(defaultValue);
}

namespace
{
std::mutex g_notWrittenMutex;
// Holds "entry" or "section\entry" names in the order of their latest failure, with at most one
// entry per name.
std::vector<std::string> g_notWritten;

// Any earlier entry for the name is removed first. A failure then re-adds it at the end, so a
// success clears it and a repeated failure moves it to the end instead of adding a second copy.
// Returns written so the writers can pass their result straight through.
bool NoteProfileWrite(std::string_view section, std::string_view entry, bool written)
{
    const std::string name =
        section.empty() ? std::string(entry) : std::string(section) + "\\" + std::string(entry);
    std::lock_guard<std::mutex> lock(g_notWrittenMutex);
    std::erase(g_notWritten, name);
    if (!written)
        g_notWritten.push_back(name);
    return written;
}
} // namespace

std::vector<std::string> ProfileValuesNotWritten()
{
    std::lock_guard<std::mutex> lock(g_notWrittenMutex);
    // Returns a copy taken under the lock, so the caller can read it while writes go on.
    return g_notWritten;
}

void ForgetProfileValuesNotWritten()
{
    std::lock_guard<std::mutex> lock(g_notWrittenMutex);
    g_notWritten.clear();
}

void ForgetProfileValuesNotWritten(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> lock(g_notWrittenMutex);
    // Removes only the names given, so failures noted after the caller took its list remain to be
    // reported.
    for (const std::string& name : names)
        std::erase(g_notWritten, name);
}

bool WriteProfileInt(std::string_view section, std::string_view entry, int value)
{
    Key k;
    // && short-circuits: a failed Create skips SetDword and is noted as not written. A negative
    // value is stored as its 32-bit pattern.
    return NoteProfileWrite(section, entry,
                            k.Create(Hive::CurrentUser, ProfilePath(section)) == Status::Ok &&
                                k.SetDword(entry, DWORD(value)) == Status::Ok);
}

std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view defaultValue)
{
    Key k;
    std::string v;
    // Also returns the default for a value stored as a number or as bytes.
    if (k.Open(Hive::CurrentUser, ProfilePath(section)) == Status::Ok &&
        k.QueryString(entry, v) == Status::Ok)
        return v;
    return std::string(defaultValue);
}

bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value)
{
    Key k;
    return NoteProfileWrite(section, entry,
                            k.Create(Hive::CurrentUser, ProfilePath(section)) == Status::Ok &&
                                k.SetString(entry, value) == Status::Ok);
}

bool GetProfileBinary(std::string_view section, std::string_view entry, std::string& bytes)
{
    // bytes is cleared first, so a false return always leaves it empty; QueryBinary fills it only
    // on Ok.
    bytes.clear();
    Key k;
    return k.Open(Hive::CurrentUser, ProfilePath(section)) == Status::Ok &&
           k.QueryBinary(entry, bytes) == Status::Ok;
}

bool WriteProfileBinary(std::string_view section, std::string_view entry, std::string_view bytes)
{
    Key k;
    // Returns the result directly, without noting it in the not-written list.
    return k.Create(Hive::CurrentUser, ProfilePath(section)) == Status::Ok &&
           k.SetBinary(entry, bytes) == Status::Ok;
}
} // namespace registry
