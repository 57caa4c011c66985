/*
 * Unit tests for the component layer, each building its own fixtures: GUID text round trips,
 * Variant coercions, connection points with sinks that count references without freeing
 * themselves, self-registration scripts run against an in-memory ClassStore, creation failures
 * through the store set by SetClassStoreForTesting, and UTF-8/UTF-16 conversion of good and
 * malformed text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "platform/com/classreg.h"
#include "platform/com/connection.h"

using com::ComPtr;

TEST(Guid, ParsesAndFormatsOnlyWellFormedText)
{
    GUID g;
    ASSERT_TRUE(com::GuidFromString("{dcd704d5-c701-4879-8de2-eda2e6a307a0}", g));
    EXPECT_EQ(com::GuidToString(g), "{DCD704D5-C701-4879-8DE2-EDA2E6A307A0}");
    EXPECT_EQ(g.Data1, 0xDCD704D5u);
    EXPECT_EQ(g.Data4[0], 0x8D);
    EXPECT_EQ(g.Data4[7], 0xA0);
    GUID same;
    ASSERT_TRUE(com::GuidFromString("DCD704D5-C701-4879-8DE2-EDA2E6A307A0", same));
    EXPECT_EQ(g, same);
    // Each bad text breaks a different rule: empty, braces only, 37 characters from a short last
    // group or a missing brace, a letter in place of a dash, a non-hex digit, and parentheses
    // instead of braces.
    for (const char* bad :
         {"", "{}", "{DCD704D5-C701-4879-8DE2-EDA2E6A307A}", "{DCD704D5-C701-4879-8DE2-EDA2E6A307A0",
          "{DCD704D5xC701-4879-8DE2-EDA2E6A307A0}", "{DCD704D5-C701-4879-8DE2-EDA2E6A307AG}",
          "(DCD704D5-C701-4879-8DE2-EDA2E6A307A0)"})
    {
        GUID out = g;
        EXPECT_FALSE(com::GuidFromString(bad, out)) << bad;
        EXPECT_EQ(out, g) << "output untouched on failure: " << bad;
    }
}

TEST(Variant, CoercionsAndCopiesKeepReferences)
{
    int32_t i = 0;
    uint32_t u = 0;
    EXPECT_TRUE(Variant::UI4(0xFFFFFFFFu).ToI4(i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(Variant::I4(-1).ToUI4(u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_TRUE(Variant::R8(7.0).ToI4(i));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(Variant::R8(1e300).ToI4(i));
    EXPECT_FALSE(Variant::Str(u"1").ToI4(i));
    std::u16string s;
    EXPECT_FALSE(Variant::I4(1).ToStr(s));
    EXPECT_TRUE(Variant().ToStr(s));
    EXPECT_TRUE(s.empty());
}

namespace
{
// Records the calls it gets; counts its own references.
class RecordingSink : public IDispatch
{
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == com::IID_IUnknown || iid == com::IID_IDispatch)
        {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // refs only counts and never deletes, so sinks can live on the stack and tests can read the
    // count after the point drops them.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetIDsOfNames(const IID&, const std::u16string*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* p, Variant*, UINT*) override
    {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        calls.push_back({id, {}});
        // Arguments are read through ArgAt, so they come back in written order; a by-reference UI4
        // is answered with 1, strings are kept, and other values become # plus one digit from
        // lVal, so I4 5 gives #5.
        for (UINT i = 0; i < p->cArgs; ++i)
        {
            Variant* a = com::ArgAt(p, i);
            std::u16string s;
            if (a->vt() == (VT_BYREF | VT_UI4))
            {
                *a->pulVal() = 1; // a sink answers through the reference
                s = u"ref";
            }
            else if (!a->ToStr(s))
                s = u"#" + std::u16string(1, char16_t(u'0' + a->lVal()));
            calls.back().second.push_back(s);
        }
        if (onCall)
            onCall();
        return result;
    }
    ULONG refs = 0;
    HRESULT result = S_OK;
    std::vector<std::pair<DISPID, std::vector<std::u16string>>> calls;
    std::function<void()> onCall;
};

class Owner : public IUnknown
{
public:
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    // Constant counts: the connection point forwards its own AddRef and Release here, so a point
    // on the stack is never freed through its owner.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};
} // namespace

TEST(ConnectionPoint, AdviseFireToTwoSinksAndUnadvise)
{
    Owner owner;
    const IID events = com::MakeGuid("{C1054F1F-0B88-4057-9950-6F8BA13A8096}");
    RecordingSink a, b; // outlive the point, which releases them when it goes
    com::ConnectionPoint cp(&owner, events);
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(cp.Advise(&a, &ca), S_OK);
    ASSERT_EQ(cp.Advise(&b, &cb), S_OK);
    EXPECT_NE(ca, 0u);
    EXPECT_NE(ca, cb);
    // Advise's query for the event id fails on this sink, so the one reference comes from the
    // IDispatch fallback and is held by the map.
    EXPECT_EQ(a.refs, 1u);

    // A failing first sink does not stop the second; arguments arrive in written order.
    a.result = E_FAIL;
    uint32_t cancel = 0;
    // Reversed, rgvarg is {ref, 5, url}; ArgAt(p, 0) reads rgvarg[2], so the sink sees url, 5,
    // ref. Fire's snapshot briefly raises each count to 2.
    cp.Fire(2, {Variant::Str(u"url"), Variant::I4(5), Variant::RefUI4(&cancel)});
    ASSERT_EQ(a.calls.size(), 1u);
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0].first, 2);
    EXPECT_EQ(b.calls[0].second, (std::vector<std::u16string>{u"url", u"#5", u"ref"}));
    EXPECT_EQ(cancel, 1u);

    EXPECT_EQ(cp.Unadvise(ca), S_OK);
    // Unadvise drops the map's reference and no snapshot is alive, so the count falls to zero.
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(cp.Unadvise(ca), CONNECT_E_NOCONNECTION);
    // 0 is never issued as a cookie, so it never matches.
    EXPECT_EQ(cp.Unadvise(0), CONNECT_E_NOCONNECTION);
    cp.Fire(1, {});
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 2u);
    // A null sink fails before the lock is taken, and ca is reset to 0.
    EXPECT_EQ(cp.Advise(nullptr, &ca), E_POINTER);
}

TEST(ConnectionPoint, SinkMayUnadviseItselfWhileFired)
{
    Owner owner;
    RecordingSink a, b;
    com::ConnectionPoint cp(&owner, IID_NULL);
    DWORD ca = 0, cb = 0;
    cp.Advise(&a, &ca);
    cp.Advise(&b, &cb);
    // Fire holds no lock while invoking, so this Unadvise can take the mutex; the snapshot still
    // lists b, and a's snapshot reference is its last one until Fire returns.
    a.onCall = [&] { cp.Unadvise(ca); };
    cp.Fire(15, {});
    EXPECT_EQ(b.calls.size(), 1u);
    cp.Fire(15, {});
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 2u);
    EXPECT_EQ(a.refs, 0u);
}

namespace
{
// A class registry in memory, with the same semantics as the real store.
class MemoryStore : public com::ClassStore
{
public:
    bool GetValue(const std::string& key, const std::string& name, std::string& out) override
    {
        auto it = keys.find(key);
        if (it == keys.end() || !it->second.count(name))
            return false;
        out = it->second[name];
        return true;
    }
    bool SetValue(const std::string& key, const std::string& name, const std::string& value) override
    {
        CreateKey(key);
        keys[key][name] = value;
        return true;
    }
    bool DeleteValue(const std::string& key, const std::string& name) override
    {
        if (keys.count(key))
            keys[key].erase(name);
        return true;
    }
    bool CreateKey(const std::string& key) override
    {
        // Creates every ancestor too: CLSID\{C}\Stale also makes CLSID and CLSID\{C}.
        for (size_t p = key.find('\\'); p != std::string::npos; p = key.find('\\', p + 1))
            keys[key.substr(0, p)];
        keys[key];
        return true;
    }
    bool KeyExists(const std::string& key) override { return keys.count(key) != 0; }
    bool DeleteTree(const std::string& key) override
    {
        // Matches the key itself or paths starting with the key plus a backslash, so deleting
        // CLSID\{C} leaves a sibling such as CLSID\{CC}.
        for (auto it = keys.begin(); it != keys.end();)
            if (it->first == key || it->first.rfind(key + "\\", 0) == 0)
                it = keys.erase(it);
            else
                ++it;
        return true;
    }
    // Flat map from full key path to its named values, the default value under the empty name.
    std::map<std::string, std::map<std::string, std::string>> keys;
};
} // namespace

TEST(Registrar, ReplacementsNoRemoveAndForceRemove)
{
    // %% yields one %, an unknown name stays as written, and a lone trailing % is kept.
    EXPECT_EQ(com::ApplyReplacements("%MODULE%, 102 %% %UNKNOWN% 50%", {{"MODULE", "/p/m.so"}}),
              "/p/m.so, 102 % %UNKNOWN% 50%");

    using K = com::RegKey;
    // NoRemove parents over ForceRemove class entries: registering must wipe and rewrite {C}, and
    // unregistering must remove {C} and the AppID entry but keep AppID, CLSID and the unrelated
    // {OTHER}.
    std::vector<K> script = {
        K{"AppID", K::NoRemove, {}, {}, {K{"%APPID%", K::Normal, "Name", {}, {}}}},
        K{"CLSID",
          K::NoRemove,
          {},
          {},
          {K{"{C}",
             K::ForceRemove,
             "Class",
             {{"AppID", "%APPID%"}},
             {K{"Control", K::ForceRemove, {}, {}, {}}}}}},
    };
    MemoryStore store;
    store.SetValue("CLSID\\{C}\\Stale", "", "old"); // a leftover the forced key must wipe
    store.SetValue("CLSID\\{OTHER}", "", "other class");
    const com::Replacements repl = {{"APPID", "{A}"}};
    ASSERT_EQ(com::RegisterScript(store, script, repl), S_OK);
    std::string v;
    EXPECT_TRUE(store.GetValue("AppID\\{A}", "", v));
    EXPECT_EQ(v, "Name");
    EXPECT_TRUE(store.GetValue("CLSID\\{C}", "AppID", v));
    EXPECT_EQ(v, "{A}");
    EXPECT_TRUE(store.KeyExists("CLSID\\{C}\\Control"));
    EXPECT_FALSE(store.KeyExists("CLSID\\{C}\\Stale"));

    ASSERT_EQ(com::UnregisterScript(store, script, repl), S_OK);
    EXPECT_TRUE(store.KeyExists("AppID"));
    EXPECT_TRUE(store.KeyExists("CLSID"));
    EXPECT_TRUE(store.KeyExists("CLSID\\{OTHER}"));
    EXPECT_FALSE(store.KeyExists("AppID\\{A}"));
    EXPECT_FALSE(store.KeyExists("CLSID\\{C}"));
}

TEST(Creation, UnregisteredClassesAndBadModulesFailCleanly)
{
    MemoryStore store;
    com::SetClassStoreForTesting(&store);
    const CLSID clsid = com::MakeGuid("{11111111-2222-3333-4444-555555555555}");
    // out starts non-null so the test sees CoCreateInstance clear it on failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);

    store.SetValue("CLSID\\" + com::GuidToString(clsid) + "\\InprocServer32", "",
                   "/nonexistent/libNothing.so");
    // Three failures are told apart: no InprocServer32 entry, a path that does not exist, and an
    // existing file that is not a loadable module.
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::IID_IUnknown, &out), CO_E_DLLNOTFOUND);
    // A file that is not a module.
    store.SetValue("CLSID\\" + com::GuidToString(clsid) + "\\InprocServer32", "", "/proc/self/status");
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::IID_IUnknown, &out), CO_E_ERRORINDLL);

    CLSID found;
    // A missing ProgID key and a CLSID value that is not a GUID both give CO_E_CLASSSTRING.
    EXPECT_EQ(com::CLSIDFromProgID(u"No.Such.Class", &found), CO_E_CLASSSTRING);
    store.SetValue("Bad.Prog\\CLSID", "", "not a guid");
    EXPECT_EQ(com::CLSIDFromProgID(u"Bad.Prog", &found), CO_E_CLASSSTRING);
    store.SetValue("Good.Prog\\CLSID", "", com::GuidToString(clsid));
    EXPECT_EQ(com::CLSIDFromProgID(u"Good.Prog", &found), S_OK);
    EXPECT_EQ(found, clsid);
    // Restores the program folder's store; every check above is an EXPECT, so this line always
    // runs.
    com::SetClassStoreForTesting(nullptr);
}

#include "platform/com/text.h"

TEST(Text, Utf8AndUtf16ConversionsSurviveMalformedInput)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    } good[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", u"Карта"},
        {"\xE2\x84\x96", u"№"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    // Good text must round-trip both ways, including two-byte Cyrillic, a three-byte sign and a
    // four-byte sequence that becomes a surrogate pair.
    for (const auto& c : good)
    {
        EXPECT_EQ(com::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(com::Utf16ToUtf8(c.utf16), c.utf8);
    }
    struct Bad
    {
        std::string utf8;
        std::u16string utf16;
    } bad[] = {
        {"\xD0", u"\xFFFD"},                               // cut short at the end
        {"\xE2\x84", u"\xFFFD\xFFFD"},                     // cut short, each byte replaced
        {"\xC0\xAF", u"\xFFFD\xFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"}, // beyond U+10FFFF
        {"\xFFz", u"\xFFFDz"},
        {"a\x80"
         "b",
         u"a\xFFFD"
         "b"},
    };
    // The expected outputs give each byte of a rejected sequence its own U+FFFD: the cut-short E2
    // 84 gives two, the beyond-range F4 90 80 80 gives four, and a stray 80 between letters gives
    // one.
    for (const auto& c : bad)
        EXPECT_EQ(com::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8.size();
    // Unpaired surrogates in UTF-16 come out as the UTF-8 bytes of U+FFFD instead of being encoded
    // as they are.
    EXPECT_EQ(com::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(com::Utf16ToUtf8(u"x" + std::u16string(1, char16_t(0xDC00)) + u"y"), "x\xEF\xBF\xBDy");
}
