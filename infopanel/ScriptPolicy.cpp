#include "infopanel/ScriptPolicy.h"

#include <openssl/evp.h>

#include <set>

#include "platform/base/cp1251.h"

namespace infopanel
{
namespace
{
// 'sha256-...' of a script's text as the page gives it to the browser (UTF-8).
std::string HashSource(const std::string& cp1251Text)
{
    // The browser reads line ends as LF before it hashes.
    std::string lines = cp1251Text;
    ReplaceAll(lines, "\r\n", "\n");
    ReplaceAll(lines, "\r", "\n");
    const std::string text = cp1251::ToUtf8(lines);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr))
        return std::string();
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, int(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), size_t(n)) + "'";
}

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The bodies of the inline scripts of a text.
void Scripts(const std::string& text, std::set<std::string>& out)
{
    const std::string lower = cp1251::Lower(text);
    for (size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1))
    {
        const size_t open = lower.find('>', at);
        if (open == std::string::npos)
            return;
        if (lower.substr(at, open - at).find(" src") != std::string::npos)
            continue;
        const size_t close = lower.find("</script", open);
        if (close == std::string::npos)
            return;
        out.insert(text.substr(open + 1, close - open - 1));
    }
}

// The values of the event handler attributes of a text (on...="...").
void Handlers(const std::string& text, std::set<std::string>& out)
{
    for (size_t at = text.find(" on"); at != std::string::npos; at = text.find(" on", at + 1))
    {
        size_t e = at + 3;
        while (e < text.size() && IsNameChar(text[e]))
            ++e;
        if (e == at + 3 || e + 1 >= text.size() || text[e] != '=' ||
            (text[e + 1] != '"' && text[e + 1] != '\''))
            continue;
        const size_t close = text.find(text[e + 1], e + 2);
        if (close != std::string::npos)
            out.insert(text.substr(e + 2, close - e - 2));
    }
}

// Whether a page carries a picture from the web: a src attribute with an http or
// https address.
bool HasWebPicture(const std::string& page)
{
    const std::string lower = cp1251::Lower(page);
    for (size_t at = lower.find("src="); at != std::string::npos; at = lower.find("src=", at + 4))
    {
        if (at == 0 || !(lower[at - 1] == ' ' || lower[at - 1] == '\t' || lower[at - 1] == '\n' ||
                         lower[at - 1] == '\r'))
            continue;
        // Inside a tag: a page's texts are escaped, so "<" opens only markup.
        const size_t open = lower.rfind('<', at), close = lower.rfind('>', at);
        if (open == std::string::npos || (close != std::string::npos && close > open))
            continue;
        size_t v = at + 4;
        if (v < lower.size() && (lower[v] == '"' || lower[v] == '\''))
            ++v;
        while (v < lower.size() && lower[v] == ' ')
            ++v;
        if (lower.compare(v, 7, "http://") == 0 || lower.compare(v, 8, "https://") == 0)
            return true;
    }
    return false;
}

constexpr const char* kLocalPictures = "img-src file:";
} // namespace

std::string ScriptPolicy(const InfoPanelTemplateMap& templates)
{
    std::set<std::string> scripts, handlers;
    for (const auto& [name, text] : templates)
    {
        Scripts(text, scripts);
        Handlers(text, handlers);
    }
    std::set<std::string> sources;
    for (const std::string& s : scripts)
    {
        sources.insert(HashSource(s));
        std::string banners = s;
        TurnTopBannersOn(banners);
        sources.insert(HashSource(banners));
    }
    for (const std::string& h : handlers)
        sources.insert(HashSource(h));
    std::string policy = "default-src 'none'; script-src";
    if (!handlers.empty())
        policy += " 'unsafe-hashes'";
    for (const std::string& s : sources)
        policy += " " + s;
    if (sources.empty())
        policy += " 'none'";
    return policy + "; style-src 'unsafe-inline'; " + kLocalPictures +
           "; form-action 'none'; base-uri 'none'";
}

void PutScriptPolicy(std::string& page, const std::string& policy)
{
    if (policy.empty())
        return;
    // A page that shows pictures of the web service (photos, avatars: addresses on any
    // host, as the service gives them) may load pictures from the web as well.
    std::string pagePolicy = policy;
    if (HasWebPicture(page))
        ReplaceAll(pagePolicy, kLocalPictures, std::string(kLocalPictures) + " http: https:");
    const std::string lower = cp1251::Lower(page.substr(0, 4096));
    for (size_t at = lower.find("<head"); at != std::string::npos; at = lower.find("<head", at + 1))
    {
        const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
        if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n')
            continue;
        const size_t end = lower.find('>', at);
        if (end == std::string::npos)
            return;
        page.insert(end + 1, "<meta http-equiv=\"Content-Security-Policy\" content=\"" + pagePolicy + "\">");
        return;
    }
}

void TurnTopBannersOn(std::string& page)
{
    ReplaceAll(page, "var top_banners = false;", "var top_banners = true;");
}

void TurnTopBannersOn(PagedText& page)
{
    page.ReplaceAll("var top_banners = false;", "var top_banners = true;");
}
} // namespace infopanel
