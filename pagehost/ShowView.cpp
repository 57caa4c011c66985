/*
 * Turns XML data into page text. The data is parsed, and a stylesheet text is chosen: the
 * argument, else the first Channel object's Template, else the built-in default. The stylesheet is
 * applied under preferences that forbid network access and file or directory creation. The
 * serialized result is decoded and has the images-folder marker replaced. Guard owns each libxml2
 * and libxslt object, so every early return frees what was made so far.
 */
#include "pagehost/ShowView.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/documents.h>
#include <libxslt/xsltutils.h>

#include "pagehost/PagehostIds.h"
#include "pagehost/Resources.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/com/text.h"

namespace pagehost
{
namespace
{
// No network, no DTD loading, no entity expansion from outside.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xmlDocPtr ParseXml(const std::string& text)
{
    // Empty text is refused here; callers turn the null result into E_INVALIDARG.
    if (text.empty())
        return nullptr;
    return xmlReadMemory(text.data(), int(text.size()), "view.xml", nullptr, kXmlOptions);
}

// Documents the stylesheet pulls in (document(), imports) load under the same rules.
xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int, void* ctxt, xsltLoadType)
{
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (!pctxt)
        return nullptr;
    // A document loaded for the transform must use the caller's dictionary. The context's own
    // dictionary is freed and the shared one gains a reference, which freeing the context then
    // drops.
    if (dict)
    {
        if (pctxt->dict)
            xmlDictFree(pctxt->dict);
        pctxt->dict = dict;
        xmlDictReference(dict);
    }
    (void)ctxt;
    xmlDocPtr doc = xmlCtxtReadFile(pctxt, reinterpret_cast<const char*>(uri), nullptr, kXmlOptions);
    xmlFreeParserCtxt(pctxt);
    return doc;
}

std::string TemplateText(xmlDocPtr data)
{
    std::string out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(data);
    if (!ctx)
        return out;
    // Only the first matching node counts; if none matches, the result stays empty and the caller
    // falls back to the default view.
    xmlXPathObjectPtr r = xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("//object[objectType = 'Channel']/Template"), ctx);
    if (r && r->nodesetval && r->nodesetval->nodeNr > 0)
    {
        xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[0]);
        if (t)
            out = reinterpret_cast<const char*>(t);
        xmlFree(t);
    }
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return out;
}

struct Guard
{
    xmlDocPtr data = nullptr;
    xmlDocPtr styleDoc = nullptr;
    xsltStylesheetPtr style = nullptr;
    xmlDocPtr result = nullptr;
    xsltSecurityPrefsPtr prefs = nullptr;
    xsltTransformContextPtr ctxt = nullptr;
    ~Guard()
    {
        if (ctxt)
            xsltFreeTransformContext(ctxt);
        if (prefs)
            xsltFreeSecurityPrefs(prefs);
        if (result)
            xmlFreeDoc(result);
        // Once the stylesheet is parsed, it frees styleDoc along with itself; styleDoc is freed
        // alone only when style is null.
        if (style)
            xsltFreeStylesheet(style); // owns styleDoc
        else if (styleDoc)
            xmlFreeDoc(styleDoc);
        if (data)
            xmlFreeDoc(data);
    }
};
} // namespace

HRESULT TransformView(const std::u16string& xmlData, const std::u16string& viewPattern, std::u16string& page)
{
    // The loader is process-wide and is set on every call, before any import or document() load
    // can run.
    xsltSetLoaderFunc(SafeLoader);
    Guard g;
    g.data = ParseXml(com::Utf16ToUtf8(xmlData));
    if (!g.data)
        return E_INVALIDARG;
    std::string pattern = com::Utf16ToUtf8(viewPattern);
    if (pattern.empty())
        pattern = TemplateText(g.data);
    if (pattern.empty())
    {
        const Resource* r = FindResource("XSLT/DEFAULT.XSLT");
        if (!r)
            return E_INVALIDARG;
        pattern.assign(reinterpret_cast<const char*>(r->data), r->size);
    }
    g.styleDoc = ParseXml(pattern);
    if (!g.styleDoc)
        return E_INVALIDARG;
    g.style = xsltParseStylesheetDoc(g.styleDoc);
    if (!g.style)
        return E_INVALIDARG;

    g.prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption o : {XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK,
                                 XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY})
        xsltSetSecurityPrefs(g.prefs, o, xsltSecurityForbid);
    g.ctxt = xsltNewTransformContext(g.style, g.data);
    if (!g.ctxt || xsltSetCtxtSecurityPrefs(g.prefs, g.ctxt) != 0)
        return E_FAIL;
    g.result = xsltApplyStylesheetUser(g.style, g.data, nullptr, nullptr, nullptr, g.ctxt);
    // The state check catches errors raised during the transform even when a result document came
    // back.
    if (!g.result || g.ctxt->state != XSLT_STATE_OK)
        return E_FAIL;

    xmlChar* out = nullptr;
    int len = 0;
    if (xsltSaveResultToString(&out, &len, g.result, g.style) != 0)
        return E_FAIL;
    std::string text = out ? std::string(reinterpret_cast<const char*>(out), size_t(len)) : std::string();
    xmlFree(out);
    // The stylesheet's declared output encoding decides the decoding: its two code page 1251 names
    // use that code page, and any other name, or none, is read as UTF-8.
    const std::string enc =
        g.style->encoding ? cp1251::Lower(reinterpret_cast<const char*>(g.style->encoding)) : "";
    std::u16string result =
        (enc == "windows-1251" || enc == "cp1251") ? cp1251::ToUtf16(text) : com::Utf8ToUtf16(text);

    // HTML output escapes the braces where the marker stands in an address.
    std::string escaped = kImagesFolderMarker;
    // The marker's first and last characters, its braces, become %7B and %7D; for example, "{X}"
    // becomes "%7BX%7D".
    escaped = "%7B" + escaped.substr(1, escaped.size() - 2) + "%7D";
    const std::u16string folder = com::Utf8ToUtf16(paths::ToOs(paths::ProgramDir()) + "/images");
    // Each search resumes after the inserted folder text, so that text is never scanned again for
    // a marker.
    for (const std::u16string& marker : {com::Utf8ToUtf16(kImagesFolderMarker), com::Utf8ToUtf16(escaped)})
        for (size_t pos = result.find(marker); pos != std::u16string::npos;
             pos = result.find(marker, pos + folder.size()))
            result.replace(pos, marker.size(), folder);
    page = std::move(result);
    return S_OK;
}
} // namespace pagehost
